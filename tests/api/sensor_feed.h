// A camera for long runs through the public interface: frames cut from one pre-rendered scene
// along a shaking path (cheap at any size), and the frame's gyroscope, accelerometer and hall
// samples, fed on the caller's thread or from two sensor threads of their own (gyroscope on one,
// accelerometer and hall on the other). With `lockstep`, each thread finishes a frame's samples
// before that frame's process call, so the engine sees what a single-thread feed gives it.
#ifndef KVX_TESTS_API_SENSOR_FEED_H
#define KVX_TESTS_API_SENSOR_FEED_H

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "api/pipeline_rig.h"

namespace kvx_api_test {

constexpr int32_t kAccelPerFrame = 5;
constexpr int32_t kHallPerFrame = 2;

// The samples of frame k, each stream on its own: timestamps over the frame's period.
struct FrameSamples {
  double focal;
  Shake shake;
  int64_t ts(int64_t k) const { return k * kFramePeriodNs; }
  // The gyro samples of frame k, their timestamps moved by `shift` ns.
  uint32_t gyro(QuarnelHandle* h, int64_t k, int64_t shift = 0) const {
    uint32_t r = 0;
    for (int32_t i = 0; i < kGyroPerFrame; ++i) {
      const double t = double(k) - 1.0 + (i + 1) / double(kGyroPerFrame);
      const double dt = 1e-3;
      const double vx = (shake.x(t + dt) - shake.x(t - dt)) / (2 * dt) * 30.0;
      const double vy = (shake.y(t + dt) - shake.y(t - dt)) / (2 * dt) * 30.0;
      r |= kavex_Quarnel_addGyroData(h, -vy / focal, vx / focal, 0.0,
                                     ts(k) + shift - kFramePeriodNs + (i + 1) * kFramePeriodNs / kGyroPerFrame);
    }
    return r;
  }
  uint32_t accelerometerAndHall(QuarnelHandle* h, int64_t k) const {
    uint32_t r = 0;
    for (int32_t i = 0; i < kAccelPerFrame; ++i)
      r |= kavex_Quarnel_addAccelerometerData(h, 0.02 * std::sin(k * 0.3 + i), -9.8, 0.1,
                                              ts(k) - kFramePeriodNs + (i + 1) * kFramePeriodNs / kAccelPerFrame);
    for (int32_t i = 0; i < kHallPerFrame; ++i)
      r |= kavex_Quarnel_addHallData(h, int32_t(k % 7) - 3, 2 - int32_t(k % 5),
                                     ts(k) - kFramePeriodNs + (i + 1) * kFramePeriodNs / kHallPerFrame);
    return r;
  }
};

// Two sensor threads fed frame by frame (lockstep) or free-running ahead of the frames.
class SensorThreads {
 public:
  SensorThreads(QuarnelHandle* h, const FrameSamples& s, bool lockstep)
      : h_(h), s_(s), lockstep_(lockstep) {
    threads_[0] = std::thread([this] { loop(0); });
    threads_[1] = std::thread([this] { loop(1); });
  }
  ~SensorThreads() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  // Lockstep: returns once both threads fed frame k. Free-running: lets them feed up to k.
  uint32_t feed(int64_t k) {
    std::unique_lock<std::mutex> g(m_);
    wanted_ = k;
    cv_.notify_all();
    if (lockstep_) cv_.wait(g, [&] { return done_[0] >= k && done_[1] >= k; });
    return failures_;
  }

 private:
  void loop(int which) {
    for (int64_t k = 0;; ++k) {
      {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return stop_ || wanted_ >= k; });
        if (stop_) return;
      }
      const uint32_t r = which == 0 ? s_.gyro(h_, k) : s_.accelerometerAndHall(h_, k);
      {
        std::lock_guard<std::mutex> g(m_);
        failures_ |= r;
        done_[which] = k;
      }
      cv_.notify_all();
    }
  }

  QuarnelHandle* h_;
  FrameSamples s_;
  bool lockstep_;
  std::thread threads_[2];
  std::mutex m_;
  std::condition_variable cv_;
  int64_t wanted_ = -1, done_[2] = {-1, -1};
  uint32_t failures_ = 0;
  bool stop_ = false;
};

// Frames cut out of one scene rendered once, margin pixels larger than the frame on every side.
struct SceneStrip {
  static constexpr int32_t kMargin = 24;
  mutable Frame big;  // its plane accessors are not const
  explicit SceneStrip(int32_t w, int32_t h, const char* f)
      : big(w + 2 * kMargin, h + 2 * kMargin, f) {
    drawScene(big, 0, 0, 7, 6.0);
  }
  // Frame k of the shaking path (its pan left out: the strip is finite) into `out`, which has
  // the frame's size and the scene's format.
  void cut(const Shake& shake, int64_t k, Frame* out) const {
    auto clamp = [](double v) {
      return kMargin + int32_t(std::lround(std::fmax(-kMargin, std::fmin(kMargin, v))));
    };
    const int32_t dx = clamp(shake.x(double(k)) - shake.pan * double(k)), dy = clamp(shake.y(double(k)));
    for (int32_t y = 0; y < out->h; ++y)
      memcpy(out->p0() + size_t(y) * out->w, big.bytes.data() + size_t(y + dy) * big.w + dx, size_t(out->w));
    const int32_t cp = out->chromaPitch(), bcp = big.chromaPitch(), rows = out->chromaRows();
    const int32_t cdx = isSemi(out->format) ? dx & ~1 : dx / 2;
    const int32_t cdy = is422(out->format) ? dy : dy / 2;
    for (int32_t y = 0; y < rows; ++y) {
      memcpy(out->p1() + size_t(y) * cp, big.p1() + size_t(y + cdy) * bcp + cdx, size_t(cp));
      if (out->p2()) memcpy(out->p2() + size_t(y) * cp, big.p2() + size_t(y + cdy) * bcp + cdx, size_t(cp));
    }
  }
};

}  // namespace kvx_api_test

#endif
