// Test helpers for the detector's model adapters: an adapter over a heap of its own, synthetic
// matched pairs from known per-image motions, and motion records per model code.
#ifndef KVX_TESTS_DETECT_DETLSM_FIXTURE_H
#define KVX_TESTS_DETECT_DETLSM_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <random>
#include <vector>

#include "base/heap_env.h"
#include "detect/detlsm.h"
#include "motion/milsm_test_util.h"

constexpr int32_t kQ = 32768;

// A point of the reference image mapped into image i (doubles, pixels).
using PointMap = std::function<void(int i, double x, double y, double* X, double* Y)>;

struct AdapterRig {
  HeapEnv heap;
  MvecDetectMulti2_Lsm lsm;
  int32_t n;
  AdapterRig(int32_t code, int32_t w, int32_t h, int32_t images, uint32_t heapBytes = 1u << 22)
      : heap(heapBytes), n(images) {
    EXPECT_EQ(kvx_qnl_construct_MvecDetectMulti2_Lsm(&lsm, &heap.env, code), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Lsm_init(&lsm, w, h, images), KVX_QNL_OK);
  }
  ~AdapterRig() { EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2_Lsm(&lsm), KVX_QNL_OK); }
  // Adds every pair of images a < b (or only pairs with `only`, when >= 0) for a grid of
  // reference points mapped by `map`; the two points are given in the order (b, a) when `swap`.
  void addPairs(const PointMap& map, int32_t w, int32_t h, int only = -1, bool swap = false,
                int32_t weight = 200 * kQ) {
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) {
        if (only >= 0 && a != only && b != only) continue;
        for (int gy = 1; gy < 6; ++gy)
          for (int gx = 1; gx < 8; ++gx) {
            const double x = w * gx / 8.0 + 0.3 * gy, y = h * gy / 6.0 - 0.2 * gx;
            double xa, ya, xb, yb;
            map(a, x, y, &xa, &ya);
            map(b, x, y, &xb, &yb);
            const int32_t qa[2] = {int32_t(std::lround(xa * kQ)), int32_t(std::lround(ya * kQ))};
            const int32_t qb[2] = {int32_t(std::lround(xb * kQ)), int32_t(std::lround(yb * kQ))};
            KvxResult r = swap ? lsm.addF32(lsm.model, b, qb[0], qb[1], a, qa[0], qa[1], weight)
                               : lsm.addF32(lsm.model, a, qa[0], qa[1], b, qb[0], qb[1], weight);
            ASSERT_EQ(r, KVX_QNL_OK);
          }
      }
  }
  uint32_t failure() {
    uint32_t code = 99;
    EXPECT_EQ(lsm.getFailureCode(lsm.model, &code), KVX_QNL_OK);
    return code;
  }
};

// 3x3 matrices, row-major (the solvers' test helpers): products, homographies applied to points,
// rotations.
using M3 = Mat3;
inline M3 mul3(const M3& A, const M3& B) { return mul(A, B); }
inline void applyH(const M3& H, double x, double y, double* X, double* Y) { apply(H, x, y, X, Y); }

// Rz . Ry . Rx of the three angles (radians).
inline M3 rotationXYZ(double ax, double ay, double az) {
  const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  const double cz = std::cos(az), sz = std::sin(az);
  const M3 Rx{1, 0, 0, 0, cx, -sx, 0, sx, cx}, Ry{cy, 0, sy, 0, 1, 0, -sy, 0, cy},
      Rz{cz, -sz, 0, sz, cz, 0, 0, 0, 1};
  return mul3(Rz, mul3(Ry, Rx));
}

// Homography of frame t (reference to frame t), mild perspective.
inline M3 frameHomography(int t) {
  const double s = 0.01 * t;
  return {1 + s, 0.4 * s, 2.0 * t - 1.0, -0.3 * s, 1 - 0.5 * s, 1.5 - 0.75 * t,
          2e-5 * t, -1e-5 * t, 1.0};
}

inline MvecDetectMulti2_Mvec recordFor(int32_t code) {
  MvecDetectMulti2_Mvec m;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_Mvec_init(&m, code), KVX_QNL_OK);
  m.setIdentity(&m);
  return m;
}

// Maximum distance, over a grid of the w x h image, between the record's Q15 mapping and `want`
// (pixels).
inline double mappingError(const MvecDetectMulti2_Mvec& m, int32_t w, int32_t h,
                           const std::function<void(double, double, double*, double*)>& want) {
  double worst = 0;
  for (int gy = 0; gy <= 4; ++gy)
    for (int gx = 0; gx <= 4; ++gx) {
      const double x = w * gx / 4.0, y = h * gy / 4.0;
      int32_t qx, qy;
      EXPECT_EQ(m.transF32(&m, &qx, &qy, int32_t(x * kQ), int32_t(y * kQ)), KVX_QNL_OK);
      double X, Y;
      want(x, y, &X, &Y);
      worst = std::fmax(worst, std::fmax(std::fabs(qx / double(kQ) - X), std::fabs(qy / double(kQ) - Y)));
    }
  return worst;
}

#endif
