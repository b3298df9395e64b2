#include "denoise/guidedfiltercoeff.h"

#include "base/pelkernel.h"
#include "denoise/guidedfilterrow.h"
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

// Q <- (1 - a^2) S^2 / N + a^2 Q per sample, a = var / (e + var): estimated and truncated in the
// row's groups of four columns, divided and rounded in the rest (kvx_gf_shrinkSample).
template <typename SType, typename QType>
uint32_t firstBand(FirstArgs* a, int32_t band, PelContext* ctx) {
  (void)ctx;
  int32_t h = a->s->height, w = a->s->width;
  int32_t bh = (h + a->bands - 1) / a->bands;
  int32_t y0 = band * bh, y1 = y0 + bh < h ? y0 + bh : h;
  uint32_t n = 1u << (2 * a->shrink);
  float e = a->eps1 * (float)(n * n);
  const float qMax = sizeof(QType) == 2 ? 65535.0f : 4294967040.0f;
  for (int32_t y = y0; y < y1; ++y) {
    const SType* s = (const SType*)rowOf(a->s, y);
    QType* q = (QType*)rowOf(a->q, y);
    if (sizeof(QType) == 4) {  // block sums: the row kernel
      kvx_qnl_GuidedFilterRow_default()->varianceShrink((uint32_t*)q, (const uint16_t*)s, n, e, w);
      continue;
    }
    for (int32_t x = 0, groups = w & ~3; x < w; ++x)
      q[x] = (QType)kvx_gf_shrinkSample(q[x], s[x], n, e, qMax, x < groups);
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kFirst16, FirstArgs, (firstBand<uint16_t, uint32_t>));
KVX_PEL_ITEMS_KERNEL_OR(kFirst8, FirstArgs, (firstBand<uint8_t, uint16_t>));

// ---- window fits --------------------------------------------------------------------------------

struct FitArgs {
  Image* sumS;  // window sums of S
  Image* sumQ;  // window sums of Q
  Image* a;
  Image* b;
  float eps;
  float inv;  // 1 / (pixels of the window)
};

// 8-bit coefficients: the gain in Q7, the offset rounded and limited to 255.
inline void storeFit(uint8_t* oa, uint8_t* ob, float k, float m) {
  *oa = (uint8_t)(int32_t)(128.0f * k + 0.5f);
  float bv = (1.0f - k) * m + 0.5f;
  *ob = bv >= 255.0f ? 255 : (uint8_t)(int32_t)bv;
}

// Full precision: the gain in Q15, the offset in Q7.
inline void storeFit(uint16_t* oa, uint16_t* ob, float k, float m) {
  *oa = (uint16_t)(int32_t)(32768.0f * k + 0.5f);
  float bv = 128.0f * (1.0f - k) * m + 0.5f;
  *ob = bv >= 32640.0f ? 32640 : (uint16_t)(int32_t)bv;
}

// Per sample of row y: mean m and mean square mq of the window, var = max(0, mq - m^2),
// a = var / (eps + var) (0 for a flat window with eps 0), b = (1 - a) m.
template <typename SumT, typename OutT>
uint32_t fitRow(FitArgs* p, int32_t y, PelContext* ctx) {
  (void)ctx;
  if (sizeof(SumT) == 2 && sizeof(OutT) == 1) {  // the lite fit: the row kernel
    kvx_qnl_GuidedFilterRow_default()->fitLite(
        rowOf(p->a, y), rowOf(p->b, y), (const uint16_t*)rowOf(p->sumS, y),
        (const uint32_t*)rowOf(p->sumQ, y), p->inv, p->eps, p->sumS->width);
    return KVX_QNL_OK;
  }
  const SumT* s = (const SumT*)rowOf(p->sumS, y);
  const uint32_t* q = (const uint32_t*)rowOf(p->sumQ, y);
  OutT* oa = (OutT*)rowOf(p->a, y);
  OutT* ob = (OutT*)rowOf(p->b, y);
  for (int32_t x = 0; x < p->sumS->width; ++x) {
    float m = p->inv * (float)s[x];
    float mq = p->inv * (float)q[x];
    float var = mq - m * m;
    if (var < 0.0f) var = 0.0f;
    float den = p->eps + var;
    float k = den > 0.0f ? var / den : 0.0f;
    storeFit(oa + x, ob + x, k, m);
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kFitLite, FitArgs, (fitRow<uint16_t, uint8_t>));
KVX_PEL_ITEMS_KERNEL_OR(kFitFull, FitArgs, (fitRow<uint16_t, uint16_t>));
KVX_PEL_ITEMS_KERNEL_OR(kFitSquare, FitArgs, (fitRow<uint32_t, uint8_t>));

// ---- side-window blend -----------------------------------------------------------------------------

struct BlendArgs {
  Image* dirA;  // four direction views
  Image* dirB;
  Image* outA;
  Image* outB;
  int32_t r;
  int32_t row0;  // item i is row row0 + i
};

inline uint8_t weighted(uint32_t sum, uint32_t w) {
  uint32_t v = (sum + w / 2) / w;
  return (uint8_t)(v > 255u ? 255u : v);
}

// Weight of a window with the Q7 gain a: d^2 + d + 1, d = 128 - a.
struct BlendLite {
  typedef uint8_t T;
  uint32_t w, sa, sb;
  void add(uint32_t a, uint32_t b) {
    int32_t d = 128 - (int32_t)a;
    uint32_t wt = (uint32_t)(d * d + d + 1);
    w += wt;
    sa += wt * a;
    sb += wt * b;
  }
  void store(T* oa, T* ob) const {
    *oa = weighted(sa, w);
    *ob = weighted(sb, w);
  }
};

// The same weight of the Q15 gain, d = 128 - a / 256 unrounded, scaled by 65536:
// e^2 + 256 e + 65536 with e = 32768 - a.
struct BlendFull {
  typedef uint16_t T;
  uint64_t w, sa, sb;
  void add(uint32_t a, uint32_t b) {
    uint64_t e = 32768u - a;
    uint64_t wt = e * e + 256u * e + 65536u;
    w += wt;
    sa += wt * a;
    sb += wt * b;
  }
  void store(T* oa, T* ob) const {
    *oa = (T)((sa + w / 2) / w);
    *ob = (T)((sb + w / 2) / w);
  }
};

template <typename Acc>
uint32_t blendRow(BlendArgs* p, int32_t i, PelContext* ctx) {
  (void)ctx;
  typedef typename Acc::T T;
  int32_t y = p->row0 + i, r = p->r;
  int32_t w = p->outA->width, h = p->outA->height;
  const Image* da = p->dirA;
  const Image* db = p->dirB;
  auto at = [](const Image* img, int32_t x, int32_t yy) {
    return (uint32_t)((const T*)rowOf(img, yy))[x];
  };
  T* oa = (T*)rowOf(p->outA, y);
  T* ob = (T*)rowOf(p->outB, y);
  bool up = y - r >= 0, down = y + r < h;
  // The lite blend of the columns whose eight windows all exist: the row kernel.
  int32_t xi = 0, xe = 0;
  if (sizeof(T) == 1 && up && down && r <= w - 1 - r) {
    xi = r;
    xe = w - r;
    const uint8_t* pa[8];
    const uint8_t* pb[8];
    // The windows in the order of the per-sample rule below.
    static const int kDir[8] = {KVX_GFC_HORI, KVX_GFC_HORI, KVX_GFC_VERT, KVX_GFC_VERT,
                                KVX_GFC_DIAG, KVX_GFC_DIAG, KVX_GFC_ANTI, KVX_GFC_ANTI};
    static const int kDx[8] = {1, -1, 0, 0, 1, -1, -1, 1}, kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    for (int k = 0; k < 8; ++k) {
      intptr_t off = (intptr_t)(xi + kDx[k] * r);
      pa[k] = rowOf(&da[kDir[k]], y + kDy[k] * r) + off;
      pb[k] = rowOf(&db[kDir[k]], y + kDy[k] * r) + off;
    }
    kvx_qnl_GuidedFilterRow_default()->blendLite((uint8_t*)oa + xi, (uint8_t*)ob + xi, pa, pb,
                                                 xe - xi);
  }
  for (int32_t x = 0; x < w; ++x) {
    if (x == xi && xe > xi) x = xe;
    if (x >= w) break;
    bool left = x - r >= 0, right = x + r < w;
    Acc bl = {0, 0, 0};
    auto take = [&](int dir, int32_t cx, int32_t cy) {
      bl.add(at(&da[dir], cx, cy), at(&db[dir], cx, cy));
    };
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
    bl.store(oa + x, ob + x);
  }
  return KVX_QNL_OK;
}

KVX_PEL_ITEMS_KERNEL_OR(kBlendLite, BlendArgs, blendRow<BlendLite>);
KVX_PEL_ITEMS_KERNEL_OR(kBlendFull, BlendArgs, blendRow<BlendFull>);

// Zeroes an image's rows.
void clearImage(Image* img, int32_t rowBytes) {
  for (int32_t y = 0; y < img->height; ++y) __builtin_memset(rowOf(img, y), 0, rowBytes);
}

bool isFormat(const Image* img, ImageFormat f) { return img->format == f; }

bool sameSize(const Image* a, const Image* b) {
  return a->width == b->width && a->height == b->height;
}

// A view of the top-left w x h of img's plane 0 with elements of format f (an 8-bit view of a
// 16-bit image takes the first w bytes of each row).
KvxResult viewAs(Image* view, const Image* img, int32_t w, int32_t h, ImageFormat f) {
  ImagePlanes1 pl = {img->p0, img->pitch0};
  return kvx_qnl_Image_initWithPitch(view, w, h, &pl, f);
}

// ---- operands ------------------------------------------------------------------------------------

enum Shape { kDirectional, kSquareWindow };

// What a form accepts: the format of A and B, whether S may be the pixels themselves (UINT8
// with Q UINT16, block exponent 0), and how its windows are laid out.
struct Form {
  ImageFormat ab;
  bool pixelPair;
  Shape shape;
};

const Form kLiteForm = {KVX_QNL_FORMAT_UINT8, false, kDirectional};
const Form kFullForm = {KVX_QNL_FORMAT_UINT16, true, kDirectional};
const Form kSquareForm = {KVX_QNL_FORMAT_UINT8, true, kSquareWindow};

// Whether the window sums of w fit their elements: the directional sums of S are 16-bit, the
// square-window sums of Q 32-bit.
bool windowFits(Shape shape, int32_t w, int32_t s) {
  uint64_t pixels = 1u << (2 * s);
  if (shape == kDirectional) return (uint64_t)(2 * (w >> 2) + 1) * 255u * pixels <= 65535u;
  uint64_t side = 2 * (uint64_t)(w >> 1) + 1;
  return side <= 65536u && side * side * 65025u * pixels <= 0xFFFFFFFFu;
}

// Which of eps1 and eps2 an operation uses (and checks).
enum { kEps1 = 1, kEps2 = 2 };

// The checks of every coefficient operation, then the views of the working images at S's size
// (direction images as elements of A's format).
KvxResult prepare(GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1,
                  float eps2, int32_t w, const Form& form, int eps) {
  if (obj == nullptr || A == nullptr || B == nullptr || S == nullptr || Q == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  int32_t s = obj->shrink;
  if (!form.pixelPair && s == 0) return KVX_QNL_ERROR_UNSUPPORTED;
  bool blocks = isFormat(S, KVX_QNL_FORMAT_UINT16) && isFormat(Q, KVX_QNL_FORMAT_INT32);
  // 8-bit S holds single pixels only.
  bool pixels = form.pixelPair && s == 0 && isFormat(S, KVX_QNL_FORMAT_UINT8) &&
                isFormat(Q, KVX_QNL_FORMAT_UINT16);
  if (!isFormat(A, form.ab) || !isFormat(B, form.ab) || !(blocks || pixels))
    return KVX_QNL_ERROR_UNSUPPORTED;
  if (((eps & kEps1) && !validEps(eps1)) || ((eps & kEps2) && !validEps(eps2)) || w < 1 ||
      !windowFits(form.shape, w, s))
    return KVX_QNL_ERROR_ARGUMENT;
  int32_t cw = S->width, ch = S->height;
  if (!sameSize(A, S) || !sameSize(B, S) || !sameSize(Q, S) || cw > obj->width ||
      ch > obj->height || cw < 0 || ch < 0)
    return KVX_QNL_ERROR_ARGUMENT;
  if (cw == 0 || ch == 0) return KVX_QNL_OK;
  if (A->p0 == nullptr || B->p0 == nullptr || S->p0 == nullptr || Q->p0 == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  KvxResult e = kvx_qnl_Image_initSubImage(&obj->viewSumS, &obj->sumS, 0, 0, cw, ch);
  if (e == KVX_QNL_OK) e = kvx_qnl_Image_initSubImage(&obj->viewSumQ, &obj->sumQ, 0, 0, cw, ch);
  if (e == KVX_QNL_OK)
    e = kvx_qnl_Image_initSubImage(&obj->viewWindowS, &obj->windowS, 0, 0, cw, ch);
  if (e == KVX_QNL_OK)
    e = kvx_qnl_Image_initSubImage(&obj->viewSquareTmp, &obj->squareTmp, 0, 0, cw, ch);
  if (e == KVX_QNL_OK)
    e = kvx_qnl_Image_initSubImage(&obj->viewBoxTmp, &obj->boxTmp, 0, 0, cw, ch);
  if (e == KVX_QNL_OK)
    e = kvx_qnl_Image_initSubImage(&obj->viewScratch, &obj->boxScratch, 0, 0, cw, 1);
  for (int d = 0; d < KVX_GFC_DIRECTIONS && e == KVX_QNL_OK; ++d) {
    e = viewAs(&obj->viewA[d], &obj->dirA[d], cw, ch, form.ab);
    if (e == KVX_QNL_OK) e = viewAs(&obj->viewB[d], &obj->dirB[d], cw, ch, form.ab);
  }
  return e;
}

inline float invOf(uint64_t windowSamples, int32_t s) {
  return (float)(1.0 / ((double)windowSamples * (double)(1 << (2 * s))));
}

// ---- directional fits ----------------------------------------------------------------------------

// Running sums of S and Q along direction d over 2r + 1 samples.
KvxResult directionSums(GuidedFilterCoeff* obj, int d, Image* S, Image* Q, int32_t r, Pel* pel) {
  Image* ss = &obj->viewSumS;
  Image* sq = &obj->viewSumQ;
  KvxResult e;
  switch (d) {
    case KVX_GFC_HORI:
      e = kvx_qnl_sum_hori(ss, S, r, pel);
      return e != KVX_QNL_OK ? e : kvx_qnl_sum_hori(sq, Q, r, pel);
    case KVX_GFC_VERT:
      e = kvx_qnl_sum_vert(ss, S, r, pel);
      return e != KVX_QNL_OK ? e : kvx_qnl_sum_vert(sq, Q, r, pel);
    case KVX_GFC_DIAG:
      e = kvx_qnl_sum_diag(ss, S, r);
      return e != KVX_QNL_OK ? e : kvx_qnl_sum_diag(sq, Q, r);
    default:
      e = kvx_qnl_sum_anti(ss, S, r);
      return e != KVX_QNL_OK ? e : kvx_qnl_sum_anti(sq, Q, r);
  }
}

// The fits along the four directions over (w >> 1) | 1 samples into the direction images, then
// the side-window blend into A and B. The lite form runs its running sums on the calling
// thread, the full form on the Pel.
KvxResult directional(GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps2,
                      int32_t w, bool full) {
  int32_t cw = S->width, ch = S->height;
  if (cw == 0 || ch == 0) return KVX_QNL_OK;
  int32_t s = obj->shrink, r = w >> 2, w2 = 2 * r + 1;
  float inv = invOf((uint64_t)w2, s);
  for (int d = 0; d < KVX_GFC_DIRECTIONS; ++d) {
    KvxResult e = directionSums(obj, d, S, Q, r, full ? obj->pel : nullptr);
    if (e != KVX_QNL_OK) return e;
    FitArgs f = {&obj->viewSumS, &obj->viewSumQ, &obj->viewA[d], &obj->viewB[d], eps2, inv};
    e = kvx_qnl_Pel_execute(obj->pel, full ? &kFitFull : &kFitLite, &f, ch);
    if (e != KVX_QNL_OK) return e;
  }
  // Rows whose vertical windows leave the image run here, the rows between on the workers.
  int32_t rb = w2 >> 1;
  int32_t top = rb < ch ? rb : ch;
  int32_t bottom = ch - rb > top ? ch - rb : top;
  BlendArgs edge = {obj->viewA, obj->viewB, A, B, rb, 0};
  auto row = full ? &blendRow<BlendFull> : &blendRow<BlendLite>;
  for (int32_t y = 0; y < top; ++y) row(&edge, y, nullptr);
  for (int32_t y = bottom; y < ch; ++y) row(&edge, y, nullptr);
  if (bottom <= top) return KVX_QNL_OK;
  BlendArgs mid = {obj->viewA, obj->viewB, A, B, rb, top};
  return kvx_qnl_Pel_execute(obj->pel, full ? &kBlendFull : &kBlendLite, &mid, bottom - top);
}

// ---- square windows ------------------------------------------------------------------------------

// a and b of the w x w window centred on each sample, into outA and outB (UINT8).
KvxResult squareFits(GuidedFilterCoeff* obj, Image* outA, Image* outB, Image* S, Image* Q,
                     float eps, int32_t w) {
  int32_t r = w >> 1;
  KvxResult e = kvx_qnl_sum_sqre(&obj->viewWindowS, S, &obj->viewSquareTmp, r, obj->pel);
  if (e == KVX_QNL_OK) e = kvx_qnl_sum_sqre(&obj->viewSumQ, Q, &obj->viewSquareTmp, r, obj->pel);
  if (e != KVX_QNL_OK) return e;
  uint64_t side = 2 * (uint64_t)r + 1;
  FitArgs f = {&obj->viewWindowS, &obj->viewSumQ, outA, outB, eps, invOf(side * side, obj->shrink)};
  return kvx_qnl_Pel_execute(obj->pel, &kFitSquare, &f, S->height);
}

KvxResult varianceShrink(GuidedFilterCoeff* obj, Image* S, Image* Q, float eps1) {
  if (S->width == 0 || S->height == 0) return KVX_QNL_OK;
  return kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_first(obj, Q, S, eps1, obj->shrink);
}

}  // namespace

// ---- object --------------------------------------------------------------------------------------

namespace {

// Every image of the record: the allocated ones (in the order of their formats in init), then
// the views.
const int kAllocated = 14;
const int kImages = 2 * kAllocated;

Image* imageOf(GuidedFilterCoeff* obj, int i) {
  Image* all[kImages] = {
      &obj->sumS,        &obj->sumQ,          &obj->windowS,   &obj->dirA[0],  &obj->dirA[1],
      &obj->dirA[2],     &obj->dirA[3],       &obj->dirB[0],   &obj->dirB[1],  &obj->dirB[2],
      &obj->dirB[3],     &obj->boxTmp,        &obj->squareTmp, &obj->boxScratch,
      &obj->viewSumS,    &obj->viewSumQ,      &obj->viewWindowS, &obj->viewA[0], &obj->viewA[1],
      &obj->viewA[2],    &obj->viewA[3],      &obj->viewB[0],  &obj->viewB[1], &obj->viewB[2],
      &obj->viewB[3],    &obj->viewBoxTmp,    &obj->viewSquareTmp, &obj->viewScratch};
  return all[i];
}

}  // namespace

KVX_API int32_t kvx_qnl_GuidedFilterCoeff_getBufferSize(int32_t width, int32_t height) {
  int64_t n = 8 * imageBytes(width, height, KVX_QNL_FORMAT_UINT16) +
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
  for (int i = 0; i < kImages; ++i) kvx_qnl_construct_Image(imageOf(obj, i), env);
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
  for (int i = 0; i < kImages; ++i) {
    KvxResult e = kvx_qnl_Image_init(imageOf(obj, i), 0, 0, nullptr, 0);
    if (r == KVX_QNL_OK) r = e;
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
  // The direction images are 16-bit for the full-precision form; the 8-bit forms view their
  // rows as bytes.
  const ImageFormat formats[kAllocated] = {
      KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_INT32,  KVX_QNL_FORMAT_INT32,  KVX_QNL_FORMAT_UINT16,
      KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16,
      KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT16, KVX_QNL_FORMAT_UINT8,
      KVX_QNL_FORMAT_INT32,  KVX_QNL_FORMAT_UINT16};
  for (int i = 0; i < kAllocated && r == KVX_QNL_OK; ++i)
    r = kvx_qnl_Image_init(imageOf(obj, i), width, i == kAllocated - 1 ? 1 : height, nullptr,
                           formats[i]);
  if (r != KVX_QNL_OK) {
    kvx_qnl_GuidedFilterCoeff_recycle(obj);
    return r;
  }
  for (int d = 0; d < KVX_GFC_DIRECTIONS; ++d) {
    clearImage(&obj->dirA[d], 2 * width);
    clearImage(&obj->dirB[d], 2 * width);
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

namespace {

// The two-step forms: with the variance shrink (first) or from already shrunk sums.
KvxResult twoStep(GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1,
                  float eps2, int32_t w, bool full, bool first) {
  KvxResult e = prepare(obj, A, B, S, Q, eps1, eps2, w, full ? kFullForm : kLiteForm,
                        first ? kEps1 | kEps2 : kEps2);
  if (e == KVX_QNL_OK && first) e = varianceShrink(obj, S, Q, eps1);
  return e != KVX_QNL_OK ? e : directional(obj, A, B, S, Q, eps2, w, full);
}

}  // namespace

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(
    GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1, float eps2,
    int32_t w) {
  return twoStep(obj, A, B, S, Q, eps1, eps2, w, false, true);
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_second(
    GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1, float eps2,
    int32_t w) {
  return twoStep(obj, A, B, S, Q, eps1, eps2, w, false, false);
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step(GuidedFilterCoeff* obj, Image* A,
                                                               Image* B, Image* S, Image* Q,
                                                               float eps1, float eps2,
                                                               int32_t w) {
  return twoStep(obj, A, B, S, Q, eps1, eps2, w, true, true);
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_second(
    GuidedFilterCoeff* obj, Image* A, Image* B, Image* S, Image* Q, float eps1, float eps2,
    int32_t w) {
  return twoStep(obj, A, B, S, Q, eps1, eps2, w, true, false);
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff(GuidedFilterCoeff* obj, Image* A, Image* B,
                                                      Image* S, Image* Q, float eps1, float eps2,
                                                      int32_t w) {
  KvxResult e = prepare(obj, A, B, S, Q, eps1, eps2, w, kSquareForm, kEps1);
  if (e != KVX_QNL_OK || S->width == 0 || S->height == 0) return e;
  // a and b per window into the byte views of the first direction images, then their window
  // means into A and B.
  e = squareFits(obj, &obj->viewA[0], &obj->viewB[0], S, Q, eps1, w);
  if (e == KVX_QNL_OK)
    e = kvx_qnl_box_blur_u8(A, &obj->viewA[0], &obj->viewBoxTmp, &obj->viewScratch, w, w,
                            obj->pel);
  if (e == KVX_QNL_OK)
    e = kvx_qnl_box_blur_u8(B, &obj->viewB[0], &obj->viewBoxTmp, &obj->viewScratch, w, w,
                            obj->pel);
  return e;
}

KVX_API KvxResult kvx_qnl_GuidedFilterCoeff_calcCoeff_square(GuidedFilterCoeff* obj, Image* A,
                                                             Image* B, Image* S, Image* Q,
                                                             float eps1, float eps2, int32_t w) {
  KvxResult e = prepare(obj, A, B, S, Q, eps1, eps2, w, kSquareForm, kEps1);
  if (e != KVX_QNL_OK || S->width == 0 || S->height == 0) return e;
  return squareFits(obj, A, B, S, Q, eps1, w);
}
