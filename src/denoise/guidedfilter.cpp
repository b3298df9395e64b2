#include "denoise/guidedfilter.h"

#include "base/intmath.h"
#include "base/pelkernel.h"
#include "denoise/guidedfilterrow.h"
#include "image/imageformat.h"

namespace {

inline uint8_t* rowOf(const Image* img, int32_t y) { return img->p0 + (intptr_t)y * img->pitch0; }

const int64_t kBlockSlack = 32;  // header and alignment of one heap block

int64_t imageBytes(int32_t w, int32_t h, ImageFormat f) {
  return (int64_t)kvx_qnl_Image_getSize(w, h, f, KVX_QNL_SIZE_TOTAL) + kBlockSlack;
}

// Coarse samples of n pixels: one per block, a partial last block included.
inline int32_t coarseCount(int64_t n, int32_t s) { return (int32_t)((n + (1 << s) - 1) >> s); }

// The working size of one axis: the coarse samples rounded up to even.
inline int32_t workingSize(int32_t n, int32_t s) { return (coarseCount(n, s) + 1) & ~1; }

inline int32_t shrinkOf(const GuidedFilterParam* p) { return p->numShrink & 0xFF; }

inline float absOf(float v) { return v < 0.0f ? -v : v; }

// ---- block sums ------------------------------------------------------------------------------------

struct ShrinkArgs {
  Image* src;     // full-scale rectangle
  Image* sum;     // UINT16 coarse block sums
  Image* square;  // INT32 coarse block square sums
  int32_t s;
};

// Coarse row y: the sums of I and of I^2 over each 2^s x 2^s block, rows and columns beyond the
// source repeating its last row and column.
uint32_t shrinkRow(ShrinkArgs* a, int32_t y, PelContext* ctx) {
  (void)ctx;
  int32_t n = 1 << a->s, sh = a->src->height;
  const uint8_t* rows[4];
  for (int32_t j = 0; j < n; ++j) rows[j] = rowOf(a->src, y * n + j < sh ? y * n + j : sh - 1);
  kvx_qnl_GuidedFilterRow_default()->blockSums((uint16_t*)rowOf(a->sum, y),
                                               (uint32_t*)rowOf(a->square, y), rows, a->s,
                                               a->src->width, a->sum->width);
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kShrink, ShrinkArgs, shrinkRow);

// s = 0: the pixels are their own block sums; only the squares are made (UINT16).
uint32_t squareRow(ShrinkArgs* a, int32_t y, PelContext* ctx) {
  (void)ctx;
  const uint8_t* in = rowOf(a->src, y);
  uint16_t* sq = (uint16_t*)rowOf(a->square, y);
  for (int32_t x = 0; x < a->src->width; ++x) sq[x] = (uint16_t)(in[x] * in[x]);
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kSquares, ShrinkArgs, squareRow);

// ---- upsample and combine ------------------------------------------------------------------------

struct ApplyArgs {
  Image* src;  // full-scale rectangle
  Image* dst;
  Image* a;    // coarse rectangle
  Image* b;
  int32_t s;
};

// The coarse neighbours of fine position x and their weights out of 2^(s+1): the coarse samples
// sit at block centres, so x maps to (x + 0.5) / 2^s - 0.5.
struct Tap {
  int32_t c0, c1;  // c1 = c0 + 1 for two neighbours; both the nearest sample otherwise
  int32_t w0, w1;
  bool two;
};

inline Tap tapOf(int32_t x, int32_t s, int32_t n) {
  int32_t den = 2 << s, num = 2 * x + 1 - (1 << s);
  int32_t c0 = kvx_floorShift32(num, s + 1);
  int32_t frac = num & (den - 1);
  Tap t = {c0, c0 + 1, den - frac, frac, c0 >= 0 && c0 + 1 <= n - 1};
  if (!t.two) {
    int32_t c = c0 < 0 ? 0 : c0 > n - 1 ? n - 1 : c0;
    t.c0 = t.c1 = c;
  }
  return t;
}

inline uint8_t clamp255(uint32_t v) { return (uint8_t)(v > 255u ? 255u : v); }

// Pixels [x0, x1) of row y by the rules of the edges: along an axis with one coarse neighbour
// the nearest sample, along the other the interpolation rounded to 8 bits; two on both axes
// (s = 0 only reaches here so) the exact bilinear sum.
void applyEdges(ApplyArgs* p, int32_t y, int32_t x0, int32_t x1) {
  int32_t s = p->s, cw = p->a->width, ch = p->a->height;
  int32_t k = 7 + 2 * (s + 1), shift = s + 1;
  uint32_t half = 1u << (k - 1), halfAxis = 1u << s;
  Tap ty = tapOf(y, s, ch);
  const uint8_t* a0 = rowOf(p->a, ty.c0);
  const uint8_t* a1 = rowOf(p->a, ty.c1);
  const uint8_t* b0 = rowOf(p->b, ty.c0);
  const uint8_t* b1 = rowOf(p->b, ty.c1);
  const uint8_t* in = rowOf(p->src, y);
  uint8_t* out = rowOf(p->dst, y);
  for (int32_t x = x0; x < x1; ++x) {
    Tap tx = tapOf(x, s, cw);
    uint32_t i = in[x];
    if (tx.two && ty.two) {
      uint32_t w00 = tx.w0 * ty.w0, w01 = tx.w1 * ty.w0, w10 = tx.w0 * ty.w1, w11 = tx.w1 * ty.w1;
      uint32_t sa = w00 * a0[tx.c0] + w01 * a0[tx.c1] + w10 * a1[tx.c0] + w11 * a1[tx.c1];
      uint32_t sb = w00 * b0[tx.c0] + w01 * b0[tx.c1] + w10 * b1[tx.c0] + w11 * b1[tx.c1];
      out[x] = clamp255((sa * i + 128u * sb + half) >> k);
      continue;
    }
    uint32_t ca, cb;
    if (tx.two) {  // top or bottom band: interpolate along the row
      ca = (tx.w0 * a0[tx.c0] + tx.w1 * a0[tx.c1] + halfAxis) >> shift;
      cb = (tx.w0 * b0[tx.c0] + tx.w1 * b0[tx.c1] + halfAxis) >> shift;
    } else if (ty.two) {  // left or right band: interpolate along the column
      ca = (ty.w0 * a0[tx.c0] + ty.w1 * a1[tx.c0] + halfAxis) >> shift;
      cb = (ty.w0 * b0[tx.c0] + ty.w1 * b1[tx.c0] + halfAxis) >> shift;
    } else {  // corner
      ca = a0[tx.c0];
      cb = b0[tx.c0];
    }
    out[x] = clamp255(cb + ((ca * i + 64u) >> 7));
  }
}

// One row: at s > 0 the columns with two coarse neighbours, (x + 0.5) / 2^s - 0.5 between
// samples 0 and cw - 1, through the row kernel, the edge columns by their own rules.
uint32_t applyRow(ApplyArgs* p, int32_t y, PelContext* ctx) {
  (void)ctx;
  int32_t s = p->s, w = p->src->width, cw = p->a->width;
  Tap ty = tapOf(y, s, p->a->height);
  int32_t x0 = 0, x1 = 0;
  if (s > 0 && ty.two && cw >= 2) {
    x0 = 1 << (s - 1);
    x1 = ((cw - 1) << s) + (1 << (s - 1));
    if (x1 > w) x1 = w;
    if (x0 > x1) x0 = x1;
  }
  applyEdges(p, y, 0, x0);
  if (x1 > x0)
    kvx_qnl_GuidedFilterRow_default()->apply(rowOf(p->dst, y), rowOf(p->src, y),
                                             rowOf(p->a, ty.c0), rowOf(p->a, ty.c1),
                                             rowOf(p->b, ty.c0), rowOf(p->b, ty.c1),
                                             (uint32_t)ty.w0, (uint32_t)ty.w1, s, x0, x1);
  applyEdges(p, y, x1, w);
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kApply, ApplyArgs, applyRow);

// Full precision: A in Q15 and B in Q7, bilinear everywhere with the coordinates clamped to the
// coarse samples (an axis with one neighbour weights it fully), one rounding per pixel:
// out = min(255, (sum w A I + 256 sum w B + half) >> (15 + 2 (s + 1))).
uint32_t applyRowFull(ApplyArgs* p, int32_t y, PelContext* ctx) {
  (void)ctx;
  int32_t s = p->s, cw = p->a->width, ch = p->a->height;
  int32_t k = 15 + 2 * (s + 1);
  uint32_t half = 1u << (k - 1);
  Tap ty = tapOf(y, s, ch);
  const uint16_t* a0 = (const uint16_t*)rowOf(p->a, ty.c0);
  const uint16_t* a1 = (const uint16_t*)rowOf(p->a, ty.c1);
  const uint16_t* b0 = (const uint16_t*)rowOf(p->b, ty.c0);
  const uint16_t* b1 = (const uint16_t*)rowOf(p->b, ty.c1);
  const uint8_t* in = rowOf(p->src, y);
  uint8_t* out = rowOf(p->dst, y);
  for (int32_t x = 0; x < p->src->width; ++x) {
    Tap tx = tapOf(x, s, cw);
    uint32_t w00 = tx.w0 * ty.w0, w01 = tx.w1 * ty.w0, w10 = tx.w0 * ty.w1, w11 = tx.w1 * ty.w1;
    uint32_t sa = w00 * a0[tx.c0] + w01 * a0[tx.c1] + w10 * a1[tx.c0] + w11 * a1[tx.c1];
    uint32_t sb = w00 * b0[tx.c0] + w01 * b0[tx.c1] + w10 * b1[tx.c0] + w11 * b1[tx.c1];
    out[x] = clamp255((sa * in[x] + 256u * sb + half) >> k);
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kApplyFull, ApplyArgs, applyRowFull);

Image* twelve(GuidedFilter* gf, int i) {
  Image* all[12] = {&gf->dstY,    &gf->srcY,    &gf->coarseA, &gf->coarseB,
                    &gf->coarseSum, &gf->coarseSquare, &gf->viewSrc, &gf->viewDst,
                    &gf->viewA,   &gf->viewB,   &gf->viewSum, &gf->viewSquare};
  return all[i];
}

// ---- one run of a form ---------------------------------------------------------------------------

enum Form { kLite, kClassic, kSquare, kTwoStep, kFirstStep, kSecondStep };

inline bool usesEps2(Form f) { return f != kClassic && f != kSquare; }
inline bool fullPrecision(Form f) { return f == kTwoStep || f == kSecondStep; }

// The coarse rectangle c of a coarse image, with elements of format f (UINT8 views of the 16-bit
// gain and offset images take the bytes of each row).
KvxResult coarseView(Image* view, const Image* img, const Rectangle& c, ImageFormat f) {
  intptr_t bytes = f == KVX_QNL_FORMAT_UINT16 ? 2 : 1;
  ImagePlanes1 pl = {img->p0 + (intptr_t)c.top * img->pitch0 + (intptr_t)c.left * bytes,
                     img->pitch0};
  return kvx_qnl_Image_initWithPitch(view, c.right - c.left, c.bottom - c.top, &pl, f);
}

// Whether the destination's luma shares bytes with the source's without being the same plane:
// rows being filtered would then read rows already written by other workers.
bool partlyOverlaps(const Image* dst, const Image* src) {
  if (dst->p0 == src->p0 && dst->pitch0 == src->pitch0) return false;
  return kvx_image_planesOverlap(dst, src);
}

// The checks and views every form makes, in order; *done is set when nothing more is to be done
// (the rectangle was copied into a given destination, or the parameters filter nothing).
KvxResult begin(GuidedFilter* gf, Image* dst, Image* src, float eps1, float eps2, int32_t window,
                Form form, bool* done) {
  *done = false;
  if (gf == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (window >= 102) return KVX_QNL_ERROR_ARGUMENT;
  const Rectangle& f = gf->rect;
  if (f.right <= f.left || f.bottom <= f.top) return KVX_QNL_ERROR_ARGUMENT;
  int32_t s = shrinkOf(&gf->param);
  if ((form == kLite && s == 0) || s > 2) return KVX_QNL_ERROR_UNSUPPORTED;
  bool eps2Used = usesEps2(form);
  if (!(eps1 == eps1) || (eps2Used && !(eps2 == eps2))) return KVX_QNL_ERROR_ARGUMENT;

  KvxResult r = kvx_qnl_Image_initSubImageY(&gf->srcY, src, 0, 0, gf->width, gf->height);
  if (r != KVX_QNL_OK) return r;
  Image* dstY = &gf->srcY;
  if (dst != nullptr) {
    r = kvx_qnl_Image_initSubImageY(&gf->dstY, dst, 0, 0, gf->width, gf->height);
    if (r != KVX_QNL_OK) return r;
    dstY = &gf->dstY;
  }
  if (gf->srcY.format != KVX_QNL_FORMAT_UINT8 || dstY->format != KVX_QNL_FORMAT_UINT8)
    return KVX_QNL_ERROR_UNSUPPORTED;
  if (dst != nullptr && partlyOverlaps(dstY, &gf->srcY)) return KVX_QNL_ERROR_ARGUMENT;
  const Rectangle& c = gf->coarseRect;
  int32_t fw = f.right - f.left, fh = f.bottom - f.top;
  int32_t cw = c.right - c.left, chh = c.bottom - c.top;
  ImageFormat ab = fullPrecision(form) ? KVX_QNL_FORMAT_UINT16 : KVX_QNL_FORMAT_UINT8;
  r = kvx_qnl_Image_initSubImage(&gf->viewSrc, &gf->srcY, f.left, f.top, fw, fh);
  if (r == KVX_QNL_OK) r = kvx_qnl_Image_initSubImage(&gf->viewDst, dstY, f.left, f.top, fw, fh);
  if (r == KVX_QNL_OK) r = coarseView(&gf->viewA, &gf->coarseA, c, ab);
  if (r == KVX_QNL_OK) r = coarseView(&gf->viewB, &gf->coarseB, c, ab);
  // At s = 0 the pixels are their own block sums.
  if (r == KVX_QNL_OK)
    r = s != 0 ? kvx_qnl_Image_initSubImage(&gf->viewSum, &gf->coarseSum, c.left, c.top, cw, chh)
               : kvx_qnl_Image_initSubImage(&gf->viewSum, &gf->viewSrc, 0, 0, fw, fh);
  if (r == KVX_QNL_OK)
    r = kvx_qnl_Image_initSubImage(&gf->viewSquare, &gf->coarseSquare, c.left, c.top, cw, chh);
  if (r != KVX_QNL_OK) return r;

  // Nothing to filter: the destination gets the source (the second step copies, the first does
  // nothing).
  if (absOf(eps1) <= 1e-12f || (eps2Used && absOf(eps2) <= 1e-12f) || window < 2 || cw <= 0 ||
      chh <= 0) {
    *done = true;
    if (dst == nullptr || form == kFirstStep) return KVX_QNL_OK;
    return kvx_qnl_Image_copy(&gf->viewDst, &gf->viewSrc);
  }
  if (eps1 < 0.0f || (eps2Used && eps2 < 0.0f)) return KVX_QNL_ERROR_ARGUMENT;
  return KVX_QNL_OK;
}

KvxResult shrink(GuidedFilter* gf) {
  int32_t s = shrinkOf(&gf->param);
  ShrinkArgs sa = {&gf->viewSrc, &gf->viewSum, &gf->viewSquare, s};
  if (s == 0) return kvx_qnl_Pel_execute(gf->pel, &kSquares, &sa, gf->viewSrc.height);
  return kvx_qnl_Pel_execute(gf->pel, &kShrink, &sa, gf->viewSquare.height);
}

KvxResult apply(GuidedFilter* gf, bool full) {
  ApplyArgs aa = {&gf->viewSrc, &gf->viewDst, &gf->viewA, &gf->viewB, shrinkOf(&gf->param)};
  return kvx_qnl_Pel_execute(gf->pel, full ? &kApplyFull : &kApply, &aa, gf->viewSrc.height);
}

typedef KvxResult (*CoeffFn)(GuidedFilterCoeff*, Image*, Image*, Image*, Image*, float, float,
                             int32_t);

// One form from the checks to the apply. The first step leaves the shrunk sums in the record,
// the second starts from them.
KvxResult run(GuidedFilter* gf, Image* dst, Image* src, float eps1, float eps2, int32_t window,
              Form form) {
  bool done = false;
  KvxResult r = begin(gf, dst, src, eps1, eps2, window, form, &done);
  if (r != KVX_QNL_OK || done) {
    if (gf != nullptr && form == kFirstStep && r == KVX_QNL_OK) gf->firstStepDone = 0;
    return r;
  }
  if (form == kSecondStep) {
    if (!gf->firstStepDone) return KVX_QNL_ERROR_STATE;
  } else {
    gf->firstStepDone = 0;
    r = shrink(gf);
    if (r != KVX_QNL_OK) return r;
  }
  int32_t s = shrinkOf(&gf->param), w = (window >> s) | 1;
  if (form == kFirstStep) {
    r = kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_first(&gf->coeff, &gf->viewSquare,
                                                                &gf->viewSum, eps1, s);
    if (r == KVX_QNL_OK) gf->firstStepDone = 1;
    return r;
  }
  static const CoeffFn kCoeff[] = {&kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite,
                                   &kvx_qnl_GuidedFilterCoeff_calcCoeff,
                                   &kvx_qnl_GuidedFilterCoeff_calcCoeff_square,
                                   &kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step,
                                   nullptr,
                                   &kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_second};
  r = kCoeff[form](&gf->coeff, &gf->viewA, &gf->viewB, &gf->viewSum, &gf->viewSquare, eps1,
                   eps2, w);
  if (r != KVX_QNL_OK) return r;
  if (form == kTwoStep) gf->firstStepDone = 1;
  return apply(gf, fullPrecision(form));
}

}  // namespace

KVX_API KvxResult kvx_qnl_GuidedFilterParam_setDefault(GuidedFilterParam* param) {
  if (param == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  param->reserved = 0;
  param->numShrink = 2;
  return KVX_QNL_OK;
}

KVX_API int32_t kvx_qnl_GuidedFilter_getBufferSize(int32_t width, int32_t height, uint32_t flags,
                                                   const GuidedFilterParam* param) {
  (void)flags;
  int32_t s = param != nullptr ? shrinkOf(param) : 2;
  if (s > 2 || width < 0 || height < 0) return 0;
  int32_t ws = workingSize(width, s), hs = workingSize(height, s);
  int64_t n = (int64_t)kvx_qnl_GuidedFilterCoeff_getBufferSize(ws, hs) +
              imageBytes(ws, hs, KVX_QNL_FORMAT_UINT16) +
              (s != 0 ? imageBytes(ws, hs, KVX_QNL_FORMAT_INT32) : 0) +
              2 * imageBytes(ws, hs, KVX_QNL_FORMAT_UINT16);
  return n > INT32_MAX ? INT32_MAX : (int32_t)n;
}

KVX_API KvxResult kvx_qnl_construct_GuidedFilter(GuidedFilter* gf, Env* env) {
  if (gf == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(gf, 0, sizeof(*gf));
  gf->env = env;
  KvxResult r = kvx_qnl_construct_GuidedFilterCoeff(&gf->coeff, env);
  for (int i = 0; i < 12; ++i) r |= kvx_qnl_construct_Image(twelve(gf, i), env);
  return r;
}

KVX_API KvxResult kvx_qnl_destruct_GuidedFilter(GuidedFilter* gf) {
  if (gf == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_GuidedFilter_recycle(gf);
  if (r != KVX_QNL_OK) return r;
  r = kvx_qnl_destruct_GuidedFilterCoeff(&gf->coeff);
  if (r != KVX_QNL_OK) return r;
  __builtin_memset(gf, 0, sizeof(*gf));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_GuidedFilter_recycle(GuidedFilter* gf) {
  if (gf == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_GuidedFilterCoeff_recycle(&gf->coeff);
  for (int i = 0; i < 12; ++i) {
    KvxResult e = kvx_qnl_Image_init(twelve(gf, i), 0, 0, nullptr, 0);
    if (r == KVX_QNL_OK) r = e;
  }
  gf->width = 0;
  gf->height = 0;
  gf->limit = 0;
  gf->rect = Rectangle{0, 0, 0, 0};
  gf->coarseRect = Rectangle{0, 0, 0, 0};
  gf->param = GuidedFilterParam{0, 0};
  gf->firstStepDone = 0;
  return r;
}

KVX_API KvxResult kvx_qnl_GuidedFilter_setPel(GuidedFilter* gf, Pel* pel) {
  if (gf == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  gf->pel = pel;
  return kvx_qnl_GuidedFilterCoeff_setPel(&gf->coeff, pel);
}

KVX_API KvxResult kvx_qnl_GuidedFilter_init(GuidedFilter* gf, int32_t width, int32_t height,
                                            const GuidedFilterParam* param) {
  if (gf == nullptr || param == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (width < 0 || height < 0) return KVX_QNL_ERROR_ARGUMENT;
  // A block exponent above 2 would overflow the 16-bit block sums (and shift by up to 255).
  int32_t s = shrinkOf(param);
  if (s > 2) return KVX_QNL_ERROR_UNSUPPORTED;
  KvxResult r = kvx_qnl_GuidedFilter_recycle(gf);
  if (r != KVX_QNL_OK) return r;
  gf->width = width;
  gf->height = height;
  gf->limit = 101;
  int32_t ws = workingSize(width, s), hs = workingSize(height, s);
  r = kvx_qnl_GuidedFilterCoeff_init(&gf->coeff, ws, hs);
  if (r == KVX_QNL_OK && s != 0)
    r = kvx_qnl_Image_init(&gf->coarseSum, ws, hs, nullptr, KVX_QNL_FORMAT_UINT16);
  if (r == KVX_QNL_OK)
    r = kvx_qnl_Image_init(&gf->coarseSquare, ws, hs, nullptr,
                           s != 0 ? KVX_QNL_FORMAT_INT32 : KVX_QNL_FORMAT_UINT16);
  // 16-bit for the full-precision forms; the 8-bit ones view the rows as bytes.
  if (r == KVX_QNL_OK) r = kvx_qnl_Image_init(&gf->coarseA, ws, hs, nullptr, KVX_QNL_FORMAT_UINT16);
  if (r == KVX_QNL_OK) r = kvx_qnl_Image_init(&gf->coarseB, ws, hs, nullptr, KVX_QNL_FORMAT_UINT16);
  if (r != KVX_QNL_OK) {
    kvx_qnl_GuidedFilter_recycle(gf);
    return r;
  }
  gf->param = *param;
  kvx_qnl_GuidedFilterCoeff_setNumShrink(&gf->coeff, s);
  Rectangle all = {0, 0, width, height};
  return kvx_qnl_GuidedFilter_setRect(gf, &all);
}

KVX_API KvxResult kvx_qnl_GuidedFilter_setRect(GuidedFilter* gf, const Rectangle* rect) {
  if (gf == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  gf->firstStepDone = 0;
  Rectangle z = {0, 0, 0, 0};
  if (rect == nullptr) {
    gf->rect = gf->coarseRect = z;
    return kvx_qnl_GuidedFilterCoeff_setRect(&gf->coeff, nullptr);
  }
  int32_t s = shrinkOf(&gf->param);
  if (s > 2) s = 2;
  int64_t step = (int64_t)1 << s;
  auto down = [&](int64_t v) { return v < 0 ? 0 : v / step * step; };
  auto up = [&](int64_t v, int64_t limit) {
    int64_t u = v < 0 ? 0 : (v + step - 1) / step * step;
    return u > limit ? limit : u;
  };
  Rectangle f;
  f.left = (int32_t)down(rect->left);
  f.top = (int32_t)down(rect->top);
  f.right = (int32_t)up(rect->right, gf->width);
  f.bottom = (int32_t)up(rect->bottom, gf->height);
  if (f.left > gf->width) f.left = gf->width;
  if (f.top > gf->height) f.top = gf->height;
  gf->rect = f;
  // A partial last block (the image size not a multiple of 2^s) has a coarse sample of its own,
  // summed with its last column and row repeated.
  gf->coarseRect = Rectangle{f.left >> s, f.top >> s, coarseCount(f.right, s),
                             coarseCount(f.bottom, s)};
  return kvx_qnl_GuidedFilterCoeff_setRect(&gf->coeff, &gf->coarseRect);
}

KVX_API KvxResult kvx_qnl_GuidedFilter_execute_two_step_lite(GuidedFilter* gf, Image* dst,
                                                             Image* src, float eps1, float eps2,
                                                             int32_t window) {
  return run(gf, dst, src, eps1, eps2, window, kLite);
}

KVX_API KvxResult kvx_qnl_GuidedFilter_execute(GuidedFilter* gf, Image* dst, Image* src,
                                               float eps1, float eps2, int32_t window) {
  return run(gf, dst, src, eps1, eps2, window, kClassic);
}

KVX_API KvxResult kvx_qnl_GuidedFilter_execute_square(GuidedFilter* gf, Image* dst, Image* src,
                                                      float eps1, float eps2, int32_t window) {
  return run(gf, dst, src, eps1, eps2, window, kSquare);
}

KVX_API KvxResult kvx_qnl_GuidedFilter_execute_two_step(GuidedFilter* gf, Image* dst, Image* src,
                                                        float eps1, float eps2, int32_t window) {
  return run(gf, dst, src, eps1, eps2, window, kTwoStep);
}

KVX_API KvxResult kvx_qnl_GuidedFilter_execute_first_step(GuidedFilter* gf, Image* dst,
                                                          Image* src, float eps1, float eps2,
                                                          int32_t window) {
  return run(gf, dst, src, eps1, eps2, window, kFirstStep);
}

KVX_API KvxResult kvx_qnl_GuidedFilter_execute_second_step(GuidedFilter* gf, Image* dst,
                                                           Image* src, float eps1, float eps2,
                                                           int32_t window) {
  return run(gf, dst, src, eps1, eps2, window, kSecondStep);
}
