// The vector blocks against the scalar rule on raw planes, over every sample kind, factors 1 to
// 9, rectangle offsets 0 to 3 and widths 1 to 80. Each source buffer is sized exactly to the
// last byte the rectangle covers, so AddressSanitizer catches a read past it.
#include "image/lumashrinkrow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/lumashrink_neon.h"

namespace {

// The name serves as both the printed value and the test name suffix. The base plan describes the
// samples only; each test sets plane, pitch, size and factor on its own copy, so the shared table
// never changes.
struct Kind {
  const char* name;
  LumaShrinkPlan base;  // kind, bpp, offsets, parity, shift, topLeftOnly3
};

// googletest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

LumaShrinkPlan planOf(uint8_t kind, uint8_t bpp = 1, uint8_t off0 = 0, uint8_t off1 = 0,
                      uint8_t parity = 0, uint8_t shift = 0, uint8_t topLeftOnly3 = 0) {
  // Value-initialised, so a field not set here is zero; VectorBlocksCoverWideRows relies on that
  // for left and top.
  LumaShrinkPlan p{};
  p.kind = kind;
  p.bpp = bpp;
  p.off0 = off0;
  p.off1 = off1;
  p.parity = parity;
  p.shift = shift;
  p.topLeftOnly3 = topLeftOnly3;
  return p;
}

// The names become googletest parameter names, so each must be unique and hold only letters,
// digits and underscores.
const Kind kKinds[] = {
    {"bytes1", planOf(KVX_QNL_LUMA_BYTES, 1, 0)},
    {"bytes1TopLeft34", planOf(KVX_QNL_LUMA_BYTES, 1, 0, 0, 0, 0, 1)},
    {"bytes2off1", planOf(KVX_QNL_LUMA_BYTES, 2, 1)},
    {"bytes3off0", planOf(KVX_QNL_LUMA_BYTES, 3, 0)},
    {"bytes3off1", planOf(KVX_QNL_LUMA_BYTES, 3, 1)},
    {"bytes3off2", planOf(KVX_QNL_LUMA_BYTES, 3, 2)},
    {"bytes4off0", planOf(KVX_QNL_LUMA_BYTES, 4, 0)},
    {"bytes4off1", planOf(KVX_QNL_LUMA_BYTES, 4, 1)},
    {"bytes4off2", planOf(KVX_QNL_LUMA_BYTES, 4, 2)},
    {"bytes4off3", planOf(KVX_QNL_LUMA_BYTES, 4, 3)},
    {"yuyv", planOf(KVX_QNL_LUMA_YUV422, 1, 0, 2)},
    {"uyvy", planOf(KVX_QNL_LUMA_YUV422, 1, 1, 3)},
    {"yyuv", planOf(KVX_QNL_LUMA_YUV422, 1, 0, 1)},
    {"uvyy", planOf(KVX_QNL_LUMA_YUV422, 1, 2, 3)},
    {"uint16", planOf(KVX_QNL_LUMA_UINT16)},
    {"rgb565", planOf(KVX_QNL_LUMA_RGB565)},
    {"yuv10", planOf(KVX_QNL_LUMA_YUV10)},
    {"bayer8p0", planOf(KVX_QNL_LUMA_BAYER8, 1, 0, 0, 0)},
    {"bayer8p1", planOf(KVX_QNL_LUMA_BAYER8, 1, 0, 0, 1)},
    {"bayer16p0s8", planOf(KVX_QNL_LUMA_BAYER16, 1, 0, 0, 0, 8)},
    {"bayer16p1s2", planOf(KVX_QNL_LUMA_BAYER16, 1, 0, 0, 1, 2)},
    {"bayer10pP1", planOf(KVX_QNL_LUMA_BAYER10P, 1, 0, 0, 1)},
};

// Bytes of a source row up to and including column c.
int32_t rowExtent(const LumaShrinkPlan& p, int32_t c) {
  switch (p.kind) {
    case KVX_QNL_LUMA_BYTES: return (c + 1) * p.bpp;
    // Two columns share a four-byte group and the whole group counts: columns 2 and 3 both give (1
    // + 1) * 4 = 8 bytes.
    case KVX_QNL_LUMA_YUV422: return (c / 2 + 1) * 4;
    // Four columns take five bytes, but the last group counts only up to its own column: column 5
    // gives 5 + 1 + 1 = 7, and column 3 gives 4, without the fifth byte.
    case KVX_QNL_LUMA_BAYER10P: return 5 * (c / 4) + c % 4 + 1;
    case KVX_QNL_LUMA_BAYER8: return c + 1;
    default: return 2 * (c + 1);
  }
}

// Random bytes; 16-bit samples straddle the ranges the scalings treat apart (10-bit rounding
// at 1022, sums above 16 bits).
std::vector<uint8_t> randomPool(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i + 1 < n; i += 2) {
    const uint32_t r = gen();
    // Words whose bits 16 and 17 are both clear, about a quarter, fall in 1000 to 1047; the others
    // span all 16 bits.
    const uint16_t word = (r & 0x30000u) == 0 ? static_cast<uint16_t>(1000 + r % 48)
                                              : static_cast<uint16_t>(r);
    std::memcpy(&v[i], &word, 2);
  }
  return v;
}

class LumaShrinkRowSweep : public ::testing::TestWithParam<Kind> {};

TEST_P(LumaShrinkRowSweep, VectorEqualsScalarInsideExactBuffers) {
  const Kind& kind = GetParam();
  const std::vector<uint8_t> pool = randomPool(1 << 16, 1234);
  for (int32_t s = 1; s <= 9; ++s) {
    for (int32_t off = 0; off <= 3; ++off) {
      for (int32_t w = 1; w <= 80; ++w) {
        const int32_t h = 2;
        LumaShrinkPlan p = kind.base;
        const int32_t left = off, top = off & 1;
        // For 4:2:2 the left edge moves down to the start of a pair, so offset 3 begins at column
        // 2.
        p.left = kind.base.kind == KVX_QNL_LUMA_YUV422 ? (left & ~1) : left;
        p.top = top;
        p.right = left + s * w;
        p.width = w;
        p.height = h;
        p.factor = s;
        // Needs p.right set first. Rows abut at this pitch, so a read past the end of the last row
        // leaves the buffer.
        p.pitch = rowExtent(p, p.right - 1);
        const int32_t rows = top + s * h;
        const size_t size = static_cast<size_t>(p.pitch) * rows;
        // The largest case is 4 bytes * 723 columns * 19 rows = 54948 bytes, which fits the pool
        // of 65536.
        ASSERT_LE(size, pool.size());
        std::vector<uint8_t> src(pool.begin(), pool.begin() + static_cast<ptrdiff_t>(size));
        p.plane = src.data();
        // The two fills differ, so an output that neither run writes shows up as a mismatch.
        std::vector<uint8_t> scalar(static_cast<size_t>(w * h), 0xA5);
        std::vector<uint8_t> vector(static_cast<size_t>(w * h), 0x5A);
        kvx_qnl_LumaShrink_run(&p, scalar.data(), w, 0);
        kvx_qnl_LumaShrink_run(&p, vector.data(), w, 1);
        ASSERT_EQ(scalar, vector) << kind.name << " s=" << s << " off=" << off << " w=" << w;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, LumaShrinkRowSweep, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& i) { return i.param.name; });

// The main kinds do run vector blocks where a row has room for them.
TEST(LumaShrinkRow, VectorBlocksCoverWideRows) {
  std::vector<uint8_t> src(4 * 64 * 5, 7);
  uint8_t out[64];
  for (int32_t s = 1; s <= 4; ++s) {
    for (const Kind& k : kKinds) {
      // These combinations are exempt from the demand below for vector output; the sweep above
      // still compares their results.
      if (k.base.kind == KVX_QNL_LUMA_BAYER10P || (k.base.topLeftOnly3 && s >= 3)) continue;
      LumaShrinkPlan p = k.base;
      p.plane = src.data();
      p.pitch = 4 * 64;
      p.right = 64;
      // Factor 3 gives 21 outputs and leaves one of the 64 columns over; factor 4 gives 16, so the
      // bound of 8 is still within reach.
      p.width = 64 / s;
      p.height = 1;
      p.factor = s;
      EXPECT_GE(kvx_qnl_LumaShrink_rowVector(&p, 0, out), 8) << k.name << " s=" << s;
    }
  }
}

}  // namespace
