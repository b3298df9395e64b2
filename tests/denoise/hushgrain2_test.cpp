// The temporal denoiser: levels, tone tables and their segments, initialisation, the motion
// maps, the blend against a plain reference, the per-format routines, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "hushgrain2_fixture.h"

using namespace hg2_test;

namespace {

// ---- levels -------------------------------------------------------------------------------------

TEST(Hushgrain2Levels, StoredLevelEnableAndWeight) {
  // Each row pairs a level passed in with the level, enable flag and weight expected afterwards.
  // Levels below 0 are stored as 0, and a stored 0 switches the channel off with weight 255. For
  // positive levels the weight is 256 / level rounded down and capped at 255: level 11 gives 23,
  // level 1 would give 256 and is capped, and from 257 up the quotient is 0.
  struct Case {
    int32_t level, stored;
    uint32_t enable, weight;
  } cases[] = {{-7, 0, 0, 255}, {0, 0, 0, 255},   {1, 1, 1, 255},   {2, 2, 1, 128},
               {8, 8, 1, 32},   {11, 11, 1, 23},  {16, 16, 1, 16},  {32, 32, 1, 8},
               {48, 48, 1, 5},  {64, 64, 1, 4},   {128, 128, 1, 2}, {256, 256, 1, 1},
               {300, 300, 1, 0}, {INT32_MIN, 0, 0, 255}, {INT32_MAX, INT32_MAX, 1, 0}};
  for (const Case& c : cases) {
    // A fresh object per row keeps a setter that fails to write a field from passing on a value
    // left by the previous level.
    Denoiser d;
    ASSERT_EQ(kvx_qnl_Hushgrain2_setDenoiseLevelY(&d.obj, c.level), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Hushgrain2_setDenoiseLevelUV(&d.obj, c.level), KVX_QNL_OK);
    EXPECT_EQ(d.obj.levelY, c.stored) << c.level;
    EXPECT_EQ(d.obj.levelUV, c.stored) << c.level;
    EXPECT_EQ(d.obj.enableY, c.enable) << c.level;
    EXPECT_EQ(d.obj.enableUV, c.enable) << c.level;
    // The base weight and the working weight start out equal; a setter that updated just one of
    // them would fail here.
    EXPECT_EQ(d.obj.baseWeightY, c.weight) << c.level;
    EXPECT_EQ(d.obj.weightY, c.weight) << c.level;
    EXPECT_EQ(d.obj.baseWeightUV, c.weight) << c.level;
    EXPECT_EQ(d.obj.weightUV, c.weight) << c.level;
  }
}

TEST(Hushgrain2Levels, ConstructionDefaultsAndNullObjects) {
  Denoiser d;
  // The value -1 stands for "not set yet". Init later replaces it with level 2 and with the whole
  // frame, so 0 cannot serve as the default: it is a real level that turns a channel off.
  EXPECT_EQ(d.obj.levelY, -1);
  EXPECT_EQ(d.obj.levelUV, -1);
  EXPECT_EQ(d.obj.rectLeft, -1);
  EXPECT_EQ(d.obj.rectBottom, -1);
  // The constructor leaves 16 here. A channel whose level was never set does not keep it, because
  // init moves that channel to weight 128.
  EXPECT_EQ(d.obj.weightY, 16u);
  EXPECT_EQ(d.obj.baseWeightUV, 16u);
  EXPECT_EQ(d.obj.toneYOn, 0u);
  // The table holds the identity even while its flag is off, so init can build usable segments
  // without any tone setter having run.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(d.obj.toneUV[i], i);
  EXPECT_EQ(kvx_qnl_construct_Hushgrain2(nullptr, &d.heap.env), KVX_QNL_ERROR_ARGUMENT);
  Hushgrain2 o;
  EXPECT_EQ(kvx_qnl_construct_Hushgrain2(&o, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Hushgrain2(nullptr), KVX_QNL_ERROR_ARGUMENT);
  // With a null object the answer is an argument error whatever the second parameter holds,
  // including null.
  EXPECT_EQ(kvx_qnl_Hushgrain2_setPel(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_setDenoiseLevelY(nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_setDenoiseLevelUV(nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_setNormalizeTableY(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_setNormalizeGammaUV(nullptr, 1.0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_init(nullptr, 64, 64, KVX_QNL_FORMAT_YUV420_PLANAR, 3, 3),
            KVX_QNL_ERROR_ARGUMENT);
  // The rectangle is valid, so in the next call the null object is the one thing that can be
  // refused.
  Rectangle r = {0, 0, 8, 8};
  EXPECT_EQ(kvx_qnl_Hushgrain2_setRect(nullptr, &r), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_setRect(&d.obj, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

TEST(Hushgrain2Levels, RectangleRoundsDownToEven) {
  Denoiser d;
  // Right and bottom round down like left and top, so an odd rectangle can lose its last column
  // and row: 101 becomes 100 and 99 becomes 98.
  Rectangle r = {1, 3, 101, 99};
  EXPECT_EQ(kvx_qnl_Hushgrain2_setRect(&d.obj, &r), KVX_QNL_OK);
  EXPECT_EQ(d.obj.rectLeft, 0);
  EXPECT_EQ(d.obj.rectTop, 2);
  EXPECT_EQ(d.obj.rectRight, 100);
  EXPECT_EQ(d.obj.rectBottom, 98);
  // Negative edges tell rounding towards minus infinity apart from truncation. Here -3 must become
  // -4 and -1 must become -2, where dividing by 2 and multiplying back would give -2 and 0.
  Rectangle n = {-3, -1, 5, 7};
  kvx_qnl_Hushgrain2_setRect(&d.obj, &n);
  EXPECT_EQ(d.obj.rectLeft, -4);
  EXPECT_EQ(d.obj.rectTop, -2);
}

// ---- tone tables ----------------------------------------------------------------------------------

uint8_t refByte(double v) {
  // Truncates and then clamps to a byte. It does not round by itself, so callers add the half
  // first: the luma formula ends in + 0.5 and the chroma formula carries it inside 128.5.
  long t = long(std::trunc(v));
  return uint8_t(t < 0 ? 0 : t > 255 ? 255 : t);
}

TEST(Hushgrain2Tone, GammaTablesFollowTheirFormulas) {
  // The exponents cover the identity, three curves that brighten the luma and one that darkens it.
  for (double g : {1.0, 1.0 / 1.05, 1.0 / 1.5, 0.5, 2.2}) {
    Denoiser d;
    ASSERT_EQ(kvx_qnl_Hushgrain2_setNormalizeGammaY(&d.obj, g), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Hushgrain2_setNormalizeGammaUV(&d.obj, g), KVX_QNL_OK);
    EXPECT_EQ(d.obj.toneYOn, 1u);
    EXPECT_EQ(d.obj.toneUVOn, 1u);
    for (int i = 0; i < 256; ++i) {
      // Gamma 1 must be exact. Other exponents may differ by one step, which leaves room for a
      // result close to a rounding boundary.
      EXPECT_NEAR(d.obj.toneY[i], refByte(255.0 * std::pow(i / 255.0, g) + 0.5), g == 1.0 ? 0 : 1)
          << g << " " << i;
      // The chroma curve is mirrored around the neutral value 128, and each side is scaled by 128.
      // The lower side takes 128 - i, so pow does not see a negative base, which would give NaN
      // for a fractional exponent.
      double uv = i < 128 ? 128.5 - 128.0 * std::pow((128 - i) / 128.0, g)
                          : 128.5 + 128.0 * std::pow((i - 128) / 128.0, g);
      EXPECT_NEAR(d.obj.toneUV[i], refByte(uv), g == 1.0 ? 0 : 1) << g << " " << i;
    }
    EXPECT_EQ(d.obj.toneY[0], 0);
    EXPECT_EQ(d.obj.toneY[255], 255);
    // The fixed points of the chroma curve are 0 and 128, not 255. Index 255 lies 127/128 of the
    // way up the upper half, so gamma 2.2 gives 128.5 + 125.8 there, which truncates to 254.
    EXPECT_EQ(d.obj.toneUV[0], 0);
    EXPECT_EQ(d.obj.toneUV[128], 128);
  }
}

TEST(Hushgrain2Tone, GammaOneIsTheIdentityAndBadGammasAreRefused) {
  Denoiser d;
  ASSERT_EQ(kvx_qnl_Hushgrain2_setNormalizeGammaY(&d.obj, 1.0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Hushgrain2_setNormalizeGammaUV(&d.obj, 1.0), KVX_QNL_OK);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(d.obj.toneY[i], i);
    ASSERT_EQ(d.obj.toneUV[i], i);
  }
  // x^0 would be 1 at 0 and x^-g infinite there: no curve, and the tables stay.
  ASSERT_EQ(kvx_qnl_Hushgrain2_setNormalizeGammaY(&d.obj, 0.5), KVX_QNL_OK);
  // From here the luma table holds the 0.5 curve and the chroma table still holds gamma 1. A
  // refused call that wrote to either table would show up against this copy or against the
  // identity check at the end.
  std::vector<uint8_t> keep(d.obj.toneY, d.obj.toneY + 256);
  // NaN compares false with everything, so a plain "g <= 0" test would let it through. The two
  // infinities check that a finite value is required as well.
  for (double g : {0.0, -1.0, std::nan(""), double(INFINITY), -double(INFINITY)}) {
    EXPECT_EQ(kvx_qnl_Hushgrain2_setNormalizeGammaY(&d.obj, g), KVX_QNL_ERROR_ARGUMENT) << g;
    EXPECT_EQ(kvx_qnl_Hushgrain2_setNormalizeGammaUV(&d.obj, g), KVX_QNL_ERROR_ARGUMENT) << g;
  }
  EXPECT_EQ(std::vector<uint8_t>(d.obj.toneY, d.obj.toneY + 256), keep);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(d.obj.toneUV[i], i);
}

TEST(Hushgrain2Tone, TablesCopyAndNullRestoresTheIdentity) {
  Denoiser d;
  uint8_t t[256];
  // The reversed table differs from the identity at every index, since 255 - i equals i for no
  // whole number. A setter that copied nothing could not pass.
  for (int i = 0; i < 256; ++i) t[i] = uint8_t(255 - i);
  ASSERT_EQ(kvx_qnl_Hushgrain2_setNormalizeTableY(&d.obj, t), KVX_QNL_OK);
  EXPECT_EQ(std::memcmp(d.obj.toneY, t, 256), 0);
  EXPECT_EQ(d.obj.toneYOn, 1u);
  // A table overlapping the record: the chroma table from the luma table's own bytes.
  ASSERT_EQ(kvx_qnl_Hushgrain2_setNormalizeTableUV(&d.obj, d.obj.toneY), KVX_QNL_OK);
  EXPECT_EQ(std::memcmp(d.obj.toneUV, t, 256), 0);
  // Source and destination are now the same 256 bytes, so the setter must not clear or rebuild the
  // table before it has read its argument.
  ASSERT_EQ(kvx_qnl_Hushgrain2_setNormalizeTableY(&d.obj, d.obj.toneY), KVX_QNL_OK);
  EXPECT_EQ(std::memcmp(d.obj.toneY, t, 256), 0);
  // Puts a curve in place first, so that the null call below has something to undo. Null must
  // reset both the table and its flag.
  kvx_qnl_Hushgrain2_setNormalizeGammaY(&d.obj, 0.7);
  ASSERT_EQ(kvx_qnl_Hushgrain2_setNormalizeTableY(&d.obj, nullptr), KVX_QNL_OK);
  EXPECT_EQ(d.obj.toneYOn, 0u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(d.obj.toneY[i], i);
}

// ---- init -------------------------------------------------------------------------------------

TEST(Hushgrain2Init, SegmentsFollowTheTables) {
  Denoiser d;
  std::mt19937 rng(5);
  uint8_t ty[256], tu[256];
  // Random tables are not monotonic, so many segments fall instead of rising and exercise the wrap
  // of the slope byte tested below.
  for (int i = 0; i < 256; ++i) ty[i] = uint8_t(rng()), tu[i] = uint8_t(rng());
  kvx_qnl_Hushgrain2_setNormalizeTableY(&d.obj, ty);
  kvx_qnl_Hushgrain2_setNormalizeTableUV(&d.obj, tu);
  // The segments are checked after init because that is where they are derived from the 256-entry
  // tables set above.
  ASSERT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, 64, 48, KVX_QNL_FORMAT_YUV420_PLANAR, 3, 3),
            KVX_QNL_OK);
  // The segment block is stored twice, 32 bytes apart, and both copies must agree with the tables.
  for (int copy = 0; copy < 2; ++copy)
    for (int k = 0; k < 8; ++k) {
      // One copy consists of four groups of 8 bytes: luma bases, luma slopes, chroma bases, chroma
      // slopes. This is why the chroma half is addressed as seg + 16 elsewhere in these tests.
      const uint8_t* s = d.obj.seg + 32 * copy;
      EXPECT_EQ(s[k], ty[32 * k]);
      EXPECT_EQ(s[16 + k], tu[32 * k]);
      // The last segment has no table entry after it, so it ends at 256 rather than at the entry
      // for 255. For the identity that gives 256 - 224 = 32, the same slope as the other segments.
      int ny = k < 7 ? ty[32 * (k + 1)] : 256, nu = k < 7 ? tu[32 * (k + 1)] : 256;
      // A slope is kept modulo 256. If a segment starts at 200 and the next one starts at 10, the
      // difference of -190 is stored as 66.
      EXPECT_EQ(s[8 + k], uint8_t((ny - ty[32 * k]) & 255));
      EXPECT_EQ(s[24 + k], uint8_t((nu - tu[32 * k]) & 255));
    }
}

TEST(Hushgrain2Init, ToneValueThroughSegments) {
  Denoiser d;
  kvx_qnl_Hushgrain2_setNormalizeGammaY(&d.obj, 1.0 / 1.4);
  ASSERT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, 64, 48, KVX_QNL_FORMAT_YUV420_PLANAR, 3, 3),
            KVX_QNL_OK);
  const uint8_t* T = d.obj.toneY;
  for (uint32_t v = 0; v < 256; ++v) {
    // The top three bits pick one of 8 segments and the low five bits give the position inside it.
    uint32_t k = v >> 5;
    int next = k < 7 ? T[32 * (k + 1)] : 256;
    uint32_t slope = uint32_t(next - T[32 * k]) & 255u;
    // Interpolates with rounding and caps at 255. On the identity, v = 37 lies in segment 1 at
    // position 5: 32 + ((5 * 32 + 16) >> 5) = 37. On a curve the result follows eight straight
    // lines and need not equal T[v].
    uint32_t ref = std::min(255u, T[32 * k] + (((v & 31) * slope + 16) >> 5));
    EXPECT_EQ(kvx_hg2_tone(d.obj.seg, v), ref) << v;
  }
  // No tone setter runs on this object, so its segments come from the constructor's identity table
  // and must return every value unchanged.
  Denoiser id;
  ASSERT_EQ(kvx_qnl_Hushgrain2_init(&id.obj, 64, 48, KVX_QNL_FORMAT_YUV420_PLANAR, 3, 3),
            KVX_QNL_OK);
  for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(kvx_hg2_tone(id.obj.seg, v), v);
}

TEST(Hushgrain2Init, FormatsRectangleDefaultsAndRoutine) {
  for (ImageFormat f : {ImageFormat(25), ImageFormat(28), ImageFormat(60), ImageFormat(0)}) {
    Denoiser d;
    EXPECT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, 64, 48, f, 3, 3), KVX_QNL_ERROR_UNSUPPORTED) << f;
    // The rectangle has already been set to the whole frame when the format is refused, but no
    // routine is stored. A later process call relies on that missing routine to report the object
    // as not initialised.
    EXPECT_EQ(d.obj.rectRight, 64);
    EXPECT_EQ(d.obj.routine, nullptr);
  }
  // The routine depends on the format and on which tone flags are on when init runs. The two
  // semi-planar formats share one set of routines, so the rows mix them freely.
  struct Case {
    ImageFormat f;
    bool y, uv;
    Hushgrain2RoutineFn fn;
  } cases[] = {
      {KVX_QNL_FORMAT_YUV422_PLANAR, false, false, kvx_qnl_Hushgrain2_Yuv422Planar_process},
      {KVX_QNL_FORMAT_YUV422_PLANAR, true, false, kvx_qnl_Hushgrain2_Yuv422Planar_processEnhanceY},
      {KVX_QNL_FORMAT_YUV422_PLANAR, false, true, kvx_qnl_Hushgrain2_Yuv422Planar_processEnhanceUV},
      {KVX_QNL_FORMAT_YUV422_PLANAR, true, true, kvx_qnl_Hushgrain2_Yuv422Planar_processEnhance},
      {KVX_QNL_FORMAT_YUV420_PLANAR, false, false, kvx_qnl_Hushgrain2_Yuv420Planar_process},
      {KVX_QNL_FORMAT_YUV420_PLANAR, true, false, kvx_qnl_Hushgrain2_Yuv420Planar_processEnhanceY},
      {KVX_QNL_FORMAT_YUV420_PLANAR, false, true, kvx_qnl_Hushgrain2_Yuv420Planar_processEnhanceUV},
      {KVX_QNL_FORMAT_YUV420_PLANAR, true, true, kvx_qnl_Hushgrain2_Yuv420Planar_processEnhance},
      {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, false, false, kvx_qnl_Hushgrain2_Yuv420Semiplanar_process},
      {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, true, false,
       kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhanceY},
      {KVX_QNL_FORMAT_YUV420_SEMIPLANAR, false, true,
       kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhanceUV},
      {KVX_QNL_FORMAT_YVU420_SEMIPLANAR, true, true,
       kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhance},
  };
  for (const Case& c : cases) {
    Denoiser d;
    if (c.y) kvx_qnl_Hushgrain2_setNormalizeGammaY(&d.obj, 0.8);
    if (c.uv) kvx_qnl_Hushgrain2_setNormalizeGammaUV(&d.obj, 0.8);
    // 50 x 34 is a multiple of 8 in neither direction and the grid is not square, so swapped
    // dimensions or a missing round-up change the map sizes below.
    ASSERT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, 50, 34, c.f, 4, 3), KVX_QNL_OK);
    EXPECT_EQ(d.obj.routine, c.fn);
    // Levels never set: both channels on at weight 128; the whole frame; maps sized.
    EXPECT_EQ(d.obj.enableY, 1u);
    EXPECT_EQ(d.obj.enableUV, 1u);
    // An unset level of -1 becomes 2, and 256 / 2 gives the weight of 128 seen in the next lines.
    EXPECT_EQ(d.obj.levelY, 2);
    EXPECT_EQ(d.obj.weightUV, 128u);
    EXPECT_EQ(d.obj.baseWeightY, 128u);
    EXPECT_EQ(d.obj.rectLeft, 0);
    EXPECT_EQ(d.obj.rectTop, 0);
    EXPECT_EQ(d.obj.rectRight, 50);
    EXPECT_EQ(d.obj.rectBottom, 34);
    // The weight map has one entry per 8 x 8 block, rounded up: 50 / 8 gives 7 columns and 34 / 8
    // gives 5 rows.
    EXPECT_EQ(d.obj.weightMap.width, 7);
    EXPECT_EQ(d.obj.weightMap.height, 5);
    EXPECT_EQ(d.obj.weightMap.p0[0], 255);
    // The motion map has the grid's 4 columns plus a border column on either side. The smoothed
    // map has one extra column, on the right.
    EXPECT_EQ(d.obj.motionMap.width, 6);
    EXPECT_EQ(d.obj.smoothMap.width, 5);
    EXPECT_EQ(d.obj.smoothMap.height, 3);
    // Callers size the heap with getBufferSize, so what init really takes must stay within the
    // size reported for the same arguments.
    EXPECT_LE(kvx_qnl_Heap2_getUsedSize(&d.heap.env.heap),
              uint32_t(kvx_qnl_Hushgrain2_getBufferSize(50, 34, 4, 3)));
    // A tone setter after init changes the table, not the routine.
    kvx_qnl_Hushgrain2_setNormalizeTableY(&d.obj, nullptr);
    // Setting the luma table to null clears its flag and the chroma gamma sets the other one. The
    // stored routine must still be the one init chose, so a change of routine needs another init.
    kvx_qnl_Hushgrain2_setNormalizeGammaUV(&d.obj, 0.9);
    EXPECT_EQ(d.obj.routine, c.fn);
  }
  // A proper rectangle set before init is kept; levels set before init are kept.
  Denoiser d;
  Rectangle r = {4, 6, 40, 30};
  kvx_qnl_Hushgrain2_setRect(&d.obj, &r);
  // Level 0 is a choice, unlike the unset -1: init must leave luma off with weight 255 while the
  // untouched chroma channel gets the default of 128.
  kvx_qnl_Hushgrain2_setDenoiseLevelY(&d.obj, 0);
  ASSERT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, 64, 48, KVX_QNL_FORMAT_YUV420_PLANAR, 3, 3),
            KVX_QNL_OK);
  EXPECT_EQ(d.obj.rectLeft, 4);
  EXPECT_EQ(d.obj.rectBottom, 30);
  EXPECT_EQ(d.obj.enableY, 0u);
  EXPECT_EQ(d.obj.weightY, 255u);
  EXPECT_EQ(d.obj.weightUV, 128u);
}

TEST(Hushgrain2Init, RefusesEmptyGridsAndReportsAnExhaustedHeap) {
  Denoiser d;
  EXPECT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, 64, 48, KVX_QNL_FORMAT_YUV420_PLANAR, 0, 3),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, 0, 48, KVX_QNL_FORMAT_YUV420_PLANAR, 3, 3),
            KVX_QNL_ERROR_ARGUMENT);
  // 65536 * 65536 is 2 to the power 32, which becomes 0 in 32-bit arithmetic. Without a check on
  // the product, the maps could be allocated far too small for the grid.
  EXPECT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, 64, 48, KVX_QNL_FORMAT_YUV420_PLANAR, 65536, 65536),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(d.obj.routine, nullptr);
  // A weight map for 4000 x 4000 needs 500 x 500 entries, far more than these 4096 bytes can hold,
  // so an allocation inside init has to fail.
  TestHeap small(4096);
  Hushgrain2 o;
  ASSERT_EQ(kvx_qnl_construct_Hushgrain2(&o, &small.env), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Hushgrain2_init(&o, 4000, 4000, KVX_QNL_FORMAT_YUV420_PLANAR, 3, 3),
            KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(o.routine, nullptr);
  // The object must still be destructible after a failed init, and any block obtained before the
  // failure must go back: the used size returns to 0.
  EXPECT_EQ(kvx_qnl_destruct_Hushgrain2(&o), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&small.env.heap), 0u);
}

// ---- the blend ------------------------------------------------------------------------------------

// A denoiser initialised for frames of w x h over a grid of cells cw x ch covering the frame.
struct Scene {
  // A grid needs one node more than it has cells in each direction, hence the + 1 after the
  // rounded-up division. For a width of 96 and cells of 40 that is 3 cells and 4 nodes, and the
  // last cell reaches to 120, past the frame.
  Scene(ImageFormat f, int32_t w, int32_t h, int32_t cw, int32_t ch, int32_t dx = 0)
      : cur(&heap.env, w, h, f), prev(&heap.env, w, h, f),
        grid((w + cw - 1) / cw + 1, (h + ch - 1) / ch + 1, cw, ch, dx, 0) {
    motion = translation(0, 0);
    fmt = f;
  }
  // Tone setters and the rectangle must be applied before this call, because init fixes the
  // routine and the default rectangle. Direct writes to the weights belong after it, because init
  // fills in the weights of levels that were never set. The result returned is init's, not the
  // motion setter's.
  KvxResult init() {
    KvxResult r = kvx_qnl_Hushgrain2_init(&d.obj, cur.img.width, cur.img.height, fmt, grid.g.nx,
                                          grid.g.ny);
    kvx_qnl_Hushgrain2_setMvec8Real(&d.obj, &motion);
    return r;
  }
  // Runs a first frame (which blends nothing) and then the frame under test.
  KvxResult second() {
    // The first frame runs on a copy because an enhancing routine tone-maps it even though it
    // blends nothing. Running it on cur would map that frame twice.
    Frame scratch(&heap.env, cur.img.width, cur.img.height, fmt);
    scratch.copyFrom(cur);
    // This has to be EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns a result.
    EXPECT_EQ(kvx_qnl_Hushgrain2_process(&d.obj, &scratch.img, &prev.img, &grid.g), KVX_QNL_OK);
    return kvx_qnl_Hushgrain2_process(&d.obj, &cur.img, &prev.img, &grid.g);
  }
  // Members are built in the order of declaration and destroyed in reverse. The heap must stay
  // above the frames, which allocate from it in the constructor's initialiser list.
  TestHeap heap{8u << 20};
  Frame cur, prev;
  Grid grid;
  Mvec8Real motion;
  ImageFormat fmt;
  Denoiser d;
};

const ImageFormat kFormats[] = {KVX_QNL_FORMAT_YUV422_PLANAR, KVX_QNL_FORMAT_YUV420_PLANAR,
                                KVX_QNL_FORMAT_YUV420_SEMIPLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR};

TEST(Hushgrain2Blend, StaticSceneBlendsToItself) {
  for (ImageFormat f : kFormats)
    for (int tone = 0; tone < 2; ++tone) {
      Scene s(f, 96, 64, 32, 32);
      // Gamma 1 leaves the values alone but turns the flags on, so the second pass goes through
      // the enhancing routines with identity segments.
      if (tone) {
        kvx_qnl_Hushgrain2_setNormalizeGammaY(&s.d.obj, 1.0);
        kvx_qnl_Hushgrain2_setNormalizeGammaUV(&s.d.obj, 1.0);
      }
      ASSERT_EQ(s.init(), KVX_QNL_OK);
      s.cur.fillRandom(1);
      s.prev.copyFrom(s.cur);
      std::vector<uint8_t> before = s.cur.bytes();
      ASSERT_EQ(s.second(), KVX_QNL_OK);
      // Equal frames must come back unchanged for any weight a: ((256 - a) * c + a * c + 128) >> 8
      // is (256 * c + 128) >> 8, which is c.
      EXPECT_EQ(s.cur.bytes(), before) << f << " tone " << tone;
      EXPECT_EQ(s.d.obj.frameCount, 2);
    }
}

// Gains with m = 0 are the weights; a plain reference of the scan and the per-pixel arithmetic
// for the identity motion over a frame the grid covers exactly. The 8-pixel runs of the 4:2:0
// formats read the same source pixels here and must blend as the per-pixel form does.
struct Ref {
  Frame& cur;
  Frame& prev;
  int fam;  // 0: 4:2:2 planar, 1: 4:2:0 planar, 2: semi-planar
  uint32_t kY, kC;
  int32_t W, H;
  // Chroma access for the three layouts. Semi-planar frames keep both channels in plane 1, with
  // channel 0 at even bytes and channel 1 at odd bytes; planar frames have a plane for each
  // channel. It returns a reference, so the caller can write through it.
  uint8_t& C(Frame& fr, int ch, int32_t ci, int32_t row) {
    if (fam == 2) return fr.at(1, 2 * ci + ch, row);
    return fr.at(1 + ch, ci, row);
  }
  // The larger a is, the more of the current sample c is kept. The two parts sum to 256 and 128
  // rounds the shift, so at a = 255 a previous sample that is 3 higher adds (3 + 128) >> 8 = 0.
  static uint32_t mixv(uint32_t a, uint32_t p, uint32_t c) {
    return ((256 - a) * p + a * c + 128) >> 8;
  }
  // The floor of 95 means that the previous frame contributes at most 161/256 of a sample, however
  // small the difference.
  static uint32_t clampw(uint32_t v) { return v < 95 ? 95 : v > 255 ? 255 : v; }
  // Blends one luma column over a pair of rows, together with the chroma samples that belong to
  // it. dU and dV are passed by reference because an odd column reuses the differences found at
  // the even column before it.
  void pixel(int32_t x, int32_t y, uint32_t& dU, uint32_t& dV) {
    // The rows are summed before subtracting, so opposite changes in the two rows cancel. D is
    // half the absolute difference of the sums, rounded down, and is read before the luma pair is
    // overwritten below.
    uint32_t D = uint32_t(std::abs((prev.at(0, x, y) + prev.at(0, x, y + 1)) -
                                   (cur.at(0, x, y) + cur.at(0, x, y + 1)))) >> 1;
    // One chroma sample spans two luma columns, so the chroma is blended once, on the even column.
    // Doing it on both would blend the already blended value again.
    if (x % 2 == 0) {
      // In 4:2:2 each luma row has its own chroma row, so a row pair covers two of them. In 4:2:0
      // the pair shares the single row y / 2.
      int rows = fam == 0 ? 2 : 1;
      int32_t crow = fam == 0 ? y : y / 2;
      for (int rr = 0; rr < rows; ++rr)
        for (int ch = 0; ch < 2; ++ch) {
          uint8_t& c = C(cur, ch, x / 2, crow + rr);
          uint32_t p = C(prev, ch, x / 2, crow + rr);
          uint32_t d = uint32_t(std::abs(int(c) - int(p)));
          // Just the first chroma row feeds the luma weight, and d must be taken before the next
          // line overwrites c, which is a reference into the frame.
          if (rr == 0) (ch == 0 ? dU : dV) = d;
          // The chroma weight counts the luma difference twice. With d = 6, D = 12 and kC = 8 it
          // is 1 + 30 * 8 = 241, which lies between the clamps.
          c = uint8_t(mixv(clampw(1 + (d + 2 * D) * kC), p, c));
        }
    }
    // One weight serves both rows. With D = 1, dU = 3 and dV = 2 the sum is 1 + 5 / 2 = 3: a gain
    // of 23 gives 70, raised to 95, and a gain of 128 gives 385, cut to 255.
    uint32_t a = clampw(1 + (D + (dU + dV) / 2) * kY);
    cur.at(0, x, y) = uint8_t(mixv(a, prev.at(0, x, y), cur.at(0, x, y)));
    cur.at(0, x, y + 1) = uint8_t(mixv(a, prev.at(0, x, y + 1), cur.at(0, x, y + 1)));
  }
  void cell(int32_t l, int32_t t, int32_t r, int32_t b) {
    for (int32_t y = t; y < b; y += 2) {
      if (!(0 < y && y < H - 1)) continue;  // the source row test against the frame
      // Column 0 fails the same strict test against the frame's edge as row 0, and it takes its
      // whole run of 8 with it. Blending in the leftmost cell therefore begins at column 8.
      int32_t start = l > 0 ? l : l + 8;
      // In a frame 96 wide with cells of 40, the last cell spans 80 to 120. Its end steps through
      // 112, 104 and 96 down to 88, so the last 8 columns of the frame stay as they were.
      int32_t end = r;  // steps back by 8 until its source lies left of the last column
      while (end > start && !(end < W - 1)) end -= 8;
      if (start >= end) continue;
      // The chroma differences start afresh on each row pair. The callers' cells begin on even
      // columns, so the first pixel sets both values before any luma weight reads them.
      uint32_t dU = 0, dV = 0;
      for (int32_t x = start; x < end; ++x) pixel(x, y, dU, dV);
    }
  }
};

TEST(Hushgrain2Blend, KnownWeightsAgainstAPlainReference) {
  for (ImageFormat f : kFormats)
    for (uint32_t w : {255u, 128u, 23u, 8u, 1u}) {
      Scene s(f, 96, 48, 40, 24);  // cells of 40: two runs and an 8-pixel tail
      ASSERT_EQ(s.init(), KVX_QNL_OK);
      // Written after init and past the level setters, so that weights can be tested directly. The
      // motion is zero here, which makes these numbers the gains themselves.
      s.d.obj.weightY = w;
      s.d.obj.weightUV = w;
      s.cur.fillRandom(7);
      s.prev.copyFrom(s.cur);
      // Small differences, so that the weights fall between the clamps.
      std::mt19937 rng(w);
      for (int k = 0; k < s.prev.planes(); ++k)
        for (int32_t y = 0; y < s.prev.rows(k); ++y)
          for (int32_t x = 0; x < s.prev.rowBytes(k); ++x) {
            // The noise runs from -3 to 3. Clamping keeps samples near 0 and 255 from wrapping
            // into large differences, which would push the weight to its upper clamp.
            int v = s.prev.at(k, x, y) + int(rng() % 7) - 3;
            s.prev.at(k, x, y) = uint8_t(std::min(255, std::max(0, v)));
          }
      Frame expect(&s.heap.env, 96, 48, f);
      expect.copyFrom(s.cur);
      int fam = f == KVX_QNL_FORMAT_YUV422_PLANAR ? 0 : f == KVX_QNL_FORMAT_YUV420_PLANAR ? 1 : 2;
      // The reference blends in place into a copy of the current frame, taken before the denoiser
      // touches it. Both sides read the same previous frame.
      Ref ref{expect, s.prev, fam, w, w, 96, 48};
      for (int32_t r = 0; r + 1 < s.grid.g.ny; ++r)
        for (int32_t c = 0; c + 1 < s.grid.g.nx; ++c)
          ref.cell(c * 40, r * 24, (c + 1) * 40, (r + 1) * 24);
      ASSERT_EQ(s.second(), KVX_QNL_OK);
      EXPECT_EQ(firstDiff(s.cur, expect), "") << f << " weight " << w;
    }
}

// Uniform frames, and ramps with a constant difference to the previous frame, blend alike in
// every column: the 8-pixel runs and the per-pixel tails of a cell row share one formula.
TEST(Hushgrain2Blend, UniformAndSmoothInputsBlendAlikeInEveryColumn) {
  for (ImageFormat f : kFormats)
    for (uint32_t w : {255u, 128u, 23u, 8u, 0u})
      for (int ramp = 0; ramp < 2; ++ramp) {
        Scene s(f, 112, 48, 56, 24);  // cell rows of three runs and a tail of 8 to 15 pixels
        ASSERT_EQ(s.init(), KVX_QNL_OK);
        // With a gain of 0 the weight is 1 before the clamp and 95 after it. The luma difference
        // of 12 then moves a sample by (161 * 12 + 128) >> 8 = 8.
        s.d.obj.weightY = s.d.obj.weightUV = w;
        for (int k = 0; k < s.cur.planes(); ++k)
          for (int32_t y = 0; y < s.cur.rows(k); ++y)
            for (int32_t x = 0; x < s.cur.rowBytes(k); ++x) {
              // The ramp rises by one every third byte and peaks at 157 in the chroma planes, so
              // adding the offset below cannot wrap a byte.
              int v = (k == 0 ? 100 : 120) + (ramp ? x / 3 : 0);
              s.cur.at(k, x, y) = uint8_t(v);
              // The difference between the frames is the same in every column of a plane, with or
              // without the ramp. The change caused by the blend depends on that difference and
              // not on the sample, so one single value is expected per plane.
              s.prev.at(k, x, y) = uint8_t(v + (k == 0 ? 12 : 6));
            }
        Frame before(&s.heap.env, 112, 48, f);
        before.copyFrom(s.cur);
        ASSERT_EQ(s.second(), KVX_QNL_OK);
        // Per plane, the change of every blended sample: luma columns [8, 104) of rows [2, 48)
        // (the first cell row pair and column run touch the rectangle's edge, the last run
        // would leave it).
        for (int k = 0; k < s.cur.planes(); ++k) {
          std::set<int> changes;
          bool halfRows = k != 0 && f != KVX_QNL_FORMAT_YUV422_PLANAR;
          // Semi-planar chroma rows are halved in samples but hold two bytes per sample, so their
          // byte range equals the luma range. Three-plane formats need half of it.
          bool halfCols = k != 0 && s.cur.planes() == 3;
          for (int32_t y = halfRows ? 1 : 2; y < (halfRows ? 24 : 48); ++y)
            for (int32_t x = halfCols ? 4 : 8; x < (halfCols ? 52 : 104); ++x)
              changes.insert(int(s.cur.at(k, x, y)) - int(before.at(k, x, y)));
          EXPECT_EQ(changes.size(), 1u) << f << " weight " << w << " ramp " << ramp << " plane " << k;
          if (w == 8 && k == 0) {
            EXPECT_EQ(*changes.begin(), 5) << f;  // a = 1 + (12 + 6) 8: (111 x 12 + 128) >> 8
          }
        }
      }
}

TEST(Hushgrain2Blend, WeightOfADifferenceOfZeroIs95) {
  Scene s(KVX_QNL_FORMAT_YUV422_PLANAR, 64, 32, 32, 16);
  ASSERT_EQ(s.init(), KVX_QNL_OK);
  s.d.obj.weightY = s.d.obj.weightUV = 255;
  // Luma rows swapped between the frames: the pair sums agree, so D is 0; equal chroma.
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      // Each pixel differs by 20 between the frames, but both pair sums are 220. D is therefore 0
      // and the weight falls to its floor of 95.
      s.cur.at(0, x, y) = y % 2 ? 120 : 100;
      s.prev.at(0, x, y) = y % 2 ? 100 : 120;
    }
  for (int k = 1; k < 3; ++k)
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) s.cur.at(k, x, y) = s.prev.at(k, x, y) = 77;
  ASSERT_EQ(s.second(), KVX_QNL_OK);
  // This works out to 28948 >> 8 = 113, and the row below to 107. The two rows move towards each
  // other, each towards its value in the previous frame.
  EXPECT_EQ(s.cur.at(0, 20, 2), (161 * 120 + 95 * 100 + 128) >> 8);
  EXPECT_EQ(s.cur.at(0, 20, 3), (161 * 100 + 95 * 120 + 128) >> 8);
  // Row pair 0 lies on the processing rectangle's top edge and stays.
  EXPECT_EQ(s.cur.at(0, 20, 0), 100);
  // A difference of 1 or more keeps the current pixel.
  Scene t(KVX_QNL_FORMAT_YUV422_PLANAR, 64, 32, 32, 16);
  ASSERT_EQ(t.init(), KVX_QNL_OK);
  t.d.obj.weightY = t.d.obj.weightUV = 255;
  t.cur.fillRandom(3);
  t.prev.copyFrom(t.cur);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      // Values below 200 leave room for the + 3 without wrapping. D is then 3 everywhere, 1 + 3 *
      // 255 is cut to 255, and the blend rounds back to the current sample.
      t.cur.at(0, x, y) = uint8_t(t.cur.at(0, x, y) % 200);
      t.prev.at(0, x, y) = uint8_t(t.cur.at(0, x, y) + 3);
    }
  std::vector<uint8_t> before = t.cur.bytes();
  ASSERT_EQ(t.second(), KVX_QNL_OK);
  EXPECT_EQ(t.cur.bytes(), before);
}

TEST(Hushgrain2Blend, MotionMapsFromTheDisplacements) {
  // One pixel of displacement in a frame whose long side is 1920 gives 64 everywhere.
  Scene s(KVX_QNL_FORMAT_YUV420_PLANAR, 1920, 16, 240, 16, 32768);
  ASSERT_EQ(s.init(), KVX_QNL_OK);
  s.cur.fillRandom(1);
  s.prev.fillRandom(2);
  ASSERT_EQ(s.second(), KVX_QNL_OK);
  for (int32_t x = 0; x < s.d.obj.weightMap.width; ++x) EXPECT_EQ(s.d.obj.weightMap.p0[x], 64);

  // Random displacements against a plain reference of the three passes.
  const int32_t W = 200, H = 120, cw = 40, ch = 30;
  Scene r(KVX_QNL_FORMAT_YUV420_PLANAR, W, H, cw, ch);
  std::mt19937 rng(11);
  for (auto& n : r.grid.nodes) {
    // The displacements range from -200000 to 199999 in both directions, so both the absolute
    // values and the cap at 255 come into play.
    n.ox = int32_t(rng() % 400000) - 200000;
    n.oy = int32_t(rng() % 400000) - 200000;
  }
  ASSERT_EQ(r.init(), KVX_QNL_OK);
  r.cur.fillRandom(1);
  r.prev.fillRandom(2);
  ASSERT_EQ(r.second(), KVX_QNL_OK);
  const int32_t nx = r.grid.g.nx, ny = r.grid.g.ny;
  // The motion map has a border column on each side and the smoothed map one extra column on the
  // right, which spares the filter and the interpolation a column test.
  std::vector<int> mm(size_t(nx + 2) * ny), sm(size_t(nx + 1) * ny);
  for (int32_t y = 0; y < ny; ++y) {
    for (int32_t c = 0; c < nx; ++c) {
      const auto& n = r.grid.nodes[size_t(y) * nx + c];
      // Displacements are scaled as if the long side were 1920. For this width of 200 the factor
      // is 9.6, so |ox| + |oy| = 1000 gives 9.6 * 32 * 2000 / 32768, about 18.75, kept as 18.
      double v = std::trunc(1920.0 / W * 32.0 * (2.0 * (std::abs(n.ox) + std::abs(n.oy))));
      mm[y * (nx + 2) + c + 1] = std::min(255, int(v / 32768));
    }
    // The border columns repeat their neighbours, so the smoothing treats the motion as constant
    // beyond the grid.
    mm[y * (nx + 2)] = mm[y * (nx + 2) + 1];
    mm[y * (nx + 2) + nx + 1] = mm[y * (nx + 2) + nx];
  }
  for (int32_t y = 0; y < ny; ++y) {
    for (int32_t c = 0; c < nx; ++c) {
      // Rows outside the grid are clamped to the nearest one. Columns need no clamp, because cc
      // runs from 0 to nx + 1 and the border columns cover that range.
      auto M = [&](int32_t yy, int32_t cc) {
        yy = std::min(std::max(yy, 0), ny - 1);
        return mm[yy * (nx + 2) + cc];
      };
      // A cross-shaped filter: the node itself, at c + 1 because of the border, counts 4 and its
      // four neighbours 1 each. The total is 8, so a uniform 64 gives (512 + 4) >> 3 = 64 again.
      sm[y * (nx + 1) + c] =
          std::min(255, (M(y - 1, c + 1) + 4 * M(y, c + 1) + M(y, c) + M(y, c + 2) +
                         M(y + 1, c + 1) + 4) >> 3);
    }
    // The interpolation below reads col + 1, which can be nx; the repeated last value makes that
    // read valid.
    sm[y * (nx + 1) + nx] = sm[y * (nx + 1) + nx - 1];
  }
  for (int32_t by = 0; by < (H + 7) / 8; ++by)
    for (int32_t bx = 0; bx < (W + 7) / 8; ++bx) {
      // Each block is sampled at its centre, so block 0 reads at pixel 4 and block 5 at pixel 44,
      // which is 4 pixels into the second cell.
      int py = 8 * by + 4, px = 8 * bx + 4;
      int r0 = std::min(py / ch, ny - 1), r1 = std::min(r0 + 1, ny - 1), fy = py % ch;
      int col = std::min(px / cw, nx - 1), fx = px % cw;
      auto S = [&](int rr, int cc) { return sm[rr * (nx + 1) + cc]; };
      // Integer bilinear interpolation between four nodes. The weights add up to cw * ch = 1200,
      // and adding half of that rounds the division to the nearest value.
      int v = ((S(r0, col) * (cw - fx) + S(r0, col + 1) * fx) * (ch - fy) +
               (S(r1, col) * (cw - fx) + S(r1, col + 1) * fx) * fy + cw * ch / 2) /
              (cw * ch);
      EXPECT_EQ(r.d.obj.weightMap.p0[by * r.d.obj.weightMap.pitch0 + bx], std::min(255, v))
          << bx << "," << by;
    }
}

TEST(Hushgrain2Blend, FirstFrameAndEnhancement) {
  for (ImageFormat f : kFormats) {
    // First frame: the plain routine changes nothing.
    Scene a(f, 80, 48, 40, 24);
    ASSERT_EQ(a.init(), KVX_QNL_OK);
    a.cur.fillRandom(4);
    // The two frames are unrelated, so any blending on the first frame would change bytes of cur.
    a.prev.fillRandom(5);
    std::vector<uint8_t> before = a.cur.bytes();
    ASSERT_EQ(kvx_qnl_Hushgrain2_process(&a.d.obj, &a.cur.img, &a.prev.img, &a.grid.g),
              KVX_QNL_OK);
    EXPECT_EQ(a.cur.bytes(), before);
    EXPECT_EQ(a.d.obj.frameCount, 1);

    // First frame of a luma-enhancing routine: luma through the curve, nothing else.
    Scene b(f, 80, 48, 40, 24);
    // The gamma must be set before init, or init would choose the plain routine and the curve
    // would not be applied.
    kvx_qnl_Hushgrain2_setNormalizeGammaY(&b.d.obj, 0.6);
    ASSERT_EQ(b.init(), KVX_QNL_OK);
    b.cur.fillRandom(4);
    b.prev.fillRandom(5);
    Frame expect(&b.heap.env, 80, 48, f);
    expect.copyFrom(b.cur);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 80; ++x)
        expect.at(0, x, y) = uint8_t(kvx_hg2_tone(b.d.obj.seg, expect.at(0, x, y)));
    ASSERT_EQ(kvx_qnl_Hushgrain2_process(&b.d.obj, &b.cur.img, &b.prev.img, &b.grid.g),
              KVX_QNL_OK);
    EXPECT_EQ(b.cur.bytes(), expect.bytes()) << f;

    // Identity tables switched on: the same output as the plain routine.
    Scene p(f, 80, 48, 40, 24), e(f, 80, 48, 40, 24);
    // The second scene runs the routine that enhances both channels while the first runs the plain
    // one, so equal output shows that the two blend alike.
    kvx_qnl_Hushgrain2_setNormalizeGammaY(&e.d.obj, 1.0);
    kvx_qnl_Hushgrain2_setNormalizeGammaUV(&e.d.obj, 1.0);
    ASSERT_EQ(p.init(), KVX_QNL_OK);
    ASSERT_EQ(e.init(), KVX_QNL_OK);
    for (Scene* s : {&p, &e}) {
      s->cur.fillRandom(8);
      s->prev.fillRandom(9);
      ASSERT_EQ(s->second(), KVX_QNL_OK);
    }
    EXPECT_EQ(p.cur.bytes(), e.cur.bytes()) << f;
  }
}

TEST(Hushgrain2Blend, ChromaToneOutsideTheBlendAndDisabledChannels) {
  // Both blends off, chroma tone on: chroma mapped everywhere, luma untouched.
  Scene s(KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 80, 48, 40, 24);
  // With both levels at 0 the blend has nothing to do, yet the frame must still pass through the
  // chroma curve.
  kvx_qnl_Hushgrain2_setDenoiseLevelY(&s.d.obj, 0);
  kvx_qnl_Hushgrain2_setDenoiseLevelUV(&s.d.obj, 0);
  kvx_qnl_Hushgrain2_setNormalizeGammaUV(&s.d.obj, 0.7);
  ASSERT_EQ(s.init(), KVX_QNL_OK);
  s.cur.fillRandom(2);
  s.prev.fillRandom(3);
  Frame expect(&s.heap.env, 80, 48, s.fmt);
  expect.copyFrom(s.cur);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 80; ++x)
      expect.at(1, x, y) = uint8_t(kvx_hg2_tone(s.d.obj.seg + 16, expect.at(1, x, y)));
  // (the first frame maps a copy; the frame under test is mapped once, by the second call)
  ASSERT_EQ(s.second(), KVX_QNL_OK);
  EXPECT_EQ(s.cur.bytes(), expect.bytes());

  // Luma blend off, chroma on: luma samples are never changed.
  Scene t(KVX_QNL_FORMAT_YUV420_PLANAR, 80, 48, 40, 24);
  kvx_qnl_Hushgrain2_setDenoiseLevelY(&t.d.obj, 0);
  kvx_qnl_Hushgrain2_setDenoiseLevelUV(&t.d.obj, 2);
  ASSERT_EQ(t.init(), KVX_QNL_OK);
  t.cur.fillRandom(2);
  t.prev.copyFrom(t.cur);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 80; ++x) t.prev.at(0, x, y) = uint8_t(t.cur.at(0, x, y) + 1);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) t.prev.at(1, x, y) = uint8_t(t.cur.at(1, x, y) + 5);
  Frame luma(&t.heap.env, 80, 48, t.fmt);
  luma.copyFrom(t.cur);
  ASSERT_EQ(t.second(), KVX_QNL_OK);
  int changedU = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 80; ++x) ASSERT_EQ(t.cur.at(0, x, y), luma.at(0, x, y));
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) changedU += t.cur.at(1, x, y) != luma.at(1, x, y);
  EXPECT_GT(changedU, 0);
}

TEST(Hushgrain2Blend, Format29IsProcessedAs27) {
  Scene a(KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 96, 64, 32, 32);
  Scene b(KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 96, 64, 32, 32);
  // Both scenes use the same seeds, so their planes hold the same bytes. The formats differ in the
  // order of the chroma pair, which does not matter to a blend and a curve that treat both
  // channels alike.
  for (Scene* s : {&a, &b}) {
    kvx_qnl_Hushgrain2_setNormalizeGammaUV(&s->d.obj, 0.8);
    s->motion = translation(1.25, -0.75);
    ASSERT_EQ(s->init(), KVX_QNL_OK);
    s->cur.fillRandom(12);
    s->prev.fillRandom(13);
    ASSERT_EQ(s->second(), KVX_QNL_OK);
  }
  EXPECT_EQ(a.cur.bytes(), b.cur.bytes());
}

TEST(Hushgrain2Blend, OutsideTheRectangleNothingIsBlended) {
  for (ImageFormat f : kFormats) {
    Scene s(f, 96, 64, 32, 32);
    s.motion = translation(-500, 0);  // every source point far left of the frame
    ASSERT_EQ(s.init(), KVX_QNL_OK);
    s.cur.fillRandom(1);
    s.prev.fillRandom(2);
    std::vector<uint8_t> before = s.cur.bytes();
    ASSERT_EQ(s.second(), KVX_QNL_OK);
    EXPECT_EQ(s.cur.bytes(), before) << f;
  }
  // A processing rectangle: pixels outside it keep their values.
  Scene s(KVX_QNL_FORMAT_YUV420_PLANAR, 96, 64, 32, 32);
  // The edges are already even, so the rounding in setRect leaves them alone and the check below
  // can use the same numbers.
  Rectangle r = {32, 16, 64, 48};
  kvx_qnl_Hushgrain2_setRect(&s.d.obj, &r);
  ASSERT_EQ(s.init(), KVX_QNL_OK);
  s.cur.fillRandom(1);
  s.prev.fillRandom(2);
  Frame before(&s.heap.env, 96, 64, s.fmt);
  before.copyFrom(s.cur);
  ASSERT_EQ(s.second(), KVX_QNL_OK);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 96; ++x)
      if (x < 32 || x >= 64 || y < 16 || y >= 48) {
        ASSERT_EQ(s.cur.at(0, x, y), before.at(0, x, y)) << x << "," << y;
      }
}

TEST(Hushgrain2Blend, OddSizesGridsBeyondTheFrameAndWarpedSources) {
  // Under the sanitizers: no access outside the planes, whatever the geometry.
  struct Case {
    int32_t w, h, cw, ch, ox, oy;
    Mvec8Real m;
  };
  Mvec8Real rot = translation(3.5, -2.25);
  rot.h00 = 0.98, rot.h01 = -0.05, rot.h10 = 0.05, rot.h11 = 0.98;
  // The mirror maps x to 76 - x, which sends the columns 0 to 76 of a 77-wide frame onto
  // themselves. Source columns then run backwards as x grows.
  Mvec8Real mirror = translation(76, 0);
  mirror.h00 = -1;
  Mvec8Real zoom = translation(0, 0);
  zoom.h00 = zoom.h11 = 3.0;
  // Sources at a third of the speed ending two pixels inside the row: a run of eight source
  // pixels from the last run's first pixel would pass the row's end.
  Mvec8Real zoomEdge = translation(-130, 0);
  zoomEdge.h00 = 3.0;
  // The sizes are mostly odd, the origins lie both before and after the frame's corner, and the
  // cells range from 9 x 7 to 64 x 16, so runs start and end at many different offsets.
  Case cases[] = {{64, 32, 64, 16, 0, 0, zoomEdge}, {77, 53, 24, 16, -5, -3, rot},   {77, 53, 17, 13, -1, 0, mirror},
                  {65, 35, 32, 16, 0, 0, zoom},     {33, 19, 9, 7, -7, -9, rot},
                  {130, 66, 40, 20, 3, 3, translation(-0.4, 0.6)}};
  for (ImageFormat f : kFormats)
    for (const Case& c : cases)
      for (int tone = 0; tone < 2; ++tone) {
        TestHeap heap(4u << 20);
        Frame cur(&heap.env, c.w, c.h, f), prev(&heap.env, c.w, c.h, f);
        // The + 2 adds one more cell than the frame needs, so the grid reaches past the right and
        // bottom edges even when its origin is negative.
        Grid g((c.w + c.cw - 1) / c.cw + 2, (c.h + c.ch - 1) / c.ch + 2, c.cw, c.ch, 9000, -7000,
               c.ox, c.oy);
        Denoiser d;
        if (tone) {
          kvx_qnl_Hushgrain2_setNormalizeGammaY(&d.obj, 0.7);
          kvx_qnl_Hushgrain2_setNormalizeGammaUV(&d.obj, 0.7);
        }
        ASSERT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, c.w, c.h, f, g.g.nx, g.g.ny), KVX_QNL_OK);
        kvx_qnl_Hushgrain2_setMvec8Real(&d.obj, &c.m);
        cur.fillRandom(1);
        prev.fillRandom(2);
        // The first pass blends nothing, so the second is needed to reach the code that reads the
        // previous frame.
        for (int k = 0; k < 2; ++k)
          ASSERT_EQ(kvx_qnl_Hushgrain2_process(&d.obj, &cur.img, &prev.img, &g.g), KVX_QNL_OK);
      }
}

TEST(Hushgrain2Blend, RefusalsAndFailures) {
  Scene s(KVX_QNL_FORMAT_YUV420_PLANAR, 96, 64, 32, 32);
  // All arguments are valid, so what is refused is the state: no routine has been chosen yet.
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, &s.prev.img, &s.grid.g),
            KVX_QNL_ERROR_STATE);  // before init
  ASSERT_EQ(s.init(), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(nullptr, &s.cur.img, &s.prev.img, &s.grid.g),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, nullptr, &s.prev.img, &s.grid.g),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, nullptr, &s.grid.g),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, &s.prev.img, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  // A grid of another size than init's, cells of no size, frames of another size or format.
  Grid other(5, 4, 32, 32);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, &s.prev.img, &other.g),
            KVX_QNL_ERROR_ARGUMENT);
  // The node counts are right but the cell width is 0, which could not serve as a divisor when a
  // pixel is placed inside its cell.
  Grid flat(s.grid.g.nx, s.grid.g.ny, 0, 32);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, &s.prev.img, &flat.g),
            KVX_QNL_ERROR_ARGUMENT);
  Frame small(&s.heap.env, 64, 64, s.fmt), sp(&s.heap.env, 96, 64, KVX_QNL_FORMAT_YUV420_SEMIPLANAR);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &small.img, &s.prev.img, &s.grid.g),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, &sp.img, &s.grid.g),
            KVX_QNL_ERROR_ARGUMENT);
  // The previous frame equal to the current one, or sharing a plane with it.
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, &s.cur.img, &s.grid.g),
            KVX_QNL_ERROR_ARGUMENT);
  // Copying the Image copies the plane pointers. The first two planes still belong to the previous
  // frame, so the overlap must be found plane by plane and not just by comparing the first
  // pointers.
  Image shared = s.prev.img;
  shared.p2 = s.cur.img.p2;  // the current frame's V plane
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, &shared, &s.grid.g),
            KVX_QNL_ERROR_ARGUMENT);
  // A refused call does not count as a frame. If it did, the next valid call would blend although
  // no frame had been processed.
  EXPECT_EQ(s.d.obj.frameCount, 0);
  // No inter-frame motion stored.
  kvx_qnl_Hushgrain2_setMvec8Real(&s.d.obj, nullptr);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, &s.prev.img, &s.grid.g),
            KVX_QNL_ERROR_STATE);
  // A singular motion fails the blend and the frame stays.
  Mvec8Real sing;
  // An all-zero matrix has no inverse, so source points cannot be worked out from it.
  std::memset(&sing, 0, sizeof(sing));
  kvx_qnl_Hushgrain2_setMvec8Real(&s.d.obj, &sing);
  s.cur.fillRandom(1);
  s.prev.fillRandom(2);
  // The count is still 0, so this is the first frame: the failure is reported even though a first
  // frame would not be blended.
  ASSERT_EQ(kvx_qnl_Hushgrain2_process(&s.d.obj, &s.cur.img, &s.prev.img, &s.grid.g),
            KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(s.d.obj.frameCount, 0);
  // Neither blend nor tone: the frame only counts.
  Scene n(KVX_QNL_FORMAT_YUV420_PLANAR, 96, 64, 32, 32);
  kvx_qnl_Hushgrain2_setDenoiseLevelY(&n.d.obj, 0);
  kvx_qnl_Hushgrain2_setDenoiseLevelUV(&n.d.obj, -3);
  ASSERT_EQ(n.init(), KVX_QNL_OK);
  // The same singular motion is harmless when both channels are off, so this call shows that the
  // motion is not used when there is nothing to blend.
  kvx_qnl_Hushgrain2_setMvec8Real(&n.d.obj, &sing);
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&n.d.obj, &n.cur.img, &n.prev.img, &n.grid.g),
            KVX_QNL_OK);
  EXPECT_EQ(n.d.obj.frameCount, 1);
  // The count stops at its maximum instead of wrapping back to a first frame.
  n.d.obj.frameCount = INT32_MAX;
  EXPECT_EQ(kvx_qnl_Hushgrain2_process(&n.d.obj, &n.cur.img, &n.prev.img, &n.grid.g),
            KVX_QNL_OK);
  EXPECT_EQ(n.d.obj.frameCount, INT32_MAX);
}

// ---- vector kernels -------------------------------------------------------------------------------

// The routines (vector runs and tails in the 4:2:0 formats) against the scalar reference of the
// same routine over whole frames: warped sources whose per-pixel points differ from a run's, runs
// falling back at the row's end, cells of 64 pixels (tails of 8) and odd ones, every weight range
// (a gain of 0, one above 254), tone tables on and off.
TEST(Hushgrain2Vector, RoutinesEqualTheirScalarReference) {
  Mvec8Real rot = translation(3.5, -2.25);
  rot.h00 = 0.98, rot.h01 = -0.05, rot.h10 = 0.05, rot.h11 = 0.98;
  Mvec8Real zoomEdge = translation(-130, 0);
  zoomEdge.h00 = 3.0;
  Mvec8Real shrink = translation(5, 3);
  shrink.h00 = shrink.h11 = 0.9;
  struct Case {
    int32_t w, h, cw, ch, ox, oy;
    Mvec8Real m;
  };
  const Case cases[] = {{64, 32, 64, 16, 0, 0, zoomEdge},
                        {77, 53, 24, 16, -5, -3, rot},
                        {136, 40, 64, 16, -3, 0, shrink},
                        {192, 48, 64, 16, 0, 0, shrink},
                        {200, 34, 64, 16, 2, -1, rot},
                        {130, 66, 40, 20, 3, 3, translation(-0.4, 0.6)}};
  // Each pair holds the luma weight and then the chroma weight. The mixed pairs put one channel at
  // an extreme while the other differs, so a swap of the two would be noticed.
  const uint32_t weights[][2] = {{16, 16}, {0, 255}, {255, 3}, {128, 128}};
  for (ImageFormat f : kFormats)
    for (const Case& c : cases)
      for (int tone = 0; tone < 2; ++tone)
        for (const auto& wt : weights) {
          TestHeap heap(8u << 20);
          Frame prev(&heap.env, c.w, c.h, f), a(&heap.env, c.w, c.h, f), b(&heap.env, c.w, c.h, f);
          Grid g((c.w + c.cw - 1) / c.cw + 2, (c.h + c.ch - 1) / c.ch + 2, c.cw, c.ch, 9000,
                 -7000, c.ox, c.oy);
          // Both denoisers are set up identically. The first keeps the routine chosen by init and
          // the second is switched to the scalar one below.
          Denoiser d[2];
          for (Denoiser& dn : d) {
            if (tone) {
              kvx_qnl_Hushgrain2_setNormalizeGammaY(&dn.obj, 0.7);
              kvx_qnl_Hushgrain2_setNormalizeGammaUV(&dn.obj, 0.7);
            }
            ASSERT_EQ(kvx_qnl_Hushgrain2_init(&dn.obj, c.w, c.h, f, g.g.nx, g.g.ny), KVX_QNL_OK);
            kvx_qnl_Hushgrain2_setMvec8Real(&dn.obj, &c.m);
            // Presenting the frame as the second one skips the first-frame case, so a single call
            // already blends.
            dn.obj.frameCount = 1;
            dn.obj.weightY = wt[0];
            dn.obj.weightUV = wt[1];
          }
          // This must come after init, which would overwrite the routine. The scalar function
          // takes the tone flags and the format from the object, as it serves every case here.
          d[1].obj.routine = &kvx_hg2_processScalar;
          a.fillRandom(1);
          // The previous frame close to the current one, so that the weights spread out.
          prev.copyFrom(a);
          std::mt19937 rng(7);
          for (int k = 0; k < prev.planes(); ++k)
            for (int32_t y = 0; y < prev.rows(k); ++y)
              for (int32_t x = 0; x < prev.rowBytes(k); ++x)
                prev.at(k, x, y) = uint8_t(prev.at(k, x, y) + int(rng() % 7) - 3);
          // The copy has to be made before the first call, because processing changes the frame in
          // place.
          b.copyFrom(a);
          const std::vector<uint8_t> before = a.bytes();
          ASSERT_EQ(kvx_qnl_Hushgrain2_process(&d[0].obj, &a.img, &prev.img, &g.g), KVX_QNL_OK);
          // Two routines that both did nothing would agree with each other, so the comparison
          // further down counts only if this one holds.
          ASSERT_NE(a.bytes(), before);  // something was blended
          ASSERT_EQ(kvx_qnl_Hushgrain2_process(&d[1].obj, &b.img, &prev.img, &g.g), KVX_QNL_OK);
          ASSERT_EQ(firstDiff(a, b), "") << f << " " << c.w << "x" << c.h << " tone " << tone
                                        << " weights " << wt[0] << "," << wt[1];
        }
}

TEST(Hushgrain2Vector, RunAndToneMatchTheirScalarReferences) {
  std::mt19937 rng(21);
#if defined(__arm__)
  // 32-bit ARM targets run a tenth of the trials.
  const int kTrials = 3000;
#else
  const int kTrials = 30000;
#endif
  for (int trial = 0; trial < kTrials; ++trial) {
    // Both implementations get an identical 64-byte block. The first 32 bytes are the current
    // samples and the last 32 the previous ones; in each half, two luma rows of 8 are followed by
    // 16 bytes for chroma.
    uint8_t buf[2][64];
    for (auto& b : buf)
      for (auto& v : b) v = uint8_t(rng());
    // Small differences half the time, so that the weights land between the clamps.
    if (trial & 1)
      for (int i = 0; i < 32; ++i) buf[0][32 + i] = uint8_t(buf[0][i] + int(rng() % 9) - 4);
    std::memcpy(buf[1], buf[0], 64);
    // Distance between neighbouring samples of one chroma channel: 1 for separate planes and 2 for
    // interleaved ones. With 2 the second channel starts one byte after the first, otherwise 8
    // bytes after it.
    const int32_t cstep = 1 + trial % 2;
    // Gains of 0 (a level's weight of 0) and above a byte included.
    const uint32_t kY = trial % 40 == 0 ? 0 : rng() % 600, kC = trial % 30 == 0 ? 0 : rng() % 600;
    Hushgrain2Run r[2];
    for (int k = 0; k < 2; ++k) {
      uint8_t* b = buf[k];
      // The initialiser draws new random numbers for both flags on each pass, so the two records
      // can disagree until the flags are copied below. Each flag is on in about three trials out
      // of four.
      r[k] = {b, b + 8, b + 32, b + 40, b + 16, b + 16 + (cstep == 2 ? 1 : 8),
              b + 48, b + 48 + (cstep == 2 ? 1 : 8), cstep, kY, kC, int(rng() % 4 != 0),
              int(rng() % 4 != 0)};
    }
    r[1].blendY = r[0].blendY;
    r[1].blendC = r[0].blendC;
    kvx_hg2_run8Scalar(&r[0]);
    kvx_hg2_run8Neon(&r[1]);
    // Comparing the whole block also covers the previous samples and the unused chroma bytes, so a
    // stray write inside it is noticed unless both versions make the same one.
    ASSERT_EQ(std::memcmp(buf[0], buf[1], 64), 0) << trial;
  }
  for (int trial = 0; trial < 200; ++trial) {
    // The 16 segment bytes are one channel's 8 bases and 8 slopes. The length of 37 is a multiple
    // of neither 8 nor 16, so a vector loop of either width leaves 5 bytes for its tail.
    uint8_t seg[16], a[37], b[37];
    // Random segments include slopes and bases whose sum passes 255, so both versions must also
    // agree on the cap.
    for (auto& v : seg) v = uint8_t(rng());
    for (int i = 0; i < 37; ++i) a[i] = b[i] = uint8_t(rng());
    kvx_hg2_toneScalar(a, 37, seg);
    kvx_hg2_toneNeon(b, 37, seg);
    ASSERT_EQ(std::memcmp(a, b, 37), 0);
  }
}

}  // namespace
