/*
 * Checks the shrink dispatcher and its per-format members against a second implementation of the
 * sampling rules, then against hand-worked pixels, refused arguments and heap behaviour. The
 * expected value comes from one chain: the format selects a Bayer or a common path, both read
 * samples through rawSample, and the common path reduces the sum to 8 bits in scaled. The fixture
 * builds one Env over a 16 MiB buffer and attaches src_ and dst_ to it, so a test fills src_,
 * shrinks into dst_ and compares pixel by pixel. Refusal tests need fillDestination before the
 * refused call, because the later check compares with the snapshot taken there.
 */
#include "image/lumashrink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/imageformat.h"

namespace {

// ---- an independent statement of the sampling rules, pixel by pixel -----------------------

uint32_t word(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (p[1] << 8); }

// r * pitch0 is a byte offset, so 16-bit formats need no scaling here and any padding at the end
// of a row is stepped over.
const uint8_t* rowOf(const Image& img, int32_t r) { return img.p0 + r * img.pitch0; }

// Bayer family of a code: first code, right shift of the means; -1 when not Bayer.
int32_t bayerFirst(ImageFormat f) {
  // Codes 40 to 59 form five families of four colour orders, and the integer division drops the
  // order: 46 gives 40 + (6 / 4) * 4 = 44.
  if (f >= 40 && f <= 59) return 40 + ((f - 40) / 4) * 4;
  return -1;
}
// Families 40 and 48 fall to the default because rawSample already returns a single byte for them.
// A non-Bayer code arrives as -1 and gets 0 as well.
int32_t bayerShift(ImageFormat f) {
  switch (bayerFirst(f)) {
    case 44: return 2;
    case 52: return 4;
    case 56: return 8;
    default: return 0;
  }
}

// Colour of site (c, r) from the order's letters.
bool isGreen(ImageFormat f, int32_t c, int32_t r) {
  // Each string lists a 2 x 2 cell row by row, and only the parities of c and r matter. Code 45 is
  // GRBG, so site (3, 2) has index 0 * 2 + 1 and is R. The format must be a Bayer code: for others
  // bayerFirst gives -1 and the chosen order means nothing.
  static const char* kOrders[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};
  return kOrders[(f - bayerFirst(f)) % 4][(r & 1) * 2 + (c & 1)] == 'G';
}

// The raw sample of pixel (c, r): Y, G, or the value.
uint32_t rawSample(const Image& img, int32_t c, int32_t r) {
  const uint8_t* row = rowOf(img, r);
  const ImageFormat f = img.format;
  // Green sits in bits 5 to 10 of the low-byte-first word, so the result is a 6-bit value from 0
  // to 63; scaled brings it up to 8 bits.
  if (f == KVX_QNL_FORMAT_RGB565) return (word(row + 2 * c) >> 5) & 63;
  if (f == KVX_QNL_FORMAT_RGB888) return row[3 * c + 1];
  if (f >= 4 && f <= 15) {
    // The position of a letter in the name is its byte offset in memory. Code 5 is BRGA with G at
    // byte 2, so pixel 3 is read from byte 4 * 3 + 2 = 14.
    static const char* kNames[12] = {"BGRA", "BRGA", "GBRA", "GRBA", "RBGA", "RGBA",
                                     "ABGR", "ABRG", "AGBR", "AGRB", "ARBG", "ARGB"};
    return row[4 * c + (std::strchr(kNames[f - 4], 'G') - kNames[f - 4])];
  }
  if (f >= 16 && f <= 23) {
    // Four bytes carry two pixels, each with its own Y, so the even pixel takes the first Y of the
    // name and the odd pixel the second.
    static const char* kNames[8] = {"YUYV", "YVYU", "YYUV", "YYVU",
                                    "VYUY", "UYVY", "VUYY", "UVYY"};
    const char* n = kNames[f - 16];
    // Both offsets are measured from the start of the name, although the second search begins
    // after the first Y. UYVY gives 1 and 3, so pixel 5 is byte 4 * 2 + 3 = 11.
    const int32_t first = static_cast<int32_t>(std::strchr(n, 'Y') - n);
    const int32_t second = static_cast<int32_t>(std::strchr(n + first + 1, 'Y') - n);
    return row[4 * (c / 2) + (c % 2 ? second : first)];
  }
  if (f >= 30 && f <= 35) {
    static const char* kNames[6] = {"YUV", "YVU", "UYV", "VYU", "UVY", "VUY"};
    return row[3 * c + (std::strchr(kNames[f - 30], 'Y') - kNames[f - 30])];
  }
  // Four pixels share five bytes and the fifth byte is not read, so the sample is already 8 bits
  // wide: pixel 6 is byte 5 * 1 + 2 = 7.
  if (f >= 48 && f <= 51) return row[5 * (c / 4) + c % 4];
  if (f == 37 || f == 38 || f == 64 || (f >= 44 && f <= 47) || (f >= 52 && f <= 59))
    return word(row + 2 * c);
  return row[c];  // planar Y, 8-bit Bayer, UINT8
}

// 8-bit value of n samples summed (n = 1, 2 or 4) under the member's scaling.
uint8_t scaled(ImageFormat f, uint32_t sum, int32_t n) {
  // n - 1 equals log2(n) for 1 and 2, which leaves 4 as the one special case.
  const int32_t log2n = n == 4 ? 2 : n - 1;
  // The mean and the drop to the high byte are a single shift, and the 32-bit sum keeps the carry:
  // 0x8000 + 0x8200 = 0x10200, shifted right by 9, is 0x81.
  if (f == KVX_QNL_FORMAT_UINT16) return static_cast<uint8_t>(sum >> (8 + log2n));
  // Scaling by 4 and dividing by n are merged so that no half step is lost: greens 63 and 0 give
  // 63 * 2 = 126, while truncating the mean to 31 first would give 124.
  if (f == KVX_QNL_FORMAT_RGB565) return static_cast<uint8_t>(sum * (4 / n));
  if (f == 37 || f == 38) {
    // The mean is truncated first and rounded only when going from 10 to 8 bits. 1021 gives 1023
    // >> 2 = 255, but 1022 would give 1024 >> 2 = 256, which wraps to 0 in a byte, so values from
    // there up are set to 255.
    const uint32_t m = sum >> log2n;
    return m + 2 < 1024 ? static_cast<uint8_t>((m + 2) >> 2) : 255;
  }
  return static_cast<uint8_t>(sum >> log2n);
}

// Factor 2 averages the diagonal pair of the block, factors 3 and 4 average four sites two apart,
// and the other factors take the top left pixel. topLeftOnly3 turns the four-site mean off for
// factors 3 and 4 alike.
uint8_t referenceCommon(const Image& src, const Rectangle& rc, int32_t s, int32_t x, int32_t y,
                        bool topLeftOnly3) {
  const ImageFormat f = src.format;
  // In the 4:2:2 interleaved formats columns count from the even pixel of the pair, so a rectangle
  // starting at column 3 is sampled from column 2. Its output width still follows from the
  // unrounded edges.
  const int32_t left = (f >= 16 && f <= 23) ? (rc.left & ~1) : rc.left;
  const int32_t c0 = left + s * x, r0 = rc.top + s * y;
  auto S = [&](int32_t dc, int32_t dr) { return rawSample(src, c0 + dc, r0 + dr); };
  if (s == 2) return scaled(f, S(0, 0) + S(1, 1), 2);
  if ((s == 3 || s == 4) && !topLeftOnly3) return scaled(f, S(0, 0) + S(2, 0) + S(0, 2) + S(2, 2), 4);
  return scaled(f, S(0, 0), 1);
}

// Each factor has its own choice of green sites, followed by a truncating mean and the family's
// shift. c0 and r0 are source coordinates, so moving the rectangle by one column or row changes
// which sites are green.
uint8_t referenceBayer(const Image& src, const Rectangle& rc, int32_t s, int32_t x, int32_t y) {
  const ImageFormat f = src.format;
  const uint32_t shift = bayerShift(f);
  const bool packed = f >= 48 && f <= 51;
  const int32_t c0 = rc.left + s * x, r0 = rc.top + s * y;
  auto S = [&](int32_t c, int32_t r) { return rawSample(src, c, r); };
  // Excess high bits are dropped, not clamped: two 10-bit samples of 0x1400 average to 0x1400,
  // shift to 0x500 and end as 0x00.
  auto low8 = [](uint32_t v) { return static_cast<uint8_t>(v & 0xFF); };
  if (s == 1) {
    int32_t c;
    // The packed family looks for a green from each output's own column, while the others let two
    // outputs share the green of a pair counted from rc.left. On a row that starts with green at
    // rc.left = 0, the packed columns are 0, 2, 2, 4 and the paired ones 0, 0, 2, 2.
    if (packed) {
      c = rc.left + x;
      if (!isGreen(f, c, r0)) ++c;
    } else {
      const int32_t pair = rc.left + 2 * (x / 2);
      c = isGreen(f, pair, r0) ? pair : pair + 1;
    }
    if (c >= rc.right) c = rc.right - 1;  // the last pixel inside stands in for one past
    return low8(S(c, r0) >> shift);
  }
  if (s == 2) {
    // A 2 x 2 block has one green in each row, so the choice is made per row and the mean always
    // covers two samples.
    const int32_t ca = isGreen(f, c0, r0) ? c0 : c0 + 1;
    const int32_t cb = isGreen(f, c0, r0 + 1) ? c0 : c0 + 1;
    return low8(((S(ca, r0) + S(cb, r0 + 1)) >> 1) >> shift);
  }
  if (s == 3) {
    // With a green corner the 3 x 3 block has five greens, and the centre one is left out;
    // otherwise the greens are the four edge middles. Either way four samples are summed, so a
    // shift by 2 gives the mean.
    const uint32_t sum = isGreen(f, c0, r0)
                             ? S(c0, r0) + S(c0 + 2, r0) + S(c0, r0 + 2) + S(c0 + 2, r0 + 2)
                             : S(c0 + 1, r0) + S(c0, r0 + 1) + S(c0 + 2, r0 + 1) + S(c0 + 1, r0 + 2);
    return low8((sum >> 2) >> shift);
  }
  if (s == 4) {
    // The offset of the first green is found once, at the corner of the rectangle, because steps
    // of 4 keep both parities. Columns c and c + 2 stay inside the block even with an offset of 1.
    const int32_t g0 = isGreen(f, rc.left, rc.top) ? 0 : 1;
    const int32_t c = c0 + g0;
    return low8(((S(c, r0) + S(c + 2, r0) + S(c, r0 + 2) + S(c + 2, r0 + 2)) >> 2) >> shift);
  }
  // Factor 5 has its own four sites, on rows 1 and 3 of the block, for codes 40 to 43 only. The
  // remaining Bayer families go on to the full mean below.
  if (s == 5 && f >= 40 && f <= 43) {
    const uint32_t sum = isGreen(f, c0, r0 + 1) ? S(c0, r0 + 1) + S(c0 + 2, r0 + 1) +
                                                      S(c0 + 2, r0 + 3) + S(c0 + 4, r0 + 3)
                                                : S(c0 + 1, r0 + 1) + S(c0 + 3, r0 + 1) +
                                                      S(c0 + 1, r0 + 3) + S(c0 + 3, r0 + 3);
    return low8(sum >> 2);
  }
  // The greens are counted because an odd factor makes their number depend on the phase: a 7 x 7
  // block holds 25 when its corner is green and 24 otherwise. Blocks reaching this point are at
  // least 5 x 5, so count cannot be 0.
  uint64_t sum = 0;
  uint32_t count = 0;
  for (int32_t r = r0; r < r0 + s; ++r)
    for (int32_t c = c0; c < c0 + s; ++c)
      if (isGreen(f, c, r)) {
        sum += S(c, r);
        ++count;
      }
  return low8(static_cast<uint32_t>((sum >> shift) / count));
}

// The format of src decides the path, and topLeftOnly3 has no effect on a Bayer source.
uint8_t reference(const Image& src, const Rectangle& rc, int32_t s, int32_t x, int32_t y,
                  bool topLeftOnly3 = false) {
  return bayerFirst(src.format) >= 0 ? referenceBayer(src, rc, s, x, y)
                                     : referenceCommon(src, rc, s, x, y, topLeftOnly3);
}

// ---- fixture --------------------------------------------------------------------------------

class LumaShrink : public ::testing::Test {
 protected:
  // buf_ gets its final size before the Env is built over it, since a later resize could move the
  // storage that the heap works in. The images come last because they are attached to env_.
  void SetUp() override {
    buf_.resize(16u << 20);
    ASSERT_EQ(kvx_qnl_construct_Env(&env_, buf_.data(), static_cast<uint32_t>(buf_.size())),
              KVX_QNL_OK);
    kvx_qnl_construct_Image(&dst_, &env_);
    kvx_qnl_construct_Image(&src_, &env_);
  }
  // Both images release their pixels before the heap is checked, which makes the check a leak test
  // for every test in the fixture. A test that builds further images on env_ has to destruct them
  // itself.
  void TearDown() override {
    kvx_qnl_destruct_Image(&dst_);
    kvx_qnl_destruct_Image(&src_);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), 0u);
    kvx_qnl_destruct_Env(&env_);
  }

  // src_ becomes an owned w x h image of the format, every byte random; 16-bit samples are often
  // near the 10-bit rounding limit.
  void makeSource(ImageFormat f, int32_t w, int32_t h, uint32_t seed = 7) {
    ASSERT_EQ(kvx_qnl_Image_init(&src_, w, h, nullptr, f), KVX_QNL_OK);
    std::mt19937 gen(seed);
    const int32_t total = kvx_qnl_Image_getSize(w, h, f, KVX_QNL_SIZE_TOTAL);
    for (int32_t i = 0; i + 1 < total; i += 2) {
      const uint32_t r = gen();
      // About one sample in four lies in 1000 to 1047, on both sides of 1022, where the 10-bit
      // rounding starts to need its clamp. The low byte is stored first, matching word().
      const uint32_t v = (r >> 30) == 0 ? 1000 + r % 48 : r & 0xFFFF;
      src_.p0[i] = static_cast<uint8_t>(v);
      src_.p0[i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }

  // dst_ holds a small image of its own whose record and pixels a refused call must keep.
  void fillDestination() {
    // The pixels 1 to 15 contain no zero, so a cleared block would show up. The record is saved
    // with memcpy because the later memcmp covers padding bytes too, which a plain assignment need
    // not copy.
    ASSERT_EQ(kvx_qnl_Image_init(&dst_, 5, 3, nullptr, KVX_QNL_FORMAT_UINT8), KVX_QNL_OK);
    for (int i = 0; i < 15; ++i) dst_.p0[i] = static_cast<uint8_t>(i + 1);
    std::memcpy(&saved_, &dst_, sizeof(Image));
  }
  // The record comparison catches a changed size, format or pointer, and the loop catches writes
  // through a pointer that stayed the same.
  void expectDestinationUntouched() {
    EXPECT_EQ(std::memcmp(&saved_, &dst_, sizeof(Image)), 0);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(dst_.p0[i], i + 1);
  }

  // The reference reads src_ at the time of the check, so src_ must still hold the pixels that
  // were shrunk. Sizes are asserted before the loops rely on them and truncate: a 67 x 27
  // rectangle at factor 9 gives 7 x 3. A failed ASSERT leaves this helper only, not the calling
  // test.
  void expectMatchesReference(const Rectangle& rc, int32_t s, bool topLeftOnly3 = false) {
    ASSERT_EQ(dst_.format, KVX_QNL_FORMAT_UINT8);
    ASSERT_EQ(dst_.width, (rc.right - rc.left) / s);
    ASSERT_EQ(dst_.height, (rc.bottom - rc.top) / s);
    ASSERT_EQ(dst_.pitch0, dst_.width);
    for (int32_t y = 0; y < dst_.height; ++y)
      for (int32_t x = 0; x < dst_.width; ++x)
        ASSERT_EQ(dst_.p0[y * dst_.pitch0 + x], reference(src_, rc, s, x, y, topLeftOnly3))
            << kvx_qnl_Image_getImageFormatStr(src_.format) << " s=" << s << " rect=("
            << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << ") at " << x
            << "," << y;
  }

  std::vector<uint8_t> buf_;
  Env env_;
  // saved_ is a byte snapshot of the dst_ record. It is neither constructed nor destructed,
  // because the pixels its pointer names belong to dst_.
  Image dst_, src_, saved_;
};

// ---- every dispatched format against the reference -----------------------------------------

TEST_F(LumaShrink, EveryDispatchedFormatFollowsItsSamplingRule) {
  std::vector<ImageFormat> formats = {1, 2, 37, 38, 60, 64};
  for (ImageFormat f = 4; f <= 36; ++f) formats.push_back(f);
  for (ImageFormat f = 40; f <= 59; ++f) formats.push_back(f);
  // Odd left and top edges shift the Bayer phase and split a 4:2:2 pair, and the last rectangle is
  // two columns wide, so it yields output for factors 1 and 2 only.
  const Rectangle rects[] = {{0, 0, 71, 29}, {3, 1, 70, 28}, {2, 3, 45, 27}, {1, 0, 3, 10}};
  for (ImageFormat f : formats) {
    makeSource(f, 71, 29, f);
    for (const Rectangle& rc : rects)
      for (int32_t s = 1; s <= 9; ++s) {
        // An empty result is refused as a bad argument, which another test covers, so such
        // combinations are passed over here.
        if ((rc.right - rc.left) / s == 0 || (rc.bottom - rc.top) / s == 0) continue;
        ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, s), KVX_QNL_OK);
        expectMatchesReference(rc, s);
      }
  }
}

TEST_F(LumaShrink, Yuv444PlanarMemberTakesTopLeftForFactorsThreeAndFour) {
  makeSource(KVX_QNL_FORMAT_YUV444_PLANAR, 40, 20);
  const Rectangle rc = {1, 2, 39, 20};
  // The flag matters for factors 3 and 4 alone; at 1, 2, 5 and 6 both variants of the reference
  // agree.
  for (int32_t s = 1; s <= 6; ++s) {
    ASSERT_EQ(kvx_qnl_ImageYuv444Planar_toYUint8Shrink(&dst_, &src_, &rc, s), KVX_QNL_OK);
    expectMatchesReference(rc, s, true);
  }
  // The dispatcher sends 4:4:4 planar to the planar member, which averages the corners.
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 3), KVX_QNL_OK);
  expectMatchesReference(rc, 3, false);
}

// ---- known answers ---------------------------------------------------------------------------

TEST_F(LumaShrink, Factor1OnPlanarFrameCopiesLumaAndReusesTheBlock) {
  makeSource(KVX_QNL_FORMAT_YUV420_PLANAR, 640, 480);
  const Rectangle rc = {0, 0, 640, 480};
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 1), KVX_QNL_OK);
  EXPECT_EQ(dst_.width, 640);
  EXPECT_EQ(dst_.height, 480);
  EXPECT_EQ(dst_.pitch0, 640);
  EXPECT_EQ(dst_.external, 0);
  EXPECT_EQ(std::memcmp(dst_.p0, src_.p0, 640 * 480), 0);
  uint8_t* block = dst_.p0;
  const uint32_t used = kvx_qnl_Heap2_getUsedSize(&env_.heap);
  // Flipping the last luma byte proves that the second call copied the pixels again; without the
  // change, an unwritten but reused block would pass as well.
  src_.p0[640 * 479 + 639] ^= 0xFF;
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 1), KVX_QNL_OK);
  EXPECT_EQ(dst_.p0, block);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), used);
  EXPECT_EQ(dst_.p0[640 * 479 + 639], src_.p0[640 * 479 + 639]);
}

TEST_F(LumaShrink, SemiplanarSubRectangleAtSourcePitch) {
  makeSource(KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 100, 50);
  const Rectangle rc = {7, 3, 90, 41};
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 1), KVX_QNL_OK);
  // The output rows are packed at 90 - 7 = 83 bytes while the source keeps its own pitch, so rows
  // are compared one at a time, from source row y + 3 and byte 7.
  for (int32_t y = 0; y < 38; ++y)
    ASSERT_EQ(std::memcmp(dst_.p0 + y * 83, src_.p0 + (y + 3) * src_.pitch0 + 7, 83), 0);
}

TEST_F(LumaShrink, Uint8MeansTruncate) {
  ASSERT_EQ(kvx_qnl_Image_init(&src_, 4, 4, nullptr, KVX_QNL_FORMAT_UINT8), KVX_QNL_OK);
  const uint8_t px[16] = {10, 20, 200, 0, 30, 40, 0, 0, 51, 0, 100, 0, 0, 0, 0, 0};
  std::memcpy(src_.p0, px, 16);
  const Rectangle two = {0, 0, 2, 2};
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &two, 2), KVX_QNL_OK);
  EXPECT_EQ(dst_.p0[0], 25);  // (10 + 40) >> 1
  const Rectangle four = {0, 0, 4, 4};
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &four, 4), KVX_QNL_OK);
  // The sites are (0, 0), (2, 0), (0, 2) and (2, 2): 361 >> 2 = 90, with the remaining quarter
  // dropped.
  EXPECT_EQ(dst_.p0[0], (10 + 200 + 51 + 100) >> 2);
}

TEST_F(LumaShrink, Factor7TakesTopLeftOrMeanOfGreens) {
  ASSERT_EQ(kvx_qnl_Image_init(&src_, 14, 7, nullptr, KVX_QNL_FORMAT_UINT8), KVX_QNL_OK);
  for (int i = 0; i < 98; ++i) src_.p0[i] = static_cast<uint8_t>(i);
  const Rectangle rc = {0, 0, 14, 7};
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 7), KVX_QNL_OK);
  EXPECT_EQ(dst_.p0[0], 0);
  EXPECT_EQ(dst_.p0[1], 7);
  // As BAYER8_RGGB the greens of the first block are the sites with c + r odd: 24 of them.
  src_.format = KVX_QNL_FORMAT_BAYER8_RGGB;
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 7), KVX_QNL_OK);
  uint32_t sum = 0, count = 0;
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c)
      if ((c + r) & 1) sum += src_.p0[r * 14 + c], ++count;
  EXPECT_EQ(count, 24u);
  // Each pixel equals its index, and the green sites lie symmetrically around (3, 3), whose value
  // is 3 * 14 + 3 = 45, so the sum is 1080 and the mean exactly 45.
  EXPECT_EQ(dst_.p0[0], sum / count);
}

TEST_F(LumaShrink, Yuyv422CountsColumnsFromTheEvenPixel) {
  ASSERT_EQ(kvx_qnl_Image_init(&src_, 8, 1, nullptr, KVX_QNL_FORMAT_YUV422_YUYV), KVX_QNL_OK);
  for (int i = 0; i < 16; ++i) src_.p0[i] = static_cast<uint8_t>(100 + i);
  // The left edge 3 is rounded down to pixel 2, whose Y is byte 4 with value 104. The width stays
  // 8 - 3 = 5, so pixel 7 is not part of the result.
  const Rectangle rc = {3, 0, 8, 1};
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 1), KVX_QNL_OK);
  ASSERT_EQ(dst_.width, 5);
  const uint8_t want[5] = {104, 106, 108, 110, 112};  // Y of pixels 2 .. 6
  EXPECT_EQ(std::memcmp(dst_.p0, want, 5), 0);
}

struct WordCase {
  ImageFormat format;
  std::vector<uint16_t> samples;  // row-major, 2 x 2
  int32_t s;
  uint8_t want;
};

TEST_F(LumaShrink, SixteenBitScalings) {
  // Traces for the 10-bit rows: 1000 gives 1002 >> 2 = 250, 1 gives 3 >> 2 = 0, and the pair 1020
  // and 1023 has the truncated mean 1021, which rounds to 255. In the 12-bit RGGB row the green is
  // the second sample, 0x0AB0 >> 4 = 0xAB.
  const WordCase cases[] = {
      {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, {1021, 0, 0, 0}, 1, 255},
      {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, {1000, 0, 0, 0}, 1, 250},
      {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, {1, 0, 0, 0}, 1, 0},
      {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, {1020, 0, 0, 1023}, 2, 255},
      {KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR, {0xFFFF, 0, 0, 0}, 1, 255},
      {KVX_QNL_FORMAT_RGB565, {0x07E0, 0, 0, 0}, 1, 252},
      {KVX_QNL_FORMAT_RGB565, {0x07E0, 0, 0, 0x0000}, 2, 126},
      {KVX_QNL_FORMAT_RGB565, {0xFFFF, 0, 0, 0xFFFF}, 2, 252},
      // Sums above 16 bits: (0x8000 + 0x8200) >> 9.
      {KVX_QNL_FORMAT_UINT16, {0x8000, 0, 0, 0x8200}, 2, 0x81},
      {KVX_QNL_FORMAT_UINT16, {0xABCD, 0, 0, 0}, 1, 0xAB},
      // BAYER16_GRBG: greens at (0, 0) and (1, 1).
      {KVX_QNL_FORMAT_BAYER16_GRBG, {0x8000, 0, 0, 0x8200}, 2, 0x81},
      {KVX_QNL_FORMAT_BAYER10_UNPACKED_GRBG, {0x3FF, 0, 0, 0x3FF}, 2, 0xFF},
      {KVX_QNL_FORMAT_BAYER12_UNPACKED_RGGB, {0, 0x0AB0, 0x0FFF, 0}, 1, 0xAB},
      // The 8-bit result of the unpacked members is the low 8 bits of the shifted mean.
      {KVX_QNL_FORMAT_BAYER10_UNPACKED_RGGB, {0, 0xFFFF, 0xFFFF, 0}, 2, 0xFF},
      {KVX_QNL_FORMAT_BAYER10_UNPACKED_RGGB, {0, 0x1400, 0x1400, 0}, 2, 0x00},
  };
  for (const WordCase& c : cases) {
    ASSERT_EQ(kvx_qnl_Image_init(&src_, 2, 2, nullptr, c.format), KVX_QNL_OK);
    // Each row is copied to its own pitch0 offset, as the pitch is not assumed to be 4 bytes.
    for (int r = 0; r < 2; ++r)
      std::memcpy(src_.p0 + r * src_.pitch0, &c.samples[2 * r], 4);
    const Rectangle rc = {0, 0, 2, 2};
    ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, c.s), KVX_QNL_OK);
    EXPECT_EQ(dst_.p0[0], c.want) << kvx_qnl_Image_getImageFormatStr(c.format) << " s=" << c.s;
  }
}

TEST_F(LumaShrink, Bayer8Factor1RepeatsTheGreenOfEachPair) {
  ASSERT_EQ(kvx_qnl_Image_init(&src_, 4, 2, nullptr, KVX_QNL_FORMAT_BAYER8_RGGB), KVX_QNL_OK);
  const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(src_.p0, px, 8);
  const Rectangle rc = {0, 0, 4, 2};
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 1), KVX_QNL_OK);
  const uint8_t want[8] = {2, 2, 4, 4, 5, 5, 7, 7};  // row 0 column 1 of each pair, row 1 column 0
  EXPECT_EQ(std::memcmp(dst_.p0, want, 8), 0);
}

// ---- reads stay inside the rectangle ---------------------------------------------------------

// Sources over caller buffers of exactly the source's minimum size; an odd width puts the green
// of the last pixel pair of a Bayer row one past the rectangle, at the end of the buffer.
TEST_F(LumaShrink, ReadsStayInsideExactlySizedSources) {
  const ImageFormat formats[] = {KVX_QNL_FORMAT_UINT8,         KVX_QNL_FORMAT_YUV422_UYVY,
                                 KVX_QNL_FORMAT_YUV422_YYUV,   KVX_QNL_FORMAT_RGB888,
                                 KVX_QNL_FORMAT_ARGB8888,      KVX_QNL_FORMAT_RGB565,
                                 KVX_QNL_FORMAT_BAYER8_RGGB,   KVX_QNL_FORMAT_BAYER8_GRBG,
                                 KVX_QNL_FORMAT_BAYER16_BGGR,  KVX_QNL_FORMAT_BAYER16_GBRG,
                                 KVX_QNL_FORMAT_BAYER10_M8L2PACKED_RGGB,
                                 KVX_QNL_FORMAT_BAYER10_M8L2PACKED_GRBG};
  for (ImageFormat f : formats)
    for (int32_t w : {1, 3, 37, 67}) {
      const int32_t h = 11;
      // The buffer is a separate allocation of exactly the image size, so that a memory checker
      // can report a read past its end. src_ borrows it, so its pixels are valid only within this
      // loop body.
      std::vector<uint8_t> pixels(
          static_cast<size_t>(kvx_qnl_Image_getSize(w, h, f, KVX_QNL_SIZE_TOTAL)));
      std::mt19937 gen(static_cast<uint32_t>(w * 100 + f));
      for (uint8_t& b : pixels) b = static_cast<uint8_t>(gen());
      ASSERT_EQ(kvx_qnl_Image_init(&src_, w, h, pixels.data(), f), KVX_QNL_OK);
      for (int32_t s = 1; s <= 9; ++s) {
        const Rectangle rc = {0, 0, w, h};
        if (w / s == 0 || h / s == 0) continue;
        ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, s), KVX_QNL_OK);
        expectMatchesReference(rc, s);
      }
    }
}

TEST_F(LumaShrink, GreenPastTheLastColumnRepeatsTheLastPixelInside) {
  // BAYER8_RGGB row 0: R G R; the third output's pair is (2, 3) and its green would be column 3.
  uint8_t px[3] = {10, 20, 30};
  ASSERT_EQ(kvx_qnl_Image_init(&src_, 3, 1, px, KVX_QNL_FORMAT_BAYER8_RGGB), KVX_QNL_OK);
  const Rectangle rc = {0, 0, 3, 1};
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 1), KVX_QNL_OK);
  // Outputs 0 and 1 share the green in column 1. Output 2 starts a pair on a red site, and its
  // column 3 is clamped to column 2, so the result is the red value 30.
  const uint8_t want[3] = {20, 20, 30};
  EXPECT_EQ(std::memcmp(dst_.p0, want, 3), 0);
}

// ---- refusals ----------------------------------------------------------------------------------

TEST_F(LumaShrink, UnsupportedFormatsLeaveTheDestinationAlone) {
  fillDestination();
  std::vector<ImageFormat> codes = {0, 3, 39, 61, 62, 63, 72, 1000};
  for (ImageFormat f = 65; f <= 71; ++f) codes.push_back(f);
  for (ImageFormat f : codes) {
    // Codes at or above the format count are written straight into the record of an image that is
    // already initialised, so the dispatcher meets them with pixels and sizes in place.
    if (f < KVX_QNL_FORMAT_COUNT) {
      ASSERT_EQ(kvx_qnl_Image_init(&src_, 8, 8, nullptr, f), KVX_QNL_OK);
    } else {
      src_.format = f;
    }
    const Rectangle rc = {0, 0, 8, 8};
    EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 1), KVX_QNL_ERROR_UNSUPPORTED)
        << f;
    // Restores a known code, since src_.format may be out of range here and the next init or the
    // teardown works on this record.
    src_.format = KVX_QNL_FORMAT_UINT8;
  }
  expectDestinationUntouched();
}

TEST_F(LumaShrink, BadArgumentsAreRefusedBeforeTheDestinationIsTouched) {
  makeSource(KVX_QNL_FORMAT_UINT8, 16, 8);
  fillDestination();
  struct Case {
    Rectangle rc;
    int32_t s;
  };
  const Case cases[] = {
      {{0, 0, 16, 8}, 0},   {{0, 0, 16, 8}, -1},  {{0, 0, 16, 8}, -3},
      {{5, 0, 9, 1}, 5},    // empty result: 4 columns, factor 5
      {{0, 0, 16, 1}, 2},   // empty result: 1 row
      {{4, 0, 2, 8}, 1},    {{0, 5, 16, 3}, 1},   // inverted
      {{-1, 0, 8, 8}, 1},   {{0, -2, 8, 8}, 1},   // before the source
      {{0, 0, 17, 8}, 1},   {{0, 0, 16, 9}, 1},   {{12, 0, 20, 8}, 4},  // past the source
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &c.rc, c.s), KVX_QNL_ERROR_ARGUMENT)
        << c.rc.left << "," << c.rc.top << "," << c.rc.right << "," << c.rc.bottom
        << " s=" << c.s;
  const Rectangle rc = {0, 0, 16, 8};
  EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(nullptr, &src_, &rc, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, nullptr, &rc, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(&src_, &src_, &rc, 1), KVX_QNL_ERROR_ARGUMENT);
  // A source without pixels.
  Image empty;
  kvx_qnl_construct_Image(&empty, &env_);
  // A null plane passed with a pitch gives an image that has a size and a format but no pixels.
  // kvx_qnl_Image_init cannot produce this, as a null pointer there makes it allocate.
  const ImagePlanes1 none = {nullptr, 16};
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&empty, 16, 8, &none, KVX_QNL_FORMAT_UINT8), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &empty, &rc, 1), KVX_QNL_ERROR_ARGUMENT);
  // A source inside the destination's own block, which re-initialising would free.
  Image view;
  kvx_qnl_construct_Image(&view, &env_);
  // The two Image pointers differ, unlike in the src_ to src_ call above, so the overlap can be
  // recognised only from the pixel addresses.
  ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &dst_, 1, 1, 4, 2), KVX_QNL_OK);
  const Rectangle small = {0, 0, 4, 2};
  EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &view, &small, 1), KVX_QNL_ERROR_ARGUMENT);
  // Both images go before the final check, which thereby also shows that destructing a view leaves
  // the borrowed pixels of dst_ intact.
  kvx_qnl_destruct_Image(&view);
  kvx_qnl_destruct_Image(&empty);
  expectDestinationUntouched();
}

using Member = KvxResult (*)(Image*, const Image*, const Rectangle*, int32_t);

// Members called directly with a source they cannot read refuse without touching dst.
TEST_F(LumaShrink, MembersRefuseForeignSources) {
  struct Case {
    Member member;
    ImageFormat source;
  };
  // Several sources have the sample width the member expects, such as UINT16 for the 12-bit Bayer
  // member, so a check of the pixel size alone would let them through.
  const Case cases[] = {
      {kvx_qnl_ImageBayer8_toYUint8Shrink, KVX_QNL_FORMAT_UINT8},
      {kvx_qnl_ImageBayer10M8L2Packed_toYUint8Shrink, KVX_QNL_FORMAT_BAYER8_RGGB},
      {kvx_qnl_ImageBayer10Unpacked_toYUint8Shrink, KVX_QNL_FORMAT_BAYER16_RGGB},
      {kvx_qnl_ImageBayer12Unpacked_toYUint8Shrink, KVX_QNL_FORMAT_UINT16},
      {kvx_qnl_ImageBayer16_toYUint8Shrink, KVX_QNL_FORMAT_BAYER12_UNPACKED_BGGR},
      {kvx_qnl_ImageRgb888_toYUint8Shrink, KVX_QNL_FORMAT_UINT8},
      {kvx_qnl_ImageRgb565_toYUint8Shrink, KVX_QNL_FORMAT_RGB888},
      {kvx_qnl_ImageUint16_toYUint8Shrink, KVX_QNL_FORMAT_UINT8},
      {kvx_qnl_ImageYuv10b420Semiplanar_toYUint8Shrink, KVX_QNL_FORMAT_YUV420_SEMIPLANAR},
      {kvx_qnl_ImageUint8888_toYUint8Shrink, KVX_QNL_FORMAT_RGB888},
      {kvx_qnl_ImageYuv422Interleaved_toYUint8Shrink, KVX_QNL_FORMAT_YUV444_YUV},
      {kvx_qnl_ImageYuv444Interleaved_toYUint8Shrink, KVX_QNL_FORMAT_RGB888},
      {kvx_qnl_ImageYuvPlanarSemiplanar_toYUint8Shrink, KVX_QNL_FORMAT_RGB565},
      {kvx_qnl_ImageYuv444Planar_toYUint8Shrink, KVX_QNL_FORMAT_UINT16},
      {kvx_qnl_ImageUint8_toYUint8Shrink, KVX_QNL_FORMAT_NONE},
  };
  fillDestination();
  const Rectangle rc = {0, 0, 4, 4};
  for (const Case& c : cases) {
    ASSERT_EQ(kvx_qnl_Image_init(&src_, 4, 4, nullptr, c.source), KVX_QNL_OK);
    EXPECT_EQ(c.member(&dst_, &src_, &rc, 1), KVX_QNL_ERROR_ARGUMENT)
        << kvx_qnl_Image_getImageFormatStr(c.source);
  }
  ASSERT_EQ(kvx_qnl_Image_init(&src_, 4, 4, nullptr, KVX_QNL_FORMAT_BAYER16_RGGB), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ImageBayerUnpacked_shrinkGreen(&dst_, &src_, &rc, 1, 2, 8),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageBayerUnpacked_shrinkGreen(&dst_, &src_, &rc, 1, 0, 16),
            KVX_QNL_ERROR_ARGUMENT);
  expectDestinationUntouched();
}

// Members accept the sources whose plane 0 they can read, as the 8888 member does for any
// 4-byte pixel (G at byte 1).
TEST_F(LumaShrink, Uint8888MemberReadsByteOneOfOtherFourBytePixels) {
  ASSERT_EQ(kvx_qnl_Image_init(&src_, 2, 1, nullptr, KVX_QNL_FORMAT_INT32), KVX_QNL_OK);
  const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(src_.p0, px, 8);
  const Rectangle rc = {0, 0, 2, 1};
  ASSERT_EQ(kvx_qnl_ImageUint8888_toYUint8Shrink(&dst_, &src_, &rc, 1), KVX_QNL_OK);
  EXPECT_EQ(dst_.p0[0], 2);
  EXPECT_EQ(dst_.p0[1], 6);
}

// ---- the destination ---------------------------------------------------------------------------

TEST_F(LumaShrink, HeapTooSmallGivesOutOfMemoryAndNoPixels) {
  std::vector<uint8_t> small(4096);
  Env tiny;
  ASSERT_EQ(kvx_qnl_construct_Env(&tiny, small.data(), 4096), KVX_QNL_OK);
  Image dst;
  kvx_qnl_construct_Image(&dst, &tiny);
  // src_ lives on env_ and dst on the small heap, so the destination is the allocation that fails:
  // 640 * 480 = 307200 bytes against 4096.
  makeSource(KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 640, 480);
  const Rectangle rc = {0, 0, 640, 480};
  EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst, &src_, &rc, 1), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(dst.p0, nullptr);
  // Still usable: a result that fits.
  EXPECT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst, &src_, &rc, 16), KVX_QNL_OK);
  // Factor 16 gives 40 x 30 = 1200 pixels, which fit, so the failed call must have left both dst
  // and the heap in working order.
  EXPECT_EQ(dst.width, 40);
  kvx_qnl_destruct_Image(&dst);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&tiny.heap), 0u);
  kvx_qnl_destruct_Env(&tiny);
}

TEST_F(LumaShrink, DestinationOverCallerPixelsBecomesOwned) {
  uint8_t caller[64] = {};
  ASSERT_EQ(kvx_qnl_Image_init(&dst_, 8, 8, caller, KVX_QNL_FORMAT_UINT8), KVX_QNL_OK);
  makeSource(KVX_QNL_FORMAT_UINT8, 8, 8);
  const Rectangle rc = {0, 0, 8, 8};
  ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst_, &src_, &rc, 1), KVX_QNL_OK);
  // The caller's block already has the right size and format, yet it must not be reused: the
  // result goes to a block from the heap and the caller's bytes stay 0.
  EXPECT_EQ(dst_.external, 0);
  EXPECT_NE(dst_.p0, caller);
  EXPECT_EQ(caller[0], 0);
  EXPECT_EQ(std::memcmp(dst_.p0, src_.p0, 64), 0);
}

}  // namespace
