// The guided filter and its coefficient stage: the coefficients against the published formulas
// evaluated in double in the test, the upsampling against bilinear weights computed from the
// block-centre geometry, the filter's behaviour on flat, noisy and edged images, rectangles,
// refusals and the size query.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "denoise/guidedfilter.h"
#include "denoise/guidedfiltercoeff.h"
#include "denoise_fixture.h"

namespace {

using denoise_test::Plane;
using denoise_test::TestEnv;

const ImageFormat U8 = KVX_QNL_FORMAT_UINT8, U16 = KVX_QNL_FORMAT_UINT16,
                  I32 = KVX_QNL_FORMAT_INT32;

struct Filter {
  explicit Filter(int w, int h, int s = 2) : te(size_t(4) << 20) {
    EXPECT_EQ(kvx_qnl_construct_GuidedFilter(&gf, &te.env), KVX_QNL_OK);
    GuidedFilterParam p;
    kvx_qnl_GuidedFilterParam_setDefault(&p);
    p.numShrink = s;
    EXPECT_EQ(kvx_qnl_GuidedFilter_init(&gf, w, h, &p), KVX_QNL_OK);
  }
  ~Filter() {
    EXPECT_EQ(kvx_qnl_destruct_GuidedFilter(&gf), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  }
  TestEnv te;
  GuidedFilter gf;
};

// ---- coefficient reference ---------------------------------------------------------------------

uint64_t lineAt(const std::vector<double>& v, int w, int h, int x, int y, int dx, int dy, int k) {
  if (k < 0) dx = -dx, dy = -dy, k = -k;
  for (int i = 0; i < k; ++i) {
    int nx = x + dx, ny = y + dy;
    if (nx < 0 || ny < 0 || nx >= w || ny >= h) break;
    x = nx, y = ny;
  }
  return uint64_t(v[size_t(y) * w + x]);
}

struct Coeffs {
  std::vector<int> a, b;
};

// A and B of the lite two-step fit, in double: variance shrink, four directional window fits,
// side-window blend with weights d^2 + d + 1, d = 128 - a.
Coeffs refCoeffs(const std::vector<double>& S, std::vector<double> Q, int w, int h, int s,
                 double eps1, double eps2, int win) {
  double N = double(1 << (2 * s));
  for (size_t i = 0; i < Q.size(); ++i) {
    double var = std::max(0.0, N * Q[i] - S[i] * S[i]);
    double den = eps1 * N * N + var;
    double a = den > 0 ? var / den : 0;
    Q[i] = std::floor((1 - a * a) * S[i] * S[i] / N + a * a * Q[i] + 0.5);
  }
  int r = win >> 2, w2 = 2 * r + 1;
  const int dx[4] = {1, 0, 1, -1}, dy[4] = {0, 1, 1, 1};
  std::vector<int> da[4], db[4];
  for (int d = 0; d < 4; ++d) {
    da[d].resize(S.size());
    db[d].resize(S.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double ss = 0, qq = 0;
        for (int k = -r; k <= r; ++k) {
          ss += double(lineAt(S, w, h, x, y, dx[d], dy[d], k));
          qq += double(lineAt(Q, w, h, x, y, dx[d], dy[d], k));
        }
        double n = w2 * N, m = ss / n, var = std::max(0.0, qq / n - m * m);
        double a = var / (eps2 + var);
        da[d][size_t(y) * w + x] = int(std::floor(128 * a + 0.5));
        db[d][size_t(y) * w + x] = std::min(255, int(std::floor((1 - a) * m + 0.5)));
      }
  }
  Coeffs c{std::vector<int>(S.size()), std::vector<int>(S.size())};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint64_t W = 0, SA = 0, SB = 0;
      auto add = [&](int d, int cx, int cy) {
        if (cx < 0 || cy < 0 || cx >= w || cy >= h) return;
        int64_t a = da[d][size_t(cy) * w + cx], b = db[d][size_t(cy) * w + cx];
        uint64_t wt = uint64_t((128 - a) * (128 - a) + (128 - a) + 1);
        W += wt, SA += wt * a, SB += wt * b;
      };
      add(0, x + r, y), add(0, x - r, y), add(1, x, y + r), add(1, x, y - r);
      add(2, x + r, y + r), add(2, x - r, y - r), add(3, x - r, y + r), add(3, x + r, y - r);
      c.a[size_t(y) * w + x] = int(std::min<uint64_t>(255, (SA + W / 2) / W));
      c.b[size_t(y) * w + x] = int(std::min<uint64_t>(255, (SB + W / 2) / W));
    }
  return c;
}

struct CoeffCase {
  int w, h, s, win;
  double eps1, eps2;
};
const CoeffCase kCoeffCases[] = {
    {24, 18, 2, 17, 500, 100}, {31, 9, 1, 33, 50, 10}, {16, 16, 2, 25, 5000, 1000},
    {12, 40, 1, 9, 20, 4},     {6, 5, 2, 13, 100, 20},
};

TEST(CoefficientStage, MatchesTheFormulasInDoubleWithinOneStep) {
  std::mt19937 g(21);
  for (const CoeffCase& c : kCoeffCases) {
    int n = 1 << c.s;
    // Block sums of a random image with smooth structure and noise.
    Plane S(c.w, c.h, U16), Q(c.w, c.h, I32), A(c.w, c.h, U8), B(c.w, c.h, U8);
    std::vector<double> sv, qv;
    std::normal_distribution<double> noise(0, 12);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint32_t s1 = 0, s2 = 0;
        for (int k = 0; k < n * n; ++k) {
          double base = x < c.w / 2 ? 60 : 190;
          int v = std::min(255, std::max(0, int(base + noise(g))));
          s1 += v, s2 += v * v;
        }
        S.set(x, y, s1), Q.set(x, y, s2);
        sv.push_back(s1), qv.push_back(s2);
      }
    GuidedFilterCoeff obj;
    TestEnv te(size_t(1) << 20);
    ASSERT_EQ(kvx_qnl_construct_GuidedFilterCoeff(&obj, &te.env), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_init(&obj, c.w + 3, c.h + 1), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_setNumShrink(&obj, c.s), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(&obj, &A.img, &B.img, &S.img,
                                                                &Q.img, float(c.eps1),
                                                                float(c.eps2), c.win),
              KVX_QNL_OK);
    Coeffs ref = refCoeffs(sv, qv, c.w, c.h, c.s, c.eps1, c.eps2, c.win);
    int off = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        int i = y * c.w + x;
        int da = int(A.get(x, y)) - ref.a[i], db = int(B.get(x, y)) - ref.b[i];
        ASSERT_LE(std::abs(da), 1) << x << "," << y;
        ASSERT_LE(std::abs(db), 1) << x << "," << y;
        off += da != 0 || db != 0;
      }
    EXPECT_LE(off, c.w * c.h / 20) << c.w << "x" << c.h;
    EXPECT_EQ(kvx_qnl_destruct_GuidedFilterCoeff(&obj), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  }
}

TEST(CoefficientStage, FlatBlocksGiveNoGainAndTheMeanAsOffset) {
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
  Plane S(8, 8, U16), Q(8, 8, I32), A(8, 8, U8), B(8, 8, U8), big(9, 8, U16), q16(8, 8, U16);
  auto calc = [&](Image* a, Image* b, Image* s, Image* q, float e1, float e2, int w) {
    return kvx_qnl_GuidedFilterCoeff_calcCoeff_two_step_lite(&obj, a, b, s, q, e1, e2, w);
  };
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, 1, 1, 9), KVX_QNL_ERROR_UNSUPPORTED);  // s = 0
  EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_setNumShrink(&obj, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GuidedFilterCoeff_setNumShrink(&obj, 1), KVX_QNL_OK);
  EXPECT_EQ(calc(nullptr, &B.img, &S.img, &Q.img, 1, 1, 9), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &q16.img, 1, 1, 9), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(calc(&A.img, &B.img, &big.img, &Q.img, 1, 1, 9), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, -1, 1, 9), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, 1, NAN, 9), KVX_QNL_ERROR_ARGUMENT);
  // s = 1: 65 blocks of four 8-bit pixels no longer fit the 16-bit window sums.
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, 1, 1, 4 * 31 + 1), KVX_QNL_OK);
  EXPECT_EQ(calc(&A.img, &B.img, &S.img, &Q.img, 1, 1, 4 * 33 + 1), KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_destruct_GuidedFilterCoeff(&obj);
}

// ---- filter ------------------------------------------------------------------------------------

// Bilinear upsampling of the coarse A and B from block centres, weights from the geometry.
std::vector<uint8_t> refApply(Plane& src, const Image& A, const Image& B, int s) {
  int cw = A.width, ch = A.height, den = 2 << s;
  auto axis = [&](int x, int n, int* c0, int* c1, int* w0, int* w1) {
    double u = (x + 0.5) / (1 << s) - 0.5;
    int f = int(std::floor(u));
    *w1 = int(std::lround((u - f) * den));
    *w0 = den - *w1;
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
        int sa = wx0 * wy0 * a(x0, y0) + wx1 * wy0 * a(x1, y0) + wx0 * wy1 * a(x0, y1) +
                 wx1 * wy1 * a(x1, y1);
        int sb = wx0 * wy0 * b(x0, y0) + wx1 * wy0 * b(x1, y0) + wx0 * wy1 * b(x0, y1) +
                 wx1 * wy1 * b(x1, y1);
        int k = 7 + 2 * (s + 1);
        v = (sa * i + 128 * sb + (1 << (k - 1))) >> k;
      } else {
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
      out.push_back(uint8_t(std::min(v, 255)));
    }
  return out;
}

void fillNoisyEdges(Plane& p, std::mt19937& g, double sigma) {
  std::normal_distribution<double> n(0, sigma);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      double base = (x * 3 < p.w) ? 40 : (y * 2 < p.h ? 200 : 120);
      p.set(x, y, uint32_t(std::min(255.0, std::max(0.0, base + n(g)))));
    }
}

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
  ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 5 * 400.0f,
                                                       400.0f, 65),
            KVX_QNL_OK);
  std::vector<uint8_t> out = img.bytes(), ref = clean.bytes();
  // Away from the edges (the coarse blocks blur them over a few pixels) the noise goes down.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      if (std::abs(x - 32) < 6 || (x > 26 && std::abs(y - 32) < 6)) continue;
      size_t i = size_t(y) * 96 + x;
      before += std::pow(double(noisy[i]) - ref[i], 2);
      after += std::pow(double(out[i]) - ref[i], 2);
    }
  EXPECT_LT(after, before * 0.3);
  // Across the step edge at x = 32 the levels stay apart.
  for (int y = 8; y < 24; ++y) {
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
    for (uint8_t v : img.bytes()) ASSERT_EQ(v, 117);
  }
}

TEST(GuidedFilter, NoFilteringCopiesIntoAGivenDestinationOnly) {
  std::mt19937 g(5);
  Filter f(40, 24);
  Plane src(40, 24, U8), dst(40, 24, U8);
  src.fillRandom(g, 255);
  std::vector<uint8_t> orig = src.bytes();
  struct { float e1, e2; int win; } cases[] = {{0, 10, 65}, {50, 1e-13f, 65}, {50, 10, 1}};
  for (auto& c : cases) {
    std::vector<uint8_t> zero(dst.bytes().size(), 0);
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
  Rectangle r = {9, 6, 45, 27};  // aligned out to [8, 48) x [4, 28)
  ASSERT_EQ(kvx_qnl_GuidedFilter_setRect(&f.gf, &r), KVX_QNL_OK);
  EXPECT_EQ(f.gf.rect.left, 8);
  EXPECT_EQ(f.gf.rect.top, 4);
  EXPECT_EQ(f.gf.rect.right, 48);
  EXPECT_EQ(f.gf.rect.bottom, 28);
  ASSERT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 500.0f, 100.0f,
                                                       33),
            KVX_QNL_OK);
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
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 5, 1, 101),
            KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, 5, 1, 102),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, -5, 1, 9),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &img.img, NAN, 1, 9),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_NE(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &small.img, 5, 1, 9),
            KVX_QNL_OK);
  EXPECT_NE(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, &small.img, &img.img, 5, 1, 9),
            KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f.gf, nullptr, &wide16.img, 5, 1, 9),
            KVX_QNL_ERROR_UNSUPPORTED);
  Filter f0(32, 32, 0);
  EXPECT_EQ(kvx_qnl_GuidedFilter_execute_two_step_lite(&f0.gf, nullptr, &img.img, 5, 1, 9),
            KVX_QNL_ERROR_UNSUPPORTED);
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
    EXPECT_LE(kvx_qnl_Heap2_getUsedSize(&te.env.heap),
              uint32_t(kvx_qnl_GuidedFilter_getBufferSize(c.w, c.h, 0, &p)));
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
  TestEnv te(size_t(need) / 2);
  GuidedFilter gf;
  kvx_qnl_construct_GuidedFilter(&gf, &te.env);
  EXPECT_EQ(kvx_qnl_GuidedFilter_init(&gf, 640, 480, &p), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  kvx_qnl_destruct_GuidedFilter(&gf);
}

}  // namespace
