/*
 * Checks the image format table and its size arithmetic against a second description written by
 * hand. kFormats states each of the 72 formats as groups of pixels and units of rows; the size
 * test recomputes pitches, rows and totals from it, and the name test reuses it for lookups in
 * both directions. The remaining tests fix worked sizes, the answer 0 for refused input, the
 * layout records, the code ranges of the predicates and the channel orders spelled by the names.
 * No test leaves state behind for another, so they can run in any order.
 */
#include "image/imageformat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Every format described the way its family is usually stated: rows are laid out in groups of
// `group` pixels taking `bytes[k]` bytes in plane k; heights are rounded up to `unit` rows and
// every unit gives `rows[k]` rows of plane k. Written down by hand, one family at a time.
struct Family {
  // Equal to the entry's index in kFormats; the loops over 0 to 71 further down rely on the same
  // numbering.
  uint32_t code;
  const char* name;
  // Entries of bytes and rows from this index on are left out of the initializers, so they are
  // zero, and the size test never reads them.
  int planes;
  int group;
  // Together with group this gives the pitch: a started group counts in full, so 7 pixels at 8
  // bytes per 6 take 16 bytes.
  int bytes[3];
  // Must be at least 1 for a format that has planes, because the height is divided by it; the same
  // holds for group.
  int unit;
  int rows[3];
};

// The size is spelled out, so an extra row does not compile, while a missing one would leave a
// zeroed entry with a null name at the end. Worked entry: code 26 at 5 x 5 has 3 groups and 3
// units, so the pitches are 6, 3, 3 and the rows 6, 3, 3, which makes 36 + 9 + 9 = 54 bytes.
const Family kFormats[72] = {
    {0, "NONE", 0, 1, {0, 0, 0}, 1, {0, 0, 0}},
    {1, "RGB565", 1, 1, {2}, 1, {1}},
    {2, "RGB888", 1, 1, {3}, 1, {1}},
    {3, "BGR888", 1, 1, {3}, 1, {1}},
    {4, "BGRA8888", 1, 1, {4}, 1, {1}},
    {5, "BRGA8888", 1, 1, {4}, 1, {1}},
    {6, "GBRA8888", 1, 1, {4}, 1, {1}},
    {7, "GRBA8888", 1, 1, {4}, 1, {1}},
    {8, "RBGA8888", 1, 1, {4}, 1, {1}},
    {9, "RGBA8888", 1, 1, {4}, 1, {1}},
    {10, "ABGR8888", 1, 1, {4}, 1, {1}},
    {11, "ABRG8888", 1, 1, {4}, 1, {1}},
    {12, "AGBR8888", 1, 1, {4}, 1, {1}},
    {13, "AGRB8888", 1, 1, {4}, 1, {1}},
    {14, "ARBG8888", 1, 1, {4}, 1, {1}},
    {15, "ARGB8888", 1, 1, {4}, 1, {1}},
    // Two pixels in four bytes.
    {16, "YUV422_YUYV", 1, 2, {4}, 1, {1}},
    {17, "YUV422_YVYU", 1, 2, {4}, 1, {1}},
    {18, "YUV422_YYUV", 1, 2, {4}, 1, {1}},
    {19, "YUV422_YYVU", 1, 2, {4}, 1, {1}},
    {20, "YUV422_VYUY", 1, 2, {4}, 1, {1}},
    {21, "YUV422_UYVY", 1, 2, {4}, 1, {1}},
    {22, "YUV422_VUYY", 1, 2, {4}, 1, {1}},
    {23, "YUV422_UVYY", 1, 2, {4}, 1, {1}},
    // Luma of even width; chroma halved across, and down for 4:2:0 (even height).
    {24, "YUV422_PLANAR", 3, 2, {2, 1, 1}, 1, {1, 1, 1}},
    {25, "YUV422_SEMIPLANAR", 2, 2, {2, 2}, 1, {1, 1}},
    {26, "YUV420_PLANAR", 3, 2, {2, 1, 1}, 2, {2, 1, 1}},
    {27, "YUV420_SEMIPLANAR", 2, 2, {2, 2}, 2, {2, 1}},
    {28, "YVU422_SEMIPLANAR", 2, 2, {2, 2}, 1, {1, 1}},
    {29, "YVU420_SEMIPLANAR", 2, 2, {2, 2}, 2, {2, 1}},
    {30, "YUV444_YUV", 1, 1, {3}, 1, {1}},
    {31, "YUV444_YVU", 1, 1, {3}, 1, {1}},
    {32, "YUV444_UYV", 1, 1, {3}, 1, {1}},
    {33, "YUV444_VYU", 1, 1, {3}, 1, {1}},
    {34, "YUV444_UVY", 1, 1, {3}, 1, {1}},
    {35, "YUV444_VUY", 1, 1, {3}, 1, {1}},
    {36, "YUV444_PLANAR", 3, 1, {1, 1, 1}, 1, {1, 1, 1}},
    // 16-bit samples: two luma words and one chroma pair per two columns.
    {37, "YUV10B420_SEMIPLANAR", 2, 2, {4, 4}, 2, {2, 1}},
    {38, "YVU10B420_SEMIPLANAR", 2, 2, {4, 4}, 2, {2, 1}},
    // Three samples per four bytes: six luma in eight bytes, three chroma pairs in eight.
    {39, "YUV10B_PACKED_LE_420S", 2, 6, {8, 8}, 2, {2, 1}},
    {40, "BAYER8_RGGB", 1, 1, {1}, 1, {1}},
    {41, "BAYER8_GRBG", 1, 1, {1}, 1, {1}},
    {42, "BAYER8_GBRG", 1, 1, {1}, 1, {1}},
    {43, "BAYER8_BGGR", 1, 1, {1}, 1, {1}},
    {44, "BAYER10_UNPACKED_RGGB", 1, 1, {2}, 1, {1}},
    {45, "BAYER10_UNPACKED_GRBG", 1, 1, {2}, 1, {1}},
    {46, "BAYER10_UNPACKED_GBRG", 1, 1, {2}, 1, {1}},
    {47, "BAYER10_UNPACKED_BGGR", 1, 1, {2}, 1, {1}},
    // Four pixels in five bytes.
    {48, "BAYER10_M8L2PACKED_RGGB", 1, 4, {5}, 1, {1}},
    {49, "BAYER10_M8L2PACKED_GRBG", 1, 4, {5}, 1, {1}},
    {50, "BAYER10_M8L2PACKED_GBRG", 1, 4, {5}, 1, {1}},
    {51, "BAYER10_M8L2PACKED_BGGR", 1, 4, {5}, 1, {1}},
    {52, "BAYER12_UNPACKED_RGGB", 1, 1, {2}, 1, {1}},
    {53, "BAYER12_UNPACKED_GRBG", 1, 1, {2}, 1, {1}},
    {54, "BAYER12_UNPACKED_GBRG", 1, 1, {2}, 1, {1}},
    {55, "BAYER12_UNPACKED_BGGR", 1, 1, {2}, 1, {1}},
    {56, "BAYER16_RGGB", 1, 1, {2}, 1, {1}},
    {57, "BAYER16_GRBG", 1, 1, {2}, 1, {1}},
    {58, "BAYER16_GBRG", 1, 1, {2}, 1, {1}},
    {59, "BAYER16_BGGR", 1, 1, {2}, 1, {1}},
    {60, "UINT8", 1, 1, {1}, 1, {1}},
    {61, "INT32", 1, 1, {4}, 1, {1}},
    {62, "HSV", 1, 1, {3}, 1, {1}},
    {63, "LAB", 1, 1, {12}, 1, {1}},
    {64, "UINT16", 1, 1, {2}, 1, {1}},
    {65, "RGB161616", 1, 1, {6}, 1, {1}},
    {66, "FLOAT", 1, 1, {4}, 1, {1}},
    {67, "UINT88", 1, 1, {2}, 1, {1}},
    {68, "INT16", 1, 1, {2}, 1, {1}},
    {69, "UINT1616", 1, 1, {4}, 1, {1}},
    // Luma of width and height multiples of 4; one chroma pair per 4 x 4 pixels.
    {70, "YUV9_44_UV", 2, 4, {4, 2}, 4, {4, 1}},
    {71, "YUV9_44_VU", 2, 4, {4, 2}, 4, {4, 1}},
};

// Rounds up for a >= 0 and b > 0: ceilDiv(5, 2) is 3 and ceilDiv(0, 2) is 0. The sum a + b - 1 has
// to fit an int, which holds for the small sizes used here.
int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// Goes through all formats with small sizes and compares every query number with a value computed
// from the family alone.
TEST(ImageFormat, SizesOfEveryFormatMatchItsFamily) {
  for (const Family& f : kFormats) {
    // The plane count is asserted first because the expected values below are built from it.
    ASSERT_EQ(kvx_qnl_ImageFormat_getPlaneCount(f.code), f.planes) << f.name;
    // Widths up to 13 pass two multiples of the widest group, 6, and heights up to 9 pass two
    // multiples of the tallest unit, 4, so exact fits and each remainder both occur.
    for (int w = 0; w <= 13; ++w) {
      for (int h = 0; h <= 9; ++h) {
        int pitch[3], rows[3], bytes[3], total = 0;
        for (int k = 0; k < 3; ++k) {
          bool has = k < f.planes;
          // Planes the format lacks expect 0 for pitch, rows and bytes, and so add nothing to the
          // total.
          pitch[k] = has ? ceilDiv(w, f.group) * f.bytes[k] : 0;
          rows[k] = has ? ceilDiv(h, f.unit) * f.rows[k] : 0;
          bytes[k] = pitch[k] * rows[k];
          total += bytes[k];
        }
        // Indexed by query number: 0 is the total, 1 repeats the rows of plane 0, and then each
        // plane k has bytes, rows and pitch at 2 + 3k, 3 + 3k and 4 + 3k. Queries 11 to 13 give
        // plane 1 once more. The order of this array is therefore part of what is tested.
        const int32_t want[14] = {total,    rows[0],  bytes[0], rows[0],  pitch[0],
                                  bytes[1], rows[1],  pitch[1], bytes[2], rows[2],
                                  pitch[2], bytes[1], rows[1],  pitch[1]};
        for (uint32_t q = 0; q < 14; ++q)
          ASSERT_EQ(kvx_qnl_Image_getSize(w, h, f.code, q), want[q])
              << f.name << " " << w << "x" << h << " query " << q;
        ImageSizes s;
        // An empty image and code 0 are valid input here: the call succeeds with sizes of 0. Only
        // this return value separates them from a refusal, since getSize answers 0 for both.
        ASSERT_TRUE(kvx_qnl_ImageFormat_computeSizes(w, h, f.code, &s));
        EXPECT_EQ(s.planes, f.planes);
      }
    }
  }
}

// Sizes worked out by hand, independent of kFormats and ceilDiv.
TEST(ImageFormat, WorkedSizes) {
  // 5 x 5 is rounded up to 6 x 6 luma, 36 bytes, plus two chroma planes of 3 x 3, 9 bytes each.
  EXPECT_EQ(kvx_qnl_Image_getSize(5, 5, 26, KVX_QNL_SIZE_TOTAL), 54);
  EXPECT_EQ(kvx_qnl_Image_getSize(5, 5, 26, KVX_QNL_SIZE_PITCH_V), 3);
  // Three pixels need two pairs of four bytes, so the pitch is 8 rather than 6.
  EXPECT_EQ(kvx_qnl_Image_getSize(3, 1, 16, KVX_QNL_SIZE_PITCH_Y), 8);
  EXPECT_EQ(kvx_qnl_Image_getSize(640, 480, 27, KVX_QNL_SIZE_Y), 640 * 480);
  EXPECT_EQ(kvx_qnl_Image_getSize(640, 480, 27, KVX_QNL_SIZE_UV), 640 * 240);
  EXPECT_EQ(kvx_qnl_Image_getSize(640, 480, 27, KVX_QNL_SIZE_TOTAL), 640 * 720);
  EXPECT_EQ(kvx_qnl_Image_getSize(640, 480, 27, KVX_QNL_SIZE_PITCH_UV), 640);
  // Chroma is halved across only: two planes of 960 x 1080 add up to one more luma plane.
  EXPECT_EQ(kvx_qnl_Image_getSize(1920, 1080, 24, KVX_QNL_SIZE_TOTAL), 1920 * 1080 * 2);
}

TEST(ImageFormat, InvalidQueriesGiveZero) {
  // Query 0 is the total, which is 0 for an empty image in every format.
  for (uint32_t c = 0; c < 72; ++c) EXPECT_EQ(kvx_qnl_Image_getSize(0, 0, c, 0), 0) << c;
  for (uint32_t q = 0; q < 14; ++q) EXPECT_EQ(kvx_qnl_Image_getSize(100, 100, 0, q), 0) << q;
  // 72 is the first code past the table and 14 the first query number past the last; both bounds
  // are tested exactly, as an off-by-one would read beyond the end.
  EXPECT_EQ(kvx_qnl_Image_getSize(4, 4, 72, 0), 0);
  EXPECT_EQ(kvx_qnl_Image_getSize(4, 4, 0xFFFFFFFFu, 0), 0);
  EXPECT_EQ(kvx_qnl_Image_getSize(4, 4, 26, 14), 0);
  // A negative width or height gives 0 whichever query is asked, even one that depends on the
  // other dimension alone.
  EXPECT_EQ(kvx_qnl_Image_getSize(-1, 4, 26, 0), 0);
  EXPECT_EQ(kvx_qnl_Image_getSize(4, -1, 26, KVX_QNL_SIZE_LINES), 0);
  EXPECT_EQ(kvx_qnl_Image_getSize(INT_MIN, 4, 60, KVX_QNL_SIZE_PITCH_Y), 0);
}

// Sizes that do not fit 31 bits are refused instead of wrapping.
TEST(ImageFormat, SizesBeyondInt32AreRefused) {
  // A want of 0 stands for a refusal, except that it looks the same as the size of an empty image.
  struct Case { int32_t w, h; uint32_t code, what; int32_t want; };
  // The limit applies to the image as a whole: at 46341 x 46341 the pitch alone would fit, yet its
  // query gives 0 because the total is 2147488281. Likewise code 70 at height INT_MAX has 2^29
  // chroma rows, but its luma rows round up to 2^31. At 40000 x 40000 in code 26, luma is 1.6 *
  // 10^9 bytes and the total 2.4 * 10^9.
  const Case cases[] = {
      {46340, 46340, 60, KVX_QNL_SIZE_TOTAL, 2147395600},  // the largest square that fits
      {46341, 46341, 60, KVX_QNL_SIZE_TOTAL, 0},
      {46341, 46341, 60, KVX_QNL_SIZE_PITCH_Y, 0},
      {65536, 65536, 4, KVX_QNL_SIZE_TOTAL, 0},  // wraps to exactly 0 in 32 bits
      {65536, 32768, 60, KVX_QNL_SIZE_TOTAL, 0},  // exactly 2^31
      {65536, 32767, 60, KVX_QNL_SIZE_TOTAL, 65536 * 32767},
      {INT_MAX, 0, 60, KVX_QNL_SIZE_PITCH_Y, INT_MAX},
      {INT_MAX, 0, 63, KVX_QNL_SIZE_PITCH_Y, 0},      // 12 bytes per pixel
      {INT_MAX, 1, 16, KVX_QNL_SIZE_PITCH_Y, 0},      // 2^30 pairs of four bytes
      {0, INT_MAX, 26, KVX_QNL_SIZE_LINES, 0},        // rounded up to even: 2^31 rows
      {0, INT_MAX - 1, 26, KVX_QNL_SIZE_LINES, INT_MAX - 1},
      {0, INT_MAX, 70, KVX_QNL_SIZE_LINES_UV, 0},     // the whole image is refused
      {40000, 40000, 26, KVX_QNL_SIZE_Y, 0},           // luma fits, the total does not
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvx_qnl_Image_getSize(c.w, c.h, c.code, c.what), c.want)
        << c.w << "x" << c.h << " code " << c.code << " query " << c.what;
  ImageSizes s;
  // The same refusal seen through computeSizes, where it is an explicit false.
  EXPECT_FALSE(kvx_qnl_ImageFormat_computeSizes(46341, 46341, 60, &s));
}

TEST(ImageFormat, NamesAndCodes) {
  for (const Family& f : kFormats) {
    EXPECT_STREQ(kvx_qnl_Image_getImageFormatStr(f.code), f.name);
    // For "NONE" the expected code is 0, the same answer an unknown name gets, so a caller cannot
    // tell the two apart by the result.
    EXPECT_EQ(kvx_qnl_Image_getImageFormat(f.name), f.code) << f.name;
  }
  EXPECT_STREQ(kvx_qnl_Image_getImageFormatStr(71), "YUV9_44_VU");
  // An unknown code gives a printable string rather than null.
  EXPECT_STREQ(kvx_qnl_Image_getImageFormatStr(72), "(unknown)");
  EXPECT_STREQ(kvx_qnl_Image_getImageFormatStr(0xFFFFFFFFu), "(unknown)");
  // The match is exact: case counts, blanks are not trimmed, and neither a prefix nor a longer
  // string is accepted.
  for (const char* bad : {"yuv420_planar", "YUV420_PLANAR ", "YUV420_PLANA", "", "NONE",
                          "YUV420_PLANARX", " YUV420_PLANAR"})
    EXPECT_EQ(kvx_qnl_Image_getImageFormat(bad), 0u) << '"' << bad << '"';
  EXPECT_EQ(kvx_qnl_Image_getImageFormat(nullptr), 0u);
  // A name held in a buffer of exactly its length plus the terminator.
  std::string exact = "YVU420_SEMIPLANAR";
  EXPECT_EQ(kvx_qnl_Image_getImageFormat(exact.c_str()), 29u);
}

TEST(ImageFormat, LayoutRecordsAreConsistent) {
  for (uint32_t c = 0; c < 72; ++c) {
    // Code 0 has a record too, with alignX 0; only codes past the table give null.
    const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(c);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->reserved0, 0);
    EXPECT_EQ(l->reserved1, 0);
    EXPECT_EQ(l->alignX == 0, c == 0) << c;
    for (int k = 0; k < 3; ++k) {
      // A plane with no bytes per group counts as absent, and skipping it also keeps the modulo by
      // pixelsPerGroup from running for it.
      if (l->plane[k].bytesPerGroup == 0) continue;
      // A plane may not be reduced vertically by more than the height is aligned to, or the
      // aligned height would not split into whole plane rows.
      EXPECT_LE(l->plane[k].rowShift, l->alignShiftY) << c;
      // Every group boundary of a plane is a multiple of its pixel group.
      EXPECT_EQ(l->alignX * l->plane[k].bytesPerGroup % l->plane[k].pixelsPerGroup, 0) << c;
    }
  }
  EXPECT_EQ(kvx_qnl_ImageFormat_getLayout(72), nullptr);
  const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(39);
  const uint8_t want[16] = {4, 3, 1, 0, 8, 6, 1, 1, 0, 0, 0, 0, 0, 6, 0, 1};
  // Comparing raw bytes fixes the order and width of the fields as well as their values, so moving
  // a field fails here even if every accessor still works.
  EXPECT_EQ(std::memcmp(l, want, 16), 0);
}

TEST(ImageFormat, Predicates) {
  using Pred = int32_t (*)(uint32_t);
  // The ranges are narrower than some names suggest: isYuv stops at 36 and leaves out 37 to 39, 70
  // and 71, while isYuv422 and isYuvSemiplanar leave out code 28, which has predicates of its own.
  struct Case { const char* name; Pred pred; uint32_t lo1, hi1, lo2, hi2; };
  // Each predicate is true on one or two code ranges (an empty second range is 1, 0).
  const Case cases[] = {
      {"isRgb", kvx_qnl_Image_isRgb, 1, 3, 1, 0},
      {"isUint8888", kvx_qnl_Image_isUint8888, 4, 15, 1, 0},
      {"isYuv", kvx_qnl_Image_isYuv, 16, 36, 1, 0},
      {"isYuv422Interleaved", kvx_qnl_Image_isYuv422Interleaved, 16, 23, 1, 0},
      {"isYuv422", kvx_qnl_Image_isYuv422, 16, 25, 1, 0},
      {"isYvu422", kvx_qnl_Image_isYvu422, 28, 28, 1, 0},
      {"isYuv420", kvx_qnl_Image_isYuv420, 26, 27, 1, 0},
      {"isYvu420", kvx_qnl_Image_isYvu420, 29, 29, 1, 0},
      {"isYuv444Interleaved", kvx_qnl_Image_isYuv444Interleaved, 30, 35, 1, 0},
      {"isYuv444", kvx_qnl_Image_isYuv444, 30, 36, 1, 0},
      {"isYuvSemiplanar", kvx_qnl_Image_isYuvSemiplanar, 25, 25, 27, 27},
      {"isYvuSemiplanar", kvx_qnl_Image_isYvuSemiplanar, 28, 29, 1, 0},
      {"isYuv10b420Semiplanar", kvx_qnl_Image_isYuv10b420Semiplanar, 37, 38, 1, 0},
      {"isYuv10bPacked420Semiplanar", kvx_qnl_Image_isYuv10bPacked420Semiplanar, 39, 39, 1, 0},
      {"isBayer8", kvx_qnl_Image_isBayer8, 40, 43, 1, 0},
      {"isBayer10Unpacked", kvx_qnl_Image_isBayer10Unpacked, 44, 47, 1, 0},
      {"isBayer10M8L2Packed", kvx_qnl_Image_isBayer10M8L2Packed, 48, 51, 1, 0},
      {"isBayer12Unpacked", kvx_qnl_Image_isBayer12Unpacked, 52, 55, 1, 0},
      {"isBayer16", kvx_qnl_Image_isBayer16, 56, 59, 1, 0},
      {"isBayerUnpacked", kvx_qnl_Image_isBayerUnpacked, 44, 47, 52, 59},
  };
  for (const Case& c : cases) {
    // Holds both ends of each range above and the codes just outside them, so a bound that is off
    // by one fails.
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 23u, 24u, 25u, 26u, 27u, 28u, 29u, 30u,
                          35u, 36u, 37u, 38u, 39u, 40u, 43u, 44u, 47u, 48u, 51u, 52u, 55u, 56u,
                          59u, 60u, 71u, 72u, 0xFFFFFFFFu}) {
      // The predicates have to return exactly 1 or 0, not just something nonzero.
      int32_t want = (code >= c.lo1 && code <= c.hi1) || (code >= c.lo2 && code <= c.hi2);
      EXPECT_EQ(c.pred(code), want) << c.name << " " << code;
    }
  }
  // Planar codes are three separate values, which two ranges cannot express, so they are tested
  // outside the table.
  for (uint32_t code : {24u, 26u, 36u}) EXPECT_EQ(kvx_qnl_Image_isYuvPlanar(code), 1) << code;
  for (uint32_t code : {0u, 23u, 25u, 27u, 35u, 37u, 72u})
    EXPECT_EQ(kvx_qnl_Image_isYuvPlanar(code), 0) << code;
}

// Byte positions read off each format's name: the name spells the channels in address order.
TEST(ImageFormat, ChannelOrdersFollowTheNames) {
  for (uint32_t code = 4; code <= 15; ++code) {
    std::string name = kvx_qnl_Image_getImageFormatStr(code);
    uint32_t b = 9, g = 9, r = 9, a = 9;
    // The outputs are byte positions within a pixel, passed in the order b, g, r, a whatever the
    // format. For code 15, "ARGB8888", they come back as 3, 2, 1, 0.
    ASSERT_EQ(kvx_qnl_ImageUint8888_getUint8888Index(&b, &g, &r, &a, code), KVX_QNL_OK);
    EXPECT_EQ(name[b], 'B') << name;
    EXPECT_EQ(name[g], 'G') << name;
    EXPECT_EQ(name[r], 'R') << name;
    EXPECT_EQ(name[a], 'A') << name;
  }
  for (uint32_t code = 16; code <= 23; ++code) {
    // Seven characters, "YUV422_", are cut off, so an index into the rest is a byte position. For
    // code 16 that means y0 = 0, u = 1, y1 = 2, v = 3.
    std::string spell = std::string(kvx_qnl_Image_getImageFormatStr(code)).substr(7);  // "YUYV"
    const ImageYuv422Order* o = kvx_qnl_ImageFormat_getYuv422Order(code);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(spell[o->y0], 'Y');
    EXPECT_EQ(spell[o->y1], 'Y');
    // Both letters are Y, so the spelling alone would also accept the two swapped.
    EXPECT_LT(o->y0, o->y1) << "Y0 is the first luma byte";
    EXPECT_EQ(spell[o->u], 'U');
    EXPECT_EQ(spell[o->v], 'V');
  }
  for (uint32_t code = 30; code <= 35; ++code) {
    std::string spell = std::string(kvx_qnl_Image_getImageFormatStr(code)).substr(7);  // "YUV"
    const ImageYuv444Order* o = kvx_qnl_ImageFormat_getYuv444Order(code);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(spell[o->y], 'Y');
    EXPECT_EQ(spell[o->u], 'U');
    EXPECT_EQ(spell[o->v], 'V');
  }
  // Each lookup gives null just outside its own range: 15 and 24 around 16 to 23, 29 and 36 around
  // 30 to 35, and 3 below 4.
  EXPECT_EQ(kvx_qnl_ImageFormat_getYuv422Order(15), nullptr);
  EXPECT_EQ(kvx_qnl_ImageFormat_getYuv422Order(24), nullptr);
  EXPECT_EQ(kvx_qnl_ImageFormat_getYuv444Order(29), nullptr);
  EXPECT_EQ(kvx_qnl_ImageFormat_getYuv444Order(36), nullptr);
  EXPECT_EQ(kvx_qnl_ImageFormat_getUint8888Order(3), nullptr);
}

TEST(ImageFormat, Uint8888IndexRefusesOtherCodes) {
  // 3 and 16 are the neighbours of the accepted range 4 to 15.
  for (uint32_t code : {0u, 3u, 16u, 72u}) {
    uint32_t b = 7, g = 7, r = 7, a = 7;
    EXPECT_EQ(kvx_qnl_ImageUint8888_getUint8888Index(&b, &g, &r, &a, code),
              KVX_QNL_ERROR_UNSUPPORTED);
    EXPECT_EQ(b + g + r + a, 28u) << "outputs untouched for " << code;
  }
  uint32_t v;
  // Code 4 is valid, so the error can only come from the null output pointer.
  EXPECT_EQ(kvx_qnl_ImageUint8888_getUint8888Index(&v, &v, nullptr, &v, 4),
            KVX_QNL_ERROR_ARGUMENT);
}

}  // namespace
