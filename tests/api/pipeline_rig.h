// A shaky camera for the frame pipeline tests: a scene seen along a known yaw/pitch path with
// the matching gyro trace, fed through the public interface.
#ifndef KVX_TESTS_API_PIPELINE_RIG_H
#define KVX_TESTS_API_PIPELINE_RIG_H

#include <cmath>

#include "api/quarnel_fixture.h"

namespace kvx_api_test {

constexpr int64_t kFramePeriodNs = 33333333;
constexpr int32_t kGyroPerFrame = 10;

// Camera shake in pixels of the frame's width (a small-angle yaw/pitch path): a slow pan with a
// fast tremor on top.
struct Shake {
  double amplitude = 3.0;  // pixels of tremor
  double pan = 0.2;        // pixels per frame
  double x(double t) const { return pan * t + amplitude * (std::sin(t * 2.1) + 0.5 * std::sin(t * 3.7 + 1)); }
  double y(double t) const { return amplitude * (std::cos(t * 2.7) * 0.8 + 0.4 * std::sin(t * 4.3)); }
};

struct Rig {
  Engine engine;
  Frame input, output;
  Shake shake;
  double focal = 0;  // pixels, from the view angle across the height
  int64_t frame = 0;
  uint32_t noiseSeed = 0;
  double noise = 0.0;
  double readout = 0.0;  // frames the sensor takes from the first row to the last (0: all at once)

  // ow x oh: the output (and rendering) size, the input's by default.
  uint32_t init(int32_t w, int32_t h, const char* f, int32_t engineMode, int32_t processingMode,
                int32_t workers = 2, int32_t quality = 1, int32_t ow = 0, int32_t oh = 0) {
    if (ow == 0) ow = w, oh = h;
    input = Frame(w, h, f);
    output = Frame(ow, oh, f, 0);
    uint32_t r = engine.init(w, h, ow, oh, f, engineMode, processingMode, quality);
    if (r == 0) r = kavex_Quarnel_setCoreSetting(&engine.handle, workers, 0);
    focal = (h / 2.0) / std::tan(45.0 * M_PI / 360.0);
    return r;
  }
  uint32_t start() { return kavex_Quarnel_start(&engine.handle); }

  // As a camera framework sets up a rolling-shutter sensor: the frame rate, with the readout the
  // engine takes by default (80 % of the period); the rig draws each row at its own time.
  uint32_t useRollingShutter() {
    readout = 0.8;
    return kavex_Quarnel_setFrameRate(&engine.handle, 30);
  }

  // The camera's yaw and pitch rates at time t (frames), rad/s; image x grows with yaw.
  void rates(double t, double* wx, double* wy) const {
    const double dt = 1e-3;
    const double vx = (shake.x(t + dt) - shake.x(t - dt)) / (2 * dt) * 30.0;  // px/s
    const double vy = (shake.y(t + dt) - shake.y(t - dt)) / (2 * dt) * 30.0;
    *wy = vx / focal;
    *wx = -vy / focal;
  }

  // Feeds the timestamps and gyro samples of the next frame and processes it.
  uint32_t step(ImageData* out) {
    const double t = double(frame);
    // The timestamp stands for the middle row; row y is read (y / h - 0.5) readouts from it.
    drawSceneRows(
        input,
        [this, t](int32_t y, double* dx, double* dy) {
          const double ty = t + (double(y) / input.h - 0.5) * readout;
          *dx = shake.x(ty), *dy = shake.y(ty);
        },
        noiseSeed ? noiseSeed + uint32_t(frame) : 0, noise);
    const int64_t ts = frame * kFramePeriodNs;
    uint32_t r = kavex_Quarnel_addImageTimestamp(&engine.handle, ts);
    for (int32_t i = 0; r == 0 && i < kGyroPerFrame; ++i) {
      const double tt = t - 1.0 + (i + 1) / double(kGyroPerFrame);
      double wx, wy;
      rates(tt, &wx, &wy);
      r = kavex_Quarnel_addGyroData(&engine.handle, wx, wy, 0.0,
                                    ts - kFramePeriodNs + (i + 1) * kFramePeriodNs / kGyroPerFrame);
    }
    ImageData in = input.data();
    if (r == 0) r = kavex_Quarnel_process(&engine.handle, out, &in, nullptr, nullptr);
    ++frame;
    return r;
  }
  uint32_t step() {
    ImageData out = output.data();
    return step(&out);
  }
};

inline double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += double(a[i] - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * n / se);
}

}  // namespace kvx_api_test

#endif
