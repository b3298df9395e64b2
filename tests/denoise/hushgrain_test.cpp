// The spatial chroma denoiser: what it keeps (flat chroma, luma, the frame outside the
// rectangle and its 4-pixel margin), what it smooths, its thresholds, the equivalence of the
// planar and semi-planar layouts, frames of odd sizes in exactly sized planes, the worker count
// not mattering, and its refusals.
#include "denoise/hushgrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "denoise_fixture.h"

namespace {

using denoise_test::PelRig;
using denoise_test::TestEnv;

const ImageFormat P422 = KVX_QNL_FORMAT_YUV422_PLANAR, P420 = KVX_QNL_FORMAT_YUV420_PLANAR,
                  SP420 = KVX_QNL_FORMAT_YUV420_SEMIPLANAR, SP420VU = KVX_QNL_FORMAT_YVU420_SEMIPLANAR;

// A frame over one exactly sized vector per plane.
struct Frame {
  Frame(int w, int h, ImageFormat f) : w(w), h(h), f(f) {
    kvx_qnl_construct_Image(&img, nullptr);
    ImageSizes sz;
    EXPECT_TRUE(kvx_qnl_ImageFormat_computeSizes(w, h, f, &sz));
    uint8_t* p[3] = {};
    for (int k = 0; k < sz.planes; ++k) {
      planes[k].reset(new std::vector<uint8_t>(size_t(sz.bytes[k])));
      p[k] = planes[k]->data();
      pitch[k] = sz.pitch[k];
      rows[k] = sz.rows[k];
    }
    if (sz.planes == 3) {
      ImagePlanes3 pl = {p[0], p[1], p[2], pitch[0], pitch[1], pitch[2]};
      EXPECT_EQ(kvx_qnl_Image_initWithPitch(&img, w, h, &pl, f), KVX_QNL_OK);
    } else {
      ImagePlanes2 pl = {p[0], p[1], pitch[0], pitch[1]};
      EXPECT_EQ(kvx_qnl_Image_initWithPitch(&img, w, h, &pl, f), KVX_QNL_OK);
    }
  }
  bool semi() const { return f == SP420 || f == SP420VU; }
  int cw() const { return (w + 1) / 2; }
  int ch() const { return rows[1]; }
  uint8_t& u(int x, int y) {
    return semi() ? (*planes[1])[size_t(y) * pitch[1] + 2 * x] : (*planes[1])[size_t(y) * pitch[1] + x];
  }
  uint8_t& v(int x, int y) {
    return semi() ? (*planes[1])[size_t(y) * pitch[1] + 2 * x + 1]
                  : (*planes[2])[size_t(y) * pitch[2] + x];
  }
  std::vector<uint8_t> all() const {
    std::vector<uint8_t> a;
    for (auto& p : planes)
      if (p) a.insert(a.end(), p->begin(), p->end());
    return a;
  }
  void fill(std::mt19937& g, double sigma, bool edges) {
    std::normal_distribution<double> n(0, sigma);
    for (auto& b : *planes[0]) b = uint8_t(g() & 0xFF);
    for (int y = 0; y < ch(); ++y)
      for (int x = 0; x < cw(); ++x) {
        double bu = edges && x > cw() / 2 ? 90 : 140, bv = edges && y > ch() / 2 ? 170 : 110;
        u(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, bu + n(g)))));
        v(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, bv + n(g)))));
      }
  }
  int w, h;
  ImageFormat f;
  int32_t pitch[3] = {}, rows[3] = {};
  std::unique_ptr<std::vector<uint8_t>> planes[3];
  Image img;
};

struct Denoiser {
  explicit Denoiser(int level = 2, Pel* pel = nullptr) : te(1u << 16) {
    EXPECT_EQ(kvx_qnl_construct_Hushgrain(&hg, &te.env), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Hushgrain_init(&hg), KVX_QNL_OK);
    hg.level = level;
    hg.pel = pel;
  }
  ~Denoiser() {
    EXPECT_EQ(kvx_qnl_destruct_Hushgrain(&hg), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  }
  TestEnv te;
  Hushgrain hg;
};

const ImageFormat kFormats[] = {P422, P420, SP420, SP420VU};

TEST(Hushgrain, FlatChromaAndLumaStayAsTheyAre) {
  for (ImageFormat f : kFormats)
    for (int level : {1, 2, 3, 4})
      for (auto sz : {std::pair<int, int>{96, 64}, {40, 30}, {101, 77}}) {
        Frame fr(sz.first, sz.second, f);
        std::mt19937 g(level);
        fr.fill(g, 0, false);
        std::vector<uint8_t> before = fr.all();
        Denoiser d(level);
        ASSERT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d.hg, &fr.img), KVX_QNL_OK);
        EXPECT_EQ(fr.all(), before) << f << " level " << level << " " << sz.first;
      }
}

TEST(Hushgrain, SmoothsNoisyChromaAndOnlyInsideTheFourPixelMargin) {
  for (ImageFormat f : kFormats) {
    Frame fr(128, 96, f);
    std::mt19937 g(f);
    fr.fill(g, 1.0, true);
    Frame orig(128, 96, f);
    *orig.planes[1] = *fr.planes[1];
    if (fr.planes[2]) *orig.planes[2] = *fr.planes[2];
    std::vector<uint8_t> luma = *fr.planes[0];
    Denoiser d(4);
    ASSERT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d.hg, &fr.img), KVX_QNL_OK);
    EXPECT_EQ(*fr.planes[0], luma);
    // Chroma rows and columns covering the outer 4 luma pixels keep their values.
    int rowsMargin = f == P422 ? 4 : 2, colsMargin = 2;
    double before = 0, after = 0;
    for (int y = 0; y < fr.ch(); ++y)
      for (int x = 0; x < fr.cw(); ++x) {
        bool margin = x < colsMargin - 1 || y < rowsMargin - 1 || x >= fr.cw() - colsMargin + 1 ||
                      y >= fr.ch() - rowsMargin + 1;
        if (margin) {
          ASSERT_EQ(fr.u(x, y), orig.u(x, y)) << f << " " << x << "," << y;
          ASSERT_EQ(fr.v(x, y), orig.v(x, y)) << f << " " << x << "," << y;
        }
        // The cross neighbours always count, so the passes spread an edge over a few samples:
        // the noise is measured away from them.
        if (std::abs(x - fr.cw() / 2) <= 10 || std::abs(y - fr.ch() / 2) <= 12) continue;
        double bu = x > fr.cw() / 2 ? 90 : 140, bv = y > fr.ch() / 2 ? 170 : 110;
        before += std::pow(orig.u(x, y) - bu, 2) + std::pow(orig.v(x, y) - bv, 2);
        after += std::pow(fr.u(x, y) - bu, 2) + std::pow(fr.v(x, y) - bv, 2);
      }
    EXPECT_LT(after, before * 0.8) << f;
  }
}

TEST(Hushgrain, PlanarAndSemiPlanarLayoutsGiveTheSameChroma) {
  std::mt19937 g(4);
  Frame p(150, 100, P420), s(150, 100, SP420);
  p.fill(g, 3.0, true);
  for (int y = 0; y < p.ch(); ++y)
    for (int x = 0; x < p.cw(); ++x) s.u(x, y) = p.u(x, y), s.v(x, y) = p.v(x, y);
  Denoiser d1(3), d2(3);
  ASSERT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d1.hg, &p.img), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d2.hg, &s.img), KVX_QNL_OK);
  for (int y = 0; y < p.ch(); ++y)
    for (int x = 0; x < p.cw(); ++x) {
      ASSERT_EQ(s.u(x, y), p.u(x, y)) << x << "," << y;
      ASSERT_EQ(s.v(x, y), p.v(x, y)) << x << "," << y;
    }
}

// Level 1 accepts a distant sample only when U and V both differ from the sample's by less than
// 2. One sample is processed (a rectangle of one block inside the margins): its four cross
// neighbours are 0, every other sample 101 or 102 against its own 100.
TEST(Hushgrain, LevelOneAcceptsADifferenceOfOneButNotTwo) {
  for (int other : {101, 102}) {
    Frame fr(96, 96, P420);
    for (int y = 0; y < fr.ch(); ++y)
      for (int x = 0; x < fr.cw(); ++x) fr.u(x, y) = fr.v(x, y) = uint8_t(other);
    const int cx = 20, cy = 21;
    fr.u(cx, cy) = fr.v(cx, cy) = 100;
    for (auto d : {std::pair<int, int>{-2, 0}, {2, 0}, {0, -2}, {0, 2}})
      fr.u(cx + d.first, cy + d.second) = fr.v(cx + d.first, cy + d.second) = 0;
    Denoiser d(1);
    Rectangle r = {40, 40, 42, 44};
    ASSERT_EQ(kvx_qnl_Hushgrain_setRect(&d.hg, &r), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d.hg, &fr.img), KVX_QNL_OK);
    // Accepted: (100 + 4 x 101) / 9 by the Q15 reciprocal 3640; refused: 100 / 5 by 6553.
    int expect = other == 101 ? (504 * 3640 + 16384) >> 15 : (100 * 6553 + 16384) >> 15;
    EXPECT_EQ(fr.u(cx, cy), expect) << other;
    EXPECT_EQ(fr.v(cx, cy), expect) << other;
    // The chroma row above becomes the mean of the new value and the row above it (the upper
    // cross neighbour, 0).
    EXPECT_EQ(fr.u(cx, cy - 1), (expect + 1) >> 1);
    EXPECT_EQ(fr.u(cx + 1, cy), other);  // the only sample processed
    EXPECT_EQ(d.hg.rect.right, 0);       // consumed
  }
}

TEST(Hushgrain, RectangleLimitsTheWorkAndIsConsumed) {
  std::mt19937 g(9);
  Frame fr(160, 120, P420);
  fr.fill(g, 4.0, false);
  std::vector<uint8_t> u0 = *fr.planes[1];
  Denoiser d(2);
  Rectangle r = {60, 50, 120, 100};
  ASSERT_EQ(kvx_qnl_Hushgrain_setRect(&d.hg, &r), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d.hg, &fr.img), KVX_QNL_OK);
  EXPECT_EQ(d.hg.rect.left, 0);
  EXPECT_EQ(d.hg.rect.bottom, 0);
  int inside = 0;
  for (int y = 0; y < fr.ch(); ++y)
    for (int x = 0; x < fr.cw(); ++x) {
      // A processed sample fills at most the chroma row above it.
      bool near = x >= 30 && x < 60 && y >= 24 && y < 51;
      size_t i = size_t(y) * fr.pitch[1] + x;
      if (!near) {
        ASSERT_EQ((*fr.planes[1])[i], u0[i]) << x << "," << y;
      }
      inside += near && (*fr.planes[1])[i] != u0[i];
    }
  EXPECT_GT(inside, 50);
}

TEST(Hushgrain, OddSizesAndRectanglesAtTheBordersStayInsideThePlanes) {
  std::mt19937 g(12);
  for (ImageFormat f : kFormats)
    for (auto sz : {std::pair<int, int>{49, 51}, {63, 37}, {9, 7}, {130, 75}}) {
      for (Rectangle r : {Rectangle{0, 0, 0, 0}, Rectangle{1, 3, 49, 51}, Rectangle{-9, -9, 900, 900},
                          Rectangle{5, 5, 6, 6}}) {
        Frame fr(sz.first, sz.second, f);
        fr.fill(g, 6.0, true);
        Denoiser d(4);
        ASSERT_EQ(kvx_qnl_Hushgrain_setRect(&d.hg, &r), KVX_QNL_OK);
        ASSERT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d.hg, &fr.img), KVX_QNL_OK);
      }
    }
}

TEST(Hushgrain, LevelZeroOrLessLeavesTheFrameAndResetsTheRectangle) {
  for (int level : {0, -3}) {
    std::mt19937 g(2);
    Frame fr(96, 64, P420);
    fr.fill(g, 5.0, false);
    std::vector<uint8_t> before = fr.all();
    Denoiser d(level);
    Rectangle r = {10, 10, 50, 50};
    kvx_qnl_Hushgrain_setRect(&d.hg, &r);
    ASSERT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d.hg, &fr.img), KVX_QNL_OK);
    EXPECT_EQ(fr.all(), before);
    EXPECT_EQ(d.hg.rect.right, 0);
  }
}

// The 4:2:0 routine's groups of eight in NEON lanes against the scalar reference, for both
// layouts, every threshold, rectangles reaching the plane edges (where groups fall back).
TEST(Hushgrain, NeonGroupsEqualTheScalarReference) {
  Denoiser d(1);
  std::mt19937 g(23);
  const HushgrainPattern pats[] = {
      {{{0, 0}, {-20, -16}, {20, 20}, {-20, 8}, {4, -16}, {12, 4}, {20, -16}, {0, 20}}},
      {{{0, 0}, {8, 12}, {12, 12}, {16, -8}, {-4, -12}, {-8, -4}, {-16, 12}, {4, -8}}},
  };
  for (ImageFormat f : {P420, SP420})
    for (int t : {2, 4, 6, 8})
      for (Rectangle r : {Rectangle{24, 24, 136, 96}, Rectangle{0, 0, 160, 120},
                          Rectangle{3, 5, 157, 117}})
        for (const HushgrainPattern& pat : pats) {
          Frame a(160, 120, f);
          a.fill(g, 3.0, true);
          Frame b(160, 120, f);
          *b.planes[0] = *a.planes[0];
          *b.planes[1] = *a.planes[1];
          if (a.planes[2]) *b.planes[2] = *a.planes[2];
          HushgrainJob job = {};
          job.threshold = t;
          job.pattern = &pat;
          job.reciprocal = d.hg.reciprocalTable;
          for (int k = 0; k < 8; ++k) {
            job.recipHigh[k] = uint8_t(d.hg.reciprocalTable[5 + k] >> 8);
            job.recipLow[k] = uint8_t(d.hg.reciprocalTable[5 + k]);
          }
          job.src = job.dst = &a.img;
          kvx_hushgrain_process420(&job, r.left, r.top, r.right, r.bottom, false);
          job.src = job.dst = &b.img;
          kvx_hushgrain_process420(&job, r.left, r.top, r.right, r.bottom, true);
          ASSERT_EQ(a.all(), b.all()) << f << " t " << t << " rect " << r.left;
        }
}

TEST(Hushgrain, RefusalsAndTables) {
  Denoiser d(2);
  Frame rgb(32, 32, P420);
  Image bad = rgb.img;
  bad.format = KVX_QNL_FORMAT_UINT8;
  Rectangle r = {1, 2, 3, 4};
  kvx_qnl_Hushgrain_setRect(&d.hg, &r);
  EXPECT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d.hg, &bad), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(d.hg.rect.right, 3);  // left as it was
  EXPECT_EQ(kvx_qnl_Hushgrain_reduceNoise(nullptr, &rgb.img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d.hg, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // A frame of no width or height has no sample to clamp a read to: refused, rect kept.
  for (int zero = 0; zero < 2; ++zero) {
    Image empty = rgb.img;
    (zero ? empty.width : empty.height) = 0;
    EXPECT_EQ(kvx_qnl_Hushgrain_reduceNoise(&d.hg, &empty), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(d.hg.rect.right, 3);
  }
  EXPECT_EQ(kvx_qnl_Hushgrain_init(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_Hushgrain(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);

  // Before init there are no tables: the reduction refuses instead of reading through null.
  TestEnv te(1u << 14);
  Hushgrain fresh;
  kvx_qnl_construct_Hushgrain(&fresh, &te.env);
  EXPECT_EQ(fresh.level, 2);
  EXPECT_EQ(kvx_qnl_Hushgrain_reduceNoise(&fresh, &rgb.img), KVX_QNL_ERROR_STATE);
  // Init again frees the earlier tables; the size query covers them.
  ASSERT_EQ(kvx_qnl_Hushgrain_init(&fresh), KVX_QNL_OK);
  uint32_t used = kvx_qnl_Heap2_getUsedSize(&te.env.heap);
  ASSERT_EQ(kvx_qnl_Hushgrain_init(&fresh), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), used);
  EXPECT_LE(used, uint32_t(kvx_qnl_Hushgrain_getBufferSize()));
  EXPECT_EQ(fresh.reciprocalTable[0], 32768u);
  EXPECT_EQ(fresh.reciprocalTable[5], 6553u);
  EXPECT_EQ(fresh.reciprocalTable[9], 3640u);
  ASSERT_EQ(kvx_qnl_Hushgrain_setGainupLevelUV(&fresh, 2.0), KVX_QNL_OK);
  EXPECT_EQ(fresh.gainTable[0], 0);
  EXPECT_EQ(fresh.gainTable[130], 132);
  EXPECT_EQ(fresh.gainTable[255], 255);
  EXPECT_EQ(kvx_qnl_Hushgrain_setGainupLevelUV(&fresh, NAN), KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_destruct_Hushgrain(&fresh);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&te.env.heap), 0u);
  // A heap too small for the tables reports it and keeps nothing.
  TestEnv tiny(600);
  Hushgrain small;
  kvx_qnl_construct_Hushgrain(&small, &tiny.env);
  EXPECT_EQ(kvx_qnl_Hushgrain_init(&small), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&tiny.env.heap), 0u);
}

}  // namespace
