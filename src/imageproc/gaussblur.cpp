/*
 * Blurs an image with a separable Gaussian, choosing the route by sigma. Both entries check their
 * arguments first, and the static helpers rely on that check for matching sizes and formats. A
 * sigma up to 1.8 goes to the fixed 7x7 kernels; a larger one builds a Q15 tap table and runs two
 * transposing row passes through a temporary image. The pyramid entry halves the image, hands the
 * smallest level to the plain entry with a reduced sigma, and scales the result up into dst.
 * Temporaries belong to the call and are destructed on failure as well, with the status codes
 * OR-ed together.
 */
#include "imageproc/gaussblur.h"

#include "base/rawdouble.h"
#include "imageproc/gauss7x7.h"
#include "imageproc/planeview.h"
#include "imageproc/resize.h"
#include "imageproc/transpass.h"

namespace {

const int32_t kCentre = KVX_GAUSS_TABLE / 2;  // index of offset 0

// Adds the 203 values in offset order in single precision and scales each by 1 / sum.
void normalise(float* f) {
  float sum = 0.0f;
  for (int i = 0; i < KVX_GAUSS_TABLE; ++i) sum += f[i];
  // The 1e-9 keeps the scale finite even for a sum of zero.
  float scale = (float)(1.0 / ((double)sum + 1e-9));
  for (int i = 0; i < KVX_GAUSS_TABLE; ++i) f[i] *= scale;
}

inline bool isSemiplanar420(ImageFormat f) {
  return f == KVX_QNL_FORMAT_YUV420_SEMIPLANAR || f == KVX_QNL_FORMAT_YVU420_SEMIPLANAR;
}

bool supported(ImageFormat f) {
  return isSemiplanar420(f) || f == KVX_QNL_FORMAT_UINT8 || f == KVX_QNL_FORMAT_UINT16 ||
         f == KVX_QNL_FORMAT_UINT88 || f == KVX_QNL_FORMAT_UINT1616;
}

// A size or format mismatch is reported before an unsupported format. The sigma test is written
// negated so that NaN fails it too, and its lower bound keeps 2 * sigma * sigma above zero, by
// which the kernel builders divide.
KvxResult checkArgs(ImageProc2* obj, Image* dst, const Image* src, double sigma) {
  if (obj == nullptr || dst == nullptr || src == nullptr || dst->width != src->width ||
      dst->height != src->height || dst->format != src->format || !(sigma >= 1e-16))
    return KVX_QNL_ERROR_ARGUMENT;
  if (!supported(src->format)) return KVX_QNL_ERROR_UNSUPPORTED;
  return KVX_QNL_OK;
}

// Up to sigma 1.8: each plane through the 7x7 blur; the 4:2:0 chroma pairs at half the sigma.
KvxResult small(ImageProc2* obj, Image* dst, const Image* src, double sigma) {
  switch (src->format) {
    case KVX_QNL_FORMAT_UINT8:
      return kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(obj, dst, src, sigma);
    case KVX_QNL_FORMAT_UINT16:
      return kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint16(obj, dst, src, sigma);
    case KVX_QNL_FORMAT_UINT88:
      return kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint88(obj, dst, src, sigma);
    case KVX_QNL_FORMAT_UINT1616:
      return kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint1616(obj, dst, src, sigma);
    // After checkArgs only the two semi-planar 4:2:0 formats reach this point; their luma is plane
    // 0, which the UINT8 blur filters.
    default:
      break;
  }
  KvxResult r = kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(obj, dst, src, sigma);
  if (r != KVX_QNL_OK) return r;
  Image dv, sv;
  kvx_qnl_construct_Image(&dv, obj->env);
  kvx_qnl_construct_Image(&sv, obj->env);
  // The view's 16-bit pixel holds one chroma pair. The 7x7 blur never looks at the format field,
  // so the uint88 kernel can filter the same bytes as two separate channels.
  r = kvx_imgops_chromaView(&dv, dst, kImgopsChromaUV, KVX_QNL_FORMAT_UINT16);
  if (r == KVX_QNL_OK) r = kvx_imgops_chromaView(&sv, src, kImgopsChromaUV, KVX_QNL_FORMAT_UINT16);
  if (r == KVX_QNL_OK) r = kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint88(obj, &dv, &sv, sigma * 0.5);
  r |= kvx_qnl_destruct_Image(&dv);
  return r | kvx_qnl_destruct_Image(&sv);
}

// Rows of `in` into the transposed temporary, then the temporary's rows into `out`.
KvxResult twoPasses(ImageProc2* obj, Image* out, const Image* in, Image* t, ImageFormat tFormat,
                    TransMember first, TransMember second, int32_t radius, const int32_t* q) {
  // Width and height are swapped because the first pass writes rows as columns; the second pass
  // swaps them back. Since `in` is fully read into t before `out` is written, both may be the same
  // image, which pgaussBlur uses.
  KvxResult r = kvx_qnl_Image_init(t, in->height, in->width, nullptr, tFormat);
  if (r == KVX_QNL_OK) r = kvx_imgops_transposePass(obj, t, in, first, radius, q);
  if (r == KVX_QNL_OK) r = kvx_imgops_transposePass(obj, out, t, second, radius, q);
  return r;
}

KvxResult large(ImageProc2* obj, Image* dst, const Image* src, double sigma) {
  int32_t table[KVX_GAUSS_TABLE];
  float f[KVX_GAUSS_TABLE];
  int32_t radius = kvx_gauss_table(sigma, dst->height, src->width, table, f);
  // Points at offset 0, so the passes can index the taps from -radius to radius.
  const int32_t* q = table + kCentre;
  Image t;
  kvx_qnl_construct_Image(&t, obj->env);
  KvxResult r;
  switch (src->format) {
    case KVX_QNL_FORMAT_UINT8:
      r = twoPasses(obj, dst, src, &t, KVX_QNL_FORMAT_UINT16, kTrans8to16, kTrans16to8, radius, q);
      break;
    case KVX_QNL_FORMAT_UINT16:
      r = twoPasses(obj, dst, src, &t, KVX_QNL_FORMAT_INT32, kTrans16to32, kTrans32to16, radius, q);
      break;
    case KVX_QNL_FORMAT_UINT88:
      r = twoPasses(obj, dst, src, &t, KVX_QNL_FORMAT_INT32, kTransPair8to32, kTrans32toPair8,
                    radius, q);
      break;
    case KVX_QNL_FORMAT_UINT1616:
      r = twoPasses(obj, dst, src, &t, KVX_QNL_FORMAT_INT32, kTransPair16to32, kTrans32toPair16,
                    radius, q);
      break;
    default: {
      // 4:2:0 semi-planar: the luma, then the chroma pairs with every other tap.
      r = twoPasses(obj, dst, src, &t, KVX_QNL_FORMAT_UINT16, kTrans8to16, kTrans16to8, radius, q);
      if (r != KVX_QNL_OK) break;
      int32_t chroma[KVX_GAUSS_TABLE];
      // Needs the float kernel f exactly as kvx_gauss_table left it, cut at radius and normalised.
      int32_t cr = kvx_gauss_chromaTable(f, radius, chroma);
      Image dv, sv;
      kvx_qnl_construct_Image(&dv, obj->env);
      kvx_qnl_construct_Image(&sv, obj->env);
      r = kvx_imgops_chromaView(&dv, dst, kImgopsChromaUV, KVX_QNL_FORMAT_UINT16);
      if (r == KVX_QNL_OK)
        r = kvx_imgops_chromaView(&sv, src, kImgopsChromaUV, KVX_QNL_FORMAT_UINT16);
      if (r == KVX_QNL_OK)
        r = twoPasses(obj, &dv, &sv, &t, KVX_QNL_FORMAT_INT32, kTransPair8to32, kTrans32toPair8,
                      cr, chroma + kCentre);
      r |= kvx_qnl_destruct_Image(&dv);
      r |= kvx_qnl_destruct_Image(&sv);
      break;
    }
  }
  return r | kvx_qnl_destruct_Image(&t);
}

}  // namespace

int32_t kvx_gauss_table(double sigma, int32_t dstHeight, int32_t srcWidth, int32_t* table,
                        float* f) {
  float local[KVX_GAUSS_TABLE];
  float* k = f != nullptr ? f : local;
  for (int i = 0; i < KVX_GAUSS_TABLE; ++i) k[i] = 0.0f;
  double d = (sigma + sigma) * sigma;
  for (int32_t i = 0; i <= KVX_GAUSS_MAX_RADIUS; ++i) {
    float v = (float)kvx_qnl_RawDouble_exp((double)(i * (-i)) / d);
    k[kCentre - i] = v;
    k[kCentre + i] = v;
  }
  normalise(k);
  // Taps are never longer than half the smaller side of the image.
  int32_t m = dstHeight / 2 <= srcWidth / 2 ? dstHeight : srcWidth;
  // The cap follows the smaller side because both passes share one radius: 10 rows by 40 columns
  // give 5. A side of 0 or 1 pixel lifts the cap.
  int32_t cap = m <= 1 ? 0x40000000 : m / 2;
  int32_t radius = 0;
  for (int32_t i = 0; i <= KVX_GAUSS_MAX_RADIUS; ++i) {
    // The threshold is 2^-12, or 8 in Q15. Values fall with distance, so the kept taps are
    // contiguous and radius ends at the last one. Sigma 2 on a large image keeps offsets up to 7:
    // about 0.00044 there, 0.00007 at 8.
    if (i <= cap && k[kCentre + i] > 0.000244140625f) {
      radius = i;
    } else {
      k[kCentre - i] = 0.0f;
      k[kCentre + i] = 0.0f;
    }
  }
  // Cutting the tails lowered the sum, so the kernel is brought back to unit gain before it is
  // quantised.
  normalise(k);
  for (int i = 0; i < KVX_GAUSS_TABLE; ++i) table[i] = 0;
  for (int32_t i = 0; i <= radius; ++i) {
    int32_t q = (int32_t)((double)k[kCentre + i] * 32768.0 + 0.5);
    table[kCentre - i] = q;
    table[kCentre + i] = q;
  }
  return radius;
}

// One chroma step spans two luma pixels, so luma offsets 0, 2, 4 and 6 of a radius 7 kernel become
// chroma offsets 0 to 3.
int32_t kvx_gauss_chromaTable(const float* f, int32_t radius, int32_t* table) {
  int32_t half = radius / 2;
  // Both sides of the symmetric kernel count in its sum.
  double sum = (double)f[kCentre];
  for (int32_t i = 1; i <= half; ++i) sum += 2.0 * (double)f[kCentre + 2 * i];
  for (int i = 0; i < KVX_GAUSS_TABLE; ++i) table[i] = 0;
  for (int32_t i = 0; i <= half; ++i) {
    // Dividing by the sum of the taps used restores the gain lost with the skipped ones. With
    // radius 1 only the centre remains and becomes 32768, which needs more than 16 signed bits.
    int32_t q = (int32_t)((double)f[kCentre + 2 * i] * 32768.0 / sum);
    table[kCentre - i] = q;
    table[kCentre + i] = q;
  }
  return half;
}

KVX_API KvxResult kvx_qnl_ImageProc2_gaussBlur(ImageProc2* obj, Image* dst, const Image* src,
                                               double sigma) {
  KvxResult r = checkArgs(obj, dst, src, sigma);
  if (r != KVX_QNL_OK) return r;
  return sigma <= 1.8 ? small(obj, dst, src, sigma) : large(obj, dst, src, sigma);
}

KVX_API KvxResult kvx_qnl_ImageProc2_pgaussBlur(ImageProc2* obj, Image* dst, const Image* src,
                                                double sigma) {
  KvxResult r = checkArgs(obj, dst, src, sigma);
  if (r != KVX_QNL_OK) return r;
  // Levels: halve while the sigma left at the next level is at least 2 pixels and the image
  // there keeps at least 16 pixels each way.
  int32_t levels = 0;
  // Sigma 10 on 640x480 leaves 5, then 2.5, then 1.25, so it stops at two levels and a 160x120
  // image.
  while (levels < 8) {
    int32_t next = levels + 1;
    if (sigma / (double)(1 << next) < 2.0 || (src->width >> next) < 16 ||
        (src->height >> next) < 16)
      break;
    levels = next;
  }
  if (levels == 0) return kvx_qnl_ImageProc2_gaussBlur(obj, dst, src, sigma);
  // The 2x2 means of the halvings and the interpolation back add blur of their own: each
  // halving at level l a variance of 4^(l-1) / 4, the interpolation by 2^L a tent of 4^L / 6
  // (full-resolution pixels squared). The small image takes the rest.
  double scale = (double)(1 << levels), pre = (scale * scale - 1.0) / 12.0 + scale * scale / 6.0;
  // Sigma is at least 2 * scale and pre is below scale * scale / 4, so the root's argument stays
  // positive and coarse stays above 1.9. For sigma 10 and two levels, pre is about 3.92 and coarse
  // about 2.45.
  double coarse = kvx_qnl_RawDouble_sqrt(sigma * sigma - pre) / scale;
  Image t[2];
  kvx_qnl_construct_Image(&t[0], obj->env);
  kvx_qnl_construct_Image(&t[1], obj->env);
  const Image* cur = src;
  for (int32_t l = 0; l < levels && r == KVX_QNL_OK; ++l) {
    // The two temporaries alternate, so a halving never reads the image it is writing.
    Image* next = &t[l & 1];
    r = kvx_qnl_Image_init(next, cur->width >> 1, cur->height >> 1, nullptr, src->format);
    if (r == KVX_QNL_OK) r = kvx_qnl_ImageProc2_resizeImage(obj, next, cur);
    cur = next;
  }
  // The last level written. This local hides the function small(), so the blur below goes through
  // the public entry.
  Image* small = &t[(levels - 1) & 1];
  if (r == KVX_QNL_OK) r = kvx_qnl_ImageProc2_gaussBlur(obj, small, small, coarse);
  if (r == KVX_QNL_OK) r = kvx_qnl_ImageProc2_resizeImage(obj, dst, small);
  r |= kvx_qnl_destruct_Image(&t[0]);
  return r | kvx_qnl_destruct_Image(&t[1]);
}
