// Block matching: known whole-pixel shifts found exactly, half-pixel shifts refined, searches
// that would leave the image, the kernels' choice by block size, and OpenCV template matching
// as the reference of the difference minimum.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

#include "detect/featpnt.h"
#include "detect/matching.h"
#include "detect_fixture.h"

namespace {

using detect_test::Img;

MvecDetectMulti2_Params params(int32_t hs, int32_t hb, int32_t simpleSad, int32_t subpixel) {
  MvecDetectMulti2_Params p = {};
  p.halfSearchSize = hs;
  p.halfBlockMatchSize = hb;
  p.simpleSad = simpleSad;
  p.subpixelMatching = subpixel;
  p.maxFeatPntsNum = 64;
  return p;
}

struct MatchFx : ::testing::Test {
  HeapEnv he{16u << 20};
  Env* env() { return &he.env; }
  FeatPntList pts;
  MatchingFeatPntList blocks;
  MvecDetectMulti2_Matching m;
  void SetUp() override {
    ASSERT_EQ(kvx_qnl_construct_FeatPntList(&pts, 64, env()), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_construct_MvecDetectMulti2_MatchingFeatPntList(&blocks, env()), KVX_QNL_OK);
    kvx_qnl_construct_MvecDetectMulti2_Matching(&m);
  }
  void TearDown() override {
    kvx_qnl_destruct_MvecDetectMulti2_Matching(&m);
    EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_MatchingFeatPntList(&blocks), KVX_QNL_OK);
    kvx_qnl_destruct_FeatPntList(&pts);
  }
  // Points of `cur`, their blocks, and the matcher on `prev`, for the parameters.
  void setUp(Img& cur, Img& prev, const MvecDetectMulti2_Params& p) {
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_calcFeatPntList(&pts, &cur.im, 64,
                                                       2 * p.halfBlockMatchSize + 3, 0, 16384, 4),
              KVX_QNL_OK);
    ASSERT_GT(pts.count, 10);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_init(&blocks, &p), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_set(&blocks, &cur.im, &pts), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Matching_init(&m, &p), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Matching_setImage(&m, &prev.im), KVX_QNL_OK);
  }
  bool searchable(const FeatPnt& p, int32_t margin, const Img& im) {
    return p.x >= margin && p.y >= margin && p.x < im.im.width - margin &&
           p.y < im.im.height - margin;
  }
};

// prev holds the scene at an offset: the point (x, y) of cur is at (x + dx, y + dy) in prev.
// Predictions within a pixel of the truth (what the coarser level hands on) are refined to the
// exact shift.
TEST_F(MatchFx, WholePixelShiftsAreFoundExactly) {
  const int32_t shifts[][2] = {{0, 0}, {1, 0}, {-2, 3}, {5, -4}, {-1, -1}, {2, 2}};
  const int32_t errs[][2] = {{0, 0}, {1, 0}, {0, -1}, {-1, 1}, {1, 1}};
  for (int32_t hb = 2; hb <= 3; ++hb)
    for (int32_t simple = 0; simple <= 1; ++simple)
      for (auto& s : shifts) {
        Img cur(env(), 120, 90), prev(env(), 120, 90);
        cur.scene(9);
        prev.scene(9, s[0], s[1]);
        MvecDetectMulti2_Params p = params(3, hb, simple, 0);
        setUp(cur, prev, p);
        int tried = 0, exact = 0;
        for (int32_t k = 0; k < pts.count; ++k)
          for (auto& e : errs) {
            FeatPnt f = pts.entries[k];
            const int32_t qx = f.x + s[0] + e[0], qy = f.y + s[1] + e[1];
            if (qx < 3 + hb || qy < 3 + hb || qx >= 120 - 3 - hb || qy >= 90 - 3 - hb) continue;
            if (!searchable(f, hb, cur)) continue;
            f.mx = qx << 15;
            f.my = qy << 15;
            ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Matching_process(&m, &blocks.entries[k], &f),
                      KVX_QNL_OK);
            ++tried;
            exact += f.mx == (f.x + s[0]) << 15 && f.my == (f.y + s[1]) << 15;
          }
        EXPECT_GT(tried, 40);
        EXPECT_EQ(exact, tried) << "hb " << hb << " simple " << simple << " shift " << s[0]
                                << "," << s[1];
      }
}

TEST_F(MatchFx, ZeroMeanDifferenceIgnoresBrightness) {
  Img cur(env(), 120, 90), prev(env(), 120, 90);
  cur.scene(3);
  prev.scene(3, 2, -1);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) prev.at(x, y) = uint8_t(prev.at(x, y) / 2 + 60);
  // Halved contrast and an offset: the zero-mean difference still finds most shifts.
  MvecDetectMulti2_Params p = params(3, 3, 0, 0);
  setUp(cur, prev, p);
  int tried = 0, exact = 0;
  for (int32_t k = 0; k < pts.count; ++k) {
    FeatPnt f = pts.entries[k];
    if (!searchable(f, 9, cur)) continue;
    f.mx = f.x << 15;
    f.my = f.y << 15;
    kvx_qnl_MvecDetectMulti2_Matching_process(&m, &blocks.entries[k], &f);
    ++tried;
    exact += f.mx == (f.x + 2) << 15 && f.my == (f.y - 1) << 15;
  }
  EXPECT_GT(exact * 10, tried * 8);
}

TEST_F(MatchFx, HalfPixelShiftIsRefined) {
  // prev(x) = (cur(x) + cur(x + 1)) / 2 on a smooth scene: a point at x in cur sits near
  // x - 0.5 in prev.
  Img cur(env(), 120, 90), prev(env(), 120, 90);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x)
      cur.at(x, y) = uint8_t(128 + 60 * std::sin(x * 0.3 + y * 0.1) + 50 * std::cos(y * 0.37 - x * 0.05));
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      int l = x > 0 ? cur.at(x - 1, y) : cur.at(x, y);
      prev.at(x, y) = uint8_t((l + cur.at(x, y) + 1) / 2);
    }
  MvecDetectMulti2_Params p = params(3, 3, 0, 1);
  setUp(cur, prev, p);
  int tried = 0, near = 0;
  int64_t sumX = 0;
  for (int32_t k = 0; k < pts.count; ++k) {
    FeatPnt f = pts.entries[k];
    if (!searchable(f, 10, cur)) continue;
    f.mx = f.x << 15;
    f.my = f.y << 15;
    ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Matching_process(&m, &blocks.entries[k], &f), KVX_QNL_OK);
    if (f.mx == KVX_QNL_FEATPNT_UNMATCHED) continue;
    ++tried;
    // prev(x) averages cur(x - 1) and cur(x): cur's point x lies at x + 0.5 in prev.
    sumX += f.mx - (f.x << 15);
    near += std::abs(f.mx - ((f.x << 15) + 16384)) < 12000 && std::abs(f.my - (f.y << 15)) < 12000;
  }
  EXPECT_GT(tried, 10);
  EXPECT_GT(near * 10, tried * 8);
  // On average the refinement lands near the half pixel.
  EXPECT_NEAR(double(sumX) / tried, 16384.0, 5000.0);
}

TEST_F(MatchFx, SearchesLeavingTheImageStayUnmatched) {
  Img cur(env(), 60, 60), prev(env(), 60, 60);
  cur.scene(1);
  prev.scene(1);
  MvecDetectMulti2_Params p = params(8, 3, 0, 1);
  setUp(cur, prev, p);
  const int32_t preds[][2] = {{10, 30}, {30, 10}, {49, 30}, {30, 49}, {-5, 30}, {30, 100000},
                              {0x7FFF, 20}};
  for (auto& q : preds) {
    FeatPnt f = pts.entries[0];
    f.mx = int32_t(std::min<int64_t>(int64_t(q[0]) * 32768, 0x7FFFFFFF));
    f.my = int32_t(std::min<int64_t>(int64_t(q[1]) * 32768, 0x7FFFFFFF));
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Matching_process(&m, &blocks.entries[0], &f), KVX_QNL_OK);
    EXPECT_EQ(f.mx, KVX_QNL_FEATPNT_UNMATCHED) << q[0] << "," << q[1];
    EXPECT_EQ(f.my, KVX_QNL_FEATPNT_UNMATCHED);
  }
  FeatPnt f = pts.entries[0];
  f.mx = f.my = KVX_QNL_FEATPNT_UNMATCHED;  // an unmatched prediction stays unmatched
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Matching_process(&m, &blocks.entries[0], &f), KVX_QNL_OK);
  EXPECT_EQ(f.mx, KVX_QNL_FEATPNT_UNMATCHED);
  // Exactly at the margin (hs + hb = 11) the search fits.
  f.mx = 11 << 15;
  f.my = 48 << 15;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Matching_process(&m, &blocks.entries[0], &f), KVX_QNL_OK);
  EXPECT_NE(f.mx, KVX_QNL_FEATPNT_UNMATCHED);
}

// The 5 x 5 box sums and difference in vector lanes against the scalar references: random blocks
// and patches (flat and extreme ones too), every offset of every half search, zero-mean and
// plain.
TEST_F(MatchFx, VectorDifferenceEqualsTheScalarReference) {
  std::mt19937 g(5);
  for (int32_t hs = 0; hs <= KVX_QNL_MATCH_MAX_HALF_SEARCH; ++hs)
    for (int32_t simple = 0; simple <= 1; ++simple)
      for (int trial = 0; trial < 4; ++trial) {
        MvecDetectMulti2_Params p = params(hs, 2, simple, 0);
        ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Matching_init(&m, &p), KVX_QNL_OK);
        MatchingFeatPnt f = {};
        const int32_t P = 2 * (hs + 2) + 1;
        for (int32_t i = 0; i < P * P; ++i)
          m.patch[i] = uint8_t(trial == 1 ? 255 * (g() & 1) : trial == 2 ? 0 : g());
        int32_t sum = 0;
        for (int i = 0; i < 25; ++i) sum += f.block[i] = uint8_t(trial == 2 ? 255 : g());
        f.blockSum = sum;
        m.zeroMean = simple ? 0 : 1;
        if (m.zeroMean) {
          ASSERT_EQ(kvx_match_prepare5(&m, false), KVX_QNL_OK);
          std::vector<uint16_t> boxes(m.boxSums, m.boxSums + (2 * hs + 1) * (2 * hs + 1));
          ASSERT_EQ(m.prepare(&m, &f), KVX_QNL_OK);  // the vector form
          ASSERT_EQ(std::vector<uint16_t>(m.boxSums, m.boxSums + boxes.size()), boxes) << hs;
        }
        for (int32_t dy = -hs; dy <= hs; ++dy)
          for (int32_t dx = -hs; dx <= hs; ++dx) {
            int32_t a = -1, b = -2;
            ASSERT_EQ(kvx_match_sadAt5(&m, &f, dx, dy, &a, false), KVX_QNL_OK);
            ASSERT_EQ(kvx_match_sadAt5(&m, &f, dx, dy, &b, true), KVX_QNL_OK);
            ASSERT_EQ(a, b) << "hs " << hs << " offset " << dx << "," << dy;
          }
        int32_t v = 0;
        EXPECT_EQ(kvx_match_sadAt5(&m, &f, hs + 1, 0, &v, true), KVX_QNL_ERROR_ARGUMENT);
      }
}

TEST_F(MatchFx, InitAndStateRefusals) {
  MvecDetectMulti2_Params p = params(3, 4, 0, 0);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Matching_init(&m, &p), KVX_QNL_ERROR_UNSUPPORTED);
  p = params(9, 3, 0, 0);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Matching_init(&m, &p), KVX_QNL_ERROR_ARGUMENT);
  p = params(-1, 3, 0, 0);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Matching_init(&m, &p), KVX_QNL_ERROR_ARGUMENT);
  p = params(8, 2, 0, 0);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Matching_init(&m, &p), KVX_QNL_OK);
  EXPECT_EQ(m.sadAtOffset, &kvx_qnl_MvecDetectMulti2_Matching_sadAtOffset5);
  p.halfBlockMatchSize = 3;
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_Matching_init(&m, &p), KVX_QNL_OK);
  EXPECT_EQ(m.prepare, &kvx_qnl_MvecDetectMulti2_Matching_prepare7);
  MatchingFeatPnt e = {};
  FeatPnt f = {};
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Matching_process(&m, &e, &f), KVX_QNL_ERROR_STATE);
  Img i32(env(), 30, 30, KVX_QNL_FORMAT_INT32);
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Matching_setImage(&m, &i32.im), KVX_QNL_ERROR_ARGUMENT);
  int32_t sad;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Matching_sadAtOffset7(&m, &e, 9, 0, &sad), KVX_QNL_ERROR_ARGUMENT);
}

TEST_F(MatchFx, BlocksAtTheImageBorderRepeatIt) {
  Img cur(env(), 30, 30);
  cur.random(5);
  MvecDetectMulti2_Params p = params(3, 3, 0, 1);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_init(&blocks, &p), KVX_QNL_OK);
  FeatPnt a = {}, b = {};
  a.x = 0, a.y = 0;
  b.x = 15, b.y = 15;
  kvx_qnl_FeatPntList_add(&pts, &a);
  kvx_qnl_FeatPntList_add(&pts, &b);
  ASSERT_EQ(kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_set(&blocks, &cur.im, &pts), KVX_QNL_OK);
  EXPECT_EQ(blocks.entries[0].subpixel, 0);
  EXPECT_EQ(blocks.entries[0].block[0], cur.at(0, 0));
  EXPECT_EQ(blocks.entries[1].subpixel, 1);
  EXPECT_EQ(blocks.entries[1].block[0], cur.at(12, 12));
  EXPECT_EQ(blocks.entries[1].block[48], cur.at(18, 18));
}

#if defined(KVX_TEST_HAVE_OPENCV)
// The plain difference minimum over the whole search window, by OpenCV's squared-difference
// template matching: on a shifted copy both find the exact shift, where the difference is 0.
TEST_F(MatchFx, AgreesWithOpenCvTemplateMatching) {
  Img cur(env(), 120, 90), prev(env(), 120, 90);
  cur.scene(21);
  prev.scene(21, -3, 2);
  MvecDetectMulti2_Params p = params(4, 2, 1, 0);
  setUp(cur, prev, p);
  cv::Mat pm(90, 120, CV_8UC1);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) pm.at<uint8_t>(y, x) = prev.at(x, y);
  int checked = 0;
  for (int32_t k = 0; k < pts.count; ++k) {
    FeatPnt f = pts.entries[k];
    if (!searchable(f, 12, cur)) continue;
    cv::Mat tpl(5, 5, CV_8UC1);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) tpl.at<uint8_t>(y, x) = blocks.entries[k].block[y * 5 + x];
    // The prediction is one pixel off the truth in both axes; the search covers +-4 around it.
    const int32_t qx = f.x - 3 + 1, qy = f.y + 2 - 1;
    cv::Mat win = pm(cv::Rect(qx - 6, qy - 6, 13, 13)), res;
    cv::matchTemplate(win, tpl, res, cv::TM_SQDIFF);
    double lo;
    cv::Point at;
    cv::minMaxLoc(res, &lo, nullptr, &at, nullptr);
    f.mx = qx << 15;
    f.my = qy << 15;
    kvx_qnl_MvecDetectMulti2_Matching_process(&m, &blocks.entries[k], &f);
    EXPECT_LT(lo, 1.0);  // float sums of exact zeros
    EXPECT_EQ(f.mx >> 15, qx + at.x - 4) << k;
    EXPECT_EQ(f.my >> 15, qy + at.y - 4) << k;
    EXPECT_EQ(f.mx >> 15, f.x - 3);
    ++checked;
  }
  EXPECT_GT(checked, 10);
}
#endif

}  // namespace
