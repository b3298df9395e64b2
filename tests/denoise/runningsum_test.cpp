// Running sums and box blurs against direct window sums computed per pixel in the test (and
// OpenCV's unnormalised box filter on the host), the NEON row kernels against the scalar ones,
// and the argument checks.
#include "denoise/runningsum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "denoise/runningsumrow.h"
#include "denoise_fixture.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

using denoise_test::Plane;

const ImageFormat U8 = KVX_QNL_FORMAT_UINT8, U16 = KVX_QNL_FORMAT_UINT16,
                  I32 = KVX_QNL_FORMAT_INT32, U88 = KVX_QNL_FORMAT_UINT88;

// I32 planes are filled and compared as unsigned 32-bit values, hence the limit with all bits set.
uint32_t maxOf(ImageFormat f) { return f == U8 ? 255u : f == U16 ? 65535u : 0xFFFFFFFFu; }

// The sample k steps from (x, y) along (dx, dy), stopping at the line's end inside the image.
uint64_t lineSample(Plane& s, int x, int y, int dx, int dy, int k) {
  // A negative k walks the same number of steps the other way. The walk stops as a whole as soon
  // as either coordinate would leave the image, which differs from clamping x and y separately: in
  // a 20 x 14 image, three steps along (1, 1) from (18, 3) end at (19, 4), where separate clamping
  // would give (19, 6).
  if (k < 0) dx = -dx, dy = -dy, k = -k;
  for (int i = 0; i < k; ++i) {
    int nx = x + dx, ny = y + dy;
    if (nx < 0 || ny < 0 || nx >= s.w || ny >= s.h) break;
    x = nx, y = ny;
  }
  return s.get(x, y);
}

// Adds 2r + 1 samples, so radius 0 gives the sample itself. The 64-bit total keeps the carry of
// 32-bit samples, and wrapTo cuts it to the destination's width afterwards.
uint64_t lineSum(Plane& s, int x, int y, int dx, int dy, int r) {
  uint64_t t = 0;
  for (int k = -r; k <= r; ++k) t += lineSample(s, x, y, dx, dy, k);
  return t;
}

// Clamps x and y independently, unlike lineSample. That makes the square separable: a row sum
// followed by a column sum, each repeating its end samples, gives the same total.
uint64_t squareSum(Plane& s, int x, int y, int r) {
  uint64_t t = 0;
  for (int j = -r; j <= r; ++j)
    for (int i = -r; i <= r; ++i)
      t += s.get(std::min(std::max(x + i, 0), s.w - 1), std::min(std::max(y + j, 0), s.h - 1));
  return t;
}

// Sums wrap modulo the destination's width instead of saturating. With 8-bit samples of 255 and r
// = 200 the total is 401 x 255 = 102255, and a 16-bit destination holds 102255 - 65536 = 36719.
uint32_t wrapTo(ImageFormat f, uint64_t v) {
  return f == U16 ? uint32_t(v & 0xFFFF) : uint32_t(v & 0xFFFFFFFFu);
}

enum Dir { kH, kV, kD, kA };
// Indexed by Dir, so the order must follow the enum. The sign of a direction does not change a
// sum, since lineSum walks both ways from the centre.
const int kDx[] = {1, 0, 1, -1}, kDy[] = {0, 1, 1, 1};

// Puts the four directions behind one call. The diagonal sums take no Pel, so the horizontal and
// vertical ones get a null Pel here.
KvxResult runDir(Dir d, Image* dst, Image* src, int r) {
  switch (d) {
    case kH: return kvx_qnl_sum_hori(dst, src, r, nullptr);
    case kV: return kvx_qnl_sum_vert(dst, src, r, nullptr);
    case kD: return kvx_qnl_sum_diag(dst, src, r);
    default: return kvx_qnl_sum_anti(dst, src, r);
  }
}

struct SumCase {
  ImageFormat dst, src;
  int w, h, r;
};
// Sizes below 2r + 1, widths that whole strips of 8 miss, one row and one column, and radii that
// wrap the 16-bit sums of 8-bit data (r > 128) and of 16-bit data.
const SumCase kSumCases[] = {
    {U16, U8, 17, 11, 2},   {U16, U8, 65, 9, 4},    {U16, U8, 130, 7, 1}, {U16, U8, 9, 13, 200},
    {U16, U16, 23, 19, 3},  {U16, U16, 5, 4, 6},    {I32, U16, 65, 10, 5}, {I32, U16, 3, 70, 9},
    {I32, I32, 31, 12, 4},  {I32, I32, 1, 9, 2},    {I32, U16, 12, 1, 3}, {U16, U8, 1, 1, 0},
    {I32, I32, 16, 16, 0},  {U16, U8, 40, 33, 16},
};

// Each case runs in all four directions from one source. In the 12 x 1 image with r = 3, each
// direction but the horizontal leaves the image at its first step, so those sums are 7 times the
// sample itself.
TEST(DirectionalSums, EqualDirectSumsAlongTheLineWithEndSamplesRepeated) {
  std::mt19937 g(11);
  for (const SumCase& c : kSumCases) {
    Plane src(c.w, c.h, c.src);
    src.fillRandom(g, maxOf(c.src));
    for (Dir d : {kH, kV, kD, kA}) {
      Plane dst(c.w, c.h, c.dst);
      ASSERT_EQ(runDir(d, &dst.img, &src.img, c.r), KVX_QNL_OK) << d;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          ASSERT_EQ(dst.get(x, y), wrapTo(c.dst, lineSum(src, x, y, kDx[d], kDy[d], c.r)))
              << "dir " << d << " " << c.w << "x" << c.h << " r " << c.r << " at " << x << "," << y;
    }
  }
}

// The diagonal sums take 8-bit sources into 32-bit sums, a pair of formats that sum_hori and
// sum_vert refuse. The largest totals are 7 x 255 = 1785 and 11 x 255 = 2805, so nothing wraps and
// the comparison needs no wrapTo.
TEST(DirectionalSums, DiagonalsAcceptEightBitIntoThirtyTwo) {
  std::mt19937 g(3);
  Plane src(20, 14, U8), dst(20, 14, I32);
  src.fillRandom(g, 255);
  ASSERT_EQ(kvx_qnl_sum_diag(&dst.img, &src.img, 3), KVX_QNL_OK);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(dst.get(x, y), lineSum(src, x, y, 1, 1, 3));
  ASSERT_EQ(kvx_qnl_sum_anti_u8_to_u32(&dst.img, &src.img, 5), KVX_QNL_OK);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(dst.get(x, y), lineSum(src, x, y, -1, 1, 5));
  // The corner where the diagonal leaves at once counts its own sample 2r + 1 times.
  EXPECT_EQ(dst.get(0, 0), 11u * src.get(0, 0));
}

// The general calls must choose the 16-to-32-bit kernel from the image formats alone, and then
// give the same bytes as the entry point that names it.
TEST(DirectionalSums, TypedEntryPointsMatchTheDispatchers) {
  std::mt19937 g(5);
  Plane src(33, 21, U16);
  src.fillRandom(g, 1000);
  Plane a(33, 21, I32), b(33, 21, I32);
  ASSERT_EQ(kvx_qnl_sum_vert(&a.img, &src.img, 4, nullptr), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_sum_vert_u16_to_u32(&b.img, &src.img, 4, nullptr), KVX_QNL_OK);
  EXPECT_EQ(a.bytes(), b.bytes());
  ASSERT_EQ(kvx_qnl_sum_hori(&a.img, &src.img, 4, nullptr), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_sum_hori_u16_to_u32(&b.img, &src.img, 4, nullptr), KVX_QNL_OK);
  EXPECT_EQ(a.bytes(), b.bytes());
}

struct SqreCase {
  ImageFormat dst, src;
  int w, h, r;
};
const SqreCase kSqreCases[] = {
    {I32, U8, 37, 23, 3}, {I32, U16, 20, 9, 5}, {I32, I32, 16, 30, 2},
    {U16, U8, 65, 12, 4}, {U16, U16, 7, 5, 3},
};

TEST(SquareSum, EqualsTheSumOverTheClampedSquare) {
  std::mt19937 g(7);
  for (const SqreCase& c : kSqreCases) {
    // The intermediate plane has the destination's format, as it holds sums and not source
    // samples.
    Plane src(c.w, c.h, c.src), tmp(c.w, c.h, c.dst), dst(c.w, c.h, c.dst);
    // The limits keep these sums within the destination: 25 samples of 2^20 make 26214400 in 32
    // bits, and 49 samples of 600 make 29400 in 16 bits. Wrapping is left to the directional
    // cases.
    src.fillRandom(g, c.src == I32 ? 1u << 20 : c.src == U16 && c.dst == U16 ? 600 : maxOf(c.src));
    ASSERT_EQ(kvx_qnl_sum_sqre(&dst.img, &src.img, &tmp.img, c.r, nullptr), KVX_QNL_OK);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_EQ(dst.get(x, y), wrapTo(c.dst, squareSum(src, x, y, c.r))) << x << "," << y;
  }
}

#if defined(KVX_TEST_HAVE_OPENCV)
// OpenCV serves as an independent reference: normalize = false returns plain sums, the anchor (-1,
// -1) centres the window, and BORDER_REPLICATE repeats the edge samples as the clamped square
// does. At r = 9 a sum can reach 361 x 255 = 92055, which is why the planes are 32 bits wide.
TEST(SquareSum, MatchesOpenCvUnnormalisedBoxFilterWithReplicatedBorder) {
  std::mt19937 g(9);
  for (int r : {1, 4, 9}) {
    Plane src(61, 37, U8), tmp(61, 37, I32), dst(61, 37, I32);
    src.fillRandom(g, 255);
    cv::Mat m(37, 61, CV_8U);
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 61; ++x) m.at<uint8_t>(y, x) = uint8_t(src.get(x, y));
    cv::Mat ref;
    cv::boxFilter(m, ref, CV_32S, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), false,
                  cv::BORDER_REPLICATE);
    ASSERT_EQ(kvx_qnl_sum_sqre_u8_to_u32(&dst.img, &src.img, &tmp.img, r, nullptr), KVX_QNL_OK);
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 61; ++x) ASSERT_EQ(int32_t(dst.get(x, y)), ref.at<int32_t>(y, x));
  }
}
#endif

// ---- box blurs ---------------------------------------------------------------------------------

// The two-pass Q15 (vertical Q31 for 16-bit) means of the box blur, computed directly.
std::vector<uint32_t> refBox(Plane& src, int channels, int wx, int wy, bool wide) {
  int w = src.w, h = src.h, rx = wx >> 1, ry = wy >> 1;
  // The reciprocal is rounded down, for example 32768 / 5 = 6553. The row pass uses Q15 for 16-bit
  // samples too; only the column pass changes precision.
  uint64_t qx = 32768 / (2 * rx + 1);
  std::vector<uint64_t> tmp(size_t(w) * h * channels);
  auto sample = [&](int x, int y, int c) -> uint64_t {
    uint32_t v = src.get(x, y);
    // With two channels, channel 0 is the low byte of the 16-bit value and channel 1 the high
    // byte.
    return channels == 2 ? (v >> (8 * c)) & 0xFF : v;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        uint64_t s = 0;
        for (int k = -rx; k <= rx; ++k) s += sample(std::min(std::max(x + k, 0), w - 1), y, c);
        tmp[(size_t(y) * w + x) * channels + c] = (s * qx + 16384) >> 15;
      }
  std::vector<uint32_t> out(tmp.size());
  // Rounding the reciprocal down costs brightness in wide windows: for 255 rows it is 128, and a
  // constant 255 becomes (255 x 255 x 128 + 16384) >> 15 = 254. For 16-bit samples the loss would
  // be larger, about 18 levels at 65535 with 41 rows, so their column pass uses Q31.
  uint64_t qy = wide ? (uint64_t(1) << 31) / (2 * ry + 1) : 32768 / (2 * ry + 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        uint64_t s = 0;
        for (int k = -ry; k <= ry; ++k)
          s += tmp[(size_t(std::min(std::max(y + k, 0), h - 1)) * w + x) * channels + c];
        uint64_t m = wide ? (s * qy + (1u << 30)) >> 31 : (s * qy + 16384) >> 15;
        out[(size_t(y) * w + x) * channels + c] = uint32_t(m);
      }
  return out;
}

// Lists the samples in refBox's order, row by row with the low byte's channel first, so that the
// two vectors compare directly.
std::vector<uint32_t> samplesOf(Plane& p, int channels) {
  std::vector<uint32_t> v;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      uint32_t s = p.get(x, y);
      if (channels == 2) v.push_back(s & 0xFF), v.push_back(s >> 8);
      else v.push_back(s);
    }
  return v;
}

struct BoxCase {
  ImageFormat f;
  int w, h, wx, wy;
};
// The last two numbers are window widths, not radii. Widths 0 and 1 both mean radius 0, where the
// reciprocal is exactly one and the image must come back unchanged. The 31 x 255 window is far
// larger than its 7 x 5 image, so most of its samples are repeated edges.
const BoxCase kBoxCases[] = {
    {U8, 65, 20, 5, 3},   {U8, 130, 9, 8, 4},   {U8, 1, 12, 1, 3},   {U8, 7, 5, 31, 255},
    {U88, 33, 17, 3, 7},  {U88, 65, 6, 1, 1},   {U16, 65, 14, 9, 5}, {U16, 21, 30, 2, 41},
    {U16, 3, 3, 0, 0},
};

TEST(BoxBlur, EqualsTheTwoPassRoundedMeans) {
  std::mt19937 g(13);
  for (const BoxCase& c : kBoxCases) {
    int ch = c.f == U88 ? 2 : 1;
    Plane src(c.w, c.h, c.f), tmp(c.w, c.h, c.f), dst(c.w, c.h, c.f);
    // One row of column sums with an entry per channel, in a type wider than the samples: 16 bits
    // for 8-bit channels, 32 bits for 16-bit ones.
    Plane scratch(c.w * ch, 1, c.f == U16 ? I32 : U16);
    src.fillRandom(g, c.f == U8 ? 255 : 65535);
    KvxResult r = c.f == U8    ? kvx_qnl_box_blur_u8(&dst.img, &src.img, &tmp.img, &scratch.img,
                                                     c.wx, c.wy, nullptr)
                  : c.f == U88 ? kvx_qnl_box_blur_u88(&dst.img, &src.img, &tmp.img, &scratch.img,
                                                      c.wx, c.wy, nullptr)
                               : kvx_qnl_box_blur_u16(&dst.img, &src.img, &tmp.img, &scratch.img,
                                                      c.wx, c.wy, nullptr);
    ASSERT_EQ(r, KVX_QNL_OK);
    EXPECT_EQ(samplesOf(dst, ch), refBox(src, ch, c.wx, c.wy, c.f == U16))
        << c.f << " " << c.w << "x" << c.h << " " << c.wx << "x" << c.wy;
  }
}

// Source and destination may be the same image as long as the intermediate plane is another one.
// The value survives both passes in spite of the rounded-down reciprocal: (9 x 77 x 3640 + 16384)
// >> 15 = 77.
TEST(BoxBlur, KeepsAConstantImageAndMayRunInPlace) {
  Plane img(40, 30, U8), tmp(40, 30, U8), scratch(40, 1, U16);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img.set(x, y, 77);
  ASSERT_EQ(kvx_qnl_box_blur_u8(&img.img, &img.img, &tmp.img, &scratch.img, 9, 9, nullptr),
            KVX_QNL_OK);
  for (uint32_t v : samplesOf(img, 1)) ASSERT_EQ(v, 77u);
}

// ---- row kernels ---------------------------------------------------------------------------------

template <typename T>
std::vector<T> randomRow(std::mt19937& g, int n, uint32_t maxValue) {
  // Draws 32-bit values and narrows them, because the standard does not define
  // uniform_int_distribution for uint8_t. The extra element keeps the vector from being empty when
  // n is 0.
  std::uniform_int_distribution<uint32_t> d(0, maxValue);
  std::vector<T> v(size_t(n) + 1);
  for (T& x : v) x = T(d(g));
  return v;
}

// The scalar kernels are the reference. Lengths 0 to 39 cover the empty row, rows shorter than a
// vector and every remainder that a loop of 4, 8 or 16 lanes can leave.
TEST(RowKernels, NeonEqualsScalarOnEveryLengthAndValue) {
  const RunSumRowKernels* s = kvx_qnl_RunSumRow_scalar();
  const RunSumRowKernels* v = kvx_qnl_RunSumRow_neon();
  std::mt19937 g(17);
  for (int n = 0; n < 40; ++n) {
    // Previous sums are random over their full range, not real window sums, so the two versions
    // must also agree where the arithmetic wraps.
    auto p16 = randomRow<uint16_t>(g, n, 65535);
    auto p32 = randomRow<uint32_t>(g, n, 0xFFFFFFFFu);
    auto a8 = randomRow<uint8_t>(g, n, 255), b8 = randomRow<uint8_t>(g, n, 255);
    auto a16 = randomRow<uint16_t>(g, n, 65535), b16 = randomRow<uint16_t>(g, n, 65535);
    auto a32 = randomRow<uint32_t>(g, n, 0xFFFFFFFFu), b32 = randomRow<uint32_t>(g, n, 0xFFFFFFFFu);
    // One element longer than the row. Whole vectors are compared, so a write just past the end by
    // one version shows as a difference.
    std::vector<uint16_t> o16a(n + 1), o16b(n + 1);
    std::vector<uint32_t> o32a(n + 1), o32b(n + 1);
    s->vert8to16(o16a.data(), p16.data(), a8.data(), b8.data(), n);
    v->vert8to16(o16b.data(), p16.data(), a8.data(), b8.data(), n);
    ASSERT_EQ(o16a, o16b);
    s->vert16to16(o16a.data(), p16.data(), a16.data(), b16.data(), n);
    v->vert16to16(o16b.data(), p16.data(), a16.data(), b16.data(), n);
    ASSERT_EQ(o16a, o16b);
    s->vert16to32(o32a.data(), p32.data(), a16.data(), b16.data(), n);
    v->vert16to32(o32b.data(), p32.data(), a16.data(), b16.data(), n);
    ASSERT_EQ(o32a, o32b);
    s->vert32to32(o32a.data(), p32.data(), a32.data(), b32.data(), n);
    v->vert32to32(o32b.data(), p32.data(), a32.data(), b32.data(), n);
    ASSERT_EQ(o32a, o32b);
    // Radius 30 spans 61 samples, more than any row here, so windows that overhang both ends are
    // covered too.
    for (int r : {0, 1, 4, 9, 30}) {
      s->hori16to16(o16a.data(), a16.data(), n, r);
      v->hori16to16(o16b.data(), a16.data(), n, r);
      ASSERT_EQ(o16a, o16b) << "n " << n << " r " << r;
      s->hori32to32(o32a.data(), a32.data(), n, r);
      v->hori32to32(o32b.data(), a32.data(), n, r);
      ASSERT_EQ(o32a, o32b) << "n " << n << " r " << r;
    }
    // 32768 and 10922 are the Q15 reciprocals of windows of one and three samples.
    for (uint32_t q : {32768u, 10922u, 1u, 257u}) {
      // Each version gets its own copy of the column sums, which are compared afterwards along
      // with the means: the sums left behind matter as much as the output.
      std::vector<uint16_t> acc1 = p16, acc2 = p16;
      std::vector<uint8_t> m1(n + 1), m2(n + 1);
      s->meanVert8(m1.data(), acc1.data(), a8.data(), b8.data(), q, n);
      v->meanVert8(m2.data(), acc2.data(), a8.data(), b8.data(), q, n);
      ASSERT_EQ(m1, m2);
      ASSERT_EQ(acc1, acc2);
    }
    // 0x80000000 is one in Q31 and has the top bit set, so the multiplication must treat it as
    // unsigned. 715827882 is 2^31 / 3 rounded down.
    for (uint32_t q : {0x80000000u, 715827882u, 3u}) {
      std::vector<uint32_t> acc1 = p32, acc2 = p32;
      std::vector<uint16_t> m1(n + 1), m2(n + 1);
      s->meanVert16(m1.data(), acc1.data(), a16.data(), b16.data(), q, n);
      v->meanVert16(m2.data(), acc2.data(), a16.data(), b16.data(), q, n);
      ASSERT_EQ(m1, m2);
      ASSERT_EQ(acc1, acc2);
    }
  }
}

// ---- refusals ------------------------------------------------------------------------------------

TEST(Refusals, FormatsAndPointers) {
  // All planes are 8 x 8, so a size mismatch cannot be what causes a refusal below.
  Plane u8(8, 8, U8), u16(8, 8, U16), i32(8, 8, I32), i32b(8, 8, I32), u88(8, 8, U88);
  EXPECT_EQ(kvx_qnl_sum_hori(nullptr, &u8.img, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_sum_vert(&u16.img, nullptr, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_sum_diag(nullptr, nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_sum_hori(&i32.img, &u8.img, 1, nullptr), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_sum_vert(&i32.img, &u8.img, 1, nullptr), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_sum_hori(&u8.img, &u8.img, 1, nullptr), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_sum_hori(&u16.img, &i32.img, 1, nullptr), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_sum_anti(&u88.img, &u8.img, 1), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_sum_sqre(&i32.img, &u8.img, nullptr, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_sum_sqre(&i32.img, &u88.img, &i32b.img, 1, nullptr), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_sum_sqre(&u16.img, &i32.img, &i32b.img, 1, nullptr), KVX_QNL_ERROR_UNSUPPORTED);
  // The square sum accepts the 8-to-32-bit pair that sum_hori and sum_vert refused above.
  EXPECT_EQ(kvx_qnl_sum_sqre(&i32.img, &u8.img, &i32b.img, 1, nullptr), KVX_QNL_OK);
  // A typed entry point refuses images whose elements are not its own sizes (it would read or
  // write outside their planes).
  EXPECT_EQ(kvx_qnl_sum_hori_u32_to_u32(&i32.img, &u8.img, 1, nullptr), KVX_QNL_ERROR_UNSUPPORTED);
  // Here the source fits and only the destination is too narrow; in the next check it is the
  // intermediate plane.
  EXPECT_EQ(kvx_qnl_sum_diag_u16_to_u32(&u16.img, &u16.img, 1), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_sum_sqre_u8_to_u32(&i32.img, &u8.img, &u16.img, 1, nullptr),
            KVX_QNL_ERROR_UNSUPPORTED);
}

TEST(Refusals, RadiiSizesAndMemoryThatWouldGoWrong) {
  // small lacks one column, and it is refused both as a destination and as an intermediate plane.
  Plane src(16, 10, U16), dst(16, 10, I32), small(15, 10, I32), tmp(16, 10, I32);
  EXPECT_EQ(kvx_qnl_sum_hori(&dst.img, &src.img, -1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_sum_diag(&dst.img, &src.img, -3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_sum_vert(&small.img, &src.img, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_sum_sqre(&dst.img, &src.img, &small.img, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // The same memory as source and destination: every kernel reads behind its output.
  EXPECT_EQ(kvx_qnl_sum_vert(&dst.img, &dst.img, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_sum_sqre(&dst.img, &src.img, &dst.img, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // A missing plane.
  Plane none(16, 10, U16);
  // Only the pointer is cleared; size and format stay valid, so the refusal comes from the missing
  // plane.
  none.img.p0 = nullptr;
  EXPECT_EQ(kvx_qnl_sum_hori(&dst.img, &none.img, 1, nullptr), KVX_QNL_ERROR_ARGUMENT);

  Plane b(32, 8, U8), bt(32, 8, U8), sc(32, 1, U16), shortSc(31, 1, U16);
  EXPECT_EQ(kvx_qnl_box_blur_u8(&b.img, &b.img, &bt.img, nullptr, 3, 3, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_box_blur_u8(&b.img, &b.img, &bt.img, &shortSc.img, 3, 3, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_box_blur_u8(&b.img, &b.img, &bt.img, &sc.img, -3, 3, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  // 255 x 259 no longer fits the 16-bit column sums.
  EXPECT_EQ(kvx_qnl_box_blur_u8(&b.img, &b.img, &bt.img, &sc.img, 3, 258, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  // The widest window accepted: 257 rows of 255 make exactly 65535, while a width of 258 means
  // radius 129 and 259 rows, which make 66045.
  EXPECT_EQ(kvx_qnl_box_blur_u8(&b.img, &b.img, &bt.img, &sc.img, 3, 257, nullptr), KVX_QNL_OK);
  // The intermediate plane may not share memory with the image, although source and destination
  // may, as the accepted call above shows.
  EXPECT_EQ(kvx_qnl_box_blur_u8(&b.img, &b.img, &b.img, &sc.img, 3, 3, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  Plane w16(32, 8, U16);
  EXPECT_EQ(kvx_qnl_box_blur_u8(&w16.img, &w16.img, &bt.img, &sc.img, 3, 3, nullptr),
            KVX_QNL_ERROR_UNSUPPORTED);
}

}  // namespace
