// The averaging shrink: the three-tap geometry, the halving schedule and passes against a direct
// evaluation, the refusals, the heap it takes, and OpenCV's area resampling.
#include "imageproc/avgshrink.h"

#include "imageproc/resize.h"
#include "imgops_fixture.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

using imgops_test::heapOfCall;
using imgops_test::PlaneImage;
using imgops_test::Proc;
using imgops_test::sampleAt;

// Pins the fixed-point constants of a 640x480 to 400x300 shrink, so a change in rounding or scale
// shows here before it shows as pixel differences.
TEST(ShrinkAxis, ConstantsOfA640To400Pass) {
  ShrinkAxis h = shrinkAxis(640, 400, true), v = shrinkAxis(480, 300, false);
  // Source samples per destination sample in Q15: 640 * 32768 / 400 = 52428.8, truncated.
  EXPECT_EQ(h.step, 52428);
  // The share of one source sample in a destination sample, in Q7: 400 * 128 / 640 = 80.
  EXPECT_EQ(h.r, 80);
  // The horizontal start offset in Q15: (640 - 400) * 32768 / (2 * 400) = 9830.4, truncated, about
  // 0.3 of a source pixel. The vertical axis of the same ratio starts at 0.
  EXPECT_EQ(h.x0, 9830);
  EXPECT_EQ(v.x0, 0);
  ShrinkTap t = shrinkTap(&v, 0);
  EXPECT_EQ(t.a, 0);
  EXPECT_EQ(t.w0, 80);  // the whole first source row, scaled by D / S
}

// Covers ratios from 1 to just under 2, the range left once the halvings are done. The loop starts
// at s / 2 + 1 because d = s / 2 would be a halving.
TEST(ShrinkAxis, WeightsAreAFootprintForEveryShrinkRatio) {
  for (int32_t s = 1; s <= 260; ++s)
    for (int32_t d = s / 2 + 1; d <= s; ++d)
      for (int dir = 0; dir < 2; ++dir) {
        ShrinkAxis a = shrinkAxis(s, d, dir == 0);
        for (int32_t j = 0; j < d; ++j) {
          ShrinkTap t = shrinkTap(&a, j);
          // Q7 weights that sum to 128 keep a flat area exact: (128 * x + 64) >> 7 is x.
          ASSERT_EQ(t.w0 + t.w1 + t.w2, 128);
          ASSERT_TRUE(t.w0 >= 0 && t.w1 >= 0 && t.w2 >= 0) << s << "->" << d << " j " << j;
          // The last taps are clamped to the line's end, so neighbouring indices may be equal but
          // may neither run backwards nor reach s.
          ASSERT_TRUE(t.a >= 0 && t.c < s && t.a <= t.b && t.b <= t.c);
        }
      }
  // With equal sizes each destination sample must be its own source sample at full weight, so a
  // direction that needs no further shrink passes through unchanged.
  ShrinkAxis same = shrinkAxis(77, 77, true);
  for (int32_t j = 0; j < 77; ++j) {
    ShrinkTap t = shrinkTap(&same, j);
    ASSERT_TRUE(t.a == j && t.w0 == 128);
  }
}

// When d is larger than s the taps become two-point interpolation: the third weight is 0 and
// positions outside the line are held at its ends.
TEST(ShrinkAxis, EnlargingPassesInterpolateInsideTheLine) {
  for (int32_t s = 1; s <= 40; ++s)
    for (int32_t d = s + 1; d <= 3 * s + 2; ++d) {
      ShrinkAxis a = shrinkAxis(s, d, false);
      for (int32_t j = 0; j < d; ++j) {
        ShrinkTap t = shrinkTap(&a, j);
        ASSERT_EQ(t.w0 + t.w1 + t.w2, 128);
        ASSERT_TRUE(t.w0 >= 0 && t.w1 >= 0 && t.w2 == 0);
        ASSERT_TRUE(t.a >= 0 && t.c < s) << s << "->" << d;
      }
    }
}

TEST(ShrinkKernels, NeonColumnsEqualScalar) {
  std::mt19937 rng(3);
  for (int e = 0; e < kShrinkElementCount; ++e) {
    const ShrinkKernels *s = shrinkKernelsScalar(ShrinkElement(e)), *n = shrinkKernelsNeon(ShrinkElement(e));
    // Widths just below, at and just above 8, plus longer ones, so that short rows and leftover
    // pixels after a block are compared as well as full blocks.
    for (int32_t width : {1, 7, 8, 9, 31, 64}) {
      std::vector<uint8_t> a(width * s->pixelBytes), b(a.size()), c(a.size());
      for (auto* v : {&a, &b, &c})
        for (auto& x : *v) x = uint8_t(rng());
      // The tap is drawn from a real 97 to 61 axis, so the weights given to both kernels are a
      // valid set summing to 128.
      ShrinkAxis ax = shrinkAxis(97, 61, false);
      ShrinkTap t = shrinkTap(&ax, int32_t(rng() % 61));
      std::vector<uint8_t> o1(a.size()), o2(a.size());
      s->col(o1.data(), a.data(), b.data(), c.data(), width, &t);
      n->col(o2.data(), a.data(), b.data(), c.data(), width, &t);
      ASSERT_EQ(o1, o2) << e << " " << width;
    }
  }
}

// ---- the operation against a direct evaluation ---------------------------------------------

// One pass of the weights over a plane of T samples (C channels), written from the formulas.
template <typename T>
std::vector<T> pass(const std::vector<T>& in, int32_t sw, int32_t sh, int C, int32_t dw, int32_t dh,
                    bool horizontal) {
  // S and D are the lengths along the direction being resampled. The other direction must already
  // match: dh equals sh for a horizontal pass and dw equals sw for a vertical one, since the pass
  // copies that size through.
  int32_t S = horizontal ? sw : sh, D = horizontal ? dw : dh;
  // step is Q15, while r and s7, the footprint's width in source samples, are Q7. The divisions
  // truncate, and the 64-bit operands keep the shifts from overflowing.
  int64_t step = (int64_t(S) << 15) / D, r = (int64_t(D) << 7) / S, s7 = step >> 8;
  // A vertical shrink starts at row 0, whereas a horizontal shrink and both kinds of enlargement
  // start at (S - D) / 2D. That value is negative when enlarging, and the division then truncates
  // towards zero.
  int64_t x0 = (horizontal || S < D) ? int32_t(int64_t(S - D) * 32768 / (2 * int64_t(D))) : 0;
  std::vector<T> out(size_t(dw) * dh * C);
  for (int32_t j = 0; j < D; ++j) {
    int64_t p = x0 + j * step;
    int64_t w0, w1, w2, i;
    if (S >= D) {
      i = p >> 15;
      // f7 is where the footprint begins inside sample i and e7 where it ends, both in Q7 from the
      // start of sample i. For 480 to 300 at j = 1, p = 52428 gives i = 1, f7 = 77 and e7 = 77 +
      // 204 = 281.
      int64_t f7 = ((p & 0x7FFF) + 128) >> 8, e7 = f7 + s7;
      // Each weight is the covered part of its sample times r. Continuing the example with r = 80:
      // w0 = (51 * 80 + 64) >> 7 = 32, w1 = 80 because the footprint runs past sample i + 1, and
      // w2 takes the remaining 16. Taking w2 as the remainder keeps the sum at 128 despite the
      // rounding of the other two.
      w0 = ((128 - f7) * r + 64) >> 7;
      w1 = ((e7 <= 256 ? e7 - 128 : 128) * r + 64) >> 7;
      w2 = 128 - w0 - w1;
    } else {
      // Holds the position between the first and last sample. For 2 to 3 the positions -5461,
      // 16384 and 38229 become 0, 16384 and 32768: the first sample, an even mix, and the last
      // sample.
      p = std::max<int64_t>(0, std::min<int64_t>(p, int64_t(S - 1) << 15));
      i = p >> 15;
      int64_t f7 = ((p & 0x7FFF) + 128) >> 8;
      w0 = 128 - f7, w1 = f7, w2 = 0;
    }
    // The horizontal offset can push the third tap past the end. For 640 to 400 at j = 399, i is
    // 638, so b and c both fall on 639, which then gets 80 + 23 = 103 of the 128.
    int64_t a = std::min<int64_t>(i, S - 1), b = std::min<int64_t>(i + 1, S - 1), c = std::min<int64_t>(i + 2, S - 1);
    int32_t others = horizontal ? dh : dw;
    for (int32_t o = 0; o < others; ++o)
      for (int ch = 0; ch < C; ++ch) {
        auto at = [&](int64_t k) {
          return int64_t(horizontal ? in[(size_t(o) * sw + k) * C + ch] : in[(size_t(k) * sw + o) * C + ch]);
        };
        // The sum is 64-bit because an INT32 sample times 128 does not fit in 32 bits. Adding 64
        // before the shift rounds to nearest, with halves going up for negative values too.
        int64_t v = (w0 * at(a) + w1 * at(b) + w2 * at(c) + 64) >> 7;
        size_t idx = horizontal ? (size_t(o) * dw + j) * C + ch : (size_t(j) * dw + o) * C + ch;
        out[idx] = T(v);
      }
  }
  return out;
}

// Gathers the samples of the first plane row by row without the pitch padding, so images of
// different pitch can be compared as vectors. samplesPerRow counts channels, not pixels: a
// two-channel row passes twice its width.
template <typename T>
std::vector<T> grab(const Image& im, int32_t samplesPerRow) {
  std::vector<T> v;
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t s = 0; s < samplesPerRow; ++s) {
      T x;
      // The pitch is in bytes, and copying the bytes avoids assuming that a row is aligned for T.
      std::memcpy(&x, im.p0 + size_t(y) * im.pitch0 + size_t(s) * sizeof(T), sizeof(T));
      v.push_back(x);
    }
  return v;
}

// One direction halved alone: destination j the rounded mean of source 2j and 2j + 1, an odd
// line's last sample on its own.
template <typename T>
std::vector<T> halveAlong(const std::vector<T>& in, int32_t w, int32_t h, int C, bool horizontal) {
  const int32_t dw = horizontal ? (w + 1) / 2 : w, dh = horizontal ? h : (h + 1) / 2;
  std::vector<T> out(size_t(dw) * dh * C);
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x)
      for (int c = 0; c < C; ++c) {
        const int32_t ax = horizontal ? 2 * x : x, ay = horizontal ? y : 2 * y;
        const int32_t bx = horizontal ? std::min(2 * x + 1, w - 1) : x, by = horizontal ? y : std::min(2 * y + 1, h - 1);
        const int64_t a = in[(size_t(ay) * w + ax) * C + c], b = in[(size_t(by) * w + bx) * C + c];
        const int64_t v = a + b + 1;
        // Division truncates towards zero, so negative sums need their own branch to round down.
        // For -1 and -3, v is -3 and the result is -2, where -3 / 2 would give -1.
        out[(size_t(y) * dw + x) * C + c] = T(v >= 0 ? v / 2 : -((-v + 1) / 2));
      }
  return out;
}

// Halvings a direction of s samples takes while the next one stays at least d.
int32_t halvings(int32_t s, int32_t d) {
  // Counts 3 for 1000 to 100 (500, 250, 125, as 63 is too small) and 1 for 1000 to 300. d must be
  // at least 2: with d = 1 the size sticks at 1 and the loop never ends. On return s is below 2d.
  int32_t n = 0;
  while ((s + 1) / 2 >= d) s = (s + 1) / 2, ++n;
  return n;
}

// The expected single-plane result: the halvings both ways together through resizeImage (the
// 2x2 rule), the remaining ones of one direction alone, then both passes.
template <typename T>
std::vector<T> expected(Proc& p, const Image& src, int32_t dw, int32_t dh, int C) {
  int32_t kx = halvings(src.width, dw), ky = halvings(src.height, dh);
  Image a, b;
  kvx_qnl_construct_Image(&a, p.env());
  kvx_qnl_construct_Image(&b, p.env());
  const Image* w = &src;
  for (; kx > 0 && ky > 0; --kx, --ky) {
    // The two images take turns as destination, so a halving never writes over the image it reads.
    Image* next = w == &a ? &b : &a;
    EXPECT_EQ(kvx_qnl_Image_init(next, (w->width + 1) / 2, (w->height + 1) / 2, nullptr, src.format),
              KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(&p.ip, next, w), KVX_QNL_OK);
    w = next;
  }
  int32_t ww = w->width, wh = w->height;
  // Copied out before the two images are destructed, because w may point at either of them.
  std::vector<T> in = grab<T>(*w, ww * C);
  kvx_qnl_destruct_Image(&a);
  kvx_qnl_destruct_Image(&b);
  // At most one of these two loops runs, since the loop above stops when kx or ky reaches 0. The
  // size is updated after each call, so halveAlong is given the size before halving.
  for (; kx > 0; --kx, ww = (ww + 1) / 2) in = halveAlong(in, ww, wh, C, true);
  for (; ky > 0; --ky, wh = (wh + 1) / 2) in = halveAlong(in, ww, wh, C, false);
  // Three taps are enough only under this condition: a footprint narrower than 2 samples that
  // starts inside sample i ends no later than sample i + 2.
  EXPECT_TRUE(ww >= dw && ww < 2 * dw && wh >= dh && wh < 2 * dh) << "every pass shrinks by less than 2";
  // Width first, then height. The order matters for an exact comparison because the first pass
  // rounds to T before the second reads it.
  auto h = pass<T>(in, ww, wh, C, dw, wh, true);
  return pass<T>(h, dw, wh, C, dw, dh, false);
}

struct ShrinkCase {
  int32_t sw, sh, dw, dh;
};
// The last case goes 9, 5, 3, 2 in both directions, so its halvings already reach the destination
// size and the passes leave it unchanged.
const ShrinkCase kCases[] = {
    {640, 480, 400, 300},    // passes only
    {1000, 1000, 300, 300},  // one halving, then 500 -> 300
    {99, 77, 31, 20},        // odd sizes, two halvings
    {1000, 100, 300, 90},    // one halving of the width alone, then 500 -> 300 and 100 -> 90
    {1000, 100, 100, 90},    // three of the width alone (once the height too, down to 13 rows)
    {41, 300, 30, 20},       // three halvings of the height alone
    {299, 301, 36, 60},      // two together, then one of the width alone, odd sizes
    {9, 9, 2, 2},
};

TEST(AverageShrink, SingleChannelFormatsEqualDirectEvaluation) {
  // The same expected values must come out with no workers and with three, so splitting the work
  // may not change a pixel.
  for (int32_t workers : {0, 3}) {
    Proc p(64u << 20, workers);
    for (const ShrinkCase& c : kCases) {
      PlaneImage s8(p.env(), c.sw, c.sh, KVX_QNL_FORMAT_UINT8), d8(p.env(), c.dw, c.dh, KVX_QNL_FORMAT_UINT8);
      s8.randomize(c.sw);
      // A fill before the call makes pixels left unwritten stand out in the comparison.
      d8.fill(0xEE);
      ASSERT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &d8.img, &s8.img), KVX_QNL_OK);
      EXPECT_EQ(grab<uint8_t>(d8.img, c.dw), expected<uint8_t>(p, s8.img, c.dw, c.dh, 1))
          << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
      PlaneImage s16(p.env(), c.sw, c.sh, KVX_QNL_FORMAT_UINT16), d16(p.env(), c.dw, c.dh, KVX_QNL_FORMAT_UINT16);
      imgops_test::randomize16(s16, c.sh, 0xFFFF);
      ASSERT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &d16.img, &s16.img), KVX_QNL_OK);
      EXPECT_EQ(grab<uint16_t>(d16.img, c.dw), expected<uint16_t>(p, s16.img, c.dw, c.dh, 1));
      PlaneImage s32(p.env(), c.sw, c.sh, KVX_QNL_FORMAT_INT32), d32(p.env(), c.dw, c.dh, KVX_QNL_FORMAT_INT32);
      // Random bytes read as INT32 include negative samples, which exercises the rounding below
      // zero in both the halvings and the passes.
      s32.randomize(c.dw);
      ASSERT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &d32.img, &s32.img), KVX_QNL_OK);
      EXPECT_EQ(grab<int32_t>(d32.img, c.dw), expected<int32_t>(p, s32.img, c.dw, c.dh, 1));
      PlaneImage s88(p.env(), c.sw, c.sh, KVX_QNL_FORMAT_UINT88), d88(p.env(), c.dw, c.dh, KVX_QNL_FORMAT_UINT88);
      s88.randomize(c.dh);
      ASSERT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &d88.img, &s88.img), KVX_QNL_OK);
      // The two bytes of a UINT88 pixel are separate channels, hence 2 * dw samples in a row and C
      // = 2.
      EXPECT_EQ(grab<uint8_t>(d88.img, 2 * c.dw), expected<uint8_t>(p, s88.img, c.dw, c.dh, 2));
      EXPECT_EQ(p.used(), 0u);
    }
  }
}

// A chroma plane of a 4:2:0 image as a one-plane image of the whole plane.
Image chromaOf(PlaneImage& im, int k, ImageFormat f) {
  // Chroma sizes round up, so a 99x75 image has 50x38 chroma. Treating the plane as an image of
  // its own lets expected() work out its halvings from that size: 50x38 to 25x19 once, then passes
  // down to 21x16.
  Image v;
  kvx_qnl_construct_Image(&v, nullptr);
  ImagePlanes1 pl = {im.plane(k).data(), im.pitch[k]};
  EXPECT_EQ(kvx_qnl_Image_initWithPitch(&v, (im.img.width + 1) / 2, (im.img.height + 1) / 2, &pl, f),
            KVX_QNL_OK);
  return v;
}

TEST(AverageShrink, YuvPlanesAreEachShrunkWhole) {
  Proc p(32u << 20, 2);
  const ShrinkCase cases[] = {{64, 48, 40, 30}, {99, 75, 41, 31}, {300, 200, 77, 51}};
  for (const ShrinkCase& c : cases)
    for (ImageFormat f : {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR}) {
      PlaneImage s(p.env(), c.sw, c.sh, f), d(p.env(), c.dw, c.dh, f);
      s.randomize(c.sw + f);
      d.fill(0xEE);
      ASSERT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &d.img, &s.img), KVX_QNL_OK);
      Image sy, dy;
      kvx_qnl_construct_Image(&sy, nullptr);
      kvx_qnl_construct_Image(&dy, nullptr);
      ImagePlanes1 ps = {s.plane(0).data(), s.pitch[0]}, pd = {d.plane(0).data(), d.pitch[0]};
      kvx_qnl_Image_initWithPitch(&sy, c.sw, c.sh, &ps, KVX_QNL_FORMAT_UINT8);
      kvx_qnl_Image_initWithPitch(&dy, c.dw, c.dh, &pd, KVX_QNL_FORMAT_UINT8);
      EXPECT_EQ(grab<uint8_t>(dy, c.dw), expected<uint8_t>(p, sy, c.dw, c.dh, 1));
      bool planar = f == KVX_QNL_FORMAT_YUV420_PLANAR;
      // Planar chroma is two single-channel planes, semi-planar chroma is one plane of interleaved
      // pairs. Reading the pairs as UINT88 with C = 2 keeps the two components from being averaged
      // together.
      for (int k = 1; k < (planar ? 3 : 2); ++k) {
        ImageFormat cf = planar ? KVX_QNL_FORMAT_UINT8 : KVX_QNL_FORMAT_UINT88;
        Image sc = chromaOf(s, k, cf), dc = chromaOf(d, k, cf);
        int C = planar ? 1 : 2;
        EXPECT_EQ(grab<uint8_t>(dc, dc.width * C), expected<uint8_t>(p, sc, dc.width, dc.height, C))
            << "plane " << k << " of " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
      }
    }
}

// 640x480 to 320x240 takes one halving both ways, after which the passes have equal sizes and
// change nothing, so the result must match resizeImage exactly.
TEST(AverageShrink, ExactHalfIsTheHalvingRule) {
  Proc p;
  PlaneImage s(p.env(), 640, 480, KVX_QNL_FORMAT_UINT8), a(p.env(), 320, 240, KVX_QNL_FORMAT_UINT8),
      b(p.env(), 320, 240, KVX_QNL_FORMAT_UINT8);
  s.randomize(1);
  ASSERT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &a.img, &s.img), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&p.ip, &b.img, &s.img), KVX_QNL_OK);
  EXPECT_EQ(a.extent(0), b.extent(0));
}

TEST(AverageShrink, RefusalsWriteNothing) {
  Proc p;
  PlaneImage s(p.env(), 40, 30, KVX_QNL_FORMAT_UINT8), d(p.env(), 20, 20, KVX_QNL_FORMAT_UINT8),
      wide(p.env(), 40, 20, KVX_QNL_FORMAT_UINT8), thin(p.env(), 1, 10, KVX_QNL_FORMAT_UINT8),
      u16(p.env(), 20, 20, KVX_QNL_FORMAT_UINT16);
  d.fill(3);
  // A width equal to the source's is refused even though the height shrinks.
  EXPECT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &wide.img, &s.img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &s.img, &d.img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &u16.img, &s.img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_averageShrink(nullptr, &d.img, &s.img), KVX_QNL_ERROR_ARGUMENT);
  // One column is never reached by halving: refused rather than halving forever.
  EXPECT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &thin.img, &s.img), KVX_QNL_ERROR_ARGUMENT);
  // The sizes are an exact half, which a supported format accepts, so the format alone accounts
  // for the error.
  for (ImageFormat f : {KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR, KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR,
                        KVX_QNL_FORMAT_UINT1616, KVX_QNL_FORMAT_RGB888}) {
    PlaneImage a(p.env(), 40, 30, f), b(p.env(), 20, 15, f);
    EXPECT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &b.img, &a.img), KVX_QNL_ERROR_UNSUPPORTED) << f;
  }
  for (uint8_t v : d.extent(0)) ASSERT_EQ(v, 3);
  EXPECT_EQ(p.used(), 0u);
}

TEST(AverageShrink, HeapWithinTheQueryOfTheSourceSize) {
  // The temporaries are halves of the source: the query is taken for the source's size.
  for (const ShrinkCase& c : kCases)
    for (ImageFormat f : {KVX_QNL_FORMAT_UINT8, KVX_QNL_FORMAT_INT32, KVX_QNL_FORMAT_YUV420_SEMIPLANAR}) {
      // A new Proc for each case keeps one case's heap use out of the next one's measurement.
      Proc p(16u << 20, 2);
      PlaneImage s(p.env(), c.sw, c.sh, f), d(p.env(), c.dw, c.dh, f);
      uint32_t peak = heapOfCall(p, [&] { return kvx_qnl_ImageProc2_averageShrink(&p.ip, &d.img, &s.img); });
      // The query takes sizes but no format, so its one figure has to cover one-byte, four-byte
      // and semi-planar images alike.
      EXPECT_LE(peak, uint32_t(kvx_qnl_ImageProc2_getBufferSizeForAverageShrink(c.sw, c.sh)))
          << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " format " << f;
    }
}

#if defined(KVX_TEST_HAVE_OPENCV)

// The shrink of s within `worst` of cv::resize with INTER_AREA, and below `mean` on average.
void expectCloseToArea(Proc& p, PlaneImage& s, const ShrinkCase& c, int worstAllowed,
                       double meanAllowed) {
  PlaneImage d(p.env(), c.dw, c.dh, KVX_QNL_FORMAT_UINT8);
  EXPECT_EQ(kvx_qnl_ImageProc2_averageShrink(&p.ip, &d.img, &s.img), KVX_QNL_OK);
  cv::Mat ref;
  // The cv::Mat header refers to the plane's own memory with its pitch as the row step, so both
  // resamplers read the same pixels.
  cv::resize(cv::Mat(c.sh, c.sw, CV_8UC1, s.plane(0).data(), size_t(s.pitch[0])), ref,
             cv::Size(c.dw, c.dh), 0, 0, cv::INTER_AREA);
  int worst = 0;
  double mean = 0;
  for (int32_t y = 0; y < c.dh; ++y)
    for (int32_t x = 0; x < c.dw; ++x) {
      int e = std::abs(int(d.plane(0)[size_t(y) * d.pitch[0] + x]) - int(ref.at<uint8_t>(y, x)));
      worst = std::max(worst, e);
      mean += e;
    }
  mean /= double(c.dw) * c.dh;
  EXPECT_LE(worst, worstAllowed) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  EXPECT_LT(mean, meanAllowed) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
}

// Against area resampling: a smooth scene, and stripes 4 pixels wide across the direction that
// takes more halvings, which halving both directions alike lost (1000 x 100 was brought down to
// 13 rows: a difference of 236). The bounds allow for the Q7 weights and for a horizontal
// footprint that sits (S - D) / 2D source pixels right of the true one, which sharp columns show.
TEST(AverageShrinkOpenCv, CloseToAreaResampling) {
  cv::setNumThreads(1);
  Proc p(32u << 20);
  enum Scene { kSmooth, kRowStripes, kColumnStripes };
  const struct {
    ShrinkCase c;
    Scene scene;
    // Largest difference allowed for a pixel. For column stripes going from 100 to 90 wide, the
    // offset is 10 / 180 = 0.056 of a source pixel, which on an edge from 0 to 255 is about 14
    // levels, inside the 16 allowed there.
    int worst;
    double mean;
  } cases[] = {
      {{640, 480, 400, 300}, kSmooth, 6, 1.5},       {{640, 480, 500, 400}, kSmooth, 6, 1.5},
      {{300, 200, 170, 101}, kSmooth, 6, 1.5},       {{1000, 100, 300, 90}, kSmooth, 7, 2.0},
      {{160, 896, 120, 100}, kSmooth, 7, 2.0},       {{1000, 1000, 120, 200}, kSmooth, 7, 2.0},
      {{1000, 100, 100, 90}, kRowStripes, 2, 1.0},   {{1000, 100, 300, 90}, kRowStripes, 2, 1.0},
      {{640, 480, 50, 400}, kRowStripes, 4, 1.0},    {{100, 1000, 90, 100}, kColumnStripes, 16, 4.0},
  };
  for (const auto& k : cases) {
    PlaneImage s(p.env(), k.c.sw, k.c.sh, KVX_QNL_FORMAT_UINT8);
    if (k.scene == kSmooth) imgops_test::paintSmooth(s, 0, k.c.sw, k.c.sh, 1, 6);
    // The scene test sits in the loop condition, so a smooth scene skips the stripe painting.
    // Stripes are four samples of 0, then four of 255, along y for row stripes and along x for
    // column stripes.
    for (int32_t y = 0; y < k.c.sh && k.scene != kSmooth; ++y)
      for (int32_t x = 0; x < k.c.sw; ++x)
        s.plane(0)[size_t(y) * s.pitch[0] + x] = (((k.scene == kRowStripes ? y : x) / 4) & 1) ? 255 : 0;
    expectCloseToArea(p, s, k.c, k.worst, k.mean);
  }
}

#endif

}  // namespace
