// The guided filter and its coefficient stage: the coefficients of every form against the
// published formulas evaluated in double in the test, the upsampling against bilinear weights
// computed from the block-centre geometry, the classic form against OpenCV's guided filter, the
// forms' behaviour on flat, noisy and edged images, partial blocks and windows wider than the
// image in exact planes, the two steps run apart, rectangles, refusals and the size query.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/recipestimate.h"
#include "denoise/guidedfilter.h"
#include "denoise/guidedfiltercoeff.h"
#include "denoise_fixture.h"

#ifdef KVX_TEST_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>
#endif

namespace {

using denoise_test::Plane;
using denoise_test::TestEnv;

// Checks the guided filter at two levels: first the coefficient stage on coarse planes of block
// sums, then the whole filter on 8-bit images. The references are computed in double from the same
// sums the code under test receives, and the upsampling references read the filter's own coarse
// gain and offset views after a run, so an error in one stage does not hide in the other. Small
// RAII holders own the heap and the object under test and check that destruction empties the heap.
// The later tests repeat the checks for each form through a table of function pointers, and cover
// the state the separate second step depends on.
const ImageFormat U8 = KVX_QNL_FORMAT_UINT8, U16 = KVX_QNL_FORMAT_UINT16,
                  I32 = KVX_QNL_FORMAT_INT32;

// Owns a filter together with the heap it allocates from. The environment is declared before the
// filter and destroyed after the destructor body, so the heap is still alive when the filter gives
// back its blocks and the used size is read.
struct Filter {
  explicit Filter(int w, int h, int s = 2) : te(size_t(4) << 20) {
    EXPECT_EQ(kvx_qnl_construct_GuidedFilter(&gf, &te.env), KVX_QNL_OK);
    GuidedFilterParam p;
    kvx_qnl_GuidedFilterParam_setDefault(&p);
    p.numShrink = s;
    EXPECT_EQ(kvx_qnl_GuidedFilter_init(&gf, w, h, &p), KVX_QNL_OK);
  }
  ~Filter() {
    // The filter has to be destructed before the heap is measured: the used size drops to 0 only
    // once its blocks are back, and anything left over is a leak.
    EXPECT_EQ(kvx_qnl_destruct_GuidedFilter(&gf), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  }
  TestEnv te;
  GuidedFilter gf;
};

// ---- coefficient reference ---------------------------------------------------------------------

uint64_t lineAt(const std::vector<double>& v, int w, int h, int x, int y, int dx, int dy, int k) {
  // A negative k walks the line the other way. The walk stops at the last position inside the
  // image, so the end sample of the line repeats; clamping each axis alone would leave the
  // diagonal. In a 3x5 plane, three steps of (1, 1) from (1, 0) stop at (2, 1), not at (2, 3).
  if (k < 0) dx = -dx, dy = -dy, k = -k;
  for (int i = 0; i < k; ++i) {
    int nx = x + dx, ny = y + dy;
    if (nx < 0 || ny < 0 || nx >= w || ny >= h) break;
    x = nx, y = ny;
  }
  return uint64_t(v[size_t(y) * w + x]);
}

// Both vectors are row-major with one entry per block; the scale of the values depends on the
// form, as refCoeffs describes.
struct Coeffs {
  std::vector<int> a, b;
};

// A and B of the two-step fit, in double: variance shrink, four directional window fits,
// side-window blend with weights d^2 + d + 1, d = 128 - a. The lite form stores Q7 gains and
// 8-bit offsets and weighs by the stored gain; the full form stores Q15 gains and Q7 offsets
// and weighs by the unrounded d = 128 - a / 256.
Coeffs refCoeffs(const std::vector<double>& S, std::vector<double> Q, int w, int h, int s,
                 double eps1, double eps2, int win, bool full = false) {
  // The shrink's columns in whole groups of four take the ARM reciprocal estimate of the
  // denominator and truncate; the others divide and round.
  double N = double(1 << (2 * s));
  // Q is rewritten so that the block keeps its mean while its variance is scaled by a^2. With N =
  // 4, S = 200, Q = 10300 and eps1 = 10, var is 1200, den is 1360 and a is 0.882, so dividing
  // gives 10000 + 0.7785 * 300 = 10233.56, stored as 10234. The parameter is taken by value, so
  // the caller's sums stay intact.
  for (size_t i = 0; i < Q.size(); ++i) {
    const bool estimate = int(i % size_t(w)) < (w & ~3);
    // var and den both carry a factor of N^2 because S and Q are sums and not means, which is why
    // eps1 is multiplied by N * N.
    double var = std::max(0.0, N * Q[i] - S[i] * S[i]);
    double den = eps1 * N * N + var;
    // A block without variance takes a = 0 directly, since with eps1 = 0 the quotient would be 0 /
    // 0.
    double a = var <= 0 ? 0 : estimate ? var * kvx_recipEstimate(float(den)) : var / den;
    Q[i] = std::floor((1 - a * a) * S[i] * S[i] / N + a * a * Q[i] + (estimate ? 0 : 0.5));
  }
  // The window parameter is divided by four to get the radius in blocks, so 17 gives r = 4 and
  // lines of 9 blocks, and anything below 4 gives r = 0, a single block.
  int r = win >> 2, w2 = 2 * r + 1;
  // The directions are horizontal, vertical and the two diagonals. The blend below must step along
  // the same vectors, or a side window would be taken from a line it does not lie on.
  const int dx[4] = {1, 0, 1, -1}, dy[4] = {0, 1, 1, 1};
  const double one = full ? 32768 : 128;
  std::vector<double> da[4], db[4];
  for (int d = 0; d < 4; ++d)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // One line of w2 blocks is fitted per direction. Q already holds the shrunk sums here, so
        // the window variance has the first step's reduction in it, while S is untouched.
        double ss = 0, qq = 0;
        for (int k = -r; k <= r; ++k) {
          ss += double(lineAt(S, w, h, x, y, dx[d], dy[d], k));
          qq += double(lineAt(Q, w, h, x, y, dx[d], dy[d], k));
        }
        double n = w2 * N, m = ss / n, var = std::max(0.0, qq / n - m * m);
        double a = var / (eps2 + var);
        // Gain and offset are rounded before the blend because the stage stores them that way;
        // blending unrounded values would drift from its integers. In the full form the offset
        // keeps seven fraction bits, in the lite form it is a whole 8-bit level.
        da[d].push_back(std::floor(one * a + 0.5));
        db[d].push_back(full ? std::floor(128 * (1 - a) * m + 0.5)
                             : std::min(255.0, std::floor((1 - a) * m + 0.5)));
      }
  Coeffs c{std::vector<int>(S.size()), std::vector<int>(S.size())};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each block blends up to eight windows, those centred r blocks away on either side along
      // the four directions. Such a window has the block at its end, so next to an edge some of
      // them lie wholly on the block's own side.
      double W = 0, SA = 0, SB = 0;
      auto add = [&](int d, int cx, int cy) {
        // Windows whose centre falls outside the plane are left out and not clamped, and dividing
        // by the accumulated W makes up for the missing ones. When r is 0 all eight are the block
        // itself.
        if (cx < 0 || cy < 0 || cx >= w || cy >= h) return;
        // This brings the gain back to a scale of 128 in both forms. A flat window, a = 0, weighs
        // 128^2 + 128 + 1 = 16513 and a window with full gain weighs 1, so the smooth side of an
        // edge dominates. The constant 1 keeps W above zero.
        double a = da[d][size_t(cy) * w + cx], e = (one - a) / (one / 128);
        double wt = e * e + e + 1;
        W += wt, SA += wt * a, SB += wt * db[d][size_t(cy) * w + cx];
      };
      add(0, x + r, y), add(0, x - r, y), add(1, x, y + r), add(1, x, y - r);
      add(2, x + r, y + r), add(2, x - r, y - r), add(3, x - r, y + r), add(3, x + r, y - r);
      // The limits are the largest values of the output planes, 16-bit in the full form and 8-bit
      // in the lite form.
      double lim = full ? 65535 : 255;
      c.a[size_t(y) * w + x] = int(std::min(lim, std::floor(SA / W + 0.5)));
      c.b[size_t(y) * w + x] = int(std::min(lim, std::floor(SB / W + 0.5)));
    }
  return c;
}

// Sizes are in blocks, not pixels. The table mixes widths that are and are not multiples of four,
// so both branches of the variance shrink are reached, and includes planes smaller than the
// window.
struct CoeffCase {
  int w, h, s, win;
  double eps1, eps2;
};
const CoeffCase kCoeffCases[] = {
    {24, 18, 2, 17, 500, 100}, {31, 9, 1, 33, 50, 10}, {16, 16, 2, 25, 5000, 1000},
    {12, 40, 1, 9, 20, 4},     {6, 5, 2, 13, 100, 20},
};

// Block sums S, Q of a noisy two-level image with 4^s pixels a block.
void blockSums(std::mt19937& g, Plane& S, Plane& Q, std::vector<double>& sv,
               std::vector<double>& qv, int s) {
  // The left half of the plane is around 60 and the right half around 190, which gives the side
  // windows a vertical edge to avoid. The sums go into the planes and, unrounded by any format,
  // into the vectors; the vectors are what the references use.
  std::normal_distribution<double> noise(0, 12);
  sv.clear(), qv.clear();
  for (int y = 0; y < S.h; ++y)
    for (int x = 0; x < S.w; ++x) {
      uint32_t s1 = 0, s2 = 0;
      for (int k = 0; k < (1 << (2 * s)); ++k) {
        int v = std::min(255, std::max(0, int((x < S.w / 2 ? 60 : 190) + noise(g))));
        s1 += v, s2 += v * v;
      }
      // With 16 pixels a block S reaches at most 16 * 255 = 4080, which 16 bits hold, but Q
      // reaches 16 * 65025 = 1040400 and needs the 32-bit plane.
      S.set(x, y, s1), Q.set(x, y, s2);
      sv.push_back(s1), qv.push_back(s2);
    }
}

// Holds a bare coefficient stage with its heap, without the filter around it. As in Filter, the
// heap is declared first so that it outlives the stage and can be measured after destruction.
struct Coeff {
  explicit Coeff(int w, int h, int s) : te(size_t(1) << 20) {
    EXPECT_EQ(kvx_qnl_construct_GuidedFilterCoeff(&obj, &te.env), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_init(&obj, w, h), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_setNumShrink(&obj, s), KVX_QNL_OK);
  }
  ~Coeff() {
    EXPECT_EQ(kvx_qnl_destruct_GuidedFilterCoeff(&obj), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  }
  TestEnv te;
  GuidedFilterCoeff obj;
};

// The first step alone: columns in a row's whole groups of four scale the variance by the ARM
// reciprocal estimate of e + var and truncate, the columns after them divide and round. One
// sample repeated along a row of 6 (two columns past the group) shows both.
TEST(CoefficientStage, VarianceShrinkEstimatesInGroupsOfFourAndDividesTheRest) {
  struct Case {
    ImageFormat fs, fq;
    uint32_t s, q;
    int shrink;
    float eps1;
  };
  // The third case has sums small enough for an 8-bit S and a 16-bit Q, a pairing that this step
  // accepts at shrink 1.
  const Case cases[] = {{U16, I32, 200, 10300, 1, 10.0f}, {U16, I32, 1000, 70000, 2, 3.0f},
                        {U8, U16, 100, 2600, 1, 10.0f}};
  for (const Case& c : cases) {
    const int w = 6;
    Plane S(w, 2, c.fs), Q(w, 2, c.fq);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) S.set(x, y, c.s), Q.set(x, y, c.q);
    Coeff k(w, 2, c.shrink);
    // The result replaces Q in place and S is only the mean to scale around, which is why the
    // expectations below are computed from the case's constants.
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_first(&k.obj, &Q.img, &S.img,
                                                                      c.eps1, c.shrink),
              KVX_QNL_OK);
    const double N = double(1 << (2 * c.shrink)), s2 = double(c.s) * c.s;
    const double var = N * c.q - s2, den = double(c.eps1) * N * N + var;
    const double ae = var * kvx_recipEstimate(float(den)), ad = var / den;
    const double estimated = std::floor((1 - ae * ae) * s2 / N + ae * ae * c.q);
    const double divided = std::floor((1 - ad * ad) * s2 / N + ad * ad * c.q + 0.5);
    // Guards the test itself: if both ways of computing gave the same integer, the column check
    // below could not tell them apart.
    ASSERT_NE(estimated, divided);
    // The width of 6 makes columns 0 to 3 one whole group and leaves columns 4 and 5 to the
    // dividing path, in both rows.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(Q.get(x, y), x < 4 ? estimated : divided) << c.s << " " << x << "," << y;
  }
}

TEST(CoefficientStage, MatchesTheFormulasInDoubleWithinOneStep) {
  std::mt19937 g(21);
  for (const CoeffCase& c : kCoeffCases) {
    Plane S(c.w, c.h, U16), Q(c.w, c.h, I32), A(c.w, c.h, U8), B(c.w, c.h, U8);
    std::vector<double> sv, qv;
    blockSums(g, S, Q, sv, qv, c.s);
    // The stage is set up for a larger plane than it is given, so it must work by the size of the
    // images and not by the size from init.
    Coeff k(c.w + 3, c.h + 1, c.s);
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(&k.obj, &A.img, &B.img, &S.img,
                                                                &Q.img, float(c.eps1),
                                                                float(c.eps2), c.win),
              KVX_QNL_OK);
    // The reference starts from the vectors because the call above has already replaced the
    // contents of the Q plane with the shrunk sums.
    Coeffs ref = refCoeffs(sv, qv, c.w, c.h, c.s, c.eps1, c.eps2, c.win);
    int off = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        int i = y * c.w + x;
        int da = int(A.get(x, y)) - ref.a[i], db = int(B.get(x, y)) - ref.b[i];
        ASSERT_LE(std::abs(da), 1) << x << "," << y;
        ASSERT_LE(std::abs(db), 1) << x << "," << y;
        // Being one step off is tolerated for rounding, but only at a twentieth of the positions:
        // 21 of the 432 in the 24x18 case, 1 of the 30 in the 6x5 case. A steady bias of one would
        // pass the two assertions above and fail here.
        off += da != 0 || db != 0;
      }
    EXPECT_LE(off, c.w * c.h / 20) << c.w << "x" << c.h;
  }
}

TEST(CoefficientStage, FlatBlocksGiveNoGainAndTheMeanAsOffset) {
  // With both epsilons at 0 this also puts 0 / 0 into the window fits of the second step, at a
  // single block and at a wider window.
  for (int win : {1, 3, 17}) {  // 1 and 3: a radius of 0, all side windows coincide
    Plane S(10, 8, U16), Q(10, 8, I32), A(10, 8, U8), B(10, 8, U8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) S.set(x, y, 16 * 99), Q.set(x, y, 16 * 99 * 99);
    GuidedFilterCoeff obj;
    TestEnv te(size_t(1) << 20);
    kvx_qnl_construct_GuidedFilterCoeff(&obj, &te.env);
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_init(&obj, 10, 8), KVX_QNL_OK);
    kvx_qnl_GuidedFilterCoeff_setNumShrink(&obj, 2);
    // eps1 = 0 on a flat block is 0 / 0 in the variance shrink: it must give a = 0.
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(&obj, &A.img, &B.img, &S.img,
                                                                &Q.img, 0.0f, 0.0f, win),
              KVX_QNL_OK);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        // Flat means a = 0 and an offset equal to the mean: S / 16 = 1584 / 16 = 99.
        ASSERT_EQ(A.get(x, y), 0u);
        ASSERT_EQ(B.get(x, y), 99u);
      }
    kvx_qnl_destruct_GuidedFilterCoeff(&obj);
  }
}

TEST(CoefficientStage, Refusals) {
  GuidedFilterCoeff obj;
  TestEnv te(size_t(1) << 20);
  kvx_qnl_construct_GuidedFilterCoeff(&obj, &te.env);
  ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_init(&obj, 8, 8), KVX_QNL_OK);
  // Apart from big and q16 the planes have matching sizes and the formats the lite form takes, so
  // each call below differs from a valid one in a single argument.
  Plane S(8, 8, U16), Q(8, 8, I32), A(8, 8, U8), B(8, 8, U8), big(9, 8, U16), q16(8, 8, U16);
  auto calc = [&](Image* a, Image* b, Image* s, Image* q, float e1, float e2, int w) {
    return kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(&obj, a, b, s, q, e1, e2, w);
  };
  // The shrink exponent is 0 until it is set, and the lite form has no path for single-pixel
  // blocks.
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, 1, 1, 9), KVX_QNL_ERROR_UNSUPPORTED);  // s = 0
  // A refused exponent must not block a later valid one, which the next call sets.
  EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_setNumShrink(&obj, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_setNumShrink(&obj, 1), KVX_QNL_OK);
  EXPECT_EQ(calc(nullptr, &B.img, &S.img, &Q.img, 1, 1, 9), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &q16.img, 1, 1, 9), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(calc(&A.img, &B.img, &big.img, &Q.img, 1, 1, 9), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, -1, 1, 9), KVX_QNL_ERROR_ARGUMENT);
  // NaN compares false with everything, so a check that merely looks for negative values would let
  // it through.
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, 1, NAN, 9), KVX_QNL_ERROR_ARGUMENT);
  // s = 1: 65 blocks of four 8-bit pixels no longer fit the 16-bit window sums.
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, 1, 1, 4 * 31 + 1), KVX_QNL_OK);
  // 133 >> 2 is a radius of 33, so a window of 67 blocks with sums up to 67 * 1020 = 68340, past
  // 65535. The window of 125 just before has a radius of 31 and 63 blocks, at most 64260, and
  // still fits.
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, 1, 1, 4 * 33 + 1), KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_destruct_GuidedFilterCoeff(&obj);
}

// ---- filter ------------------------------------------------------------------------------------

// Bilinear upsampling of the coarse A and B from block centres, weights from the geometry.
std::vector<uint8_t> refApply(Plane& src, const Image& A, const Image& B, int s) {
  // The weights are whole numbers over den = 2^(s+1), because (x + 0.5) / 2^s - 0.5 is always a
  // multiple of 1 / den. For s = 2 and x = 5 the position is 0.875, giving weights 1 and 7 out of
  // 8 for blocks 0 and 1.
  int cw = A.width, ch = A.height, den = 2 << s;
  auto axis = [&](int x, int n, int* c0, int* c1, int* w0, int* w1) {
    double u = (x + 0.5) / (1 << s) - 0.5;
    int f = int(std::floor(u));
    *w1 = int(std::lround((u - f) * den));
    *w0 = den - *w1;
    // Two distinct blocks are used only when both exist. Before the first and after the last block
    // centre both indices name the border block and the false result tells the caller not to
    // interpolate on this axis.
    if (f >= 0 && f + 1 <= n - 1) {
      *c0 = f, *c1 = f + 1;
      return true;
    }
    *c0 = *c1 = std::min(std::max(f < 0 ? 0 : f, 0), n - 1);
    return false;
  };
  auto a = [&](int x, int y) { return int(A.p0[y * A.pitch0 + x]); };
  auto b = [&](int x, int y) { return int(B.p0[y * B.pitch0 + x]); };
  std::vector<uint8_t> out;
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      int x0, x1, wx0, wx1, y0, y1, wy0, wy1;
      bool tx = axis(x, cw, &x0, &x1, &wx0, &wx1), ty = axis(y, ch, &y0, &y1, &wy0, &wy1);
      int i = int(src.get(x, y)), v;
      if (tx && ty) {
        // Inside the block centres the four-way sums stay unrounded, and the one rounding happens
        // after the pixel has been multiplied in.
        int sa = wx0 * wy0 * a(x0, y0) + wx1 * wy0 * a(x1, y0) + wx0 * wy1 * a(x0, y1) +
                 wx1 * wy1 * a(x1, y1);
        int sb = wx0 * wy0 * b(x0, y0) + wx1 * wy0 * b(x1, y0) + wx0 * wy1 * b(x0, y1) +
                 wx1 * wy1 * b(x1, y1);
        // The shift removes the 7 fraction bits of the gain and the s + 1 bits of each axis's
        // weights. For s = 2 that is 13: weights of 8 * 8 times 128 make 8192. The offset is
        // multiplied by 128 to stand on the gain's scale.
        int k = 7 + 2 * (s + 1);
        v = (sa * i + 128 * sb + (1 << (k - 1))) >> k;
      } else {
        // In the border strips the coefficients are rounded to integers first and the product is
        // rounded again. Using the four-way formula here with clamped blocks would differ by one
        // at some pixels, and the test compares bytes.
        int ca, cb;
        if (tx) {
          ca = (wx0 * a(x0, y0) + wx1 * a(x1, y0) + den / 2) / den;
          cb = (wx0 * b(x0, y0) + wx1 * b(x1, y0) + den / 2) / den;
        } else if (ty) {
          ca = (wy0 * a(x0, y0) + wy1 * a(x0, y1) + den / 2) / den;
          cb = (wy0 * b(x0, y0) + wy1 * b(x0, y1) + den / 2) / den;
        } else {
          ca = a(x0, y0), cb = b(x0, y0);
        }
        v = cb + ((ca * i + 64) >> 7);
      }
      // Only the upper end needs a limit, as gains, offsets, weights and pixels are all
      // non-negative.
      out.push_back(uint8_t(std::min(v, 255)));
    }
  return out;
}

void fillNoisyEdges(Plane& p, std::mt19937& g, double sigma) {
  std::normal_distribution<double> n(0, sigma);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      // The left third is at 40, the rest at 200 above the middle row and 120 below it, so there
      // is one edge of each orientation and a junction where they meet. In a 96x64 plane the edges
      // lie at x = 32 and y = 32.
      double base = (x * 3 < p.w) ? 40 : (y * 2 < p.h ? 200 : 120);
      p.set(x, y, uint32_t(std::min(255.0, std::max(0.0, base + n(g)))));
    }
}

// Here the size is in pixels. Several sizes are not multiples of 2^s, which leaves partial blocks
// at the right and bottom, and the 130x11 case is lower than its window of 17.
struct Shape {
  int w, h, s, window;
};
const Shape kShapes[] = {{64, 48, 2, 65}, {37, 29, 2, 101}, {50, 34, 1, 31}, {21, 17, 1, 9},
                         {130, 11, 2, 17}};

TEST(GuidedFilter, UpsamplesTheCoarseCoefficientsBilinearlyFromBlockCentres) {
  std::mt19937 g(31);
  for (const Shape& c : kShapes) {
    Filter f(c.w, c.h, c.s);
    Plane src(c.w, c.h, U8), dst(c.w, c.h, U8);
    fillNoisyEdges(src, g, 10);
    ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, &dst.img, &src.img, 500.0f,
                                                         100.0f, c.window),
              KVX_QNL_OK);
    // The views still hold the gains and offsets of the run just made, so the comparison isolates
    // the upsampling and can demand equal bytes even though the coefficients themselves have a
    // tolerance.
    EXPECT_EQ(dst.bytes(), refApply(src, f.gf.viewA, f.gf.viewB, c.s)) << c.w << "x" << c.h;
  }
}

TEST(GuidedFilter, SmoothsNoiseAndKeepsEdges) {
  std::mt19937 g(41);
  Filter f(96, 64, 2);
  Plane img(96, 64, U8), clean(96, 64, U8);
  fillNoisyEdges(clean, g, 0);
  fillNoisyEdges(img, g, 8);
  double before = 0, after = 0;
  std::vector<uint8_t> noisy = img.bytes();
  // A null destination makes the filter write back into the source, so the noisy bytes are saved
  // beforehand.
  ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 5 * 400.0f,
                                                       400.0f, 65),
            KVX_QNL_OK);
  std::vector<uint8_t> out = img.bytes(), ref = clean.bytes();
  // Away from the edges (the coarse blocks blur them over a few pixels) the noise goes down.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      // Pixels within 5 columns of the vertical edge, and within 5 rows of the horizontal one
      // where it exists, are left out of both sums, so the ratio measures smoothing and not edge
      // blur.
      if (std::abs(x - 32) < 6 || (x > 26 && std::abs(y - 32) < 6)) continue;
      size_t i = size_t(y) * 96 + x;
      before += std::pow(double(noisy[i]) - ref[i], 2);
      after += std::pow(double(out[i]) - ref[i], 2);
    }
  EXPECT_LT(after, before * 0.3);
  // Across the step edge at x = 32 the levels stay apart.
  for (int y = 8; y < 24; ++y) {
    // Columns 28 and 36 lie four pixels to either side of the edge. In these rows the clean levels
    // are 40 and 200, so the bounds allow 30 levels of bleeding.
    EXPECT_LT(img.get(28, y), 70u);
    EXPECT_GT(img.get(36, y), 170u);
  }
}

TEST(GuidedFilter, FlatImageStaysAsItIs) {
  for (const Shape& c : kShapes) {
    Filter f(c.w, c.h, c.s);
    Plane img(c.w, c.h, U8);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) img.set(x, y, 117);
    ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 50.0f, 10.0f,
                                                         c.window),
              KVX_QNL_OK);
    // Equality is exact: a flat image has gain 0 and an integer offset, and the normalised weights
    // must bring back 117 without a rounding loss, in the border strips too.
    for (uint8_t v : img.bytes()) ASSERT_EQ(v, 117);
  }
}

TEST(GuidedFilter, NoFilteringCopiesIntoAGivenDestinationOnly) {
  std::mt19937 g(5);
  Filter f(40, 24);
  Plane src(40, 24, U8), dst(40, 24, U8);
  src.fillRandom(g, 255);
  std::vector<uint8_t> orig = src.bytes();
  // Each case switches filtering off by one argument: a zero eps1, an eps2 too small to count, and
  // a window of a single pixel. The call still succeeds.
  struct { float e1, e2; int win; } cases[] = {{0, 10, 65}, {50, 1e-13f, 65}, {50, 10, 1}};
  for (auto& c : cases) {
    std::vector<uint8_t> zero(dst.bytes().size(), 0);
    // Clearing the destination each time keeps the copy of an earlier case from passing for the
    // current one.
    for (int y = 0; y < 24; ++y) std::memset(dst.row(y), 0, 40);
    ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, &dst.img, &src.img, c.e1, c.e2,
                                                         c.win),
              KVX_QNL_OK);
    EXPECT_EQ(dst.bytes(), orig);
    ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &src.img, c.e1, c.e2,
                                                         c.win),
              KVX_QNL_OK);
    EXPECT_EQ(src.bytes(), orig);
  }
}

TEST(GuidedFilter, RectangleLimitsTheWork) {
  std::mt19937 g(8);
  Filter f(64, 40);
  Plane img(64, 40, U8);
  fillNoisyEdges(img, g, 12);
  std::vector<uint8_t> orig = img.bytes();
  // Blocks are 4 pixels wide here, so left and top round down to a multiple of 4 and right and
  // bottom, which are exclusive, round up.
  Rectangle r = {9, 6, 45, 27};  // aligned out to [8, 48) x [4, 28)
  ASSERT_EQ(kvx_qnl_GuidedFilter_setRect(&f.gf, &r), KVX_QNL_OK);
  EXPECT_EQ(f.gf.rect.left, 8);
  EXPECT_EQ(f.gf.rect.top, 4);
  EXPECT_EQ(f.gf.rect.right, 48);
  EXPECT_EQ(f.gf.rect.bottom, 28);
  ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 500.0f, 100.0f,
                                                       33),
            KVX_QNL_OK);
  // Counts changed pixels inside the rectangle, 40 * 24 = 960 in all. Without the lower bound at
  // the end a filter that did nothing would pass.
  int changed = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      bool inside = x >= 8 && x < 48 && y >= 4 && y < 28;
      uint8_t now = uint8_t(img.get(x, y)), was = orig[size_t(y) * 64 + x];
      if (!inside) {
        ASSERT_EQ(now, was) << x << "," << y;
      }
      changed += inside && now != was;
    }
  EXPECT_GT(changed, 100);
  // A rectangle past the image is clipped; NULL empties it and the filter refuses to run.
  Rectangle wide = {-5, -5, 1000, 1000};
  // Negative corners move to 0 and the far ones to the image size. It also shows that a new
  // rectangle replaces the earlier one and is not intersected with it.
  ASSERT_EQ(kvx_qnl_GuidedFilter_setRect(&f.gf, &wide), KVX_QNL_OK);
  EXPECT_EQ(f.gf.rect.right, 64);
  EXPECT_EQ(f.gf.rect.left, 0);
  ASSERT_EQ(kvx_qnl_GuidedFilter_setRect(&f.gf, nullptr), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 5, 1, 33),
            KVX_QNL_ERROR_ARGUMENT);
}

TEST(GuidedFilter, Refusals) {
  Filter f(32, 32);
  Plane img(32, 32, U8), small(16, 32, U8), wide16(32, 32, U16);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(nullptr, nullptr, &img.img, 5, 1, 9),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, nullptr, 5, 1, 9),
            KVX_QNL_ERROR_ARGUMENT);
  // 101 is the largest window accepted; the call after it shows 102 refused.
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 5, 1, 101),
            KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 5, 1, 102),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, -5, 1, 9),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, NAN, 1, 9),
            KVX_QNL_ERROR_ARGUMENT);
  // For planes that do not match the filter's size the test asks for some error and leaves the
  // code open.
  EXPECT_NE(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &small.img, 5, 1, 9),
            KVX_QNL_OK);
  EXPECT_NE(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, &small.img, &img.img, 5, 1, 9),
            KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &wide16.img, 5, 1, 9),
            KVX_QNL_ERROR_UNSUPPORTED);
  Filter f0(32, 32, 0);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f0.gf, nullptr, &img.img, 5, 1, 9),
            KVX_QNL_ERROR_UNSUPPORTED);
  // Init refuses a shrink exponent of 3, the same bound the coefficient stage's setter has.
  GuidedFilterParam p = {0, 3};
  EXPECT_EQ(kvx_qnl_GuidedFilter_init(&f0.gf, 32, 32, &p), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_GuidedFilter_init(&f0.gf, 32, 32, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GuidedFilterParam_setDefault(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_GuidedFilter(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

TEST(GuidedFilter, SizeQueryCoversInitAndRecycleReturnsEverything) {
  for (const Shape& c : kShapes) {
    GuidedFilterParam p = {0, c.s};
    TestEnv te(size_t(4) << 20);
    GuidedFilter gf;
    kvx_qnl_construct_GuidedFilter(&gf, &te.env);
    ASSERT_EQ(kvx_qnl_GuidedFilter_init(&gf, c.w, c.h, &p), KVX_QNL_OK);
    // The queried size is an upper bound for what init takes from the heap, so a caller can size a
    // heap by it.
    EXPECT_LE(kvx_qnl_Heap2_getUsedSize(&te.env.heap),
              uint32_t(kvx_qnl_GuidedFilter_getBufferSize(c.w, c.h, 0, &p)));
    // If a repeated init did not release the first set of buffers, the used size would double and
    // exceed the bound checked next.
    ASSERT_EQ(kvx_qnl_GuidedFilter_init(&gf, c.w, c.h, &p), KVX_QNL_OK);  // re-init recycles
    EXPECT_LE(kvx_qnl_Heap2_getUsedSize(&te.env.heap),
              uint32_t(kvx_qnl_GuidedFilter_getBufferSize(c.w, c.h, 0, &p)));
    ASSERT_EQ(kvx_qnl_GuidedFilter_recycle(&gf), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
    kvx_qnl_destruct_GuidedFilter(&gf);
  }
  // A heap too small for init reports the shortage and keeps nothing.
  GuidedFilterParam p = {0, 2};
  int32_t need = kvx_qnl_GuidedFilter_getBufferSize(640, 480, 0, &p);
  // Half the queried size makes an allocation inside init fail. The used size of 0 afterwards
  // shows that the blocks obtained before the failure were returned.
  TestEnv te(size_t(need) / 2);
  GuidedFilter gf;
  kvx_qnl_construct_GuidedFilter(&gf, &te.env);
  EXPECT_EQ(kvx_qnl_GuidedFilter_init(&gf, 640, 480, &p), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  kvx_qnl_destruct_GuidedFilter(&gf);
}

// ---- the other forms: coefficients ----------------------------------------------------------------

// Sum of v over the (2r + 1)^2 window at (x, y), coordinates clamped to the image.
double windowSum(const std::vector<double>& v, int w, int h, int x, int y, int r) {
  // Each axis is clamped by itself, unlike in lineAt, so border samples repeat as a rectangle. At
  // the corner (0, 0) with r = 1 the corner sample is counted four times.
  double sum = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      int cx = std::min(std::max(x + dx, 0), w - 1), cy = std::min(std::max(y + dy, 0), h - 1);
      sum += v[size_t(cy) * w + cx];
    }
  return sum;
}

TEST(CoefficientForms, SquareWindowsMatchTheFormulasInDouble) {
  std::mt19937 g(22);
  for (const CoeffCase& c : kCoeffCases) {
    Plane S(c.w, c.h, U16), Q(c.w, c.h, I32), A(c.w, c.h, U8), B(c.w, c.h, U8);
    std::vector<double> sv, qv;
    blockSums(g, S, Q, sv, qv, c.s);
    // The square forms take half the window as their radius, where the directional ones take a
    // quarter: 17 gives r = 8 and 17 * 17 blocks. n then counts pixels, so sums divided by it are
    // means.
    int r = c.win >> 1;
    double n = double(2 * r + 1) * (2 * r + 1) * (1 << (2 * c.s));
    // a and b per window, as the square form stores them and as the classic form averages them.
    std::vector<double> ra, rb;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        double m = windowSum(sv, c.w, c.h, x, y, r) / n, mq = windowSum(qv, c.w, c.h, x, y, r) / n;
        double var = std::max(0.0, mq - m * m), a = var / (c.eps1 + var);
        ra.push_back(std::floor(128 * a + 0.5));
        rb.push_back(std::min(255.0, std::floor((1 - a) * m + 0.5)));
      }
    // Both forms read the same S and Q planes, so the second round would also fail if the first
    // form altered its inputs.
    for (int classic = 0; classic < 2; ++classic) {
      Coeff k(c.w + 1, c.h + 2, c.s);
      auto fn = classic ? kvx_qnl_GuidedFilterCoeff_calcCoeff : kvx_qnl_GuidedFilterCoeff_calcCoeff_square;
      // eps2 is passed as NaN to show that neither form reads or checks it.
      ASSERT_EQ(fn(&k.obj, &A.img, &B.img, &S.img, &Q.img, float(c.eps1), NAN, c.win), KVX_QNL_OK);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          double ea = ra[size_t(y) * c.w + x], eb = rb[size_t(y) * c.w + x];
          if (classic) {  // the window means of the stored a and b
            // The classic form adds a second pass: the stored, already rounded coefficients are
            // averaged over the same window, so the reference averages ra and rb and not the
            // unrounded values.
            ea = std::floor(windowSum(ra, c.w, c.h, x, y, r) / ((2 * r + 1) * (2 * r + 1)) + 0.5);
            eb = std::floor(windowSum(rb, c.w, c.h, x, y, r) / ((2 * r + 1) * (2 * r + 1)) + 0.5);
          }
          ASSERT_NEAR(A.get(x, y), ea, 1) << classic << " " << x << "," << y;
          ASSERT_NEAR(B.get(x, y), eb, 1) << classic << " " << x << "," << y;
        }
    }
  }
}

TEST(CoefficientForms, FullPrecisionTwoStepMatchesTheFormulasInDouble) {
  std::mt19937 g(23);
  for (const CoeffCase& c : kCoeffCases) {
    Plane S(c.w, c.h, U16), Q(c.w, c.h, I32), A(c.w, c.h, U16), B(c.w, c.h, U16);
    std::vector<double> sv, qv;
    blockSums(g, S, Q, sv, qv, c.s);
    Coeff k(c.w, c.h, c.s);
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step(&k.obj, &A.img, &B.img, &S.img, &Q.img,
                                                           float(c.eps1), float(c.eps2), c.win),
              KVX_QNL_OK);
    // The last argument selects the 16-bit scales, Q15 for the gain and Q7 for the offset.
    Coeffs ref = refCoeffs(sv, qv, c.w, c.h, c.s, c.eps1, c.eps2, c.win, true);
    double worstA = 0, worstB = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        worstA = std::max(worstA, std::abs(double(A.get(x, y)) - ref.a[size_t(y) * c.w + x]));
        worstB = std::max(worstB, std::abs(double(B.get(x, y)) - ref.b[size_t(y) * c.w + x]));
      }
    // Float fits against double (and shrunk sums one off where float and double fall on two
    // sides of an integer): a few Q15 (Q7) steps, far below one 8-bit step.
    EXPECT_LE(worstA, 16) << c.w << "x" << c.h;
    EXPECT_LE(worstB, 16) << c.w << "x" << c.h;
  }
}

TEST(CoefficientForms, LiteSecondIsTheLiteFormAfterItsFirstStep) {
  std::mt19937 g(24);
  for (const CoeffCase& c : kCoeffCases) {
    Plane S(c.w, c.h, U16), Q(c.w, c.h, I32), Q2(c.w, c.h, I32);
    Plane A(c.w, c.h, U8), B(c.w, c.h, U8), A2(c.w, c.h, U8), B2(c.w, c.h, U8);
    std::vector<double> sv, qv;
    blockSums(g, S, Q, sv, qv, c.s);
    // The sums are copied before the combined call, which overwrites Q with its first step's
    // result.
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) Q2.set(x, y, Q.get(x, y));
    Coeff k(c.w, c.h, c.s);
    float e1 = float(c.eps1), e2 = float(c.eps2);
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(&k.obj, &A.img, &B.img, &S.img,
                                                                &Q.img, e1, e2, c.win),
              KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_first(&k.obj, &Q2.img, &S.img, e1,
                                                                      c.s),
              KVX_QNL_OK);
    // Equal planes here show that the combined form leaves exactly the first step's output in Q,
    // which the separate second step then starts from.
    EXPECT_EQ(Q2.bytes(), Q.bytes());
    // eps1 belongs to the first step, so the second must run with NaN in its place.
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_second(&k.obj, &A2.img, &B2.img,
                                                                       &S.img, &Q2.img, NAN, e2,
                                                                       c.win),
              KVX_QNL_OK);
    EXPECT_EQ(A2.bytes(), A.bytes());
    EXPECT_EQ(B2.bytes(), B.bytes());
  }
}

TEST(CoefficientForms, Refusals) {
  Coeff k(8, 8, 1);
  Plane S(8, 8, U16), Q(8, 8, I32), A(8, 8, U8), B(8, 8, U8), A16(8, 8, U16), B16(8, 8, U16);
  Plane S8(8, 8, U8), Q16(8, 8, U16);
  typedef KvxResult (*Fn)(GuidedFilterCoeff*, Image*, Image*, Image*, Image*, float, float,
                          int32_t);
  // The forms are grouped by output format: the first array writes 8-bit gains and offsets, the
  // other 16-bit ones. Each group must refuse the other's planes.
  Fn eight[] = {kvx_qnl_GuidedFilterCoeff_calcCoeff, kvx_qnl_GuidedFilterCoeff_calcCoeff_square,
                kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite_second};
  Fn full[] = {kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step,
               kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_second};
  for (Fn f : eight) {
    EXPECT_EQ(f(&k.obj, &A.img, &B.img, &S.img, &Q.img, 5, 5, 9), KVX_QNL_OK);
    EXPECT_EQ(f(&k.obj, &A16.img, &B16.img, &S.img, &Q.img, 5, 5, 9), KVX_QNL_ERROR_UNSUPPORTED);
    EXPECT_EQ(f(nullptr, &A.img, &B.img, &S.img, &Q.img, 5, 5, 9), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(f(&k.obj, &A.img, &B.img, &S.img, &Q.img, 5, 5, 0), KVX_QNL_ERROR_ARGUMENT);
    // 8-bit S holds single pixels only: refused at s = 1.
    EXPECT_EQ(f(&k.obj, &A.img, &B.img, &S8.img, &Q16.img, 5, 5, 9), KVX_QNL_ERROR_UNSUPPORTED);
  }
  for (Fn f : full) {
    EXPECT_EQ(f(&k.obj, &A16.img, &B16.img, &S.img, &Q.img, 5, 5, 9), KVX_QNL_OK);
    EXPECT_EQ(f(&k.obj, &A.img, &B.img, &S.img, &Q.img, 5, 5, 9), KVX_QNL_ERROR_UNSUPPORTED);
    EXPECT_EQ(f(&k.obj, &A16.img, &B16.img, &S.img, &Q.img, 5, -1, 9), KVX_QNL_ERROR_ARGUMENT);
  }
  // The square forms use eps1 only; the window sums of Q must fit 32 bits.
  EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff(&k.obj, &A.img, &B.img, &S.img, &Q.img, NAN, 5, 9),
            KVX_QNL_ERROR_ARGUMENT);
  // The largest window that fits: 127^2 blocks of 4 pixels at 255^2 give 4195152900, below 2^32 =
  // 4294967296. With 131 the bound is 4463576100, so the next call is refused.
  EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff(&k.obj, &A.img, &B.img, &S.img, &Q.img, 5, 5, 127),
            KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff(&k.obj, &A.img, &B.img, &S.img, &Q.img, 5, 5, 131),
            KVX_QNL_ERROR_ARGUMENT);
  // At s = 0 the pixels themselves are S, with their squares as Q.
  ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_setNumShrink(&k.obj, 0), KVX_QNL_OK);
  // At one pixel a block, S is at most 255 and Q at most 65025, so the narrower planes suffice.
  EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_square(&k.obj, &A.img, &B.img, &S8.img, &Q16.img,
                                                       5, 5, 9),
            KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(&k.obj, &A.img, &B.img, &S.img,
                                                              &Q.img, 5, 5, 9),
            KVX_QNL_ERROR_UNSUPPORTED);
}

// ---- the other forms: filter -------------------------------------------------------------------

typedef KvxResult (*ExecFn)(GuidedFilter*, Image*, Image*, float, float, int32_t);

// The second step runs only if the first succeeded, so a refusal by the first step is what the
// caller sees. Both get the same arguments.
KvxResult stepsApart(GuidedFilter* gf, Image* dst, Image* src, float e1, float e2, int32_t w) {
  KvxResult r = kvx_qnl_GuidedFilter_execute_first_step(gf, dst, src, e1, e2, w);
  return r != KVX_QNL_OK ? r : kvx_qnl_GuidedFilter_execute_second_step(gf, dst, src, e1, e2, w);
}

// One row per form lets the tests below treat all of them alike; name appears in failure messages.
struct FormCase {
  const char* name;
  ExecFn fn;
  bool blockExponent0;  // the form runs at s = 0
  int window;           // a window it smooths noise with and keeps edges (its windows are
                        // square or side windows)
};
const FormCase kForms[] = {
    {"lite", kvx_qnl_GuidedFilter_execute_two_step_lite, false, 65},
    {"classic", kvx_qnl_GuidedFilter_execute, true, 17},
    {"square", kvx_qnl_GuidedFilter_execute_square, true, 17},
    {"two_step", kvx_qnl_GuidedFilter_execute_two_step, true, 65},
    {"steps apart", stepsApart, true, 65},
};

TEST(GuidedFilterForms, SmoothNoiseAndKeepEdges) {
  std::mt19937 g(42);
  Plane clean(96, 64, U8), noisy(96, 64, U8);
  fillNoisyEdges(clean, g, 0);
  fillNoisyEdges(noisy, g, 8);
  for (const FormCase& fc : kForms) {
    Filter f(96, 64, 2);
    Plane img(96, 64, U8);
    // The new contents have the same size, so the vector keeps its storage and the plane pointer
    // held by img stays valid. Padding bytes are copied too, which does no harm.
    img.buf->assign(noisy.buf->begin(), noisy.buf->end());
    ASSERT_EQ(fc.fn(&f.gf, nullptr, &img.img, 5 * 400.0f, 400.0f, fc.window), KVX_QNL_OK)
        << fc.name;
    double before = 0, after = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        if (std::abs(x - 32) < 6 || (x > 26 && std::abs(y - 32) < 6)) continue;
        before += std::pow(double(noisy.get(x, y)) - clean.get(x, y), 2);
        after += std::pow(double(img.get(x, y)) - clean.get(x, y), 2);
      }
    EXPECT_LT(after, before * 0.4) << fc.name;
    for (int y = 8; y < 24; ++y) {
      EXPECT_LT(img.get(28, y), 70u) << fc.name;
      EXPECT_GT(img.get(36, y), 170u) << fc.name;
    }
  }
}

struct OddShape {
  int w, h, s, window;
  bool edgeKept;  // the windows are small enough for the edge test
};
// Sizes not a multiple of 2^s, and windows wider and taller than the image.
const OddShape kOddShapes[] = {{33, 21, 2, 17, true}, {19, 13, 1, 13, true}, {11, 9, 0, 5, true},
                               {45, 22, 2, 33, true}, {9, 7, 2, 101, false}, {5, 3, 1, 101, false},
                               {3, 2, 0, 101, false}};

TEST(GuidedFilterForms, FlatStaysAndPartialBlocksKeepTheirPixelsInExactPlanes) {
  for (const OddShape& c : kOddShapes)
    for (const FormCase& fc : kForms) {
      if (c.s == 0 && !fc.blockExponent0) continue;
      Filter f(c.w, c.h, c.s);
      // With no padding, rows touch each other and the buffer ends at the last pixel. A write past
      // a row lands in the next one, and an access past the last row leaves the vector.
      Plane flat(c.w, c.h, U8, 0), out(c.w, c.h, U8, 0);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) flat.set(x, y, 117);
      ASSERT_EQ(fc.fn(&f.gf, &out.img, &flat.img, 400.0f, 80.0f, c.window), KVX_QNL_OK)
          << fc.name << " " << c.w << "x" << c.h;
      for (uint8_t v : out.bytes()) ASSERT_EQ(v, 117) << fc.name << " " << c.w << "x" << c.h;
      // The last column and row, alone in their partial blocks, keep their level.
      Plane edged(c.w, c.h, U8, 0);
      // At 33x21 with blocks of 4 pixels the last column and row fill one column and one row of
      // their blocks. Treating such a block as full would pull its mean away from 200.
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) edged.set(x, y, x == c.w - 1 || y == c.h - 1 ? 200 : 100);
      ASSERT_EQ(fc.fn(&f.gf, &out.img, &edged.img, 400.0f, 80.0f, c.window), KVX_QNL_OK);
      if (!c.edgeKept) continue;
      for (int y = 0; y + 1 < c.h; ++y) {
        EXPECT_GT(out.get(c.w - 1, y), 150u) << fc.name << " " << c.w << "x" << c.h << " y " << y;
        // Rows close to the bright bottom row are left out, since its influence may reach them.
        if (y + 4 < c.h) {
          EXPECT_LT(out.get(c.w / 2, y), 130u) << fc.name << " " << c.w << " y " << y;
        }
      }
      for (int x = 0; x + 1 < c.w; ++x)
        EXPECT_GT(out.get(x, c.h - 1), 150u) << fc.name << " " << c.w << "x" << c.h << " x " << x;
    }
}

TEST(GuidedFilterForms, StepsApartGiveTheTwoStepBytesInPlaceAndOutOfPlace) {
  std::mt19937 g(43);
  const Shape shapes[] = {{37, 29, 2, 101}, {50, 34, 1, 31}, {21, 17, 0, 9}};
  for (const Shape& c : shapes)
    for (int inPlace = 0; inPlace < 2; ++inPlace) {
      Plane src(c.w, c.h, U8);
      fillNoisyEdges(src, g, 10);
      std::vector<std::vector<uint8_t>> outs;
      for (ExecFn fn : {ExecFn(kvx_qnl_GuidedFilter_execute_two_step), ExecFn(stepsApart)}) {
        Filter f(c.w, c.h, c.s);
        Plane img(c.w, c.h, U8), dst(c.w, c.h, U8);
        img.buf->assign(src.buf->begin(), src.buf->end());
        ASSERT_EQ(fn(&f.gf, inPlace ? nullptr : &dst.img, &img.img, 300.0f, 60.0f, c.window),
                  KVX_QNL_OK);
        outs.push_back(inPlace ? img.bytes() : dst.bytes());
        // A second step again from the same first step gives the same bytes.
        ASSERT_EQ(kvx_qnl_GuidedFilter_execute_second_step(&f.gf, &dst.img, &src.img, 300.0f,
                                                           60.0f, c.window),
                  KVX_QNL_OK);
        EXPECT_EQ(dst.bytes(), outs.back());
      }
      EXPECT_EQ(outs[0], outs[1]) << c.w << "x" << c.h << " in place " << inPlace;
      // Rules out that both forms agree merely because neither changed anything.
      EXPECT_NE(outs[0], src.bytes());
    }
}

TEST(GuidedFilterForms, FullPrecisionApplyIsExactBilinear) {
  std::mt19937 g(44);
  for (const Shape& c : kShapes) {
    Filter f(c.w, c.h, c.s);
    Plane src(c.w, c.h, U8), dst(c.w, c.h, U8);
    fillNoisyEdges(src, g, 10);
    ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step(&f.gf, &dst.img, &src.img, 500.0f, 100.0f,
                                                    c.window),
              KVX_QNL_OK);
    const Image& A = f.gf.viewA;
    const Image& B = f.gf.viewB;
    // Reads a 16-bit coefficient from a byte pointer and a pitch in bytes; memcpy avoids any
    // demand on alignment.
    auto at = [](const Image& im, int x, int y) {
      uint16_t v;
      std::memcpy(&v, im.p0 + size_t(y) * im.pitch0 + 2 * size_t(x), 2);
      return double(v);
    };
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        double u = (x + 0.5) / (1 << c.s) - 0.5, v = (y + 0.5) / (1 << c.s) - 0.5;
        int x0 = int(std::floor(u)), y0 = int(std::floor(v));
        // The fractions are multiples of 1 / 2^(s+1), which double holds exactly, so the
        // comparison needs no tolerance. Clamping the block indices covers the borders with the
        // same formula, without the separate rounding the lite form has there.
        double fx = u - x0, fy = v - y0, a = 0, b = 0;
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 2; ++i) {
            int cx = std::min(std::max(x0 + i, 0), A.width - 1);
            int cy = std::min(std::max(y0 + j, 0), A.height - 1);
            double wt = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            a += wt * at(A, cx, cy), b += wt * at(B, cx, cy);
          }
        // The gain is Q15 and the offset Q7, so the offset is multiplied by 256 to share the
        // divisor 32768. There is a single rounding, at the very end.
        double expect = std::min(255.0, std::floor((a * src.get(x, y) + 256 * b) / 32768 + 0.5));
        ASSERT_EQ(double(dst.get(x, y)), expect) << c.w << "x" << c.h << " " << x << "," << y;
      }
  }
}

TEST(GuidedFilterForms, OverlapStateAndArgumentRefusals) {
  Filter f(32, 24, 2);
  std::mt19937 g(45);
  Plane img(32, 24, U8);
  img.fillRandom(g, 255);
  // A destination one row below the source in the same buffer overlaps it by whole rows.
  Image shifted;
  kvx_qnl_construct_Image(&shifted, nullptr);
  // Both views look into the buffer of img: shifted covers rows 1 to 23 and top rows 0 to 22, so
  // 22 rows are shared. They own no pixels, and img has to outlive them.
  ImagePlanes1 pl = {img.row(1), img.pitch};
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&shifted, 32, 23, &pl, U8), KVX_QNL_OK);
  Filter g23(32, 23, 2);
  Image top;
  kvx_qnl_construct_Image(&top, nullptr);
  ImagePlanes1 tp = {img.row(0), img.pitch};
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&top, 32, 23, &tp, U8), KVX_QNL_OK);
  std::vector<uint8_t> before = img.bytes();
  for (const FormCase& fc : kForms)
    EXPECT_EQ(fc.fn(&g23.gf, &shifted, &top, 50, 10, 17), KVX_QNL_ERROR_ARGUMENT) << fc.name;
  // A refusal must come before any pixel is written.
  EXPECT_EQ(img.bytes(), before);
  // The source as its own destination is the in-place form.
  Plane copy(32, 24, U8);
  for (const FormCase& fc : kForms) {
    copy.buf->assign(img.buf->begin(), img.buf->end());
    ASSERT_EQ(fc.fn(&f.gf, nullptr, &copy.img, 50, 10, 17), KVX_QNL_OK);
    std::vector<uint8_t> inPlace = copy.bytes();
    copy.buf->assign(img.buf->begin(), img.buf->end());
    ASSERT_EQ(fc.fn(&f.gf, &copy.img, &copy.img, 50, 10, 17), KVX_QNL_OK) << fc.name;
    EXPECT_EQ(copy.bytes(), inPlace) << fc.name;
  }
  // The second step needs a first step since init, the last setRect and any other form.
  Filter h(32, 24, 1);
  // Runs the second step alone on h. The calls in between make and drop the first step's result,
  // so their order matters.
  auto second = [&]() {
    return kvx_qnl_GuidedFilter_execute_second_step(&h.gf, nullptr, &img.img, 50, 10, 17);
  };
  EXPECT_EQ(second(), KVX_QNL_ERROR_STATE);
  ASSERT_EQ(kvx_qnl_GuidedFilter_execute_first_step(&h.gf, nullptr, &img.img, 50, 10, 17),
            KVX_QNL_OK);
  EXPECT_EQ(img.bytes(), before);  // the first step writes no pixel
  EXPECT_EQ(second(), KVX_QNL_OK);
  // The rectangle covers the whole image, yet setting it still drops the stored first step.
  Rectangle all = {0, 0, 32, 24};
  ASSERT_EQ(kvx_qnl_GuidedFilter_setRect(&h.gf, &all), KVX_QNL_OK);
  EXPECT_EQ(second(), KVX_QNL_ERROR_STATE);
  ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step(&h.gf, nullptr, &copy.img, 50, 10, 17),
            KVX_QNL_OK);
  EXPECT_EQ(second(), KVX_QNL_OK);
  // The classic form replaces the coarse coefficients with its own, so they no longer belong to a
  // two-step run and the second step reports a state error.
  ASSERT_EQ(kvx_qnl_GuidedFilter_execute(&h.gf, nullptr, &copy.img, 50, 10, 17), KVX_QNL_OK);
  EXPECT_EQ(second(), KVX_QNL_ERROR_STATE);
  // Parameters that filter nothing: no state needed, a given destination gets a copy.
  Plane dst(32, 24, U8);
  // h has no valid first step at this point, so success shows that the zero eps1 is looked at
  // before the state.
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_second_step(&h.gf, &dst.img, &img.img, 0, 10, 17),
            KVX_QNL_OK);
  EXPECT_EQ(dst.bytes(), before);
  // The square-window forms use eps1 only; the lite form refuses s = 0, the others run there.
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute(&h.gf, nullptr, &copy.img, 50, NAN, 17), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute(&h.gf, nullptr, &copy.img, NAN, 10, 17),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step(&h.gf, nullptr, &copy.img, 50, NAN, 17),
            KVX_QNL_ERROR_ARGUMENT);
  for (const FormCase& fc : kForms) {
    EXPECT_EQ(fc.fn(&h.gf, nullptr, &copy.img, 50, 10, 102), KVX_QNL_ERROR_ARGUMENT) << fc.name;
    EXPECT_EQ(fc.fn(nullptr, nullptr, &copy.img, 50, 10, 17), KVX_QNL_ERROR_ARGUMENT) << fc.name;
  }
}

#ifdef KVX_TEST_HAVE_OPENCV
// The step position of row y: the first column from `from` whose value reaches `level`.
int stepAt(const uint8_t* row, int from, int to, int level) {
  // When no pixel reaches the level, the result is the end of the range, which is 20 columns off
  // the true step and fails the caller's check.
  for (int x = from; x < to; ++x)
    if (row[x] >= level) return x;
  return to;
}

TEST(GuidedFilterClassic, AgainstOpenCvOnANoisyStep) {
  const int W = 160, H = 96, kStep = 70;
  std::mt19937 g(46);
  std::normal_distribution<double> noise(0, 4);
  Plane clean(W, H, U8), img(W, H, U8), out(W, H, U8);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int v = x < kStep ? 60 : 190;
      clean.set(x, y, uint32_t(v));
      img.set(x, y, uint32_t(std::min(255.0, std::max(0.0, std::round(v + noise(g))))));
    }
  Filter f(W, H, 2);
  // A window of 17 is a radius of 8 pixels, the radius given to OpenCV below, and both use an
  // epsilon of 400 on the scale of squared 8-bit levels.
  ASSERT_EQ(kvx_qnl_GuidedFilter_execute(&f.gf, &out.img, &img.img, 400.0f, 400.0f, 17),
            KVX_QNL_OK);
  // The matrix refers to the rows of img by their pitch without copying them, so img must not
  // change until the reference has been computed.
  cv::Mat src(H, W, CV_8U, img.row(0), size_t(img.pitch)), ref;
  cv::ximgproc::guidedFilter(src, src, ref, 8, 400.0);
  double se = 0, seRef = 0, seIn = 0;
  int n = 0;
  for (int y = 8; y < H - 8; ++y) {
    // 125 is halfway between 60 and 190. Step positions are compared, and not bytes, because this
    // filter works on 4x4 blocks while OpenCV works on every pixel.
    int ours = stepAt(out.row(y), kStep - 20, kStep + 20, 125);
    int theirs = stepAt(ref.ptr<uint8_t>(y), kStep - 20, kStep + 20, 125);
    EXPECT_LE(std::abs(ours - kStep), 1) << "row " << y;
    EXPECT_LE(std::abs(ours - theirs), 1) << "row " << y;
    for (int x = 8; x < W - 8; ++x) {
      // The fit and the averaging of its coefficients each reach 8 pixels, so the step can
      // influence pixels up to 16 columns away; the noise is measured beyond that.
      if (std::abs(x - kStep) < 16) continue;
      double c = clean.get(x, y);
      se += std::pow(out.get(x, y) - c, 2);
      seRef += std::pow(ref.at<uint8_t>(y, x) - c, 2);
      seIn += std::pow(img.get(x, y) - c, 2);
      ++n;
    }
  }
  double sigma = std::sqrt(se / n), sigmaRef = std::sqrt(seRef / n), sigmaIn = std::sqrt(seIn / n);
  // Confirms that the input really carries noise near its nominal deviation of 4, without which
  // the bound on the output would prove nothing.
  EXPECT_GT(sigmaIn, 3.5);
  EXPECT_LT(sigma, 1.5) << "OpenCV " << sigmaRef;
  // Flat input stays as it is, as OpenCV's does.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img.set(x, y, 117);
  ASSERT_EQ(kvx_qnl_GuidedFilter_execute(&f.gf, &out.img, &img.img, 400.0f, 400.0f, 17),
            KVX_QNL_OK);
  for (uint8_t v : out.bytes()) ASSERT_EQ(v, 117);
}
#endif

}  // namespace
