// Deshaker front: defaults, the replay of the stored settings at init, the fallbacks of empty
// slots, engine switches through re-init (heap balanced, no operation of the former engine left),
// the refused types and levels, the Q15 path of engines without one, the size query against the
// heap actually taken, and the rolling-shutter estimate for the previous input on a copy.
#include "stabilizer/deshaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "stabilizer/deshaker_rig.h"
#include "stabilizer/deshakerutil.h"

namespace {

// Compares the tables byte by byte. This is valid as long as the table holds pointers without
// padding, which the size assertion in the next test guards.
bool sameOps(const DeshakerOps& a, const DeshakerOps& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

// A refused construction still has to leave the record fit for destruction: e starts
// uninitialised, and its destructor call must succeed without an Env.
TEST(Deshaker, ConstructionDefaults) {
  DeshakerRig r;
  const Deshaker& d = r.d;
  EXPECT_EQ(d.initialised, 0);
  EXPECT_EQ(d.frameRate, 30.0);
  EXPECT_EQ(d.focalLength, 1000.0);
  EXPECT_EQ(d.viewAngle, 0.0);
  EXPECT_EQ(d.fixLevel, 4);
  EXPECT_EQ(d.noMovementLevel, 0);
  EXPECT_EQ(d.delay, 1);
  EXPECT_EQ(d.rsCoeff, 0.75);
  EXPECT_EQ(d.env, &r.he.env);
  EXPECT_EQ(kvx_qnl_construct_Deshaker(nullptr, &r.he.env), KVX_QNL_ERROR_ARGUMENT);
  Deshaker e;
  EXPECT_EQ(kvx_qnl_construct_Deshaker(&e, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Deshaker(&e), KVX_QNL_OK);  // left harmless
  EXPECT_EQ(kvx_qnl_destruct_Deshaker(nullptr), KVX_QNL_ERROR_ARGUMENT);
  static_assert(sizeof(DeshakerOps) == 21 * sizeof(void*), "21 slots");
}

// Settings made before init are kept in the front and handed to the engine by init, so each is
// read back here from the engine or its shared state. After init the same setters act at once.
TEST(Deshaker, StoredSettingsReachTheEngineAtInit) {
  DeshakerRig r;
  Deshaker* d = &r.d;
  ASSERT_EQ(kvx_qnl_Deshaker_setFrameRate(d, 60.0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_setFixLevel(d, 6), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_setNoMovementLevel(d, 3), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_setDelayNum(d, 3), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_setScanlineOrientation(d, 1), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_setRollingShutterCoeff(d, 0.5), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_setMode(d, 0x1C), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_setViewAngle(d, 60.0, 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_setShakeRatio(d, 0.3), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_changeFocalLength(d, 777.0), KVX_QNL_OK);
  EXPECT_EQ(d->focalLength, 1000.0);  // before init not even kept
  ASSERT_EQ(kvx_qnl_Deshaker_init(d, 640, 480, 512, 384, kDeshakerMidRange), KVX_QNL_OK);
  const Deshaker_MidRange& m = d->engine.midRange;
  EXPECT_EQ(m.common.frameRate, 60.0);
  EXPECT_EQ(m.fixLevel, 6);
  EXPECT_EQ(m.yaw.window, 22);  // 60 x 11 / 30
  EXPECT_EQ(m.common.delay, 3);
  EXPECT_EQ(m.common.activeDelay, 3);
  EXPECT_EQ(m.yaw.activeDelay, 3);
  EXPECT_EQ(m.common.scanline, 1);
  EXPECT_EQ(m.common.rsCoeff, 0.5);
  EXPECT_EQ(m.mode, 0x1Cu);
  EXPECT_EQ(m.common.rotationOnly, 1);
  EXPECT_EQ(m.common.noRollingShutter, 1);
  // 60 degrees across the width of 640: half the width over the tangent of half the angle, 320 /
  // tan(30 degrees), about 554.3. The front takes over the same value, and the spring uses it as
  // its w.
  EXPECT_NEAR(m.common.focalLength, 320.0 / tan(M_PI / 6), 1e-9);
  EXPECT_EQ(d->focalLength, m.common.focalLength);
  EXPECT_EQ(m.common.shakeRatio, 0.0);  // the shake ratio is not replayed
  EXPECT_EQ(m.spring.w, m.common.focalLength);
  // After init the setters reach the engine (or the shared state for empty slots).
  ASSERT_EQ(kvx_qnl_Deshaker_setFixLevel(d, 0), KVX_QNL_OK);
  EXPECT_EQ(m.yaw.window, 18);
  kvx_qnl_Deshaker_setScanlineOrientation(d, 0);
  kvx_qnl_Deshaker_setRollingShutterCoeff(d, 0.25);
  kvx_qnl_Deshaker_setShakeRatio(d, 0.5);
  EXPECT_EQ(m.common.scanline, 0);
  EXPECT_EQ(m.common.rsCoeff, 0.25);
  EXPECT_EQ(m.common.shakeRatio, 0.5);
  EXPECT_EQ(kvx_qnl_Deshaker_setNoMovementLevel(d, 5), KVX_QNL_OK);  // no slot: nothing
  kvx_qnl_Deshaker_changeFocalLength(d, 900.0);
  EXPECT_EQ(m.common.focalLength, 900.0);
  EXPECT_EQ(d->focalLength, 900.0);
  kvx_qnl_Deshaker_setViewAngle(d, 90.0, 1);
  // Kind 1 measures the angle over the height: 240 / tan(45 degrees) = 240. Kind 2 below measures
  // it over the diagonal, which is 800 for 640 x 480, hence 400.
  EXPECT_NEAR(m.common.focalLength, 240.0, 1e-9);
  kvx_qnl_Deshaker_setViewAngle(d, 90.0, 2);
  EXPECT_NEAR(m.common.focalLength, 400.0, 1e-9);
  // A kind outside 0..2 gives focal length 0.0 in the front and in the shared state.
  kvx_qnl_Deshaker_setViewAngle(d, 60.0, 3);
  EXPECT_EQ(d->focalLength, 0.0);
  EXPECT_EQ(m.common.focalLength, 0.0);
  // The mode flags are set by the front, never cleared.
  kvx_qnl_Deshaker_setMode(d, 0);
  EXPECT_EQ(m.common.rotationOnly, 1);
  EXPECT_EQ(m.common.noRollingShutter, 1);
  EXPECT_EQ(m.mode, 0u);
}

TEST(Deshaker, TheReplayRunsInOrderAndStopsAtTheFirstFailure) {
  // Stored values the setters would have refused (written into the record directly) show where
  // the replay stands: everything before the failing one is in the engine, nothing after it.
  struct Case {
    // The first fields are written into the front before init; the two flags say whether the
    // replay gets past the fix level and past the delay.
    int32_t fixLevel, noMovementLevel, delay;
    bool fixReached, delayReached;
  } cases[] = {{9, 0, 3, false, false}, {6, 0, -1, true, false}, {6, 0, 3, true, true}};
  // Level 9 is above the highest level of 7, so the first case stops there, with the engine's fix
  // level still at its default of 4. In the second, level 6 arrives but the delay of -1 is
  // refused, leaving the engine's delay at 0 and the scanline setting unsent. The third runs
  // through.
  for (const Case& k : cases) {
    DeshakerRig r;
    kvx_qnl_Deshaker_setFrameRate(&r.d, 60.0);
    kvx_qnl_Deshaker_setMode(&r.d, kDeshakerModeRotationOnly);
    kvx_qnl_Deshaker_setScanlineOrientation(&r.d, 1);
    r.d.fixLevel = k.fixLevel;
    r.d.delay = k.delay;
    const KvxResult rc = kvx_qnl_Deshaker_init(&r.d, 640, 480, 512, 384, kDeshakerMidRange);
    const Deshaker_MidRange& m = r.d.engine.midRange;
    EXPECT_EQ(rc, k.delayReached ? KVX_QNL_OK : KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(m.common.frameRate, 60.0);  // first
    EXPECT_EQ(m.common.rotationOnly, 1);  // before the fix level
    EXPECT_EQ(m.fixLevel, k.fixReached ? 6 : 4);
    EXPECT_EQ(m.common.delay, k.delayReached ? 3 : 0);
    EXPECT_EQ(m.common.scanline, k.delayReached ? 1 : 0);            // after the delay
    // The history is allocated by the engine's own init, so a null pointer shows that a failed
    // replay ended before that step.
    EXPECT_EQ(m.common.history.entries != nullptr, k.delayReached);  // the engine init is last
  }
}

TEST(Deshaker, AnAngleWithoutAFocalLengthFallsBackToTheSharedDefault) {
  // The default angle of 0 has an infinite focal length: the shared state's default stands.
  DeshakerRig r;
  ASSERT_EQ(kvx_qnl_Deshaker_init(&r.d, 640, 480, 512, 384, kDeshakerMidRange), KVX_QNL_OK);
  EXPECT_EQ(r.d.focalLength, 512.0);
  EXPECT_EQ(r.common().focalLength, 512.0);
  // Half of -10 degrees gives 320 / tan(-5 degrees), about -3658. A negative focal length is not
  // taken over either, unlike an unknown kind of angle, which sets 0.
  kvx_qnl_Deshaker_setViewAngle(&r.d, -10.0, 0);
  EXPECT_EQ(r.common().focalLength, 512.0);
}

// The values are tried first without an engine, then with one, because the front and the engine
// setters each have to check the range themselves. 8 is the first level above the valid 0 to 7.
TEST(Deshaker, RefusedValuesChangeNothing) {
  DeshakerRig r;
  Deshaker* d = &r.d;
  for (int32_t level : {-1, 8, 100}) {
    EXPECT_EQ(kvx_qnl_Deshaker_setFixLevel(d, level), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(kvx_qnl_Deshaker_setNoMovementLevel(d, level), KVX_QNL_ERROR_ARGUMENT);
  }
  for (double fps : {0.0, -30.0, double(NAN), double(INFINITY)})
    EXPECT_EQ(kvx_qnl_Deshaker_setFrameRate(d, fps), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_setDelayNum(d, -1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(d->fixLevel, 4);
  EXPECT_EQ(d->frameRate, 30.0);
  EXPECT_EQ(d->delay, 1);
  ASSERT_EQ(r.init(kDeshakerMidRange), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Deshaker_setFixLevel(d, 8), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_MidRange_setFixLevel(d, 8), KVX_QNL_ERROR_ARGUMENT);
  // Average's setter runs here while MidRange is the engine in place. It has to refuse the level
  // before it stores anything, and the MidRange level read next must still be 4.
  EXPECT_EQ(kvx_qnl_Deshaker_Average_setFixLevel(d, -1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(d->engine.midRange.fixLevel, 4);

  // Zero-initialised, so the count is 0 and the polygon is refused as empty; 33 points are too
  // many.
  DeshakerOutputPolygon p{};
  EXPECT_EQ(kvx_qnl_Deshaker_setOutputPolygon(d, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_setOutputPolygon(d, &p), KVX_QNL_ERROR_ARGUMENT);
  p.count = 33;
  EXPECT_EQ(kvx_qnl_Deshaker_setOutputPolygon(d, &p), KVX_QNL_ERROR_ARGUMENT);
  p.count = 16;
  // Sixteen points on an ellipse, 22.5 degrees apart. Point 4 lies at 90 degrees, that is at (0,
  // 150), which the last check looks for in the next engine.
  for (int i = 0; i < 16; ++i) p.points[i] = {200.0 * cos(i * M_PI / 8), 150.0 * sin(i * M_PI / 8)};
  ASSERT_EQ(kvx_qnl_Deshaker_setOutputPolygon(d, &p), KVX_QNL_OK);
  EXPECT_EQ(r.common().outputPolygon.count, 16);
  EXPECT_EQ(r.common().outputPolygon2.count, 16);
  // A stored polygon reaches the next engine.
  ASSERT_EQ(r.init(kDeshakerAverage), KVX_QNL_OK);
  EXPECT_EQ(r.common().outputPolygon.count, 16);
  EXPECT_EQ(r.common().outputPolygon.points[4].y, p.points[4].y);
}

// A refused type must not tear down the running engine: the operation table and the heap use are
// compared with copies taken before, and a frame must still go through. The front's stored input
// size has changed by then, so it no longer matches the 640 x 480 the engine was initialised with.
TEST(Deshaker, UnknownTypesLeaveTheEngineInPlace) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerMidRange), KVX_QNL_OK);
  const DeshakerOps ops = r.d.ops;
  const uint32_t used = r.he.used();
  for (int32_t type : {-1, 5}) {
    EXPECT_EQ(kvx_qnl_Deshaker_init(&r.d, 320, 240, 256, 192, type), KVX_QNL_ERROR_ARGUMENT);
  }
  EXPECT_EQ(r.d.inWidth, 320);  // the sizes are stored before the type is checked
  EXPECT_TRUE(sameOps(ops, r.d.ops));
  EXPECT_EQ(r.he.used(), used);
  Mvec8Real H = shiftMotion(3, 0), C;
  EXPECT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
}

// The steps change engine with both growing and shrinking delays. Equal heap use with a fresh
// front shows that the former engine's blocks were all returned. Equal tables show that its slots
// were emptied: Average fills the frame-rate slot, for instance, and AccelChecker, which follows
// it, must have it null.
TEST(Deshaker, SwitchingEnginesKeepsTheHeapBalanced) {
  struct Step {
    int32_t type, delay;
  } steps[] = {{kDeshakerMidRange, 1}, {kDeshakerAverage, 8}, {kDeshakerAccelChecker, 30},
               {kDeshakerMidRange, 2}, {kDeshakerAverage, 0}, {kDeshakerMidRange, 1}};
  DeshakerRig r;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "type " << s.type << " delay " << s.delay);
    ASSERT_EQ(r.init(s.type, s.delay), KVX_QNL_OK);
    // The same heap and the same operations as a fresh front with that engine.
    DeshakerRig fresh;
    ASSERT_EQ(fresh.init(s.type, s.delay), KVX_QNL_OK);
    EXPECT_EQ(r.he.used(), fresh.he.used());
    EXPECT_TRUE(sameOps(r.d.ops, fresh.d.ops));
    // Frames run between the switches, so the next init replaces an engine in use and not one that
    // was just set up.
    for (int t = 0; t < 12; ++t) {
      Mvec8Real H = shiftMotion(4 * sin(t * 0.7), 2), C;
      ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    }
  }
  // The engine with no frame-rate slot keeps its own default rate.
  ASSERT_EQ(r.init(kDeshakerAccelChecker, 1, 4, 60.0), KVX_QNL_OK);
  EXPECT_EQ(r.d.ops.setFrameRate, nullptr);
  EXPECT_EQ(r.common().frameRate, 30.0);
  EXPECT_EQ(kvx_qnl_destruct_Deshaker(&r.d), KVX_QNL_OK);
  EXPECT_EQ(r.he.used(), 0u);
  EXPECT_EQ(kvx_qnl_destruct_Deshaker(&r.d), KVX_QNL_OK);  // nothing left to free
}

// Calls that need an engine answer with a state error before init. The failure code can be read
// regardless and is then 0.
TEST(Deshaker, PerFrameCallsBeforeInit) {
  DeshakerRig r;
  Mvec8Real H = shiftMotion(1, 1), C;
  Mvec6F32 m{32768, 0, 0, 0, 32768, 0};
  const double g[3] = {0, -9.8, 0};
  const Rectangle rect{-10, -10, 10, 10};
  EXPECT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_deshake6F32(&r.d, &m, &m), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_addGyroMvec8Real(&r.d, &H), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_addGravitationalAcceleration(&r.d, g), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_getRollingShutterMvec(&r.d, &C), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_setInputRectForPrevInput(&r.d, &rect), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Deshaker_calcRollingShutterMvecForPrevInput(&r.d, &C, &H), KVX_QNL_ERROR_STATE);
  // Starts at a value other than 0, so that the check proves the call wrote the code.
  uint32_t code = 7;
  EXPECT_EQ(kvx_qnl_Deshaker_getFailureCode(&r.d, &code), KVX_QNL_OK);
  EXPECT_EQ(code, 0u);
  // The rotation tools need no engine.
  EXPECT_EQ(kvx_qnl_Deshaker_extractRotation(&r.d, &C, &H), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Deshaker_extractRotation(&r.d, &C, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_extractPhysicalMotion(&r.d, &C, nullptr), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(r.init(kDeshakerMidRange), KVX_QNL_OK);
  // With an engine in place the null rectangle is an argument error, no longer a state error.
  EXPECT_EQ(kvx_qnl_Deshaker_setInputRectForPrevInput(&r.d, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Deshaker_setInputRectForPrevInput(&r.d, &rect), KVX_QNL_OK);
}

// H combines a physical motion P with W, a shear of 0.02 and a vertical scale of 1.01, as a
// rolling shutter would add. Extraction has to strip W and return P itself.
TEST(Deshaker, PhysicalMotionDropsTheRollingShutterAndScale) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerMidRange), KVX_QNL_OK);
  const double f = r.d.focalLength;
  Mvec8Real P, W, H, out, R;
  kvx_qnl_Deshaker_Util_Mvec8Real_setPhysicalMotion(&P, 0.02, 0.01, -0.03, 3, -2, 0, f);
  kvx_qnl_Mvec8Real_setIdentity(&W);
  W.h01 = 0.02;
  W.h11 = 1.01;
  kvx_qnl_Mvec8Real_mult(&H, &W, &P);
  // Walks the nine consecutive entries from h00 to h22. A homography is defined up to a factor, so
  // tripling all of them describes the same motion, and the result must come out normalised.
  for (double* p = &H.h00; p <= &H.h22; ++p) *p *= 3;
  ASSERT_EQ(kvx_qnl_Deshaker_extractPhysicalMotion(&r.d, &out, &H), KVX_QNL_OK);
  double a[9], b[9];
  kvx_mvec8::load(out, a);
  kvx_mvec8::load(P, b);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << i;
  ASSERT_EQ(kvx_qnl_Deshaker_extractRotation(&r.d, &R, &H), KVX_QNL_OK);
  // The third angle, -0.03, turns the image in its plane, so it shows up in h10 as about -0.03.
  // The wider tolerance allows for this extraction being less exact than the one above.
  EXPECT_NEAR(R.h10, sin(-0.03) * cos(0.02), 1e-3);
}

// Two fronts with the same engine and delay run in step: q takes the Q15 call, h does the
// conversions by hand. Any difference in state or rounding would show, since the results are
// compared byte for byte.
TEST(Deshaker, EnginesWithoutAQ15PathGoThroughTheHomography) {
  // AccelChecker has no Q15 operation in the table: the front runs deshake on the motion as a
  // homography, reduces the correction to an affine one and converts it.
  DeshakerRig q, h;
  ASSERT_EQ(q.init(kDeshakerAccelChecker, 2), KVX_QNL_OK);
  ASSERT_EQ(h.init(kDeshakerAccelChecker, 2), KVX_QNL_OK);
  EXPECT_EQ(q.d.ops.deshake6F32, nullptr);
  for (int t = 0; t < 8; ++t) {
    Mvec6F32 m{32768 + 40 * t, -30, 32768 * (3 + t), 25, 32768 - 10, -32768 * 2};
    Mvec8Real H, C;
    // The conversion has to come before the Q15 call, which overwrites m with the correction. In
    // Q15, 32768 stands for 1.0, so the shift in x is 3 + t pixels.
    kvx_qnl_Deshaker_Util_Mvec6F32_toMvec8Real(&H, &m);
    ASSERT_EQ(kvx_qnl_Deshaker_deshake6F32(&q.d, &m, &m), KVX_QNL_OK);  // in place
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&h.d, &C, &H), KVX_QNL_OK);
    kvx_qnl_Deshaker_Util_Mvec8Real_calcAffineMvec(&C, &C, h.common().focalLength, 0);
    Mvec6F32 expected;
    kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(&expected, &C);
    EXPECT_EQ(memcmp(&m, &expected, sizeof(m)), 0) << t;
  }
  // MidRange's own Q15 path; mode bit 1 reduces to rotation, scale and shift.
  DeshakerRig r;
  kvx_qnl_Deshaker_setMode(&r.d, kDeshakerMode4Dof);
  ASSERT_EQ(r.init(kDeshakerMidRange, 1), KVX_QNL_OK);
  for (int t = 0; t < 8; ++t) {
    Mvec6F32 m{32768 + 300, 200 * (t % 3), 32768 * 5 * (t % 2), -100, 32768, 32768 * 3};
    ASSERT_EQ(kvx_qnl_Deshaker_deshake6F32(&r.d, &m, &m), KVX_QNL_OK);
    // A rotation with scale has equal diagonal entries and opposite off-diagonal ones. The input
    // breaks both: a exceeds e by 300, and b is 0, 200 or 400 while -d is 100. The equalities
    // therefore come from the reduction.
    EXPECT_EQ(m.a, m.e);
    EXPECT_EQ(m.b, -m.d);
  }
  EXPECT_EQ(kvx_qnl_Deshaker_deshake6F32(&r.d, nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

// The front's query is the largest of the engine queries compared here. AccelChecker's own is not
// in that list, yet its real use is measured below like the others', so the maximum has to cover
// it too.
TEST(Deshaker, SizeQueryCoversWhatTheEnginesTake) {
  const int32_t delays[] = {0, 1, 8, 9, 31, 128};
  for (int32_t delay : delays) {
    const int32_t size = kvx_qnl_Deshaker_getBufferSize(delay);
    EXPECT_GE(size, 16384);
    EXPECT_EQ(size, std::max({kvx_qnl_Deshaker_MidRange_getBufferSize(delay),
                              kvx_qnl_Deshaker_Average_getBufferSize(delay),
                              kvx_qnl_Deshaker_TrialError_getBufferSize(delay),
                              kvx_qnl_Deshaker_Gravity_getBufferSize(delay)}));
    for (int32_t type : {kDeshakerMidRange, kDeshakerAverage, kDeshakerTrialError, kDeshakerGravity,
                         kDeshakerAccelChecker}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " delay " << delay);
      // A roomy heap of 2 MiB, so that the peak over init and three frames is measured without the
      // heap running out. The second front then tries the init on little more than the promised
      // size.
      DeshakerRig r(1u << 21);
      ASSERT_EQ(r.init(type, delay), KVX_QNL_OK);
      for (int t = 0; t < 3; ++t) {
        Mvec8Real H = shiftMotion(1, 1), C;
        kvx_qnl_Deshaker_deshake(&r.d, &C, &H);
      }
      EXPECT_LE(kvx_qnl_Heap2_getMaxUsedSize(&r.he.env.heap), uint32_t(size));
      // An engine's init on a heap of exactly its size succeeds.
      DeshakerRig tight(uint32_t(size) + 256);
      EXPECT_EQ(tight.init(type, delay), KVX_QNL_OK);
    }
  }
  // A negative delay is sized as a delay of 0.
  EXPECT_EQ(kvx_qnl_Deshaker_getBufferSize(-3), kvx_qnl_Deshaker_getBufferSize(0));
}

// Init fails on a heap of 4096 bytes. Destruction must return whatever had been taken up to then;
// the rig's own destructor runs it once more afterwards, which is allowed.
TEST(Deshaker, OutOfMemoryIsReported) {
  DeshakerRig r(4096);
  EXPECT_EQ(r.init(kDeshakerMidRange), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_destruct_Deshaker(&r.d), KVX_QNL_OK);
  EXPECT_EQ(r.he.used(), 0u);
}

// Front a asks for the estimate before every frame, front b does not. Their corrections must agree
// in every byte, which holds only if the estimate leaves the filter's state untouched.
TEST(Deshaker, PreviousInputEstimateLeavesTheFilterAlone) {
  DeshakerRig a, b;
  ASSERT_EQ(a.init(kDeshakerMidRange, 2), KVX_QNL_OK);
  ASSERT_EQ(b.init(kDeshakerMidRange, 2), KVX_QNL_OK);
  for (int t = 0; t < 20; ++t) {
    Mvec8Real H = shiftMotion(12 + 3 * sin(t), -4), Ca, Cb, S;
    ASSERT_EQ(kvx_qnl_Deshaker_calcRollingShutterMvecForPrevInput(&a.d, &S, &H), KVX_QNL_OK);
    if (t > 4) {
      // The shear is the rolling-shutter coefficient times the previous frame's shift over the
      // input height. At t = 5 that is 0.75 * (12 + 3 sin 4) / 480, about 0.0152. The first five
      // frames are left out while the estimate settles.
      EXPECT_NEAR(S.h01, 0.75 * (12 + 3 * sin(t - 1)) / 480, 0.01);
    }
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&a.d, &Ca, &H), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Deshaker_deshake(&b.d, &Cb, &H), KVX_QNL_OK);
    EXPECT_EQ(memcmp(&Ca, &Cb, sizeof(Ca)), 0) << t;
  }
  Mvec8Real RS;
  ASSERT_EQ(kvx_qnl_Deshaker_getRollingShutterMvec(&a.d, &RS), KVX_QNL_OK);
  EXPECT_EQ(memcmp(&RS, &a.common().rs, sizeof(RS)), 0);
}

TEST(Deshaker, NonFiniteMotionIsNoMotion) {
  DeshakerRig r;
  ASSERT_EQ(r.init(kDeshakerMidRange, 1), KVX_QNL_OK);
  Mvec8Real H = shiftMotion(5, 0), C;
  kvx_qnl_Deshaker_deshake(&r.d, &C, &H);
  Mvec8Real bad = shiftMotion(NAN, 0);
  ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &bad), KVX_QNL_OK);
  // The frame is answered normally and the bad value is reported through the failure code. The bit
  // is masked out here because other bits may be set as well.
  EXPECT_EQ(r.failure() & kDeshakerFailNotFinite, unsigned(kDeshakerFailNotFinite));
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(&C), KVX_QNL_OK);
  Mvec6F32 m;
  EXPECT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(&m, &C), KVX_QNL_OK);
  // A gyro motion that is not finite is accepted at this call and reported by the next frame,
  // although that frame's own motion is good. The frame after it reads 0 again: the code describes
  // the last frame and does not accumulate.
  ASSERT_EQ(kvx_qnl_Deshaker_addGyroMvec8Real(&r.d, &bad), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
  EXPECT_EQ(r.failure(), unsigned(kDeshakerFailNotFinite));
  ASSERT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
  EXPECT_EQ(r.failure(), 0u);
}

// One generator with a fixed seed serves all engines and delays, so a failure can be repeated, but
// a change to any draw shifts all the inputs after it.
TEST(Deshaker, WildInputsNeverBreakTheFilter) {
  // Random motions over many magnitudes (some not finite), absent frames, gyro motions, gravity
  // samples and previous-input rectangles, for every engine built: every frame answers 0 or, when
  // a rolling-shutter homography on the way cannot be inverted, 0x80000000 (the spring then
  // resets the correction); the correction is always a finite homography.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Magnitudes run from 1e-12 to 1e12. pick falls in 0 to 99, so about one value in a hundred is
  // NaN and one in a hundred infinite.
  auto wild = [&]() {
    const double mag = std::pow(10.0, 12 * u(rng));
    const int pick = int((u(rng) + 1) * 50);
    if (pick == 0) return double(NAN);
    if (pick == 1) return double(INFINITY);
    return mag * u(rng);
  };
  const int frames = kOnArm ? 60 : 400;
  for (int32_t type : {kDeshakerMidRange, kDeshakerAverage, kDeshakerAccelChecker}) {
    for (int32_t delay : {0, 2}) {
      DeshakerRig r;
      ASSERT_EQ(r.init(type, delay), KVX_QNL_OK);
      for (int t = 0; t < frames; ++t) {
        Mvec8Real H;
        kvx_qnl_Mvec8Real_setIdentity(&H);
        double* e = &H.h00;
        // u lies in [-1, 1), so n is 0 to 8, and the index in the next line is 0 to 8 as well,
        // within the nine entries of H. An entry may be hit more than once; the wild values then
        // add up.
        const int n = int((u(rng) + 1) * 4.5);  // how many entries go wild
        for (int i = 0; i < n; ++i) e[int((u(rng) + 1) * 4.49)] += wild();
        // As u spans -1 to 1, a threshold of 0.5 lets a quarter of the frames have a gyro motion.
        // Likewise 0.7 below gives a rectangle to about 15 percent and 0.9 drops the motion in
        // about 5 percent.
        if (u(rng) > 0.5) {
          Mvec8Real G = shiftMotion(wild(), wild());
          kvx_qnl_Deshaker_addGyroMvec8Real(&r.d, &G);
        }
        const double g[3] = {wild(), wild(), wild()};
        kvx_qnl_Deshaker_addGravitationalAcceleration(&r.d, g);
        if (u(rng) > 0.7) {
          const Rectangle rect{-300, -220, 300 + int(10 * u(rng)), 230};
          kvx_qnl_Deshaker_setInputRectForPrevInput(&r.d, &rect);
        }
        Mvec8Real C;
        const KvxResult rc = kvx_qnl_Deshaker_deshake(&r.d, &C, u(rng) > 0.9 ? nullptr : &H);
        ASSERT_TRUE(rc == KVX_QNL_OK || rc == KVX_QNL_ERROR_FAILED) << t;
        if (rc == KVX_QNL_OK) {
          ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(&C), KVX_QNL_OK) << t;
        }
        // Checked after a failed frame too, whereas C is judged only when the call succeeded: the
        // correction kept in the shared state has to stay valid in both cases.
        ASSERT_EQ(kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(&r.common().correction),
                  KVX_QNL_OK)
            << t;
      }
    }
  }
}

}  // namespace
