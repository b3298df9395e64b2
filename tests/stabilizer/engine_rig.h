// Test helper for the camera-path engines: the share of a shake frequency left in a stabilised
// path, and a shaken pan run through a front with the output kept inside the input.
#ifndef KVX_TESTS_STABILIZER_ENGINE_RIG_H
#define KVX_TESTS_STABILIZER_ENGINE_RIG_H

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stabilizer/deshaker_rig.h"

// Amplitude of the hz component of v over [from, to) once the chord between its ends is taken out
// (a pan and a slow wander leave the tone alone).
inline double toneAmplitude(const std::vector<double>& v, int from, int to, double hz, double fps) {
  const double slope = (v[to - 1] - v[from]) / (to - 1 - from);
  double c = 0, s = 0;
  for (int t = from; t < to; ++t) {
    const double q = v[t] - v[from] - slope * (t - from), phase = 2 * M_PI * hz * t / fps;
    c += q * std::cos(phase);
    s += q * std::sin(phase);
  }
  return 2 * std::sqrt(c * c + s * s) / (to - from);
}

// True when the rig's output rectangle (512 x 384, centred) mapped by C lies in the 640 x 480
// input.
inline bool outputInside(const Mvec8Real& C) {
  const double xs[2] = {-256, 255}, ys[2] = {-192, 191};
  for (double x : xs)
    for (double y : ys) {
      double u, v;
      kvx_qnl_Mvec8Real_trans2DReal(&C, &u, &v, x, y);
      if (!(u >= -320 - 1e-6 && u <= 319 + 1e-6 && v >= -240 - 1e-6 && v <= 239 + 1e-6))
        return false;
    }
  return true;
}

// A horizontal shake of hz on a pan through an initialised rig whose output frame is `delay`
// frames back: every output stays inside the input, hardly any has to be clipped to it, the pan
// passes through and the shake is attenuated. Returns the share of the shake left.
inline double checkShake(DeshakerRig& r, int32_t delay, double hz, int frames,
                         double amplitude = 20.0, double pan = 1.0) {
  const std::vector<double> s = sinePath(frames, amplitude, hz, 30.0, pan);
  std::vector<double> out(frames, 0.0);
  double prev = 0.0;
  int outside = 0, clipped = 0;
  for (int t = 0; t < frames; ++t) {
    const Mvec8Real H = shiftMotion(s[t] - prev, 0.0);
    prev = s[t];
    Mvec8Real C;
    EXPECT_EQ(kvx_qnl_Deshaker_deshake(&r.d, &C, &H), KVX_QNL_OK);
    if (!outputInside(C)) ++outside;
    uint32_t failure = 0;
    kvx_qnl_Deshaker_getFailureCode(&r.d, &failure);
    if (failure & kDeshakerFailClipped) ++clipped;
    if (t >= delay) out[t - delay] = s[t - delay] - C.h02 / C.h22;
  }
  EXPECT_EQ(outside, 0);
  EXPECT_LE(clipped, frames / 50);  // the engine follows the pan itself
  const int from = frames / 3, to = frames - delay - 1;
  const double left = toneAmplitude(out, from, to, hz, 30.0) / toneAmplitude(s, from, to, hz, 30.0);
  EXPECT_LT(left, 1.0);
  // Over a window long against the slow wander of the correction inside the margin, the output
  // moves with the pan.
  if (to - from >= 200) {
    EXPECT_NEAR((out[to - 1] - out[from]) / (to - 1 - from), pan, 0.3);
  }
  return left;
}

#endif
