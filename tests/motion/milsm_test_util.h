// Test helpers for the multi-image solvers: synthetic homographies and point sets, and an
// independent weighted least-squares reference solved in long double.
#ifndef KVX_TESTS_MOTION_MILSM_TEST_UTIL_H
#define KVX_TESTS_MOTION_MILSM_TEST_UTIL_H

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "motion/mvec8real.h"

using Mat3 = std::array<double, 9>;

inline Mat3 mul(const Mat3& A, const Mat3& B) {
  Mat3 C{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) C[3 * r + c] += A[3 * r + k] * B[3 * k + c];
  return C;
}

inline void apply(const Mat3& H, double x, double y, double* X, double* Y) {
  double w = H[6] * x + H[7] * y + H[8];
  *X = (H[0] * x + H[1] * y + H[2]) / w;
  *Y = (H[3] * x + H[4] * y + H[5]) / w;
}

inline Mat3 scaled(const Mat3& H) {  // h22 = 1
  Mat3 G;
  for (int i = 0; i < 9; ++i) G[i] = H[i] / H[8];
  return G;
}

inline Mat3 entries(const Mvec8Real& H) {
  return {H.h00, H.h01, H.h02, H.h10, H.h11, H.h12, H.h20, H.h21, H.h22};
}

inline Mvec8Real toMvec(const Mat3& h) {
  Mvec8Real H{};
  H.h00 = h[0]; H.h01 = h[1]; H.h02 = h[2];
  H.h10 = h[3]; H.h11 = h[4]; H.h12 = h[5];
  H.h20 = h[6]; H.h21 = h[7]; H.h22 = h[8];
  return H;
}

// A moderate homography about a centred origin: small rotation, scale, shear, shift, projective terms.
inline Mat3 randomHomography(std::mt19937& rng, double shift = 20.0, double persp = 2e-4) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double a = 0.05 * u(rng), s = 1.0 + 0.05 * u(rng);
  return {s * std::cos(a) + 0.02 * u(rng), -s * std::sin(a) + 0.02 * u(rng), shift * u(rng),
          s * std::sin(a) + 0.02 * u(rng), s * std::cos(a) + 0.02 * u(rng), shift * u(rng),
          persp * u(rng), persp * u(rng), 1.0};
}

// Largest difference of the point mappings of two homographies over a grid of the given size.
inline double mappingError(const Mat3& A, const Mat3& B, double half = 150.0) {
  double e = 0.0;
  for (double y = -half; y <= half; y += half / 4)
    for (double x = -half; x <= half; x += half / 4) {
      double ax, ay, bx, by;
      apply(A, x, y, &ax, &ay);
      apply(B, x, y, &bx, &by);
      e = std::max(e, std::max(std::fabs(ax - bx), std::fabs(ay - by)));
    }
  return e;
}

struct Corr {
  double a, b;  // point in the free image
  double c, d;  // point in image 0
  double w;
};

// Weighted least squares of the algebraic residual q0 a + q1 b + q2 - c (q6 a + q7 b + 1) (and the
// same for y) over the eight parameters, in long double with partial pivoting; returns the
// homography of image 0 into the free image (Q⁻¹ with h22 = 1).
inline Mat3 referenceHomography(const std::vector<Corr>& pts) {
  long double A[8][9] = {};
  for (const Corr& p : pts) {
    long double rows[2][9] = {
        {p.a, p.b, 1, 0, 0, 0, -p.a * (long double)p.c, -p.b * (long double)p.c, p.c},
        {0, 0, 0, p.a, p.b, 1, -p.a * (long double)p.d, -p.b * (long double)p.d, p.d}};
    for (auto& r : rows)
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 9; ++j) A[i][j] += p.w * r[i] * r[j];
  }
  for (int k = 0; k < 8; ++k) {
    int piv = k;
    for (int r = k + 1; r < 8; ++r)
      if (std::fabs((double)A[r][k]) > std::fabs((double)A[piv][k])) piv = r;
    for (int j = 0; j < 9; ++j) std::swap(A[k][j], A[piv][j]);
    for (int r = 0; r < 8; ++r)
      if (r != k) {
        long double f = A[r][k] / A[k][k];
        for (int j = k; j < 9; ++j) A[r][j] -= f * A[k][j];
      }
  }
  long double q[8];
  for (int k = 0; k < 8; ++k) q[k] = A[k][8] / A[k][k];
  // Inverse of Q = [q0 q1 q2; q3 q4 q5; q6 q7 1] by its adjugate, scaled to h22 = 1.
  long double Q[9] = {q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], 1};
  long double adj[9] = {Q[4] * Q[8] - Q[5] * Q[7], Q[2] * Q[7] - Q[1] * Q[8], Q[1] * Q[5] - Q[2] * Q[4],
                        Q[5] * Q[6] - Q[3] * Q[8], Q[0] * Q[8] - Q[2] * Q[6], Q[2] * Q[3] - Q[0] * Q[5],
                        Q[3] * Q[7] - Q[4] * Q[6], Q[1] * Q[6] - Q[0] * Q[7], Q[0] * Q[4] - Q[1] * Q[3]};
  Mat3 H;
  for (int i = 0; i < 9; ++i) H[i] = (double)(adj[i] / adj[8]);
  return H;
}

#endif
