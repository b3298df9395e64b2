/*
 * Answers size questions by format name, sorts resolutions into classes, and turns caller records
 * into Image objects and back. The size and row getters go through sizeByName, which looks the
 * name up and passes one query to kvx_qnl_Image_getSize. The wrappers let the format's plane count
 * choose how many pointers, and in the Ex form pitches, reach Image's initialisers. No state is
 * kept between calls.
 */
#include "image/imageif.h"

#if defined(__arm__)
// Three pointers, width and height make five words, and ImageDataEx adds three pitches. This holds
// only with 32-bit pointers, hence the guard.
static_assert(sizeof(ImageData) == 5 * 4, "ImageData is five 32-bit words");
static_assert(sizeof(ImageDataEx) == 8 * 4, "ImageDataEx is eight 32-bit words");
#endif

namespace {

constexpr int32_t kDisplayModes = 23;
// Must stay in descending order, since kvx_qnl_IF_getDisplayMode returns the first entry that is
// small enough. The index is the class number.
const int32_t kPixelCounts[kDisplayModes] = {
    33177600, 12000000, 10077696, 7990272, 7680000, 5038848, 3981312, 3145728,
    2073600,  1920000,  1470000,  1310720, 1228800, 1049088, 995328,  921600,
    786432,   480000,   307200,   76800,   57600,   25344,   12288,
};

// An unknown name becomes code 0 and the answer 0, so a misspelt name looks the same as an empty
// image.
int32_t sizeByName(int32_t width, int32_t height, const char* format, uint32_t what) {
  return kvx_qnl_Image_getSize(width, height, kvx_qnl_Image_getImageFormat(format), what);
}

}  // namespace

KVX_API int32_t kvx_qnl_IF_getDisplayMode(int32_t width, int32_t height) {
  // The product is taken in 64 bits because two large sides overflow int32_t. A negative side
  // counts as 0 pixels and so ends in class 23.
  int64_t n = width < 0 || height < 0 ? 0 : (int64_t)width * height;
  if (n > kPixelCounts[0]) return 24;
  if (n == kPixelCounts[0]) return 0;
  // Entries act as lower bounds: 1920 x 1080 = 2073600 meets entry 8 exactly, while 1000 x 1000 =
  // 1000000 misses 1049088 and falls to 995328, class 14.
  for (int32_t i = 1; i < kDisplayModes; ++i)
    if (kPixelCounts[i] <= n) return i;
  return 23;
}

KVX_API int32_t kvx_qnl_IF_getPixelSize(int32_t mode) {
  return mode >= 0 && mode < kDisplayModes ? kPixelCounts[mode] : 0;
}

KVX_API int32_t kvx_qnl_IF_getImageSize(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, KVX_QNL_SIZE_TOTAL);
}
KVX_API int32_t kvx_qnl_IF_getImageSizeY(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, KVX_QNL_SIZE_Y);
}
KVX_API int32_t kvx_qnl_IF_getImageSizeU(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, KVX_QNL_SIZE_U);
}
KVX_API int32_t kvx_qnl_IF_getImageSizeV(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, KVX_QNL_SIZE_V);
}
KVX_API int32_t kvx_qnl_IF_getImageSizeUV(int32_t width, int32_t height, const char* format) {
  return sizeByName(width, height, format, KVX_QNL_SIZE_UV);
}

// Row counts do not depend on the width, so 0 is passed; the pitches then stay 0 and cannot exceed
// the size limit.
KVX_API int32_t kvx_qnl_IF_getImageLines(int32_t height, const char* format) {
  return sizeByName(0, height, format, KVX_QNL_SIZE_LINES);
}
KVX_API int32_t kvx_qnl_IF_getImageLinesY(int32_t height, const char* format) {
  return sizeByName(0, height, format, KVX_QNL_SIZE_LINES_Y);
}
KVX_API int32_t kvx_qnl_IF_getImageLinesU(int32_t height, const char* format) {
  return sizeByName(0, height, format, KVX_QNL_SIZE_LINES_U);
}
KVX_API int32_t kvx_qnl_IF_getImageLinesV(int32_t height, const char* format) {
  return sizeByName(0, height, format, KVX_QNL_SIZE_LINES_V);
}
KVX_API int32_t kvx_qnl_IF_getImageLinesUV(int32_t height, const char* format) {
  return sizeByName(0, height, format, KVX_QNL_SIZE_LINES_UV);
}

// The plane descriptions follow the format's plane count, so the two-plane 10-bit, packed and
// 4:4-subsampled formats hand over their chroma plane too.
KVX_API KvxResult kvx_qnl_IF_initImage(Image* img, const ImageData* imageData, ImageFormat format) {
  if (imageData == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Count 0 (NONE or an unknown code) takes the one-plane path below, which leaves judging the
  // format to the initialiser.
  int32_t n = kvx_qnl_ImageFormat_getPlaneCount(format);
  uint8_t* planes[3] = {(uint8_t*)imageData->p0, (uint8_t*)imageData->p1,
                        (uint8_t*)imageData->p2};
  if (n >= 2) return kvx_qnl_Image_init(img, imageData->width, imageData->height, planes, format);
  if (planes[0] != nullptr)
    return kvx_qnl_Image_init(img, imageData->width, imageData->height, planes[0], format);
  // A null pixel pointer is wrapped as it is, never taken as a request for an own block.
  ImagePlanes1 one = {nullptr, kvx_qnl_Image_getSize(imageData->width, imageData->height, format,
                                                     KVX_QNL_SIZE_PITCH_Y)};
  return kvx_qnl_Image_initWithPitch(img, imageData->width, imageData->height, &one, format);
}

KVX_API KvxResult kvx_qnl_IF_initImageEx(Image* img, const ImageDataEx* imageDataEx,
                                         ImageFormat format) {
  if (imageDataEx == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const ImageDataEx& d = *imageDataEx;
  // Pitches go on as given; kvx_qnl_IF_isAvailableImageEx is the function that compares them with
  // the minimum.
  switch (kvx_qnl_ImageFormat_getPlaneCount(format)) {
    case 3: {
      ImagePlanes3 pl = {(uint8_t*)d.p0, (uint8_t*)d.p1, (uint8_t*)d.p2,
                         d.pitch0,       d.pitch1,       d.pitch2};
      return kvx_qnl_Image_initWithPitch(img, d.width, d.height, &pl, format);
    }
    case 2: {
      ImagePlanes2 pl = {(uint8_t*)d.p0, (uint8_t*)d.p1, d.pitch0, d.pitch1};
      return kvx_qnl_Image_initWithPitch(img, d.width, d.height, &pl, format);
    }
    default: {
      ImagePlanes1 pl = {(uint8_t*)d.p0, d.pitch0};
      return kvx_qnl_Image_initWithPitch(img, d.width, d.height, &pl, format);
    }
  }
}

// ImageData has no pitch field, so the pitches of a padded image are not carried over;
// kvx_qnl_IF_initImage assumes minimum pitches.
KVX_API KvxResult kvx_qnl_IF_initImageData(ImageData* imageData, const Image* img) {
  if (imageData == nullptr || img == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  int32_t n = kvx_qnl_ImageFormat_getPlaneCount(img->format);
  imageData->width = img->width;
  imageData->height = img->height;
  imageData->p0 = img->p0;
  if (n >= 2) imageData->p1 = img->p1;
  if (n >= 3) imageData->p2 = img->p2;
  return KVX_QNL_OK;
}

KVX_API int32_t kvx_qnl_IF_isAvailableImage(void) { return 1; }

KVX_API int32_t kvx_qnl_IF_isAvailableImageEx(const ImageDataEx* imageDataEx, ImageFormat format) {
  if (imageDataEx == nullptr) return 0;
  const ImageDataEx& d = *imageDataEx;
  ImageSizes s;
  // Must precede the loop: on failure s is not filled, and the loop takes its plane count and
  // minimum pitches from it.
  if (!kvx_qnl_ImageFormat_computeSizes(d.width, d.height, format, &s)) return 0;
  const void* planes[3] = {d.p0, d.p1, d.p2};
  const int32_t pitches[3] = {d.pitch0, d.pitch1, d.pitch2};
  for (int32_t k = 0; k < s.planes; ++k)
    if (planes[k] == nullptr || pitches[k] < s.pitch[k]) return 0;
  return 1;
}
