#include "render/localmotionshrink.h"

#include <string.h>

#include "base/neon.h"
#include "base/pelkernel.h"
#include "image/lumashrink.h"
#include "render/lmcommon.h"

namespace {

const int32_t kBands = 8;

// Weight rows of the factor-3 window (7 x 7 around the 3 x 3 cell, rows 4 to 6 mirror 2 to 0)
// and of the factor-2 window (4 x 4 around the 2 x 2 cell, the binomial (1, 3, 3, 1) squared,
// times 4). Both sum to 256.
const uint8_t kW3[7][7] = {{1, 2, 3, 3, 3, 2, 1},    {2, 4, 6, 8, 6, 4, 2},
                           {3, 6, 11, 12, 11, 6, 3}, {3, 8, 12, 12, 12, 8, 3},
                           {3, 6, 11, 12, 11, 6, 3}, {2, 4, 6, 8, 6, 4, 2},
                           {1, 2, 3, 3, 3, 2, 1}};
const uint8_t kW2[4][4] = {{4, 12, 12, 4}, {12, 36, 36, 12}, {12, 36, 36, 12}, {4, 12, 12, 4}};

// Formats whose plane 0 is the 8-bit luma the kernels read.
bool hasByteLuma(ImageFormat f) {
  return f == KVX_QNL_FORMAT_UINT8 ||
         (f >= KVX_QNL_FORMAT_YUV422_PLANAR && f <= KVX_QNL_FORMAT_YVU420_SEMIPLANAR) ||
         f == KVX_QNL_FORMAT_YUV444_PLANAR;
}

inline int32_t clampI(int32_t v, int32_t lo, int32_t hi) {
  return (int32_t)kvx_draw::clampI(v, lo, hi);
}

// The window of one output: `taps` rows and columns from `first` = factor * X + origin.
struct Window {
  int32_t taps;
  int32_t origin;    // first window column of output X is factor * X + origin
  const uint8_t* w;  // taps x taps weights, row-major
};

Window windowOf(int32_t factor) {
  if (factor == 3) return {7, -2, &kW3[0][0]};
  return {4, -1, &kW2[0][0]};
}

// Output columns x0 .. x1 - 1 of one row (absolute output columns; out points at column x0).
// rows[k] are the window's source rows (already clamped).
void rowScalar(uint8_t* out, const uint8_t* const* rows, int32_t srcW, int32_t factor, int32_t x0,
               int32_t x1) {
  const Window win = windowOf(factor);
  for (int32_t x = x0; x < x1; ++x) {
    uint32_t sum = 0;
    const int32_t c0 = factor * x + win.origin;
    for (int32_t r = 0; r < win.taps; ++r)
      for (int32_t d = 0; d < win.taps; ++d)
        sum += (uint32_t)win.w[r * win.taps + d] * rows[r][clampI(c0 + d, 0, srcW - 1)];
    *out++ = (uint8_t)((sum + 128) >> 8);
  }
}

// Eight outputs from x with every window column inside the row; returns the first column left.
int32_t rowNeon(uint8_t* out, const uint8_t* const* rows, int32_t srcW, int32_t factor, int32_t x,
                int32_t x1) {
  if (factor == 3) {
    // Columns 3x - 2 .. 3(x + 7) + 4 + 2 (the last de-interleaving load reads 24 bytes).
    for (; x >= 1 && x + 8 <= x1 && 3 * x + 27 <= srcW - 1; x += 8, out += 8) {
      uint16x8_t acc = vdupq_n_u16(0);
      for (int32_t r = 0; r < 7; ++r) {
        const uint8_t* p = rows[r] + 3 * x - 2;
        uint8x8x3_t a = vld3_u8(p), b = vld3_u8(p + 3), c = vld3_u8(p + 6);
        const uint8_t* w = kW3[r];
        acc = vmlal_u8(acc, a.val[0], vdup_n_u8(w[0]));
        acc = vmlal_u8(acc, a.val[1], vdup_n_u8(w[1]));
        acc = vmlal_u8(acc, a.val[2], vdup_n_u8(w[2]));
        acc = vmlal_u8(acc, b.val[0], vdup_n_u8(w[3]));
        acc = vmlal_u8(acc, b.val[1], vdup_n_u8(w[4]));
        acc = vmlal_u8(acc, b.val[2], vdup_n_u8(w[5]));
        acc = vmlal_u8(acc, c.val[0], vdup_n_u8(w[6]));
      }
      vst1_u8(out, vrshrn_n_u16(acc, 8));
    }
  } else {
    // Columns 2x - 1 .. 2(x + 7) + 2 + 1.
    for (; x >= 1 && x + 8 <= x1 && 2 * x + 16 <= srcW - 1; x += 8, out += 8) {
      uint16x8_t acc = vdupq_n_u16(0);
      for (int32_t r = 0; r < 4; ++r) {
        const uint8_t* p = rows[r] + 2 * x - 1;
        uint8x8x2_t a = vld2_u8(p), b = vld2_u8(p + 2);
        const uint8_t* w = kW2[r];
        acc = vmlal_u8(acc, a.val[0], vdup_n_u8(w[0]));
        acc = vmlal_u8(acc, a.val[1], vdup_n_u8(w[1]));
        acc = vmlal_u8(acc, b.val[0], vdup_n_u8(w[2]));
        acc = vmlal_u8(acc, b.val[1], vdup_n_u8(w[3]));
      }
      vst1_u8(out, vrshrn_n_u16(acc, 8));
    }
  }
  return x;
}

// Band i of n of the rectangle's rows, its edges lowered to multiples of the ratio, the last
// band ending at the bottom.
void bandRows(const Rectangle* rect, int32_t ratio, int32_t i, int32_t n, int32_t* top,
              int32_t* bottom) {
  const int64_t h = (int64_t)rect->bottom - rect->top;
  int32_t start = (int32_t)(i * h / n);
  start -= start % ratio;
  int32_t end = (int32_t)h;
  if (i + 1 < n) {
    end = (int32_t)((i + 1) * h / n);
    end -= end % ratio;
  }
  *top = rect->top + start;
  *bottom = rect->top + end;
}

struct SmoothArgs {
  Image* dst;
  const Image* src;
  Rectangle rect;
  int32_t factor;
};

uint32_t smoothBand(SmoothArgs* a, int32_t i, PelContext*) {
  int32_t top, bottom;
  bandRows(&a->rect, a->factor, i, kBands, &top, &bottom);
  kvx_lmshrink_smoothRows(a->dst, a->src, &a->rect, a->factor, top / a->factor, bottom / a->factor,
                          kvx_lm::kUseNeon);
  return KVX_QNL_OK;
}
KVX_PEL_ITEMS_KERNEL_OR(kSmoothKernel, SmoothArgs, smoothBand);

bool rectInside(const Rectangle* r, const Image* src) {
  return r->left >= 0 && r->top >= 0 && r->left <= r->right && r->top <= r->bottom &&
         r->right <= src->width && r->bottom <= src->height;
}

// The smoothing stage: arguments checked, dst laid out when it has no UINT8 pixels yet.
KvxResult smoothStage(Image* dst, const Image* src, int32_t factor, const Rectangle* rect,
                      Pel* pel) {
  if (dst == nullptr || src == nullptr || rect == nullptr || dst == src)
    return KVX_QNL_ERROR_ARGUMENT;
  if (src->p0 == nullptr || !hasByteLuma(src->format) || !rectInside(rect, src))
    return KVX_QNL_ERROR_ARGUMENT;
  const int32_t w = rect->right / factor - rect->left / factor;
  const int32_t h = rect->bottom / factor - rect->top / factor;
  if (dst->format != KVX_QNL_FORMAT_UINT8 || dst->p0 == nullptr) {
    if (dst->external) return KVX_QNL_ERROR_ARGUMENT;
    KvxResult r = kvx_qnl_Image_init(dst, w, h, nullptr, KVX_QNL_FORMAT_UINT8);
    if (r != KVX_QNL_OK) return r;
    if (dst->p0 == nullptr && w > 0 && h > 0) return KVX_QNL_ERROR_MEMORY;
  }
  if (dst->p0 == nullptr || w <= 0 || h <= 0) return KVX_QNL_OK;
  SmoothArgs a = {dst, src, *rect, factor};
  return kvx_qnl_Pel_execute(pel, &kSmoothKernel, &a, kBands);
}

}  // namespace

void kvx_lmshrink_smoothRows(Image* dst, const Image* src, const Rectangle* rect, int32_t factor,
                             int32_t y0, int32_t y1, bool neon) {
  const int32_t ox = rect->left / factor, oy = rect->top / factor;
  // Outputs inside the rectangle's cells and inside dst.
  int32_t x0 = ox, x1 = rect->right / factor;
  if (x1 > ox + dst->width) x1 = ox + dst->width;
  if (y0 < oy) y0 = oy;
  if (y1 > rect->bottom / factor) y1 = rect->bottom / factor;
  if (y1 > oy + dst->height) y1 = oy + dst->height;
  if (x0 >= x1 || src->width < 1 || src->height < 1) return;
  const Window win = windowOf(factor);
  const uint8_t* rows[7];
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t r = 0; r < win.taps; ++r)
      rows[r] =
          src->p0 + (intptr_t)clampI(factor * y + win.origin + r, 0, src->height - 1) * src->pitch0;
    uint8_t* out = dst->p0 + (intptr_t)(y - oy) * dst->pitch0;
    // The first output column takes the clamped path, then vectors, then the rest.
    int32_t x = x0;
    if (neon) {
      rowScalar(out, rows, src->width, factor, x, x + 1);
      x = rowNeon(out + 1, rows, src->width, factor, x + 1, x1);
    }
    rowScalar(out + (x - x0), rows, src->width, factor, x, x1);
  }
}

KVX_API int32_t kvx_qnl_LocalMotion_Shrink_getBufferSize(int32_t w, int32_t h, int32_t ratio) {
  return kvx_qnl_MvecDetectMulti2_Shrink_getBufferSize(w, h, ratio);
}

KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_getRecommendedShrinkRatio(int32_t* ratio,
                                                                       int32_t proposed) {
  return kvx_qnl_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(ratio, proposed);
}

KVX_API KvxResult kvx_qnl_construct_LocalMotion_Shrink(LocalMotion_Shrink* s, Env* env) {
  if (s == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(s, 0, sizeof(*s));
  s->env = env;
  s->ratio = 1;
  s->accuracy = 1;
  return kvx_qnl_construct_MvecDetectMulti2_Shrink(&s->shrink, env);
}

KVX_API KvxResult kvx_qnl_destruct_LocalMotion_Shrink(LocalMotion_Shrink* s) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_destruct_MvecDetectMulti2_Shrink(&s->shrink);
}

KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_setPel(LocalMotion_Shrink* s, Pel* pel) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  s->pel = pel;
  return kvx_qnl_MvecDetectMulti2_Shrink_setPel(&s->shrink, pel);
}

KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_init(LocalMotion_Shrink* s, int32_t w, int32_t h,
                                                  int32_t ratio) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_MvecDetectMulti2_Shrink_init(&s->shrink, w, h, ratio);
  if (r != KVX_QNL_OK) return r;
  s->width = w;
  s->height = h;
  s->ratio = ratio;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_setAccuracy(LocalMotion_Shrink* s, int32_t accuracy) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  s->accuracy = accuracy;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_processForEachLayer(Image* dst, const Image* src,
                                                                 int32_t ratio,
                                                                 const Rectangle* rect, Pel* pel) {
  if (rect == nullptr || ratio < 1) return KVX_QNL_ERROR_ARGUMENT;
  if (ratio == 1) return kvx_qnl_Image_toYUint8Shrink(dst, src, rect, 1);
  if (ratio == 2 || ratio == 3) return smoothStage(dst, src, ratio, rect, pel);
  return kvx_qnl_MvecDetectMulti2_Shrink_processWithPel(dst, src, ratio, rect, pel);
}

KVX_API KvxResult kvx_qnl_LocalMotion_Shrink_process(LocalMotion_Shrink* s, Image* dst,
                                                     const Image* src) {
  if (s == nullptr || dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (src->width < s->width || src->height < s->height) return KVX_QNL_ERROR_ARGUMENT;
  Rectangle rect = {0, 0, s->width, s->height};
  if (s->accuracy == 1) return kvx_qnl_MvecDetectMulti2_Shrink_shrink(&s->shrink, dst, src);
  if (s->accuracy != 2)
    return kvx_qnl_MvecDetectMulti2_Shrink_processWithPel(dst, src, s->ratio, &rect, s->pel);
  // The chain from the last stage factor to the first, through the shrink's stage images.
  const int32_t n = s->shrink.stageCount;
  for (int32_t i = n - 1; i >= 0; --i) {
    const Image* in = i == n - 1 ? src : &s->shrink.stages[i + 1];
    Image* out = i == 0 ? dst : &s->shrink.stages[i];
    const int32_t f = s->shrink.factors[i];
    KvxResult r = kvx_qnl_LocalMotion_Shrink_processForEachLayer(out, in, f, &rect, s->pel);
    if (r != KVX_QNL_OK) return r;
    rect.left /= f;
    rect.top /= f;
    rect.right /= f;
    rect.bottom /= f;
  }
  return KVX_QNL_OK;
}
