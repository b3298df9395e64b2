// Helpers of the motion detector tests: a detector on a heap of its own, frames of a textured
// scene shifted by whole pixels, and motion comparisons at the frame corners.
#ifndef KVX_QNL_TESTS_DETECT_DETECTOR_FIXTURE_H
#define KVX_QNL_TESTS_DETECT_DETECTOR_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "detect/detector.h"
#include "detect_fixture.h"

namespace detect_test {

struct Detector {
  HeapEnv heap;
  MvecDetectMulti2 det;
  explicit Detector(uint32_t heapBytes = 48u << 20) : heap(heapBytes) {
    EXPECT_EQ(kvx_qnl_construct_MvecDetectMulti2(&det, &heap.env), KVX_QNL_OK);
  }
  ~Detector() { EXPECT_EQ(kvx_qnl_destruct_MvecDetectMulti2(&det), KVX_QNL_OK); }
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;
  KvxResult add(const Img& frame) { return kvx_qnl_MvecDetectMulti2_addImage(&det, &frame.im); }
  Mvec8Real output() {
    Mvec8Real h;
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_outputMvec8Real(&det, &h), KVX_QNL_OK);
    return h;
  }
  uint32_t failure() {
    uint32_t code = 0xFFFFFFFFu;
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_getFailureCode(&det, &code), KVX_QNL_OK);
    return code;
  }
  int32_t reliability() {
    int32_t r = -1;
    EXPECT_EQ(kvx_qnl_MvecDetectMulti2_getReliability(&det, &r), KVX_QNL_OK);
    return r;
  }
};

// Where a homography (row-major 3x3) takes (x, y).
inline void mapPoint(const double* h, double x, double y, double* u, double* v) {
  const double w = h[6] * x + h[7] * y + h[8];
  *u = (h[0] * x + h[1] * y + h[2]) / w;
  *v = (h[3] * x + h[4] * y + h[5]) / w;
}

inline void toArray(const Mvec8Real& m, double* h) {
  const double e[9] = {m.h00, m.h01, m.h02, m.h10, m.h11, m.h12, m.h20, m.h21, m.h22};
  for (int i = 0; i < 9; ++i) h[i] = e[i];
}

// The largest distance between where the two motions take the corners of a w x h frame.
inline double cornerError(const Mvec8Real& got, const double* want, int32_t w, int32_t h) {
  double g[9];
  toArray(got, g);
  double worst = 0;
  const double xs[2] = {0, w - 1.0}, ys[2] = {0, h - 1.0};
  for (double x : xs)
    for (double y : ys) {
      double gu, gv, wu, wv;
      mapPoint(g, x, y, &gu, &gv);
      mapPoint(want, x, y, &wu, &wv);
      worst = std::fmax(worst, std::hypot(gu - wu, gv - wv));
    }
  return worst;
}

inline bool isIdentity(const Mvec8Real& m, double tol = 1e-9) {
  const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double h[9];
  toArray(m, h);
  for (int i = 0; i < 9; ++i)
    if (std::fabs(h[i] / h[8] - id[i]) > tol) return false;
  return true;
}

}  // namespace detect_test

#endif
