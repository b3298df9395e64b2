#include "denoise/guidedfiltercoeff.h"

#include "base/pelkernel.h"
#include "denoise/runningsum.h"
#include "image/imageformat.h"

namespace {

inline uint8_t* rowOf(const Image* img, int32_t y) { return img->p0 + (intptr_t)y * img->pitch0; }

// Slack of one heap block over its request: header and alignment.
const int64_t kBlockSlack = 32;

int64_t imageBytes(int32_t w, int32_t h, ImageFormat f) {
  return (int64_t)kvx_qnl_Image_getSize(w, h, f, KVX_QNL_SIZE_TOTAL) + kBlockSlack;
}

// NaN fails both comparisons.
inline bool validEps(float e) { return e >= 0.0f && e <= 3.0e38f; }

// ---- variance shrink -----------------------------------------------------------------------------

struct FirstArgs {
  Image* q;
  Image* s;
  float eps1;
  int32_t shrink;
  int32_t bands;
};

// Q <- (1 - a^2) S^2 / N + a^2 Q, rounded, per sample. The variance is clamped at 0 (data that
// are not true block sums could make it negative) and a flat block with eps1 = 0 keeps a = 0,
// so no division by zero happens.
template <typename SType, typename QType>
uint32_t firstBand(FirstArgs* a, int32_t band, PelContext* ctx) {
  (void)ctx;
  int32_t h = a->s->height, w = a->s->width;
  int32_t bh = (h + a->bands - 1) / a->bands;
  int32_t y0 = band * bh, y1 = y0 + bh < h ? y0 + bh : h;
  uint32_t n = 1u << (2 * a->shrink);
  float fn = (float)n;
  float e = a->eps1 * (float)(n * n);
  const float qMax = sizeof(QType) == 2 ? 65535.0f : 4294967040.0f;
  for (int32_t y = y0; y < y1; ++y) {
    const SType* s = (const SType*)rowOf(a->s, y);
    QType* q = (QType*)rowOf(a->q, y);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t sv = s[x];
      uint32_t s2 = sv * sv;
      int64_t var = (int64_t)n * q[x] - (int64_t)s2;
      float fvar = var > 0 ? (float)var : 0.0f;
      float den = e + fvar;
      float k = den > 0.0f ? fvar / den : 0.0f;
      float k2 = k * k;
      float nq = (1.0f - k2) * (float)s2 / fn + k2 * (float)q[x] + 0.5f;
      q[x] = nq >= qMax ? (QType)qMax : (QType)nq;
    }
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kFirst16, FirstArgs, (firstBand<uint16_t, uint32_t>));
KVX_PEL_ITEMS_KERNEL_OR(kFirst8, FirstArgs, (firstBand<uint8_t, uint16_t>));

// ---- window fit along one direction ------------------------------------------------------------

struct FitArgs {
  Image* sumS;
  Image* sumQ;
  Image* a;
  Image* b;
  float eps2;
  float inv;  // 1 / (samples of the window)
};

uint32_t fitRow(FitArgs* p, int32_t y, PelContext* ctx) {
  (void)ctx;
  const uint16_t* s = (const uint16_t*)rowOf(p->sumS, y);
  const uint32_t* q = (const uint32_t*)rowOf(p->sumQ, y);
  uint8_t* oa = rowOf(p->a, y);
  uint8_t* ob = rowOf(p->b, y);
  for (int32_t x = 0; x < p->sumS->width; ++x) {
    float m = p->inv * (float)s[x];
    float mq = p->inv * (float)q[x];
    float var = mq - m * m;
    if (var < 0.0f) var = 0.0f;
    float den = p->eps2 + var;
    float k = den > 0.0f ? var / den : 0.0f;
    oa[x] = (uint8_t)(int32_t)(128.0f * k + 0.5f);
    float bv = (1.0f - k) * m + 0.5f;
    ob[x] = bv >= 255.0f ? 255 : (uint8_t)(int32_t)bv;
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kFit, FitArgs, fitRow);

// ---- side-window blend -----------------------------------------------------------------------------

struct BlendArgs {
  Image* dirA;  // four direction views
  Image* dirB;
  Image* outA;
  Image* outB;
  int32_t r;
  int32_t row0;  // item i is row row0 + i
};

struct Blend {
  uint32_t w, sa, sb;
  void add(uint32_t a, uint32_t b) {
    int32_t d = 128 - (int32_t)a;
    uint32_t wt = (uint32_t)(d * d + d + 1);
    w += wt;
    sa += wt * a;
    sb += wt * b;
  }
};

inline uint8_t weighted(uint32_t sum, uint32_t w) {
  uint32_t v = (sum + w / 2) / w;
  return (uint8_t)(v > 255u ? 255u : v);
}

uint32_t blendRow(BlendArgs* p, int32_t i, PelContext* ctx) {
  (void)ctx;
  int32_t y = p->row0 + i, r = p->r;
  int32_t w = p->outA->width, h = p->outA->height;
  const Image* da = p->dirA;
  const Image* db = p->dirB;
  auto at = [](const Image* img, int32_t x, int32_t yy) { return (uint32_t)rowOf(img, yy)[x]; };
  uint8_t* oa = rowOf(p->outA, y);
  uint8_t* ob = rowOf(p->outB, y);
  bool up = y - r >= 0, down = y + r < h;
  for (int32_t x = 0; x < w; ++x) {
    bool left = x - r >= 0, right = x + r < w;
    Blend bl = {0, 0, 0};
    auto take = [&](int dir, int32_t cx, int32_t cy) { bl.add(at(&da[dir], cx, cy), at(&db[dir], cx, cy)); };
    if (right) take(KVX_GFC_HORI, x + r, y);
    if (left) take(KVX_GFC_HORI, x - r, y);
    if (down) take(KVX_GFC_VERT, x, y + r);
    if (up) take(KVX_GFC_VERT, x, y - r);
    if (right && down) take(KVX_GFC_DIAG, x + r, y + r);
    if (left && up) take(KVX_GFC_DIAG, x - r, y - r);
    if (left && down) take(KVX_GFC_ANTI, x - r, y + r);
    if (right && up) take(KVX_GFC_ANTI, x + r, y - r);
    // An image narrower and shorter than the radius leaves no window centre inside it: the
    // windows centred on the sample stand in (the weight sum is never 0).
    if (bl.w == 0)
      for (int dir = 0; dir < KVX_GFC_DIRECTIONS; ++dir) take(dir, x, y);
    oa[x] = weighted(bl.sa, bl.w);
    ob[x] = weighted(bl.sb, bl.w);
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kBlend, BlendArgs, blendRow);

// Zeroes a UINT8 image.
void clearImage(Image* img) {
  for (int32_t y = 0; y < img->height; ++y) __builtin_memset(rowOf(img, y), 0, img->width);
}

bool isFormat(const Image* img, ImageFormat f) { return img->format == f; }

bool sameSize(const Image* a, const Image* b) {
  return a->width == b->width && a->height == b->height;
}

}  // namespace

// ---- object --------------------------------------------------------------------------------------

KVX_API int32_t kvx_qnl_GuidedFilterCoeff_getBufferSize(int32_t width, int32_t height) {
  int64_t n = 8 * imageBytes(width, height, KVX_QNL_FORMAT_UINT8) +
              3 * imageBytes(width, height, KVX_QNL_FORMAT_INT32) +
              imageBytes(width, height, KVX_QNL_FORMAT_UINT16) +
              imageBytes(width, height, KVX_QNL_FORMAT_UINT8) +
              imageBytes(width, 1, KVX_QNL_FORMAT_UINT16);
  return n > INT32_MAX ? INT32_MAX : (int32_t)n;
}

KVX_API KvxResult kvx_qnl_construct_GuidedFilterCoeff(GuidedFilterCoeff* obj, Env* env) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(obj, 0, sizeof(*obj));
  obj->env = env;
  Image* owned[] = {&obj->sumS, &obj->sumQ, &obj->viewSumS, &obj->viewSumQ};
  for (Image* img : owned) kvx_qnl_construct_Image(img, env);
  for (int d = 0; d < KVX_GFC_DIRECTIONS; ++d) {
    kvx_qnl_construct_Image(&obj->dirA[d], env);
    kvx_qnl_construct_Image(&obj->dirB[d], env);
    kvx_qnl_construct_Image(&obj->viewA[d], env);
    kvx_qnl_construct_Image(&obj->viewB[d], env);
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_GuidedFilterCoeff(GuidedFilterCoeff* obj) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_GuidedFilterCoeff_recycle(obj);
  if (r != KVX_QNL_OK) return r;
  __builtin_memset(obj, 0, sizeof(*obj));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_recycle(GuidedFilterCoeff* obj) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = KVX_QNL_OK;
  auto release = [&](Image* img) {
    KvxResult e = kvx_qnl_Image_init(img, 0, 0, nullptr, 0);
    if (r == KVX_QNL_OK) r = e;
  };
  release(&obj->sumS);
  release(&obj->sumQ);
  release(&obj->viewSumS);
  release(&obj->viewSumQ);
  for (int d = 0; d < KVX_GFC_DIRECTIONS; ++d) {
    release(&obj->dirA[d]);
    release(&obj->dirB[d]);
    release(&obj->viewA[d]);
    release(&obj->viewB[d]);
  }
  obj->width = 0;
  obj->height = 0;
  obj->rect = Rectangle{0, 0, 0, 0};
  obj->shrink = 0;
  return r;
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_setPel(GuidedFilterCoeff* obj, Pel* pel) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  obj->pel = pel;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_setRect(GuidedFilterCoeff* obj, const Rectangle* rect) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  obj->rect = rect != nullptr ? *rect : Rectangle{0, 0, 0, 0};
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_setNumShrink(GuidedFilterCoeff* obj, int32_t s) {
  if (obj == nullptr || s < 0 || s >= 3) return KVX_QNL_ERROR_ARGUMENT;
  obj->shrink = (uint8_t)s;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_init(GuidedFilterCoeff* obj, int32_t width,
                                                 int32_t height) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (width < 0 || height < 0) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = kvx_qnl_GuidedFilterCoeff_recycle(obj);
  if (r != KVX_QNL_OK) return r;
  r = kvx_qnl_Image_init(&obj->sumS, width, height, nullptr, KVX_QNL_FORMAT_UINT16);
  if (r == KVX_QNL_OK)
    r = kvx_qnl_Image_init(&obj->sumQ, width, height, nullptr, KVX_QNL_FORMAT_INT32);
  for (int d = 0; d < KVX_GFC_DIRECTIONS && r == KVX_QNL_OK; ++d) {
    r = kvx_qnl_Image_init(&obj->dirA[d], width, height, nullptr, KVX_QNL_FORMAT_UINT8);
    if (r == KVX_QNL_OK)
      r = kvx_qnl_Image_init(&obj->dirB[d], width, height, nullptr, KVX_QNL_FORMAT_UINT8);
  }
  if (r != KVX_QNL_OK) {
    kvx_qnl_GuidedFilterCoeff_recycle(obj);
    return r;
  }
  for (int d = 0; d < KVX_GFC_DIRECTIONS; ++d) {
    clearImage(&obj->dirA[d]);
    clearImage(&obj->dirB[d]);
  }
  obj->width = width;
  obj->height = height;
  return KVX_QNL_OK;
}

// ---- operations ------------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_first(GuidedFilterCoeff* obj,
                                                                          Image* Q, Image* S,
                                                                          float eps1,
                                                                          int32_t shrink) {
  if (obj == nullptr || Q == nullptr || S == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (shrink < 0 || shrink > 2 || !validEps(eps1) || !sameSize(Q, S))
    return KVX_QNL_ERROR_ARGUMENT;
  const PelKernel* k = nullptr;
  if (isFormat(S, KVX_QNL_FORMAT_UINT16) && isFormat(Q, KVX_QNL_FORMAT_INT32)) k = &kFirst16;
  if (isFormat(S, KVX_QNL_FORMAT_UINT8) && isFormat(Q, KVX_QNL_FORMAT_UINT16)) k = &kFirst8;
  if (k == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  if (S->width <= 0 || S->height <= 0) return KVX_QNL_OK;
  if (S->p0 == nullptr || Q->p0 == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  FirstArgs a = {Q, S, eps1, shrink, 4};
  return kvx_qnl_Pel_execute(obj->pel, k, &a, 4);
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(
    GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1, float eps2,
    int32_t w) {
  if (obj == nullptr || A == nullptr || B == nullptr || S == nullptr || Q == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  int32_t s = obj->shrink;
  if (s == 0) return KVX_QNL_ERROR_UNSUPPORTED;
  if (!isFormat(A, KVX_QNL_FORMAT_UINT8) || !isFormat(B, KVX_QNL_FORMAT_UINT8) ||
      !isFormat(S, KVX_QNL_FORMAT_UINT16) || !isFormat(Q, KVX_QNL_FORMAT_INT32))
    return KVX_QNL_ERROR_UNSUPPORTED;
  if (!validEps(eps1) || !validEps(eps2) || w < 1) return KVX_QNL_ERROR_ARGUMENT;
  int32_t r = w >> 2, w2 = 2 * r + 1;
  // The 16-bit window sums of S hold w2 blocks of 4^s pixels of 8 bits.
  if ((int64_t)w2 * 255 * (1 << (2 * s)) > 65535) return KVX_QNL_ERROR_ARGUMENT;
  int32_t cw = S->width, ch = S->height;
  if (!sameSize(A, S) || !sameSize(B, S) || !sameSize(Q, S) || cw > obj->width ||
      ch > obj->height || cw < 0 || ch < 0)
    return KVX_QNL_ERROR_ARGUMENT;
  if (cw == 0 || ch == 0) return KVX_QNL_OK;
  if (A->p0 == nullptr || B->p0 == nullptr) return KVX_QNL_ERROR_ARGUMENT;

  KvxResult e = kvx_qnl_Image_initSubImage(&obj->viewSumS, &obj->sumS, 0, 0, cw, ch);
  if (e == KVX_QNL_OK) e = kvx_qnl_Image_initSubImage(&obj->viewSumQ, &obj->sumQ, 0, 0, cw, ch);
  for (int d = 0; d < KVX_GFC_DIRECTIONS && e == KVX_QNL_OK; ++d) {
    e = kvx_qnl_Image_initSubImage(&obj->viewA[d], &obj->dirA[d], 0, 0, cw, ch);
    if (e == KVX_QNL_OK) e = kvx_qnl_Image_initSubImage(&obj->viewB[d], &obj->dirB[d], 0, 0, cw, ch);
  }
  if (e != KVX_QNL_OK) return e;

  e = kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_first(obj, Q, S, eps1, s);
  if (e != KVX_QNL_OK) return e;

  float inv = (float)(1.0 / ((double)w2 * (double)(1 << (2 * s))));
  for (int d = 0; d < KVX_GFC_DIRECTIONS; ++d) {
    Image* ss = &obj->viewSumS;
    Image* sq = &obj->viewSumQ;
    switch (d) {
      case KVX_GFC_HORI:
        e = kvx_qnl_sum_hori_u16_to_u16(ss, S, r, nullptr);
        if (e == KVX_QNL_OK) e = kvx_qnl_sum_hori_u32_to_u32(sq, Q, r, nullptr);
        break;
      case KVX_GFC_VERT:
        e = kvx_qnl_sum_vert_u16_to_u16(ss, S, r, nullptr);
        if (e == KVX_QNL_OK) e = kvx_qnl_sum_vert_u32_to_u32(sq, Q, r, nullptr);
        break;
      case KVX_GFC_DIAG:
        e = kvx_qnl_sum_diag_u16_to_u16(ss, S, r);
        if (e == KVX_QNL_OK) e = kvx_qnl_sum_diag_u32_to_u32(sq, Q, r);
        break;
      default:
        e = kvx_qnl_sum_anti_u16_to_u16(ss, S, r);
        if (e == KVX_QNL_OK) e = kvx_qnl_sum_anti_u32_to_u32(sq, Q, r);
        break;
    }
    if (e != KVX_QNL_OK) return e;
    FitArgs f = {ss, sq, &obj->viewA[d], &obj->viewB[d], eps2, inv};
    e = kvx_qnl_Pel_execute(obj->pel, &kFit, &f, ch);
    if (e != KVX_QNL_OK) return e;
  }

  // Rows whose vertical windows leave the image run here, the rows between on the workers.
  int32_t rb = w2 >> 1;
  int32_t top = rb < ch ? rb : ch;
  int32_t bottom = ch - rb > top ? ch - rb : top;
  BlendArgs edge = {obj->viewA, obj->viewB, A, B, rb, 0};
  for (int32_t y = 0; y < top; ++y) blendRow(&edge, y, nullptr);
  for (int32_t y = bottom; y < ch; ++y) blendRow(&edge, y, nullptr);
  if (bottom <= top) return KVX_QNL_OK;
  BlendArgs mid = {obj->viewA, obj->viewB, A, B, rb, top};
  return kvx_qnl_Pel_execute(obj->pel, &kBlend, &mid, bottom - top);
}
