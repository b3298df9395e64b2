// Helpers of the stabilisation engine's tests and benchmark: a textured scene, frames of it seen
// by a camera that moves (a warp per frame, or a rotation with every row captured at its own
// time and the matching gyro trace), and an engine over a heap of its own.
#ifndef KVX_QNL_TESTS_STABILIZER_STEADR4_FIXTURE_H
#define KVX_QNL_TESTS_STABILIZER_STEADR4_FIXTURE_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "base/heap_env.h"
#include "image/image.h"
#include "stabilizer/steadr4.h"

namespace steadr4_test {

// A smooth random texture (box-blurred noise) on a canvas that repeats, sampled bilinearly.
struct Texture {
  static constexpr int kSize = 512;
  std::vector<float> v;
  explicit Texture(uint32_t seed = 11) : v(kSize * kSize) {
    std::mt19937 g(seed);
    std::vector<float> a(kSize * kSize);
    for (float& x : a) x = float(g() % 256);
    // Two passes of a 5-tap box along each axis.
    for (int pass = 0; pass < 2; ++pass) {
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          float s = 0;
          for (int d = -2; d <= 2; ++d) s += a[y * kSize + ((x + d) & (kSize - 1))];
          v[y * kSize + x] = s / 5;
        }
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          float s = 0;
          for (int d = -2; d <= 2; ++d) s += v[((y + d) & (kSize - 1)) * kSize + x];
          a[y * kSize + x] = s / 5;
        }
    }
    // Stretch the contrast back to most of 0..255.
    for (size_t i = 0; i < a.size(); ++i) v[i] = std::fmin(250.f, std::fmax(5.f, (a[i] - 128) * 3.5f + 128));
  }
  double at(double x, double y) const {
    const double fx = std::floor(x), fy = std::floor(y);
    const int x0 = int(fx) & (kSize - 1), y0 = int(fy) & (kSize - 1);
    const int x1 = (x0 + 1) & (kSize - 1), y1 = (y0 + 1) & (kSize - 1);
    const double tx = x - fx, ty = y - fy;
    return (1 - ty) * ((1 - tx) * v[y0 * kSize + x0] + tx * v[y0 * kSize + x1]) +
           ty * ((1 - tx) * v[y1 * kSize + x0] + tx * v[y1 * kSize + x1]);
  }
};

// A YUV 4:2:0 semi-planar frame (format 27) in buffers of its own.
struct Frame {
  Image img{};
  std::vector<uint8_t> y, uv;
  Frame(int w, int h) : y(size_t(w) * h), uv(size_t(w) * ((h + 1) / 2), 128) {
    img.width = w;
    img.height = h;
    img.format = 27;
    img.external = 1;
    img.p0 = y.data();
    img.p1 = uv.data();
    img.pitch0 = w;
    img.pitch1 = w;
  }
  uint8_t luma(int x, int y0) const { return y[size_t(y0) * img.width + x]; }
  // Luma from f(x, y) for every pixel.
  template <typename F>
  void paint(F f) {
    for (int r = 0; r < img.height; ++r)
      for (int c = 0; c < img.width; ++c)
        y[size_t(r) * img.width + c] = uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, f(c, r)))));
  }
};

// Rotation matrix of the rotation vector v (Rodrigues).
inline void rotationMatrix(const double* v, double* R) {
  const double th = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double a = th > 1e-12 ? std::sin(th) / th : 1.0;
  const double b = th > 1e-12 ? (1 - std::cos(th)) / (th * th) : 0.5;
  const double K[9] = {0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double k2 = 0;
      for (int m = 0; m < 3; ++m) k2 += K[3 * i + m] * K[3 * m + j];
      R[3 * i + j] = (i == j) + a * K[3 * i + j] + b * k2;
    }
}

// A camera turning about its centre: orientation theta(t) (a rotation vector, radians) whose
// rate the gyro reports. A pixel p seen at time t shows the reference point K R(theta(t)) K^-1 p
// (pixels about the image centre), the convention of the engine's gyro (the image moves by the
// inverse of the camera's turn).
struct RotatingCamera {
  int w, h;
  double f;
  std::function<void(double, double*)> theta;  // t (s) -> rotation vector
  int64_t readout = 0;                         // ns over the rows
  void refPoint(double x, double y, double t, double* X, double* Y) const {
    double v[3], R[9];
    theta(t, v);
    rotationMatrix(v, R);
    const double u = x - w / 2.0, s = y - h / 2.0;
    const double a = R[0] * u + R[1] * s + R[2] * f;
    const double b = R[3] * u + R[4] * s + R[5] * f;
    const double c = R[6] * u + R[7] * s + R[8] * f;
    *X = f * a / c;
    *Y = f * b / c;
  }
  // The capture time of row y of the frame centred at t (s).
  double rowTime(double y, double t) const { return t + (y / h - 0.5) * readout * 1e-9; }
  double rate(double t, int axis) const {
    double a[3], b[3];
    theta(t - 1e-5, a);
    theta(t + 1e-5, b);
    return (b[axis] - a[axis]) / 2e-5;
  }
};

// An engine over a heap of its own (the record is large: it lives on the system heap here).
struct Engine {
  HeapEnv he;
  std::unique_ptr<Steadr4> s{new Steadr4};
  KvxResult constructed;
  explicit Engine(uint32_t heap, int32_t mode = 0) : he(heap) {
    constructed = kvx_qnl_construct_Steadr4(s.get(), &he.env) | kvx_qnl_Steadr4_setMode(s.get(), mode);
  }
  ~Engine() { kvx_qnl_destruct_Steadr4(s.get()); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  Steadr4* operator->() { return s.get(); }
  Steadr4* get() { return s.get(); }
};

// Gyro samples of a rotating camera every `step` ns over (from, to].
struct GyroTrace {
  std::vector<double> x, y, z;
  std::vector<int64_t> t;
  void sample(const RotatingCamera& cam, int64_t from, int64_t to, int64_t step, int64_t lag = 0) {
    x.clear();
    y.clear();
    z.clear();
    t.clear();
    for (int64_t s = (from / step + 1) * step; s <= to; s += step) {
      x.push_back(cam.rate(s * 1e-9, 0));
      y.push_back(cam.rate(s * 1e-9, 1));
      z.push_back(cam.rate(s * 1e-9, 2));
      t.push_back(s + lag);
    }
  }
  KvxResult feed(Steadr4* s) const {
    return kvx_qnl_Steadr4_updateGyroData(s, x.data(), y.data(), z.data(), t.data(), int32_t(t.size()));
  }
};

}  // namespace steadr4_test

#endif
