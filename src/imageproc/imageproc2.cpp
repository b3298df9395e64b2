/*
 * Keeps the handle's two pointers and works out how many heap bytes an operation may need. The
 * size queries build on one another: the Gaussian one takes in the convolution one, the pyramid
 * one takes in the Gaussian and resize ones, and the combined query picks the largest of those
 * selected by the flags. Sums are formed in 64 bits and clamped on return, so a nested query
 * passes on an already clamped value. The handle functions themselves allocate and free nothing.
 */
#include "imageproc/imageproc2.h"

#include "base/sysutil.h"
#include "image/imageformat.h"
#include "imageproc/resize.h"

KVX_API KvxResult kvx_qnl_construct_ImageProc2(ImageProc2* obj, Env* env) {
  if (obj == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  obj->env = env;
  obj->pel = nullptr;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_ImageProc2(ImageProc2* obj) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  obj->env = nullptr;
  obj->pel = nullptr;
  return KVX_QNL_OK;
}

// Changes no field, so a Pel set before this call stays in use.
KVX_API KvxResult kvx_qnl_ImageProc2_init(ImageProc2* obj) {
  return obj == nullptr ? KVX_QNL_ERROR_ARGUMENT : KVX_QNL_OK;
}

// Unlike destruct, this keeps env, so the handle can be used again with a new Pel or with none.
KVX_API KvxResult kvx_qnl_ImageProc2_recycle(ImageProc2* obj) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  obj->pel = nullptr;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_ImageProc2_setPel(ImageProc2* obj, Pel* pel) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  obj->pel = pel;
  return KVX_QNL_OK;
}

int32_t kvx_imageproc2_saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

// The floor of 1 matters to callers that multiply by the result: a count of 0 would cap a resize
// at no items and give the 3x3 filter bands no rows.
int32_t kvx_imageproc2_scratchWorkers(void) {
  int32_t n = kvx_qnl_Syscall_getNumberOfProcessors(nullptr);
  return n < 1 ? 1 : n;
}

namespace {

int64_t maxOf(int64_t a, int64_t b) { return a > b ? a : b; }

// The largest total size of a width x height image over the formats, as unsigned values.
int64_t largestImage(int32_t width, int32_t height, const ImageFormat* formats, int count) {
  // A size returned as -1 counts as 4294967295 here, so it wins the comparison and the callers
  // then clamp their result to INT32_MAX.
  uint32_t best = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t s = (uint32_t)kvx_qnl_Image_getSize(width, height, formats[i], KVX_QNL_SIZE_TOTAL);
    if (s > best) best = s;
  }
  return best;
}

}  // namespace

KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(int32_t width, int32_t height) {
  (void)height;
  static const ImageFormat kFormats[] = {2, 24, 25, 26, 27, 36, 18, 30, 64, 61, 66};
  int64_t n = kvx_imageproc2_scratchWorkers(), best = 0;
  // With 8 processors the bands are 16 and 24 rows.
  int32_t rows2 = kvx_imageproc2_saturate(2 * n), rows3 = kvx_imageproc2_saturate(3 * n);
  for (ImageFormat f : kFormats) {
    // The two bands add up for each format, widened first so that the sum cannot overflow 32 bits.
    int64_t s = (int64_t)kvx_qnl_Image_getSize(width, rows2, f, KVX_QNL_SIZE_TOTAL) +
                kvx_qnl_Image_getSize(width, rows3, f, KVX_QNL_SIZE_TOTAL);
    best = maxOf(best, s);
  }
  return kvx_imageproc2_saturate(best);
}

KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForAverageShrink(int32_t width, int32_t height) {
  static const ImageFormat kFormats[] = {60, 64, 61, 67, 26, 27};
  int64_t r = kvx_qnl_ImageProc2_getBufferSizeForResizeImage(width, height);
  // A sum, not a maximum: resize scratch plus one whole image, where a resize size below 1 adds
  // nothing. The count 6 must match kFormats, because largestImage reads exactly that many
  // entries.
  int64_t s = (r >= 1 ? r + 1024 : 1024) + largestImage(width, height, kFormats, 6);
  return kvx_imageproc2_saturate(s);
}

KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForConvolution(int32_t width, int32_t height) {
  (void)height;
  // Ten rows of eight bands for intermediate elements of 2, 4 and 8 bytes.
  int64_t w = width;
  // For width 1920 the 8-byte case wins with 640 * 1920 + 1024 = 1229824. The 64-bit width matters
  // from 3355444 on, where 640 * w no longer fits in an int32_t.
  return kvx_imageproc2_saturate(maxOf(maxOf(160 * w, 320 * w), 640 * w) + 1024);
}

KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForGaussBlur(int32_t width, int32_t height) {
  int64_t s = 0;
  s = maxOf(s, kvx_qnl_Image_getSize(width, height, KVX_QNL_FORMAT_UINT16, KVX_QNL_SIZE_TOTAL));
  s = maxOf(s, kvx_qnl_Image_getSize(width, height, KVX_QNL_FORMAT_INT32, KVX_QNL_SIZE_TOTAL));
  s = maxOf(s,
            kvx_qnl_Image_getSize(width / 2, height / 2, KVX_QNL_FORMAT_INT32, KVX_QNL_SIZE_TOTAL));
  // This size ignores the height, so it can exceed the image sizes above when the image is wide
  // and low.
  s = maxOf(s, kvx_qnl_ImageProc2_getBufferSizeForConvolution(width, height));
  return kvx_imageproc2_saturate(s + 1024);
}

KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForPgaussBlur(int32_t width, int32_t height) {
  int64_t img = 0;
  img = maxOf(img, kvx_qnl_Image_getSize(width, height, KVX_QNL_FORMAT_UINT8, KVX_QNL_SIZE_TOTAL));
  img = maxOf(img, kvx_qnl_Image_getSize(width, height, KVX_QNL_FORMAT_UINT88, KVX_QNL_SIZE_TOTAL));
  img =
      maxOf(img, kvx_qnl_Image_getSize(width, height, KVX_QNL_FORMAT_UINT1616, KVX_QNL_SIZE_TOTAL));
  int64_t r = kvx_qnl_ImageProc2_getBufferSizeForResizeImage(width, height);
  int64_t g = kvx_qnl_ImageProc2_getBufferSizeForGaussBlur(width, height);
  // Two images plus one shared reserve: taking the larger of the resize and blur sizes is enough
  // only while those steps do not hold their scratch at the same time.
  return kvx_imageproc2_saturate(2 * img + maxOf(r < 1 ? 0 : r, g));
}

KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForBoxBlur(int32_t width, int32_t height) {
  static const ImageFormat kFormats[] = {64, 61, 65, 66};
  return kvx_imageproc2_saturate(largestImage(width, height, kFormats, 4) + 1024);
}

KVX_API int32_t kvx_qnl_ImageProc2_getBufferSize(int32_t width, int32_t height, uint32_t flags) {
  // Each selected query replaces the result when it is larger, in the order of the flag bits.
  int64_t r = 0;
  if (flags & KVX_QNL_IMAGEPROC2_BOX_BLUR)
    r = maxOf(r, kvx_qnl_ImageProc2_getBufferSizeForBoxBlur(width, height));
  if (flags & KVX_QNL_IMAGEPROC2_CONVOLUTION)
    r = maxOf(r, kvx_qnl_ImageProc2_getBufferSizeForConvolution(width, height));
  if (flags & KVX_QNL_IMAGEPROC2_FILTER3X3)
    r = maxOf(r, kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(width, height));
  if (flags & KVX_QNL_IMAGEPROC2_GAUSS_BLUR)
    r = maxOf(r, kvx_qnl_ImageProc2_getBufferSizeForGaussBlur(width, height));
  if (flags & KVX_QNL_IMAGEPROC2_PGAUSS_BLUR)
    r = maxOf(r, kvx_qnl_ImageProc2_getBufferSizeForPgaussBlur(width, height));
  if (flags & KVX_QNL_IMAGEPROC2_RESIZE) {
    r = maxOf(r, kvx_qnl_ImageProc2_getBufferSizeForResizeImage(width, height));
    r = maxOf(r, kvx_qnl_ImageProc2_getBufferSizeForAverageShrink(width, height));
  }
  // With no flag set the result is 1024. A selected query already at INT32_MAX stays there, since
  // the clamp absorbs the addition.
  return kvx_imageproc2_saturate(r + 1024);
}
