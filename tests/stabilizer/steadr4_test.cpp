// The stabilisation engine: its state table, the delay and MODE limits, the size query against
// the heap it really takes in every MODE, delay and quality, restarts, the render clamp, the
// detector's lens mappings, and whole sequences: a shaking camera seen by the image detector, a
// shaking and a panning camera seen by the gyro alone, and a fast pan on a rolling-shutter sensor.
#include "stabilizer/steadr4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "steadr4_fixture.h"

namespace {

using steadr4_test::Engine;
using steadr4_test::Frame;
using steadr4_test::GyroTrace;
using steadr4_test::RotatingCamera;
using steadr4_test::Texture;

#if defined(__arm__)
constexpr int kW = 96, kH = 72;  // small frames under qemu
#else
constexpr int kW = 320, kH = 240;
#endif
constexpr double kFps = 30.0;
constexpr int64_t kPeriod = int64_t(1e9 / kFps);
constexpr int64_t kT0 = 1000000000;

uint32_t query(int32_t mode, int32_t w = kW, int32_t h = kH) {
  return kvx_qnl_Steadr4_getBufferSize(w, h, 3, mode, 0);
}

void mapH(const Mvec8Real& H, double x, double y, double* u, double* v) {
  const double w = H.h20 * x + H.h21 * y + H.h22;
  *u = (H.h00 * x + H.h01 * y + H.h02) / w;
  *v = (H.h10 * x + H.h11 * y + H.h12) / w;
}

double rms(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return v.empty() ? 0 : std::sqrt(s / v.size());
}

TEST(Steadr4, StateTable) {
  Engine e(query(3) + (1u << 20), 3);
  Steadr4* s = e.get();
  Frame f(kW, kH);
  Mvec8Real m;
  kvx_qnl_Mvec8Real_setIdentity(&m);
  double quad[8];
  const double g[1] = {0.1};
  const int64_t t1[1] = {kT0};
  const int32_t a[1] = {0};
  // Before init every per-frame call is out of order.
  EXPECT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, kT0), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_updateGyroData(s, g, g, g, t1, 1), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_updateAccelerometerData(s, g, g, g, t1, 1), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_updateHallData(s, a, a, t1, 1), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_addImage(s, &f.img), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_stabilize(s), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_render(s, &f.img, &f.img, nullptr), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_setRawMvec8Real(s, &m), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(s, &m, 0), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_getCroppingQuadr(s, quad), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Steadr4_usePreviousParamsForRendering(s), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(s->state, 0);
  // Null engine and pointers.
  EXPECT_EQ(kvx_qnl_Steadr4_stabilize(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_addImage(s, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, kW, kH, 72, 3, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, kW, kH, 27, 1, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, kW, kH, 27, 3, 3), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(s->state, 0);

  ASSERT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, kW * 4 / 5, kH * 4 / 5, 27, 3, 0), KVX_QNL_OK);
  EXPECT_EQ(s->state, 1);
  // Two frames: timestamp, hall, gyro, accelerometer, image, stabilise; each out-of-order call
  // is refused and changes nothing.
  for (int n = 0; n < 2; ++n) {
    const int64_t t = kT0 + n * kPeriod;
    const int64_t ts[3] = {t - 20000000, t - 10000000, t};
    const double v[3] = {0.01, 0.02, 0.0};
    ASSERT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, t), KVX_QNL_OK);
    EXPECT_EQ(s->state, n == 0 ? 1 : 2);  // the first frame stays initialised
    EXPECT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, t), n == 0 ? KVX_QNL_OK : KVX_QNL_ERROR_STATE);
    EXPECT_EQ(kvx_qnl_Steadr4_updateHallData(s, a, a, ts, 1), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Steadr4_updateGyroData(s, v, v, v, ts, 3), KVX_QNL_OK);
    EXPECT_EQ(s->state, 4);
    EXPECT_EQ(kvx_qnl_Steadr4_updateHallData(s, a, a, ts, 1), KVX_QNL_ERROR_STATE);
    EXPECT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, t), KVX_QNL_ERROR_STATE);
    ASSERT_EQ(kvx_qnl_Steadr4_updateAccelerometerData(s, v, v, v, ts, 3), KVX_QNL_OK);
    EXPECT_EQ(s->state, 5);
    EXPECT_EQ(kvx_qnl_Steadr4_updateGyroData(s, v, v, v, ts, 3), KVX_QNL_ERROR_STATE);
    EXPECT_EQ(kvx_qnl_Steadr4_updateAccelerometerData(s, v, v, v, ts, 3), KVX_QNL_ERROR_STATE);
    ASSERT_EQ(kvx_qnl_Steadr4_addImage(s, &f.img), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Steadr4_stabilize(s), KVX_QNL_OK);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->counter, n + 1);
  }
  EXPECT_EQ(kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(s, &m, s->motionCapacity),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(s, &m, -1), KVX_QNL_ERROR_ARGUMENT);
}

TEST(Steadr4, DelayAndModeLimits) {
  Engine e(query(0) + (1u << 20), 0);
  Steadr4* s = e.get();
  EXPECT_EQ(kvx_qnl_Steadr4_setDelayFrameNum(s, 129), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_Steadr4_setDelayFrameNum(s, -1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_setDelayFrameNum(s, 128), KVX_QNL_OK);
  EXPECT_EQ(s->delay, 128);
  // With the timestamp corrector one frame less is in force, never below 0; switching it off
  // gives the requested delay back.
  EXPECT_EQ(kvx_qnl_Steadr4_activateTimestampCorrector(s, 1), KVX_QNL_OK);
  EXPECT_EQ(s->delay, 127);
  EXPECT_EQ(kvx_qnl_Steadr4_setDelayFrameNum(s, 0), KVX_QNL_OK);
  EXPECT_EQ(s->delay, 0);
  EXPECT_EQ(kvx_qnl_Steadr4_activateTimestampCorrector(s, 0), KVX_QNL_OK);
  EXPECT_EQ(s->delay, 0);
  EXPECT_EQ(kvx_qnl_Steadr4_setDelayFrameNum(s, 2), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Steadr4_activateTimestampCorrector(s, 1), KVX_QNL_OK);
  EXPECT_EQ(s->delay, 1);
  EXPECT_EQ(kvx_qnl_Steadr4_activateTimestampCorrector(s, 0), KVX_QNL_OK);
  EXPECT_EQ(s->delay, 2);
  // The image-motion ring reaches back the requested delay, the corrector's frame included: a
  // ring of one entry with delay 0, of three with delay 2.
  kvx_qnl_Steadr4_setDelayFrameNum(s, 0);
  kvx_qnl_Steadr4_activateTimestampCorrector(s, 1);
  ASSERT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, kW, kH, 27, 3, 1), KVX_QNL_OK);
  EXPECT_EQ(s->motionCapacity, 1);
  Mvec8Real m;
  EXPECT_EQ(kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(s, &m, 0), KVX_QNL_OK);
  kvx_qnl_Steadr4_setDelayFrameNum(s, 2);
  ASSERT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, kW, kH, 27, 3, 1), KVX_QNL_OK);
  EXPECT_EQ(s->delay, 1);
  EXPECT_EQ(s->motionCapacity, 3);
  EXPECT_EQ(kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(s, &m, 2), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(s, &m, 3), KVX_QNL_ERROR_ARGUMENT);
  kvx_qnl_Steadr4_activateTimestampCorrector(s, 0);
  for (int32_t mode : {-1, 9, 100}) EXPECT_EQ(kvx_qnl_Steadr4_setMode(s, mode), KVX_QNL_ERROR_UNSUPPORTED);
  for (int32_t mode = 0; mode <= 8; ++mode) EXPECT_EQ(kvx_qnl_Steadr4_setMode(s, mode), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Steadr4_setOutputImageSize(s, 0, 5), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_setPreZoomRatio(s, 0.9), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_setFrameRate(s, 0.0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Steadr4_setViewAngle(s, 60.0, 3, 0), KVX_QNL_ERROR_ARGUMENT);
  const double c[17] = {1.0};
  EXPECT_EQ(kvx_qnl_Steadr4_setLensDistortionCoeff(s, c, 17), KVX_QNL_ERROR_UNSUPPORTED);
}

// One frame of a still textured scene for the configurations below.
void stillFrame(Engine& e, const Frame& f, int n, bool gyro) {
  Steadr4* s = e.get();
  const int64_t t = kT0 + n * kPeriod;
  ASSERT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, t), KVX_QNL_OK);
  if (gyro) {
    const int64_t ts[4] = {t - 25000000, t - 15000000, t - 5000000, t + 5000000};
    const double v[4] = {0.0, 0.001, -0.001, 0.0};
    ASSERT_EQ(kvx_qnl_Steadr4_updateGyroData(s, v, v, v, ts, 4), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Steadr4_updateAccelerometerData(s, v, v, v, ts, 4), KVX_QNL_OK);
  }
  ASSERT_EQ(kvx_qnl_Steadr4_addImage(s, &f.img), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Steadr4_stabilize(s), KVX_QNL_OK);
  Frame out(s->outWidth, s->outHeight);
  ASSERT_EQ(kvx_qnl_Steadr4_render(s, &out.img, &f.img, nullptr), KVX_QNL_OK);
}

TEST(Steadr4, SizeQueryCoversWhatIsTaken) {
#if defined(__arm__)
  const int w = 64, h = 48, frames = 1;
#else
  const int w = 160, h = 120, frames = 3;
#endif
  Texture tex;
  Frame f(w, h);
  f.paint([&](int x, int y) { return tex.at(x, y); });
  int ran = 0;
  for (int32_t mode = 0; mode <= 8; ++mode) {
    const uint32_t q = query(mode, w, h);
    // MODE 7 takes no detector, and every MODE keeps the gyro rings and the path filter.
    EXPECT_GT(q, kvx_qnl_Steadr4_Gyro_getBufferSize() +
                     uint32_t(kvx_qnl_Deshaker_getBufferSize(kSteadr4MaxDelay)));
    for (int32_t delay : {0, 1, 8, 9, 31, 128}) {
      for (int32_t quality = 0; quality <= 2; ++quality) {
        Engine e(q + (2u << 20), mode);
        ASSERT_EQ(kvx_qnl_Steadr4_setDelayFrameNum(e.get(), delay), KVX_QNL_OK);
        ASSERT_EQ(kvx_qnl_Steadr4_init(e.get(), w, h, w * 3 / 4, h * 3 / 4, 27, 3, quality),
                  KVX_QNL_OK)
            << mode << " " << delay << " " << quality;
        for (int n = 0; n < frames; ++n) stillFrame(e, f, n, mode >= 3 && mode <= 7);
        ++ran;
        EXPECT_LE(kvx_qnl_Heap2_getMaxUsedSize(&e.he.env.heap), q)
            << "MODE " << mode << " delay " << delay << " quality " << quality;
        EXPECT_EQ(kvx_qnl_destruct_Steadr4(e.get()), KVX_QNL_OK);
        EXPECT_EQ(e.he.used(), 0u) << mode << " " << delay << " " << quality;
      }
    }
  }
  EXPECT_EQ(ran, 9 * 6 * 3);
}

// An engine with a lens distortion and an angle measured through the lens.
KvxResult lensEngine(Engine& e) {
  static const double c[9] = {1, 0, 0.03, 0, -0.01, 0, 0, 0, 0};
  Steadr4* s = e.get();
  EXPECT_EQ(kvx_qnl_Steadr4_setLensDistortionCoeff(s, c, 9), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Steadr4_setViewAngle(s, 60.0, 2, 1), KVX_QNL_OK);
  kvx_qnl_Steadr4_setDelayFrameNum(s, 2);
  return kvx_qnl_Steadr4_init(s, kW, kH, kW * 3 / 4, kH * 3 / 4, 27, 3, 1);
}

TEST(Steadr4, LensDistortionRunsThroughEveryStep) {
  for (int32_t mode : {0, 3, 8}) {
    Engine e(query(mode) + (1u << 20), mode);
    Steadr4* s = e.get();
    ASSERT_EQ(lensEngine(e), KVX_QNL_OK);
    // The measured angle reaches the gyro corrected for the distortion.
    double corrected;
    kvx_qnl_Steadr4_Lens_correctViewAngle(&s->lens, &corrected, 60.0, 2);
    EXPECT_NEAR(s->gyro.invTanHalfAngle, 1 / std::tan(corrected * M_PI / 360), 1e-9);
    // The path filter, the distorted mesh, the 32-point outline and the refinement, on motions
    // handed in.
    Mvec8Real m;
    kvx_qnl_Mvec8Real_setIdentity(&m);
    for (int n = 0; n < 5; ++n) {
      m.h02 = 2.0 * std::sin(n * 1.3);
      m.h12 = 1.5 * std::cos(n * 0.7);
      ASSERT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, kT0 + n * kPeriod), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_Steadr4_setRawMvec8Real(s, &m), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_Steadr4_stabilize(s), KVX_QNL_OK) << mode << " " << n;
    }
    const Renderer2_Params* mesh = s->currentMesh;
    for (int i = 0; i < mesh->nx * mesh->ny; ++i)
      ASSERT_TRUE(std::isfinite(mesh->srcX[i]) && std::isfinite(mesh->srcY[i])) << mode << " " << i;
    EXPECT_LE(kvx_qnl_Heap2_getMaxUsedSize(&e.he.env.heap), query(mode));
  }
}

TEST(Steadr4, DetectorThroughTheLensMappings) {
  Engine e(query(0) + (1u << 20), 0);
  ASSERT_EQ(lensEngine(e), KVX_QNL_OK);
  Texture tex;
  Frame f(kW, kH);
  f.paint([&](int x, int y) { return tex.at(x, y); });
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(kvx_qnl_Steadr4_addImageTimestamp(e.get(), kT0 + n * kPeriod), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Steadr4_addImage(e.get(), &f.img), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Steadr4_stabilize(e.get()), KVX_QNL_OK);
  }
}

TEST(Steadr4, RestartWithAnotherDelayKeepsTheHeapBalanced) {
  Texture tex;
  Frame f(kW, kH);
  f.paint([&](int x, int y) { return tex.at(x, y); });
  uint32_t fresh = 0;
  {
    Engine e(query(0) + (1u << 20), 0);
    kvx_qnl_Steadr4_setDelayFrameNum(e.get(), 6);
    ASSERT_EQ(kvx_qnl_Steadr4_init(e.get(), kW, kH, kW, kH, 27, 3, 0), KVX_QNL_OK);
    fresh = e.he.used();
  }
  Engine e(query(0) + (1u << 20), 0);
  kvx_qnl_Steadr4_setDelayFrameNum(e.get(), 2);
  ASSERT_EQ(kvx_qnl_Steadr4_init(e.get(), kW, kH, kW, kH, 27, 3, 0), KVX_QNL_OK);
  for (int n = 0; n < 3; ++n) stillFrame(e, f, n, false);
  kvx_qnl_Steadr4_setDelayFrameNum(e.get(), 6);
  ASSERT_EQ(kvx_qnl_Steadr4_init(e.get(), kW, kH, kW, kH, 27, 3, 0), KVX_QNL_OK);
  EXPECT_EQ(e.he.used(), fresh);  // nothing of the first run is left behind
  EXPECT_EQ(e->motionCapacity, 7);
  for (int n = 0; n < 3; ++n) stillFrame(e, f, n, false);
  EXPECT_EQ(kvx_qnl_destruct_Steadr4(e.get()), KVX_QNL_OK);
  EXPECT_EQ(e.he.used(), 0u);
}

TEST(Steadr4, RenderHoldsSourcesInsideTheInput) {
  Engine e(query(0) + (1u << 20), 0);
  Steadr4* s = e.get();
  ASSERT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, kW, kH, 27, 3, 0), KVX_QNL_OK);
  Frame in(kW, kH), out(kW, kH);
  in.paint([](int x, int y) { return (x * 7 + y * 13) % 251; });
  Renderer2_Params* mesh = s->currentMesh;
  ASSERT_GT(mesh->nx * mesh->ny, 4);
  mesh->srcX[0] = NAN;
  mesh->srcY[0] = NAN;
  mesh->srcX[1] = 1e30;
  mesh->srcY[1] = -1e30;
  ASSERT_EQ(kvx_qnl_Steadr4_render(s, &out.img, &in.img, nullptr), KVX_QNL_OK);
  EXPECT_EQ(mesh->srcX[0], 2.0);
  EXPECT_EQ(mesh->srcY[0], 2.0);
  EXPECT_EQ(mesh->srcX[1], kW - 2.0);
  EXPECT_EQ(mesh->srcY[1], 2.0);
  EXPECT_EQ(out.luma(0, 0), in.luma(2, 2));  // the NaN corner renders from (left + 2, top + 2)
  // An input rectangle moves the bounds with it.
  const Rectangle r = {10, 8, kW - 10, kH - 8};
  ASSERT_EQ(kvx_qnl_Steadr4_setInputRect(s, &r), KVX_QNL_OK);
  mesh->srcX[0] = NAN;
  ASSERT_EQ(kvx_qnl_Steadr4_render(s, &out.img, &in.img, nullptr), KVX_QNL_OK);
  EXPECT_EQ(mesh->srcX[0], 12.0);
  EXPECT_EQ(mesh->srcY[0], 10.0);
  // A transform replaces the mesh first; previous parameters keep the last frame's mesh.
  Mvec8Real T;
  kvx_qnl_Mvec8Real_setIdentity(&T);
  T.h02 = 20;
  T.h12 = 15;
  ASSERT_EQ(kvx_qnl_Steadr4_render(s, &out.img, &in.img, &T), KVX_QNL_OK);
  EXPECT_EQ(out.luma(0, 0), in.luma(20, 15));
  ASSERT_EQ(kvx_qnl_Steadr4_usePreviousParamsForRendering(s), KVX_QNL_OK);
  EXPECT_EQ(s->currentMesh, &s->meshes[1]);
}

TEST(Steadr4, LensMappingsStayInTheTables) {
  Engine e(query(0) + (1u << 20), 0);
  Steadr4* s = e.get();
  // Without tables both mappings are the identity (ratio 1).
  int32_t X, Y, Z, x, y;
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_toRay(s, &X, &Y, &Z, 40 << 15, 30 << 15, 160, 120), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Steadr4_init(s, 160, 120, 160, 120, 27, 3, 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_toRay(s, &X, &Y, &Z, 40 << 15, 30 << 15, 160, 120), KVX_QNL_OK);
  EXPECT_EQ(X, 40 << 15);
  EXPECT_EQ(Y, 30 << 15);
  EXPECT_EQ(Z, 32768);
  // With a distortion: a round trip near the centre, a point far past the table takes its last
  // entry (and stays a number), a ray at infinity is refused.
  const double c[5] = {1.0, 0.0, 0.04, 0.0, 0.01};
  ASSERT_EQ(kvx_qnl_Steadr4_setLensDistortionCoeff(s, c, 5), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Steadr4_init(s, 160, 120, 160, 120, 27, 3, 0), KVX_QNL_OK);
  ASSERT_GT(s->lens.length, 0);
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_toRay(s, &X, &Y, &Z, 30 << 15, 20 << 15, 80, 60), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_fromRay(s, &x, &y, X, Y, Z, 80, 60), KVX_QNL_OK);
  EXPECT_NEAR(x / 32768.0, 30.0, 0.05);
  EXPECT_NEAR(y / 32768.0, 20.0, 0.05);
  ASSERT_EQ(kvx_qnl_Steadr4_Lens_toRay(s, &X, &Y, &Z, INT32_MAX, INT32_MIN, 160, 120), KVX_QNL_OK);
  const double last = s->lens.inverse[s->lens.length - 1];
  EXPECT_NEAR(X / 32768.0, (INT32_MAX / 32768.0 - s->lens.centreX) * last + s->lens.centreX, 1.0);
  EXPECT_EQ(kvx_qnl_Steadr4_Lens_fromRay(s, &x, &y, X, Y, 0, 160, 120), KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(kvx_qnl_Steadr4_Lens_toRay(nullptr, &X, &Y, &Z, 0, 0, 160, 120), KVX_QNL_ERROR_ARGUMENT);
}

// ---- Sequences ----

// A hand shake: a few pixels of translation and a little roll, different each frame.
void shakeWarp(int n, double* tx, double* ty, double* roll) {
  *tx = 5.0 * std::sin(2 * M_PI * n / 7.3) + 2.5 * std::sin(2 * M_PI * n / 3.1 + 1.0);
  *ty = 4.0 * std::sin(2 * M_PI * n / 5.9 + 0.4) + 2.0 * std::sin(2 * M_PI * n / 2.7);
  *roll = 0.006 * std::sin(2 * M_PI * n / 8.1 + 2.0);
}

// The canvas point that input pixel (x, y) of frame n shows.
void canvasPoint(int n, double x, double y, double* X, double* Y) {
  double tx, ty, r;
  shakeWarp(n, &tx, &ty, &r);
  const double u = x - kW / 2.0, v = y - kH / 2.0;
  *X = std::cos(r) * u - std::sin(r) * v + tx + 200;
  *Y = std::sin(r) * u + std::cos(r) * v + ty + 200;
}

TEST(Steadr4Sequence, ImageModeReducesTheResidualMotion) {
  for (int32_t mode : {0, 2}) {  // homography, and the affine class
    Engine e(query(mode) + (1u << 20), mode);
    Steadr4* s = e.get();
    const int delay = 3;
    kvx_qnl_Steadr4_setDelayFrameNum(s, delay);
    const int ow = kW * 4 / 5, oh = kH * 4 / 5;
    ASSERT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, ow, oh, 27, 3, 0), KVX_QNL_OK);
    Texture tex;
    Frame f(kW, kH);
    std::vector<double> in, out;
    double prevIn[2] = {0, 0}, prevOut[2] = {0, 0};
#if defined(__arm__)
    const int frames = 24;
#else
    const int frames = 60;
#endif
    for (int n = 0; n < frames; ++n) {
      f.paint([&](int x, int y) {
        double X, Y;
        canvasPoint(n, x, y, &X, &Y);
        return tex.at(X, Y);
      });
      ASSERT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, kT0 + n * kPeriod), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_Steadr4_addImage(s, &f.img), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_Steadr4_stabilize(s), KVX_QNL_OK);
      const int m = n - delay;  // the output frame
      if (m < 0) continue;
      Mvec8Real O;
      kvx_qnl_Steadr4_outputMvec8Real(s, &O);
      double x, y, oi[2], oo[2];
      canvasPoint(m, kW / 2.0, kH / 2.0, &oi[0], &oi[1]);
      mapH(O, ow / 2.0, oh / 2.0, &x, &y);
      canvasPoint(m, x, y, &oo[0], &oo[1]);
      if (m >= 8) {
        in.push_back(std::hypot(oi[0] - prevIn[0], oi[1] - prevIn[1]));
        out.push_back(std::hypot(oo[0] - prevOut[0], oo[1] - prevOut[1]));
      }
      std::copy(oi, oi + 2, prevIn);
      std::copy(oo, oo + 2, prevOut);
    }
    const std::string key = "mode" + std::to_string(mode);
    RecordProperty(key + "_input_rms_px", std::to_string(rms(in)));
    RecordProperty(key + "_output_rms_px", std::to_string(rms(out)));
    EXPECT_LT(rms(out), 0.5 * rms(in)) << "MODE " << mode;
  }
}

// A turning camera through the gyro alone (MODE 7) or the gyro with the detector (MODE 3).
struct GyroRun {
  std::vector<double> in, out;  // per-frame motion of the input and of the output (pixels)
  int clipped = 0;
  double worstOffset = 0;  // largest distance of the output centre from the input centre
};

GyroRun runRotating(const RotatingCamera& cam, int frames, int delay, int32_t mode) {
  GyroRun run;
  static const Texture tex;
  Engine e(query(mode) + (1u << 20), mode);
  Steadr4* s = e.get();
  kvx_qnl_Steadr4_setDelayFrameNum(s, delay);
  const int ow = kW * 4 / 5, oh = kH * 4 / 5;
  EXPECT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, ow, oh, 27, 3, 0), KVX_QNL_OK);
  GyroTrace trace;
  double prevIn[2] = {0, 0}, prevOut[2] = {0, 0};
  for (int n = 0; n < frames; ++n) {
    const int64_t t = kT0 + n * kPeriod;
    EXPECT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, t), KVX_QNL_OK);
    trace.sample(cam, t - kPeriod + 10000000, t + 10000000, 2500000);
    EXPECT_EQ(trace.feed(s), KVX_QNL_OK);
    Frame f(kW, kH);
    if (mode != 7)
      f.paint([&](int x, int y) {
        double X, Y;
        cam.refPoint(x, y, t * 1e-9, &X, &Y);
        return tex.at(X + 256, Y + 256);
      });
    EXPECT_EQ(kvx_qnl_Steadr4_addImage(s, &f.img), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Steadr4_stabilize(s), KVX_QNL_OK);
    const int m = n - delay;
    if (m < 0) continue;
    const double tm = (kT0 + m * kPeriod) * 1e-9;
    Mvec8Real O;
    kvx_qnl_Steadr4_outputMvec8Real(s, &O);
    double x, y, oi[2], oo[2];
    cam.refPoint(kW / 2.0, kH / 2.0, tm, &oi[0], &oi[1]);
    mapH(O, ow / 2.0, oh / 2.0, &x, &y);
    cam.refPoint(x, y, tm, &oo[0], &oo[1]);
    if (m >= 10) {
      run.in.push_back(std::hypot(oi[0] - prevIn[0], oi[1] - prevIn[1]));
      run.out.push_back(std::hypot(oo[0] - prevOut[0], oo[1] - prevOut[1]));
      run.worstOffset = std::max(run.worstOffset, std::hypot(x - kW / 2.0, y - kH / 2.0));
      if (s->status & kSteadr4StatusClipped) ++run.clipped;
    }
    std::copy(oi, oi + 2, prevIn);
    std::copy(oo, oo + 2, prevOut);
  }
  return run;
}

double focalOf45() { return kH / 2.0 / std::tan(22.5 * M_PI / 180); }

void handShake(double t, double* v) {
  v[0] = 0.012 * std::sin(2 * M_PI * 3.0 * t);
  v[1] = 0.015 * std::sin(2 * M_PI * 2.3 * t + 1.0);
  v[2] = 0.008 * std::sin(2 * M_PI * 1.7 * t);
}

TEST(Steadr4Sequence, GyroCounterRotatesAShake) {
  const RotatingCamera cam{kW, kH, focalOf45(), handShake};
#if defined(__arm__)
  const int frames = 30;
#else
  const int frames = 60;
#endif
  for (int32_t mode : {7, 3}) {
    const GyroRun run = runRotating(cam, frames, 4, mode);
    const std::string key = "mode" + std::to_string(mode);
    RecordProperty(key + "_shake_input_rms_px", std::to_string(rms(run.in)));
    RecordProperty(key + "_shake_output_rms_px", std::to_string(rms(run.out)));
    EXPECT_LT(rms(run.out), 0.3 * rms(run.in)) << "MODE " << mode;
  }
}

TEST(Steadr4Sequence, GyroOnlyFollowsAPan) {
  RotatingCamera cam{kW, kH, focalOf45(), [](double t, double* v) {
                       v[0] = 0.0;
                       v[1] = 0.25 * (t - 2.0);  // a steady pan
                       v[2] = 0.0;
                     }};
  const GyroRun run = runRotating(cam, 60, 4, 7);
  RecordProperty("pan_input_rms_px", std::to_string(rms(run.in)));
  RecordProperty("pan_output_rms_px", std::to_string(rms(run.out)));
  RecordProperty("pan_largest_correction_px", std::to_string(run.worstOffset));
  // The view moves with the camera: the output's motion is the input's, and the correction stays
  // small, within the margin.
  EXPECT_NEAR(rms(run.out), rms(run.in), 0.2 * rms(run.in));
  EXPECT_LT(run.worstOffset, kW / 10.0);
  EXPECT_EQ(run.clipped, 0);
}

// A fast pan on a rolling-shutter sensor with the gyro (MODE 3): a scene of vertical stripes
// over the texture; the output frame must show every stripe edge vertical.
TEST(Steadr4Sequence, RollingShutterRefinementStraightensEdges) {
  const int64_t readout = 30000000;
  constexpr int kStripe = kW / 8;
  RotatingCamera cam{kW, kH, focalOf45(), [](double t, double* v) {
                       v[0] = 0.0;
                       v[1] = 1.2 * (t - 1.23);  // about the middle of the sequence
                       v[2] = 0.0;
                     }};
  cam.readout = readout;
  Texture tex;
  auto scene = [&](double X, double Y) {
    // Stripes kStripe wide, their edges ramps of 1.5 pixels (no whole-pixel steps in the
    // frames), the texture fading out near the edges so that it does not move where they cross
    // the level.
    const double P = kStripe;
    const double u = X - 2 * P * std::floor(X / (2 * P));
    const double d = u <= P ? std::min(u, P - u) : -std::min(u - P, 2 * P - u);
    const double grain = 0.2 * std::min(1.0, std::max(0.0, (std::fabs(d) - 2) / 4));
    return grain * tex.at(X, Y) + 50 + 100 * std::min(1.0, std::max(0.0, 0.5 + d / 1.5));
  };
  Engine e(query(3) + (1u << 20), 3);
  Steadr4* s = e.get();
  const int delay = 2;
  kvx_qnl_Steadr4_setDelayFrameNum(s, delay);
  kvx_qnl_Steadr4_setReadoutTime(s, readout);
  const int ow = kW * 4 / 5, oh = kH * 4 / 5;
  ASSERT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, ow, oh, 27, 3, 0), KVX_QNL_OK);
  std::vector<std::unique_ptr<Frame>> frames;
  GyroTrace trace;
  const int total = 14;
  for (int n = 0; n < total; ++n) {
    const int64_t t = kT0 + n * kPeriod;
    frames.emplace_back(new Frame(kW, kH));
    frames.back()->paint([&](int x, int y) {
      double X, Y;
      cam.refPoint(x, y, cam.rowTime(y, t * 1e-9), &X, &Y);
      return scene(X + 1000, Y);
    });
    ASSERT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, t), KVX_QNL_OK);
    trace.sample(cam, t - kPeriod + 20000000, t + 20000000, 1000000);
    ASSERT_EQ(trace.feed(s), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Steadr4_addImage(s, &frames.back()->img), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Steadr4_stabilize(s), KVX_QNL_OK);
  }
  const Frame& input = *frames[total - 1 - delay];
  Frame refined(ow, oh), plain(ow, oh);
  ASSERT_EQ(kvx_qnl_Steadr4_render(s, &refined.img, &input.img, nullptr), KVX_QNL_OK);
  Mvec8Real O;
  kvx_qnl_Steadr4_outputMvec8Real(s, &O);
  ASSERT_EQ(kvx_qnl_Steadr4_render(s, &plain.img, &input.img, &O), KVX_QNL_OK);  // no refinement
  // Per stripe edge: its column in every row.
  auto spreadOfEdges = [&](const Frame& fr) {
    double worst = 0;
    int edges = 0;
    for (int x0 = 6; x0 < ow - 12; ++x0) {
      const int mid = oh / 2;
      const bool rising = fr.luma(x0, mid) < 118 && fr.luma(x0 + 1, mid) >= 118;
      if (!rising) continue;
      std::vector<double> cols;
      for (int y = 4; y < oh - 4; ++y) {
        for (int x = std::max(1, x0 - kStripe / 2); x < std::min(ow - 2, x0 + kStripe / 2); ++x) {
          const double a = fr.luma(x, y), b = fr.luma(x + 1, y);
          if (a < 118 && b >= 118) {
            cols.push_back(x + (118 - a) / (b - a));
            break;
          }
        }
      }
      if (cols.size() < size_t(oh - 8)) continue;
      ++edges;
      worst = std::max(worst, *std::max_element(cols.begin(), cols.end()) -
                                  *std::min_element(cols.begin(), cols.end()));
      x0 += kStripe / 2;
    }
    EXPECT_GT(edges, 0);
    return worst;
  };
  const double before = spreadOfEdges(plain), after = spreadOfEdges(refined);
  RecordProperty("edge_spread_without_refinement_px", std::to_string(before));
  RecordProperty("edge_spread_with_refinement_px", std::to_string(after));
  EXPECT_GT(before, 2.0);
  EXPECT_LT(after, 0.5);
}

// A rolling-shutter sensor whose gyro samples reach the engine only up to each frame's own time,
// or 40 ms late: the refinement has no samples after the centre of the first frames (the first
// frame's made-up past sits at its own time), and every frame still stabilises, the mesh finite.
TEST(Steadr4Sequence, GyroRefinementWithSamplesUpToTheFrameOrLate) {
  const RotatingCamera cam{kW, kH, focalOf45(), handShake};
  for (int32_t mode : {3, 7})
    for (int delay : {1, 2})
      for (int64_t late : {int64_t(0), int64_t(40000000)}) {
        SCOPED_TRACE("MODE " + std::to_string(mode) + " delay " + std::to_string(delay) +
                     " late " + std::to_string(late / 1000000) + " ms");
        Engine e(query(mode) + (1u << 20), mode);
        Steadr4* s = e.get();
        kvx_qnl_Steadr4_setDelayFrameNum(s, delay);
        kvx_qnl_Steadr4_setReadoutTime(s, kPeriod * 4 / 5);
        ASSERT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, kW * 4 / 5, kH * 4 / 5, 27, 3, 0), KVX_QNL_OK);
        Frame f(kW, kH);
        GyroTrace trace;
        for (int n = 0; n < 6; ++n) {
          const int64_t t = kT0 + n * kPeriod;
          ASSERT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, t), KVX_QNL_OK);
          trace.sample(cam, t - kPeriod - late, t - late, 8333333);
          ASSERT_EQ(trace.feed(s), KVX_QNL_OK);
          ASSERT_EQ(kvx_qnl_Steadr4_addImage(s, &f.img), KVX_QNL_OK);
          ASSERT_EQ(kvx_qnl_Steadr4_stabilize(s), KVX_QNL_OK) << "frame " << n;
          const Renderer2_Params* mesh = s->currentMesh;
          for (int32_t i = 0; i < mesh->nx * mesh->ny; ++i)
            ASSERT_TRUE(std::isfinite(mesh->srcX[i]) && std::isfinite(mesh->srcY[i])) << i;
        }
      }
}

// The gyro class with the detector: the offset analyser sees the detector's rotations against a
// gyro stream that lags the images by 10 ms.
TEST(Steadr4Sequence, OffsetAnalyserFindsTheGyroLag) {
  const RotatingCamera cam{kW, kH, focalOf45(), handShake};
  Texture tex;
  for (int64_t lag : {int64_t(10000000), int64_t(0)}) {
    Engine e(query(3) + (1u << 20), 3);
    Steadr4* s = e.get();
    kvx_qnl_Steadr4_setDelayFrameNum(s, 2);
    ASSERT_EQ(kvx_qnl_Steadr4_init(s, kW, kH, kW * 4 / 5, kH * 4 / 5, 27, 3, 0), KVX_QNL_OK);
    Frame f(kW, kH);
    GyroTrace trace;
#if defined(__arm__)
    const int frames = 30;
#else
    const int frames = 45;
#endif
    for (int n = 0; n < frames; ++n) {
      const int64_t t = kT0 + n * kPeriod;
      f.paint([&](int x, int y) {
        double X, Y;
        cam.refPoint(x, y, t * 1e-9, &X, &Y);
        return tex.at(X + 256, Y + 256);
      });
      ASSERT_EQ(kvx_qnl_Steadr4_addImageTimestamp(s, t), KVX_QNL_OK);
      // Samples stamped `lag` late: the gyro has delivered those stamped up to t + 20 ms.
      trace.sample(cam, t - kPeriod + 20000000 - lag, t + 20000000 - lag, 2500000, lag);
      ASSERT_EQ(trace.feed(s), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_Steadr4_addImage(s, &f.img), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_Steadr4_stabilize(s), KVX_QNL_OK);
    }
    int32_t offset = 0;
    double score = 0;
    ASSERT_EQ(kvx_qnl_GyroAnalyzer_getEstimatedOffset(&s->analyzer, &offset, &score), KVX_QNL_OK);
    RecordProperty("lag" + std::to_string(lag / 1000000) + "ms_estimate_us", offset);
    RecordProperty("lag" + std::to_string(lag / 1000000) + "ms_score", std::to_string(score));
    EXPECT_NEAR(offset, -lag / 1000, 1000) << lag;
    EXPECT_GT(score, 0.3) << lag;
  }
}

}  // namespace
