/*
 * Answers questions about image formats from constant tables: name, plane layout, channel order,
 * byte sizes and family. The numeric format code is the index into the name and layout tables, and
 * the channel-order tables are indexed by the code less the first code of their family, so the
 * order of entries must follow the codes. computeSizes turns a layout into pitches, rows and bytes
 * per plane, and getSize hands out single values of that result. The family tests compare the code
 * with fixed ranges and do not look at the tables, so renumbering a format means changing both.
 * Nothing here is modified at run time, and the calls need no set order.
 */
#include "image/imageformat.h"

namespace {

// Entry i names code i. The strings are also what the lookup by name compares with, so changing
// one changes the accepted input. A missing entry would leave a null pointer at the end, which
// that lookup would read through.
const char* const kFormatNames[KVX_QNL_FORMAT_COUNT] = {
    "NONE",
    "RGB565",
    "RGB888",
    "BGR888",
    "BGRA8888",
    "BRGA8888",
    "GBRA8888",
    "GRBA8888",
    "RBGA8888",
    "RGBA8888",
    "ABGR8888",
    "ABRG8888",
    "AGBR8888",
    "AGRB8888",
    "ARBG8888",
    "ARGB8888",
    "YUV422_YUYV",
    "YUV422_YVYU",
    "YUV422_YYUV",
    "YUV422_YYVU",
    "YUV422_VYUY",
    "YUV422_UYVY",
    "YUV422_VUYY",
    "YUV422_UVYY",
    "YUV422_PLANAR",
    "YUV422_SEMIPLANAR",
    "YUV420_PLANAR",
    "YUV420_SEMIPLANAR",
    "YVU422_SEMIPLANAR",
    "YVU420_SEMIPLANAR",
    "YUV444_YUV",
    "YUV444_YVU",
    "YUV444_UYV",
    "YUV444_VYU",
    "YUV444_UVY",
    "YUV444_VUY",
    "YUV444_PLANAR",
    "YUV10B420_SEMIPLANAR",
    "YVU10B420_SEMIPLANAR",
    "YUV10B_PACKED_LE_420S",
    "BAYER8_RGGB",
    "BAYER8_GRBG",
    "BAYER8_GBRG",
    "BAYER8_BGGR",
    "BAYER10_UNPACKED_RGGB",
    "BAYER10_UNPACKED_GRBG",
    "BAYER10_UNPACKED_GBRG",
    "BAYER10_UNPACKED_BGGR",
    "BAYER10_M8L2PACKED_RGGB",
    "BAYER10_M8L2PACKED_GRBG",
    "BAYER10_M8L2PACKED_GBRG",
    "BAYER10_M8L2PACKED_BGGR",
    "BAYER12_UNPACKED_RGGB",
    "BAYER12_UNPACKED_GRBG",
    "BAYER12_UNPACKED_GBRG",
    "BAYER12_UNPACKED_BGGR",
    "BAYER16_RGGB",
    "BAYER16_GRBG",
    "BAYER16_GBRG",
    "BAYER16_BGGR",
    "UINT8",
    "INT32",
    "HSV",
    "LAB",
    "UINT16",
    "RGB161616",
    "FLOAT",
    "UINT88",
    "INT16",
    "UINT1616",
    "YUV9_44_UV",
    "YUV9_44_VU",
};

// Per plane {bytesPerGroup, pixelsPerGroup, rowFactor, rowShift}, then reserved, alignX,
// reserved, alignShiftY.
const ImageFormatLayout kLayouts[KVX_QNL_FORMAT_COUNT] = {
    {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 0, 0, 0},  // 0 NONE
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 1 RGB565
    {{{3, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 2 RGB888
    {{{3, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 3 BGR888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 4 BGRA8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 5 BRGA8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 6 GBRA8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 7 GRBA8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 8 RBGA8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 9 RGBA8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 10 ABGR8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 11 ABRG8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 12 AGBR8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 13 AGRB8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 14 ARBG8888
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 15 ARGB8888
    {{{4, 2, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 16 YUV422_YUYV
    {{{4, 2, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 17 YUV422_YVYU
    {{{4, 2, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 18 YUV422_YYUV
    {{{4, 2, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 19 YUV422_YYVU
    {{{4, 2, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 20 YUV422_VYUY
    {{{4, 2, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 21 YUV422_UYVY
    {{{4, 2, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 22 YUV422_VUYY
    {{{4, 2, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 23 YUV422_UVYY
    {{{1, 1, 1, 0}, {1, 2, 1, 0}, {1, 2, 1, 0}}, 0, 2, 0, 0},  // 24 YUV422_PLANAR
    {{{1, 1, 1, 0}, {2, 2, 1, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 25 YUV422_SEMIPLANAR
    {{{1, 1, 1, 0}, {1, 2, 1, 1}, {1, 2, 1, 1}}, 0, 2, 0, 1},  // 26 YUV420_PLANAR
    {{{1, 1, 1, 0}, {2, 2, 1, 1}, {0, 0, 0, 0}}, 0, 2, 0, 1},  // 27 YUV420_SEMIPLANAR
    {{{1, 1, 1, 0}, {2, 2, 1, 0}, {0, 0, 0, 0}}, 0, 2, 0, 0},  // 28 YVU422_SEMIPLANAR
    {{{1, 1, 1, 0}, {2, 2, 1, 1}, {0, 0, 0, 0}}, 0, 2, 0, 1},  // 29 YVU420_SEMIPLANAR
    {{{3, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 30 YUV444_YUV
    {{{3, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 31 YUV444_YVU
    {{{3, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 32 YUV444_UYV
    {{{3, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 33 YUV444_VYU
    {{{3, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 34 YUV444_UVY
    {{{3, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 35 YUV444_VUY
    {{{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}}, 0, 1, 0, 0},  // 36 YUV444_PLANAR
    {{{2, 1, 1, 0}, {4, 2, 1, 1}, {0, 0, 0, 0}}, 0, 2, 0, 1},  // 37 YUV10B420_SEMIPLANAR
    {{{2, 1, 1, 0}, {4, 2, 1, 1}, {0, 0, 0, 0}}, 0, 2, 0, 1},  // 38 YVU10B420_SEMIPLANAR
    {{{4, 3, 1, 0}, {8, 6, 1, 1}, {0, 0, 0, 0}}, 0, 6, 0, 1},  // 39 YUV10B_PACKED_LE_420S
    {{{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 40 BAYER8_RGGB
    {{{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 41 BAYER8_GRBG
    {{{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 42 BAYER8_GBRG
    {{{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 43 BAYER8_BGGR
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 44 BAYER10_UNPACKED_RGGB
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 45 BAYER10_UNPACKED_GRBG
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 46 BAYER10_UNPACKED_GBRG
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 47 BAYER10_UNPACKED_BGGR
    {{{5, 4, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 4, 0, 0},  // 48 BAYER10_M8L2PACKED_RGGB
    {{{5, 4, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 4, 0, 0},  // 49 BAYER10_M8L2PACKED_GRBG
    {{{5, 4, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 4, 0, 0},  // 50 BAYER10_M8L2PACKED_GBRG
    {{{5, 4, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 4, 0, 0},  // 51 BAYER10_M8L2PACKED_BGGR
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 52 BAYER12_UNPACKED_RGGB
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 53 BAYER12_UNPACKED_GRBG
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 54 BAYER12_UNPACKED_GBRG
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 55 BAYER12_UNPACKED_BGGR
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 56 BAYER16_RGGB
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 57 BAYER16_GRBG
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 58 BAYER16_GBRG
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 59 BAYER16_BGGR
    {{{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 60 UINT8
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 61 INT32
    {{{3, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 62 HSV
    {{{12, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 63 LAB
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 64 UINT16
    {{{6, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 65 RGB161616
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 66 FLOAT
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 67 UINT88
    {{{2, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 68 INT16
    {{{4, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1, 0, 0},  // 69 UINT1616
    {{{1, 1, 1, 0}, {2, 4, 1, 2}, {0, 0, 0, 0}}, 0, 4, 0, 2},  // 70 YUV9_44_UV
    {{{1, 1, 1, 0}, {2, 4, 1, 2}, {0, 0, 0, 0}}, 0, 4, 0, 2},  // 71 YUV9_44_VU
};

// Kept out of the table, so looking this text up by name gives NONE.
const char kUnknownName[] = "(unknown)";

// Codes 4 to 15.
const ImageUint8888Order kUint8888Orders[12] = {
    {0, 1, 2, 3},  // BGRA8888
    {0, 2, 1, 3},  // BRGA8888
    {1, 0, 2, 3},  // GBRA8888
    {2, 0, 1, 3},  // GRBA8888
    {1, 2, 0, 3},  // RBGA8888
    {2, 1, 0, 3},  // RGBA8888
    {1, 2, 3, 0},  // ABGR8888
    {1, 3, 2, 0},  // ABRG8888
    {2, 1, 3, 0},  // AGBR8888
    {3, 1, 2, 0},  // AGRB8888
    {2, 3, 1, 0},  // ARBG8888
    {3, 2, 1, 0},  // ARGB8888
};

// Codes 16 to 23: {Y0, Y1, U, V}.
const ImageYuv422Order kYuv422Orders[8] = {
    {0, 2, 1, 3},  // YUV422_YUYV
    {0, 2, 3, 1},  // YUV422_YVYU
    {0, 1, 2, 3},  // YUV422_YYUV
    {0, 1, 3, 2},  // YUV422_YYVU
    {1, 3, 2, 0},  // YUV422_VYUY
    {1, 3, 0, 2},  // YUV422_UYVY
    {2, 3, 1, 0},  // YUV422_VUYY
    {2, 3, 0, 1},  // YUV422_UVYY
};

// Codes 30 to 35: {Y, U, V}.
const ImageYuv444Order kYuv444Orders[6] = {
    {0, 1, 2},  // YUV444_YUV
    {0, 2, 1},  // YUV444_YVU
    {1, 0, 2},  // YUV444_UYV
    {1, 2, 0},  // YUV444_VYU
    {2, 0, 1},  // YUV444_UVY
    {2, 1, 0},  // YUV444_VUY
};

// The largest int32_t. Pitches, rows and byte counts are compared with it before they are narrowed
// into the signed fields of ImageSizes.
constexpr uint64_t kMaxSize = 0x7FFFFFFFu;

// Both ends are included. The result is exactly 0 or 1, so callers can return it as it is or join
// two ranges with a bitwise or.
inline int32_t inRange(ImageFormat code, ImageFormat lo, ImageFormat hi) {
  return code >= lo && code <= hi ? 1 : 0;
}

}  // namespace

// The result points into the constant table, so it stays valid and is not to be freed. An unknown
// code gives null, while NONE gives a real entry full of zeros.
const ImageFormatLayout* kvx_qnl_ImageFormat_getLayout(ImageFormat code) {
  return code < KVX_QNL_FORMAT_COUNT ? &kLayouts[code] : nullptr;
}

int32_t kvx_qnl_ImageFormat_getPlaneCount(ImageFormat code) {
  if (code >= KVX_QNL_FORMAT_COUNT) return 0;
  const ImageFormatLayout& l = kLayouts[code];
  // Looks from the last plane down, which works because the table fills planes without gaps: code
  // 26 has 3, code 27 has 2 and code 9 has 1. NONE gives 0, the same as an unknown code.
  if (l.plane[2].bytesPerGroup) return 3;
  if (l.plane[1].bytesPerGroup) return 2;
  return l.plane[0].bytesPerGroup ? 1 : 0;
}

// Everything is computed in 64 bits: a width of up to INT32_MAX times 12 bytes per pixel fits,
// and the product of rows and pitch is formed only once both are known to fit 31 bits.
bool kvx_qnl_ImageFormat_computeSizes(int32_t width, int32_t height, ImageFormat code,
                                      ImageSizes* out) {
  // On every false return out is left untouched; the result is built in a local and stored only at
  // the end.
  if (width < 0 || height < 0 || code >= KVX_QNL_FORMAT_COUNT) return false;
  // Starting from zero makes planes the format lacks report pitch, rows and bytes of 0.
  ImageSizes s = {};
  const ImageFormatLayout& l = kLayouts[code];
  // Only NONE has alignX 0. It skips the division below and succeeds with all sizes 0, which the
  // image code relies on to set up an empty image.
  if (l.alignX != 0) {
    // Rounds the size up to whole alignment units, in width here and in height on the next line. A
    // 5x5 image of code 27, with units of 2 by 2, gives 3 groups and 3 steps.
    uint64_t groups = ((uint64_t)width + l.alignX - 1) / l.alignX;
    uint64_t steps = ((uint64_t)height + (1u << l.alignShiftY) - 1) >> l.alignShiftY;
    uint64_t total = 0;
    for (int k = 0; k < 3; ++k) {
      const ImagePlaneLayout& p = l.plane[k];
      if (p.bytesPerGroup == 0) continue;
      // Guards the division against a group of 0 pixels.
      uint64_t perGroup = p.pixelsPerGroup ? p.pixelsPerGroup : 1;
      // Multiplying before dividing keeps the result exact. For code 39 at width 7 there are 2
      // units of 6 pixels, so plane 0 has pitch 6 * (2 * 4) / 3 = 16 and plane 1 has 6 * (2 * 8) /
      // 6 = 16.
      uint64_t pitch = (l.alignX * (groups * p.bytesPerGroup)) / perGroup;
      // The shift turns alignment steps into rows of this plane. The 5x5 image of code 27 gets 3
      // << 1 = 6 luma rows and 3 << 0 = 3 chroma rows; at pitch 6 for both that is 36 + 18 = 54
      // bytes. No rowShift in the table may exceed its alignShiftY, or the shift count would be
      // negative.
      uint64_t rows = (steps * p.rowFactor) << (l.alignShiftY - p.rowShift);
      if (pitch > kMaxSize || rows > kMaxSize) return false;
      uint64_t bytes = pitch * rows;
      total += bytes;
      // Planes that fit one by one can still be too large together, so the running total is tested
      // as well.
      if (bytes > kMaxSize || total > kMaxSize) return false;
      s.pitch[k] = (int32_t)pitch;
      s.rows[k] = (int32_t)rows;
      s.bytes[k] = (int32_t)bytes;
    }
    s.total = (int32_t)total;
  }
  s.planes = kvx_qnl_ImageFormat_getPlaneCount(code);
  *out = s;
  return true;
}

// Codes 4 to 15 map to entries 0 to 11, and any other code gives null. The range, the offset and
// the table length have to change together.
const ImageUint8888Order* kvx_qnl_ImageFormat_getUint8888Order(ImageFormat code) {
  return inRange(code, 4, 15) ? &kUint8888Orders[code - 4] : nullptr;
}

// Gives byte positions within a four-byte pair of pixels. Code 21, UYVY, takes entry 5, {1, 3, 0,
// 2}: the two lumas are at bytes 1 and 3, U at 0 and V at 2. Codes outside 16 to 23 give null, the
// planar 4:2:2 ones included.
const ImageYuv422Order* kvx_qnl_ImageFormat_getYuv422Order(ImageFormat code) {
  return inRange(code, 16, 23) ? &kYuv422Orders[code - 16] : nullptr;
}

// Gives byte positions within a three-byte pixel. Code 32, UYV, takes entry 2, {1, 0, 2}. The
// planar code 36 gives null, as it has no interleaved order.
const ImageYuv444Order* kvx_qnl_ImageFormat_getYuv444Order(ImageFormat code) {
  return inRange(code, 30, 35) ? &kYuv444Orders[code - 30] : nullptr;
}

// The match is exact and case-sensitive. NONE is returned for null, for an unknown name and for
// "NONE" itself, so the result alone does not tell these apart.
KVX_API ImageFormat kvx_qnl_Image_getImageFormat(const char* name) {
  if (name == nullptr) return KVX_QNL_FORMAT_NONE;
  for (ImageFormat code = 0; code < KVX_QNL_FORMAT_COUNT; ++code) {
    const char* a = kFormatNames[code];
    const char* b = name;
    // Stops at the first difference or at the end of the table's name. It cannot run past the end
    // of the caller's string, since a terminator there differs from any character still left in a.
    while (*a != 0 && *a == *b) {
      ++a;
      ++b;
    }
    // Both strings must have ended, or a prefix would match: "UINT88" agrees with all of "UINT8"
    // but still has an 8 left over.
    if (*a == 0 && *b == 0) return code;
  }
  return KVX_QNL_FORMAT_NONE;
}

// Returns a constant string that the caller must not free, and never null: codes past the table
// get the unknown text.
KVX_API const char* kvx_qnl_Image_getImageFormatStr(ImageFormat code) {
  return code < KVX_QNL_FORMAT_COUNT ? kFormatNames[code] : kUnknownName;
}

KVX_API int32_t kvx_qnl_Image_getSize(int32_t width, int32_t height, ImageFormat code,
                                      uint32_t what) {
  ImageSizes s;
  // Failure gives 0, which is also the true answer for a plane the format lacks or for an empty
  // image. The upper bound on what is needed because the switch below has a default that answers
  // for any value without a case.
  if (what > KVX_QNL_SIZE_PITCH_UV || !kvx_qnl_ImageFormat_computeSizes(width, height, code, &s))
    return 0;
  switch (what) {
    case KVX_QNL_SIZE_TOTAL: return s.total;
    // The plain line count is that of plane 0, not a sum over planes. It is rounded up to the
    // format's alignment, so height 5 in code 27 gives 6.
    case KVX_QNL_SIZE_LINES:
    case KVX_QNL_SIZE_LINES_Y: return s.rows[0];
    case KVX_QNL_SIZE_Y: return s.bytes[0];
    case KVX_QNL_SIZE_PITCH_Y: return s.pitch[0];
    // U and UV are both plane 1. For a semi-planar format the U selector therefore gives the bytes
    // of the whole interleaved plane, and the V selectors give 0.
    case KVX_QNL_SIZE_U:
    case KVX_QNL_SIZE_UV: return s.bytes[1];
    case KVX_QNL_SIZE_LINES_U:
    case KVX_QNL_SIZE_LINES_UV: return s.rows[1];
    case KVX_QNL_SIZE_PITCH_U:
    case KVX_QNL_SIZE_PITCH_UV: return s.pitch[1];
    case KVX_QNL_SIZE_V: return s.bytes[2];
    case KVX_QNL_SIZE_LINES_V: return s.rows[2];
    // The selectors that are in range but have no case of their own get the pitch of plane 2.
    default: return s.pitch[2];
  }
}

KVX_API KvxResult kvx_qnl_ImageUint8888_getUint8888Index(uint32_t* b, uint32_t* g, uint32_t* r,
                                                         uint32_t* a, ImageFormat code) {
  const ImageUint8888Order* o = kvx_qnl_ImageFormat_getUint8888Order(code);
  // The format is tested before the pointers, so an unsupported code is reported even when a
  // pointer is null. Nothing is written unless all four pointers are set.
  if (o == nullptr) return KVX_QNL_ERROR_UNSUPPORTED;
  if (b == nullptr || g == nullptr || r == nullptr || a == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *b = o->b;
  *g = o->g;
  *r = o->r;
  *a = o->a;
  return KVX_QNL_OK;
}

// Covers just RGB565, RGB888 and BGR888. The four-channel codes have their own test below, and
// RGB161616 belongs to neither.
KVX_API int32_t kvx_qnl_Image_isRgb(ImageFormat code) { return inRange(code, 1, 3); }
// The same range as getUint8888Order, so a 1 here means that call returns an entry.
KVX_API int32_t kvx_qnl_Image_isUint8888(ImageFormat code) { return inRange(code, 4, 15); }
// The 10-bit codes 37 to 39 are not counted as YUV.
KVX_API int32_t kvx_qnl_Image_isYuv(ImageFormat code) { return inRange(code, 16, 36); }
// The codes with a byte order in getYuv422Order; they keep everything in one plane.
KVX_API int32_t kvx_qnl_Image_isYuv422Interleaved(ImageFormat code) {
  return inRange(code, 16, 23);
}
// Takes in the planar and semi-planar 4:2:2 codes 24 and 25, not the YVU code 28.
KVX_API int32_t kvx_qnl_Image_isYuv422(ImageFormat code) { return inRange(code, 16, 25); }
// The only 4:2:2 code outside the range of isYuv422; a caller that accepts either chroma order has
// to ask both.
KVX_API int32_t kvx_qnl_Image_isYvu422(ImageFormat code) { return code == 28 ? 1 : 0; }
// Planar and semi-planar with U first. Code 29, with V first, is left to isYvu420, and the 10-bit
// 4:2:0 codes are in neither.
KVX_API int32_t kvx_qnl_Image_isYuv420(ImageFormat code) { return inRange(code, 26, 27); }
KVX_API int32_t kvx_qnl_Image_isYvu420(ImageFormat code) { return code == 29 ? 1 : 0; }
// The codes with an entry in getYuv444Order.
KVX_API int32_t kvx_qnl_Image_isYuv444Interleaved(ImageFormat code) {
  return inRange(code, 30, 35);
}
// The interleaved codes plus the planar code 36.
KVX_API int32_t kvx_qnl_Image_isYuv444(ImageFormat code) { return inRange(code, 30, 36); }
// These three are exactly the codes whose layout has three planes.
KVX_API int32_t kvx_qnl_Image_isYuvPlanar(ImageFormat code) {
  return code == 24 || code == 26 || code == 36 ? 1 : 0;
}
// Two-plane formats with U first. Codes 28 and 29 answer to isYvuSemiplanar, and the 10-bit codes
// have their own tests.
KVX_API int32_t kvx_qnl_Image_isYuvSemiplanar(ImageFormat code) {
  return code == 25 || code == 27 ? 1 : 0;
}
KVX_API int32_t kvx_qnl_Image_isYvuSemiplanar(ImageFormat code) { return inRange(code, 28, 29); }
// Takes both chroma orders, 37 with U first and 38 with V first, unlike the separate 8-bit tests.
KVX_API int32_t kvx_qnl_Image_isYuv10b420Semiplanar(ImageFormat code) {
  return inRange(code, 37, 38);
}
// Kept apart from 37 and 38 because its layout packs 3 luma pixels into 4 bytes, where those use 2
// bytes a pixel.
KVX_API int32_t kvx_qnl_Image_isYuv10bPacked420Semiplanar(ImageFormat code) {
  return code == 39 ? 1 : 0;
}
KVX_API int32_t kvx_qnl_Image_isBayer8(ImageFormat code) { return inRange(code, 40, 43); }
KVX_API int32_t kvx_qnl_Image_isBayer10Unpacked(ImageFormat code) { return inRange(code, 44, 47); }
// Four pixels share 5 bytes in these formats, so a width of 6 rounds up to two groups and a pitch
// of 10.
KVX_API int32_t kvx_qnl_Image_isBayer10M8L2Packed(ImageFormat code) {
  return inRange(code, 48, 51);
}
KVX_API int32_t kvx_qnl_Image_isBayer12Unpacked(ImageFormat code) { return inRange(code, 52, 55); }
KVX_API int32_t kvx_qnl_Image_isBayer16(ImageFormat code) { return inRange(code, 56, 59); }
// Two ranges are joined to step over the packed codes 48 to 51. The second takes in both the
// 12-bit and the 16-bit codes; the 8-bit codes 40 to 43 are not counted.
KVX_API int32_t kvx_qnl_Image_isBayerUnpacked(ImageFormat code) {
  return inRange(code, 44, 47) | inRange(code, 52, 59);
}
