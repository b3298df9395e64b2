// Test helper: a Deshaker front over its own Env, motions of a camera path, and the residual shake
// of a stabilised path.
#ifndef KVX_TESTS_STABILIZER_DESHAKER_RIG_H
#define KVX_TESTS_STABILIZER_DESHAKER_RIG_H

#include <cmath>
#include <vector>

#include "base/heap_env.h"
#include "stabilizer/deshaker.h"
#include "stabilizer/deshakerutil.h"

#if defined(__arm__)
constexpr bool kOnArm = true;  // qemu: keep sequences short
#else
constexpr bool kOnArm = false;
#endif

inline Mvec8Real shiftMotion(double x, double y) {
  Mvec8Real H;
  kvx_qnl_Deshaker_Util_Mvec8Real_setTranslation(&H, x, y);
  return H;
}

struct DeshakerRig {
  HeapEnv he;
  Deshaker d;
  explicit DeshakerRig(uint32_t heap = 1u << 20) : he(heap) {
    kvx_qnl_construct_Deshaker(&d, &he.env);
  }
  ~DeshakerRig() { kvx_qnl_destruct_Deshaker(&d); }
  DeshakerRig(const DeshakerRig&) = delete;
  DeshakerRig& operator=(const DeshakerRig&) = delete;
  Deshaker_Common& common() { return d.engine.common; }
  // 640 x 480 in, 512 x 384 out (a margin of 64 x 48 a side), 60 degrees across the width.
  KvxResult init(int32_t type, int32_t delay = 1, int32_t level = 4, double fps = 30.0) {
    kvx_qnl_Deshaker_setViewAngle(&d, 60.0, 0);
    kvx_qnl_Deshaker_setDelayNum(&d, delay);
    kvx_qnl_Deshaker_setFixLevel(&d, level);
    kvx_qnl_Deshaker_setFrameRate(&d, fps);
    return kvx_qnl_Deshaker_init(&d, 640, 480, 512, 384, type);
  }
  uint32_t failure() {
    uint32_t f = 0;
    kvx_qnl_Deshaker_getFailureCode(&d, &f);
    return f;
  }
};

// Stabilises the horizontal camera path s (pixels, one entry a frame) and returns the stabilised
// path of each output frame: the camera position minus the correction's shift. Entries before
// the first output frame are left 0.
inline std::vector<double> stabilise(Deshaker* d, const std::vector<double>& s, int32_t delay) {
  std::vector<double> out(s.size(), 0.0);
  double prev = 0.0;
  for (size_t t = 0; t < s.size(); ++t) {
    const Mvec8Real H = shiftMotion(s[t] - prev, 0.0);
    prev = s[t];
    Mvec8Real C;
    kvx_qnl_Deshaker_deshake(d, &C, &H);
    const long k = static_cast<long>(t) - delay;
    if (k >= 0) out[k] = s[k] - C.h02 / C.h22;
  }
  return out;
}

// Root mean square of v over [from, to) after removing its least-squares line: the shake left
// once a steady offset or pan is taken out.
inline double detrendedRms(const std::vector<double>& v, int from, int to) {
  double st = 0, sv = 0, stt = 0, stv = 0;
  const int m = to - from;
  for (int t = from; t < to; ++t) {
    st += t;
    sv += v[t];
    stt += double(t) * t;
    stv += t * v[t];
  }
  const double b = (m * stv - st * sv) / (m * stt - st * st), a = (sv - b * st) / m;
  double e = 0;
  for (int t = from; t < to; ++t) {
    const double q = v[t] - a - b * t;
    e += q * q;
  }
  return std::sqrt(e / m);
}

inline std::vector<double> sinePath(int n, double amplitude, double hz, double fps,
                                    double pan = 0.0) {
  std::vector<double> s(n);
  for (int t = 0; t < n; ++t) s[t] = amplitude * std::sin(2 * M_PI * hz * t / fps) + pan * t;
  return s;
}

#endif
