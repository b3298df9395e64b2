// Shared camera-path state: ring sizes and allocation failure, the history with null and
// non-finite motions, the delayed input rectangles and polygons, the simple rolling-shutter
// estimate, the gyro fusion, gravity intake, the yaw-pitch-roll step with a pass-through filter,
// the rolling-shutter callback by mode and the restore of a saved state.
#include "stabilizer/deshakercommon.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/heap_env.h"
#include "stabilizer/deshaker_rig.h"
#include "stabilizer/deshakerutil.h"

namespace {

struct CommonRig {
  HeapEnv he{1u << 20};
  Deshaker_Common c;
  explicit CommonRig(int32_t delay = 1, int32_t history = 32) {
    kvx_qnl_construct_Deshaker_Common(&c, &he.env);
    c.delay = delay;
    kvx_qnl_Deshaker_Common_init(&c, 640, 480, 512, 384, history);
  }
  ~CommonRig() { kvx_qnl_destruct_Deshaker_Common(&c); }
  Deshaker_Common_Record& rec(int32_t back = 0) {
    auto* r = static_cast<Deshaker_Common_Record*>(c.history.entries);
    const int32_t L = c.history.length;
    return r[((c.history.index - back) % L + L) % L];
  }
  bool sameRect(const Rectangle& a, const Rectangle& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

// The axis filter that changes nothing, counting its calls and keeping their arguments.
struct Pass {
  int calls = 0;
  double input = 0, position = 0, target = 0;
  int32_t valid = -1;
  static KvxResult fn(void* s, double* v, double x, double c, int32_t valid, double d) {
    Pass* p = static_cast<Pass*>(s);
    ++p->calls;
    p->input = x;
    p->position = c;
    p->valid = valid;
    p->target = d;
    (void)v;
    return KVX_QNL_OK;
  }
};

int rsCalls = 0;
KvxResult countingRS(void*, Mvec8Real*, const Mvec8Real*) {
  ++rsCalls;
  return KVX_QNL_OK;
}

TEST(DeshakerCommon, BufferSizeAndConstruction) {
  EXPECT_EQ(kvx_qnl_Deshaker_Common_getBufferSize(32), 792 * 32 + 65536);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_getBufferSize(0), 65536);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_getBufferSize(-5), 65536);
  HeapEnv he;
  Deshaker_Common c;
  EXPECT_EQ(kvx_qnl_construct_Deshaker_Common(&c, nullptr), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_construct_Deshaker_Common(&c, &he.env), KVX_QNL_OK);
  EXPECT_EQ(c.frameRate, 30.0);
  EXPECT_EQ(c.focalLength, -1.0);
  EXPECT_EQ(c.rsCoeff, 0.8);
  EXPECT_EQ(c.engineWords[0], 10);
  EXPECT_EQ(c.engineWords[3], 1);
  // Nothing per frame before init.
  Mvec8Real H = shiftMotion(1, 0);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_addMvec8Real(&c, &H), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_addGyroMvec8Real(&c, &H), KVX_QNL_ERROR_STATE);
  Pass p;
  EXPECT_EQ(kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(&c, Pass::fn, &p, &p, &p),
            KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_destruct_Deshaker_Common(&c), KVX_QNL_OK);
}

TEST(DeshakerCommon, InitTakesItsRingsOrNothing) {
  // Heaps too small for the rings at some point: the init fails whole and leaves nothing.
  for (uint32_t heap : {2048u, 8192u, 16384u}) {
    HeapEnv he(heap);
    Deshaker_Common c;
    kvx_qnl_construct_Deshaker_Common(&c, &he.env);
    c.delay = 8;
    EXPECT_EQ(kvx_qnl_Deshaker_Common_init(&c, 640, 480, 512, 384, 64), KVX_QNL_ERROR_MEMORY);
    EXPECT_EQ(he.used(), 0u);
    EXPECT_EQ(c.history.entries, nullptr);
  }
  CommonRig k;
  EXPECT_EQ(kvx_qnl_Deshaker_Common_init(&k.c, 0, 480, 512, 384, 32), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_init(&k.c, 640, 480, 512, 384, 0), KVX_QNL_ERROR_ARGUMENT);
  // Re-init frees the earlier rings.
  const uint32_t used = k.he.used();
  ASSERT_EQ(kvx_qnl_Deshaker_Common_init(&k.c, 640, 480, 512, 384, 32), KVX_QNL_OK);
  EXPECT_EQ(k.he.used(), used);
  EXPECT_EQ(k.c.focalLength, 512.0);  // 0.8 x the larger input side
  EXPECT_EQ(k.c.outputPolygon.count, 4);
  EXPECT_EQ(k.c.outputPolygon.points[2].x, 255.0);
  EXPECT_EQ(k.c.outputPolygon.points[2].y, 191.0);
  EXPECT_EQ(k.c.inputRect.left, -320);
  EXPECT_EQ(k.c.inputRect.bottom, 240);
  // The delay in force keeps the output frame inside the history.
  CommonRig big(100, 32);
  EXPECT_EQ(big.c.activeDelay, 31);
  EXPECT_EQ(big.c.rectRing.length, 32);
}

TEST(DeshakerCommon, NullMotionRepeatsThePreviousOne) {
  CommonRig k;
  Mvec8Real H = shiftMotion(5, -2);
  H.h22 = 2;  // stored normalised
  ASSERT_EQ(kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H), KVX_QNL_OK);
  EXPECT_EQ(k.rec().H.h02, 2.5);
  EXPECT_NEAR(k.rec().shiftX, 2.5, 1e-9);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, nullptr), KVX_QNL_OK);
  EXPECT_EQ(k.rec().H.h02, 2.5);
  EXPECT_EQ(k.rec().H.h12, -1.0);
  EXPECT_EQ(k.rec().shiftX, 0.0);
  EXPECT_EQ(k.rec().shiftY, 0.0);
  EXPECT_EQ(k.rec().roll, 0.0);
  EXPECT_EQ(k.c.failure, 0u);
}

TEST(DeshakerCommon, NonFiniteMotionsAreNoMotion) {
  CommonRig k;
  Mvec8Real H = shiftMotion(5, 0);
  kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
  for (double bad : {double(NAN), double(INFINITY)}) {
    Mvec8Real B = shiftMotion(bad, 0);
    ASSERT_EQ(kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &B), KVX_QNL_OK);
    EXPECT_EQ(k.c.failure, unsigned(kDeshakerFailNotFinite));
    EXPECT_EQ(k.rec().H.h02, 0.0);
    EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_isNan(&k.c.correction), 0);
    // A gyro motion that is not finite marks its frame too.
    ASSERT_EQ(kvx_qnl_Deshaker_Common_addGyroMvec8Real(&k.c, &B), KVX_QNL_OK);
    kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
    EXPECT_EQ(k.c.failure, unsigned(kDeshakerFailNotFinite));
    EXPECT_EQ(k.rec().G.h02, 0.0);
    Pass p;
    kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(&k.c, Pass::fn, &p, &p, &p);
    kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
    EXPECT_EQ(k.c.failure, 0u);
  }
}

TEST(DeshakerCommon, InputRectangleTakesEffectAfterTheDelay) {
  for (int32_t delay : {1, 2, 5}) {
    SCOPED_TRACE(delay);
    CommonRig k(delay);
    const Rectangle full = k.c.inputRect, given{-300, -200, 310, 220};
    Mvec8Real H = shiftMotion(1, 0);
    ASSERT_EQ(kvx_qnl_Deshaker_Common_setInputRectForPrevInput(&k.c, &given), KVX_QNL_OK);
    for (int32_t f = 1; f <= delay + 1; ++f) {
      kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
      EXPECT_TRUE(k.sameRect(k.c.inputRect, f == delay ? given : full)) << f;
    }
    DeshakerOutputPolygon poly{};
    poly.points[0] = {-1, -1};
    poly.points[1] = {1, -1};
    poly.points[2] = {0, 1};
    poly.count = 3;
    ASSERT_EQ(kvx_qnl_Deshaker_Common_setInputPolygonForPrevInput(&k.c, &poly), KVX_QNL_OK);
    for (int32_t f = 1; f <= delay + 1; ++f) {
      kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
      EXPECT_EQ(k.c.inputPolygon.count, f == delay ? 3 : 4) << f;
    }
    poly.count = 33;
    EXPECT_EQ(kvx_qnl_Deshaker_Common_setInputPolygonForPrevInput(&k.c, &poly),
              KVX_QNL_ERROR_ARGUMENT);
  }
}

TEST(DeshakerCommon, SimpleRollingShutterOfASteadyPan) {
  for (int32_t delay : {0, 1, 4}) {
    SCOPED_TRACE(delay);
    CommonRig k(delay);
    Mvec8Real H = shiftMotion(12, -6);
    for (int i = 0; i < 10; ++i) kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
    // The estimate over the two motions around the output frame: a row read 0.8 frames after the
    // centre one sees about 0.8 of a frame's shift.
    Mvec8Real P = shiftMotion(24, -12), E;
    kvx_qnl_Deshaker_Util_Mvec8Real_estimateRSDistortion(&E, &P, 640, 480, 0.8, 0);
    EXPECT_NEAR(k.c.rs.h01, E.h01, 1e-12);
    EXPECT_NEAR(k.c.rs.h11, E.h11, 1e-12);
    EXPECT_NEAR(k.c.rs.h01, 0.8 * 12 / 480, 0.02 * 0.8 * 12 / 480);
    EXPECT_NEAR(k.c.rs.h11, 1 - 0.8 * 6 / 480, 0.02 * 0.8 * 6 / 480);
    Mvec8Real RI;
    kvx_qnl_Mvec8Real_mult(&RI, &k.c.rs, &k.c.rsInv);
    EXPECT_NEAR(RI.h01, 0.0, 1e-15);
    // The readout share scales with the frame rate against the rate at init.
    k.c.frameRate = 60.0;
    Mvec8Real S;
    ASSERT_EQ(kvx_qnl_Deshaker_Common_calcSimpleRS(&k.c, &S, 0), KVX_QNL_OK);
    if (delay >= 1) {
      kvx_qnl_Deshaker_Util_Mvec8Real_estimateRSDistortion(&E, &P, 640, 480, 1.6, 0);
      EXPECT_NEAR(S.h01, E.h01, 1e-12);
    }
    // No rolling shutter at all with the flag.
    k.c.noRollingShutter = 1;
    kvx_qnl_Deshaker_Common_calcSimpleRS(&k.c, &S, 0);
    EXPECT_EQ(S.h01, 0.0);
    EXPECT_EQ(S.h11, 1.0);
  }
  CommonRig k;
  EXPECT_EQ(kvx_qnl_Deshaker_Common_calcSimpleRS(&k.c, nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
}

TEST(DeshakerCommon, GyroFusion) {
  const double f = 512.0;
  Mvec8Real image, gyro;
  kvx_qnl_Deshaker_Util_Mvec8Real_setYawPitchRoll(&image, 0.01, -0.02, 0.1, f, 0);
  kvx_qnl_Deshaker_Util_Mvec8Real_setYawPitchRoll(&gyro, 0.03, 0.01, 0.05, f, 0);
  // Without a gyro motion the image motion is stored as it is.
  CommonRig plain;
  plain.c.noRollingShutter = 0;
  kvx_qnl_Deshaker_Common_addMvec8Real(&plain.c, &image);
  EXPECT_EQ(plain.rec().H.h01, image.h01 / image.h22);
  // With one, the roll is the gyro's and yaw, pitch and the centre shift the image's.
  CommonRig k;
  ASSERT_EQ(kvx_qnl_Deshaker_Common_addGyroMvec8Real(&k.c, &gyro), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &image), KVX_QNL_OK);
  double yaw, pitch, roll;
  kvx_qnl_Deshaker_Util_Mvec8Real_decompose(&k.rec().H, &yaw, &pitch, &roll, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, f, 0);
  EXPECT_NEAR(roll, 0.05, 1e-6);
  EXPECT_NEAR(yaw, 0.01, 1e-3);
  EXPECT_NEAR(k.rec().H.h02, image.h02 / image.h22, 1e-9);
  EXPECT_NEAR(k.rec().H.h12, image.h12 / image.h22, 1e-9);
  // The gyro motion gives the roll amount of the frame.
  EXPECT_NEAR(k.rec().roll, 0.05, 1e-9);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_addGyroMvec8Real(&k.c, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

TEST(DeshakerCommon, GravityIntake) {
  CommonRig k(2);
  const double a[3] = {0.0, -9.8, 0.0};
  // No engine asked for gravity: only the flag.
  ASSERT_EQ(kvx_qnl_Deshaker_Common_addGravitationalAcceleration(&k.c, a), KVX_QNL_OK);
  EXPECT_EQ(k.c.gravityAdded, 1);
  EXPECT_EQ(k.c.gravity.rollStableCount, 0);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_addGravitationalAcceleration(&k.c, nullptr),
            KVX_QNL_ERROR_ARGUMENT);
  // With the roll flag every sample goes through the handler into the coming record, and the
  // output frame's validity reaches the current words delay frames later.
  k.c.gravityRoll = 1;
  Mvec8Real H = shiftMotion(0, 0);
  for (int i = 1; i <= 40; ++i) {
    kvx_qnl_Deshaker_Common_addGravitationalAcceleration(&k.c, a);
    kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
    EXPECT_EQ(k.rec().gravityRollValid, i >= 32 ? 1 : 0);
    EXPECT_EQ(k.c.rollValid, i >= 34 ? 1 : 0) << i;
  }
  EXPECT_EQ(k.c.xValid, 0);
}

TEST(DeshakerCommon, PassThroughFiltersLeaveThePathRotatedByItsRoll) {
  CommonRig k(1);
  Mvec8Real H;
  kvx_qnl_Deshaker_Util_Mvec8Real_setPhysicalMotion(&H, 0.02, -0.01, 0.03, 4, -3, 0, 512.0);
  kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
  kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
  Pass yaw, pitch, roll;
  ASSERT_EQ(kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(&k.c, Pass::fn, &yaw, &pitch, &roll),
            KVX_QNL_OK);
  EXPECT_EQ(yaw.calls, 1);
  EXPECT_EQ(pitch.calls, 1);
  EXPECT_EQ(roll.calls, 1);
  const double x = k.c.pathNoRS.h02 / k.c.pathNoRS.h22, y = k.c.pathNoRS.h12 / k.c.pathNoRS.h22;
  EXPECT_EQ(yaw.position, x);
  EXPECT_EQ(yaw.target, x);  // no gravity offset
  EXPECT_EQ(yaw.input, k.rec().shiftX);
  EXPECT_EQ(pitch.position, y);
  EXPECT_EQ(roll.position, k.c.pathRoll);
  EXPECT_EQ(roll.input, k.rec().roll);
  Mvec8Real M, expected;
  kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&M, -k.c.pathRoll);
  M.h02 = -x;
  M.h12 = -y;
  kvx_qnl_Mvec8Real_mult(&expected, &k.c.pathNoRS, &M);
  kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&expected, &expected);
  double e[9], r[9];
  kvx_mvec8::load(expected, e);
  kvx_mvec8::load(k.c.residual, r);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], e[i], 1e-12) << i;
  EXPECT_EQ(k.c.rollCorrection, 0.0);
  // The preprocess form hands every filter the input 0.0 and keeps the gyro flag.
  k.c.gyroPresent = 1;
  kvx_qnl_Deshaker_Common_deshakeYawPitchRollWithPreprocess(&k.c, Pass::fn, &yaw, &pitch, &roll);
  EXPECT_EQ(yaw.input, 0.0);
  EXPECT_EQ(k.c.gyroPresent, 1);
  kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(&k.c, Pass::fn, &yaw, &pitch, &roll);
  EXPECT_EQ(k.c.gyroPresent, 0);
}

TEST(DeshakerCommon, RollingShutterCallbackByMode) {
  struct Case {
    int32_t rotationOnly, noRS, calls;
  } cases[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  for (const Case& m : cases) {
    CommonRig k(1);
    k.c.rotationOnly = m.rotationOnly;
    k.c.noRollingShutter = m.noRS;
    Mvec8Real H = shiftMotion(3, 1);
    kvx_qnl_Deshaker_Common_addMvec8Real(&k.c, &H);
    Pass p;
    kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(&k.c, Pass::fn, &p, &p, &p);
    rsCalls = 0;
    ASSERT_EQ(kvx_qnl_Deshaker_Common_deshakeOthers(&k.c, countingRS, nullptr), KVX_QNL_OK);
    EXPECT_EQ(rsCalls, m.calls);
    EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(&k.c.correction), KVX_QNL_OK);
  }
}

TEST(DeshakerCommon, ForceNoMotionRestoresTheSavedCorrection) {
  CommonRig k;
  Deshaker_Common saved = k.c;
  saved.correction.h02 = 7;
  saved.residual.h12 = 3;
  saved.outputRect.left = -99;
  saved.outputPolygon.count = 5;
  saved.second.h00 = 0.98;
  ASSERT_EQ(kvx_qnl_Deshaker_Common_forceNoMotion(&k.c, &saved), KVX_QNL_OK);
  EXPECT_EQ(k.c.correction.h02, 7.0);
  EXPECT_EQ(k.c.residual.h12, 3.0);
  EXPECT_EQ(k.c.outputRect.left, -99);
  EXPECT_EQ(k.c.outputPolygon.count, 5);
  EXPECT_EQ(k.c.second.h00, 0.98);
  EXPECT_EQ(kvx_qnl_Deshaker_Common_forceNoMotion(&k.c, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

}  // namespace
