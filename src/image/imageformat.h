// Pixel formats: the 72 format codes, their names and plane layouts, the size rules that turn a
// width and a height into pitches, plane rows and byte sizes, the family predicates and the
// channel-order tables shared by the conversions.
#ifndef KVX_QNL_IMAGE_IMAGEFORMAT_H
#define KVX_QNL_IMAGE_IMAGEFORMAT_H

#include <stdint.h>

#include "base/result.h"

// A pixel-format code, 0 to 71: the index of the format's name in the name table.
typedef uint32_t ImageFormat;

enum : uint32_t {
  KVX_QNL_FORMAT_NONE = 0,
  KVX_QNL_FORMAT_RGB565 = 1,
  KVX_QNL_FORMAT_RGB888 = 2,
  KVX_QNL_FORMAT_BGR888 = 3,
  KVX_QNL_FORMAT_BGRA8888 = 4,
  KVX_QNL_FORMAT_BRGA8888 = 5,
  KVX_QNL_FORMAT_GBRA8888 = 6,
  KVX_QNL_FORMAT_GRBA8888 = 7,
  KVX_QNL_FORMAT_RBGA8888 = 8,
  KVX_QNL_FORMAT_RGBA8888 = 9,
  KVX_QNL_FORMAT_ABGR8888 = 10,
  KVX_QNL_FORMAT_ABRG8888 = 11,
  KVX_QNL_FORMAT_AGBR8888 = 12,
  KVX_QNL_FORMAT_AGRB8888 = 13,
  KVX_QNL_FORMAT_ARBG8888 = 14,
  KVX_QNL_FORMAT_ARGB8888 = 15,
  KVX_QNL_FORMAT_YUV422_YUYV = 16,
  KVX_QNL_FORMAT_YUV422_YVYU = 17,
  KVX_QNL_FORMAT_YUV422_YYUV = 18,
  KVX_QNL_FORMAT_YUV422_YYVU = 19,
  KVX_QNL_FORMAT_YUV422_VYUY = 20,
  KVX_QNL_FORMAT_YUV422_UYVY = 21,
  KVX_QNL_FORMAT_YUV422_VUYY = 22,
  KVX_QNL_FORMAT_YUV422_UVYY = 23,
  KVX_QNL_FORMAT_YUV422_PLANAR = 24,
  KVX_QNL_FORMAT_YUV422_SEMIPLANAR = 25,
  KVX_QNL_FORMAT_YUV420_PLANAR = 26,
  KVX_QNL_FORMAT_YUV420_SEMIPLANAR = 27,
  KVX_QNL_FORMAT_YVU422_SEMIPLANAR = 28,
  KVX_QNL_FORMAT_YVU420_SEMIPLANAR = 29,
  KVX_QNL_FORMAT_YUV444_YUV = 30,
  KVX_QNL_FORMAT_YUV444_YVU = 31,
  KVX_QNL_FORMAT_YUV444_UYV = 32,
  KVX_QNL_FORMAT_YUV444_VYU = 33,
  KVX_QNL_FORMAT_YUV444_UVY = 34,
  KVX_QNL_FORMAT_YUV444_VUY = 35,
  KVX_QNL_FORMAT_YUV444_PLANAR = 36,
  KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR = 37,
  KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR = 38,
  KVX_QNL_FORMAT_YUV10B_PACKED_LE_420S = 39,
  KVX_QNL_FORMAT_BAYER8_RGGB = 40,
  KVX_QNL_FORMAT_BAYER8_GRBG = 41,
  KVX_QNL_FORMAT_BAYER8_GBRG = 42,
  KVX_QNL_FORMAT_BAYER8_BGGR = 43,
  KVX_QNL_FORMAT_BAYER10_UNPACKED_RGGB = 44,
  KVX_QNL_FORMAT_BAYER10_UNPACKED_GRBG = 45,
  KVX_QNL_FORMAT_BAYER10_UNPACKED_GBRG = 46,
  KVX_QNL_FORMAT_BAYER10_UNPACKED_BGGR = 47,
  KVX_QNL_FORMAT_BAYER10_M8L2PACKED_RGGB = 48,
  KVX_QNL_FORMAT_BAYER10_M8L2PACKED_GRBG = 49,
  KVX_QNL_FORMAT_BAYER10_M8L2PACKED_GBRG = 50,
  KVX_QNL_FORMAT_BAYER10_M8L2PACKED_BGGR = 51,
  KVX_QNL_FORMAT_BAYER12_UNPACKED_RGGB = 52,
  KVX_QNL_FORMAT_BAYER12_UNPACKED_GRBG = 53,
  KVX_QNL_FORMAT_BAYER12_UNPACKED_GBRG = 54,
  KVX_QNL_FORMAT_BAYER12_UNPACKED_BGGR = 55,
  KVX_QNL_FORMAT_BAYER16_RGGB = 56,
  KVX_QNL_FORMAT_BAYER16_GRBG = 57,
  KVX_QNL_FORMAT_BAYER16_GBRG = 58,
  KVX_QNL_FORMAT_BAYER16_BGGR = 59,
  KVX_QNL_FORMAT_UINT8 = 60,
  KVX_QNL_FORMAT_INT32 = 61,
  KVX_QNL_FORMAT_HSV = 62,
  KVX_QNL_FORMAT_LAB = 63,
  KVX_QNL_FORMAT_UINT16 = 64,
  KVX_QNL_FORMAT_RGB161616 = 65,
  KVX_QNL_FORMAT_FLOAT = 66,
  KVX_QNL_FORMAT_UINT88 = 67,
  KVX_QNL_FORMAT_INT16 = 68,
  KVX_QNL_FORMAT_UINT1616 = 69,
  KVX_QNL_FORMAT_YUV9_44_UV = 70,
  KVX_QNL_FORMAT_YUV9_44_VU = 71,
  KVX_QNL_FORMAT_COUNT = 72,
};

// Layout of one plane: a row is made of horizontal groups of `bytesPerGroup` bytes covering
// `pixelsPerGroup` luma columns; the plane has `rowFactor` rows per 2^`rowShift` image rows.
// bytesPerGroup 0 means the plane does not exist.
struct ImagePlaneLayout {
  uint8_t bytesPerGroup;
  uint8_t pixelsPerGroup;
  uint8_t rowFactor;
  uint8_t rowShift;
};

// The 16-byte layout record of a format. Widths are aligned to `alignX` pixels and heights to
// 2^`alignShiftY` rows before the planes are sized.
struct ImageFormatLayout {
  ImagePlaneLayout plane[3];
  uint8_t reserved0;
  uint8_t alignX;
  uint8_t reserved1;
  uint8_t alignShiftY;
};
static_assert(sizeof(ImageFormatLayout) == 16, "layout records are 16 bytes");

// Queries of kvx_qnl_Image_getSize.
enum : uint32_t {
  KVX_QNL_SIZE_TOTAL = 0,
  KVX_QNL_SIZE_LINES = 1,
  KVX_QNL_SIZE_Y = 2,
  KVX_QNL_SIZE_LINES_Y = 3,
  KVX_QNL_SIZE_PITCH_Y = 4,
  KVX_QNL_SIZE_U = 5,
  KVX_QNL_SIZE_LINES_U = 6,
  KVX_QNL_SIZE_PITCH_U = 7,
  KVX_QNL_SIZE_V = 8,
  KVX_QNL_SIZE_LINES_V = 9,
  KVX_QNL_SIZE_PITCH_V = 10,
  KVX_QNL_SIZE_UV = 11,
  KVX_QNL_SIZE_LINES_UV = 12,
  KVX_QNL_SIZE_PITCH_UV = 13,
};

// The code whose name equals `name` byte for byte; 0 for a null pointer or no match.
KVX_API ImageFormat kvx_qnl_Image_getImageFormat(const char* name);
// The name of a code; "(unknown)" above 71. Never null.
KVX_API const char* kvx_qnl_Image_getImageFormatStr(ImageFormat code);
// One size of a width x height image of the format, by query (KVX_QNL_SIZE_*). 0 for a negative
// size, an unknown code or query, and for an image whose pitches or sizes exceed INT32_MAX.
KVX_API int32_t kvx_qnl_Image_getSize(int32_t width, int32_t height, ImageFormat code,
                                      uint32_t what);

// Byte positions of B, G, R and A in a pixel of an 8888 format (codes 4 to 15).
KVX_API KvxResult kvx_qnl_ImageUint8888_getUint8888Index(uint32_t* b, uint32_t* g, uint32_t* r,
                                                         uint32_t* a, ImageFormat code);

KVX_API int32_t kvx_qnl_Image_isRgb(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isUint8888(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuv(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuv422Interleaved(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuv422(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYvu422(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuv420(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYvu420(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuv444Interleaved(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuv444(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuvPlanar(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuvSemiplanar(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYvuSemiplanar(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuv10b420Semiplanar(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isYuv10bPacked420Semiplanar(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isBayer8(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isBayer10Unpacked(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isBayer10M8L2Packed(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isBayer12Unpacked(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isBayer16(ImageFormat code);
KVX_API int32_t kvx_qnl_Image_isBayerUnpacked(ImageFormat code);

// ---- helpers inside the library ------------------------------------------------------------

// The layout record of a code; null above 71.
const ImageFormatLayout* kvx_qnl_ImageFormat_getLayout(ImageFormat code);
// Planes of a format: 0 for "NONE" and unknown codes, else 1 to 3.
int32_t kvx_qnl_ImageFormat_getPlaneCount(ImageFormat code);

// Minimum pitches, plane rows and plane sizes of an image; absent planes are all 0.
struct ImageSizes {
  int32_t planes;
  int32_t pitch[3];
  int32_t rows[3];
  int32_t bytes[3];
  int32_t total;
};
// Fills `out` and returns true; false (out untouched) for a negative size, a code above 71, or
// when a pitch, a row count, a plane size or the total exceeds INT32_MAX.
bool kvx_qnl_ImageFormat_computeSizes(int32_t width, int32_t height, ImageFormat code,
                                      ImageSizes* out);

// Channel positions, in bytes from the first byte of a pixel (or of a pixel pair for 4:2:2).
struct ImageUint8888Order {
  uint8_t b, g, r, a;
};
struct ImageYuv422Order {
  uint8_t y0, y1, u, v;  // y0 is the left pixel's luma, y1 the right one's
};
struct ImageYuv444Order {
  uint8_t y, u, v;
};
// The row of a code in its table: 8888 codes 4 to 15, 4:2:2 codes 16 to 23, 4:4:4 codes 30 to
// 35; null for any other code.
const ImageUint8888Order* kvx_qnl_ImageFormat_getUint8888Order(ImageFormat code);
const ImageYuv422Order* kvx_qnl_ImageFormat_getYuv422Order(ImageFormat code);
const ImageYuv444Order* kvx_qnl_ImageFormat_getYuv444Order(ImageFormat code);

#endif
