// Rotations of the demo's camera: 3 x 3 matrices (row-major) about the camera axes x right,
// y down, z forward, and the yaw-pitch-roll angles of a camera orientation.
#ifndef KVX_DEMO_ROTATION_H
#define KVX_DEMO_ROTATION_H

#include <array>
#include <cmath>

namespace demo {

using Mat3 = std::array<double, 9>;

inline Mat3 identity3() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

inline Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  return c;
}

inline Mat3 transpose(const Mat3& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

// The rotation of the rotation vector v (radians; Rodrigues).
inline Mat3 expMap(const double* v) {
  const double th = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double a = th > 1e-12 ? std::sin(th) / th : 1.0;
  const double b = th > 1e-12 ? (1 - std::cos(th)) / (th * th) : 0.5;
  const Mat3 K{0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0};
  const Mat3 K2 = mul(K, K);
  Mat3 R = identity3();
  for (int i = 0; i < 9; ++i) R[i] += a * K[i] + b * K2[i];
  return R;
}

// Camera orientation (camera to world) from yaw about y (positive turns right), pitch about x
// (positive tilts up) and roll about z (positive turns the image's right side down), applied in
// that order: R = Ry(yaw) Rx(pitch) Rz(roll).
inline Mat3 fromYawPitchRoll(double yaw, double pitch, double roll) {
  const double ca = std::cos(yaw), sa = std::sin(yaw), cb = std::cos(pitch), sb = std::sin(pitch);
  const double cc = std::cos(roll), sc = std::sin(roll);
  return {ca * cc + sa * sb * sc, -ca * sc + sa * sb * cc, sa * cb,
          cb * sc,                cb * cc,                 -sb,
          -sa * cc + ca * sb * sc, sa * sc + ca * sb * cc, ca * cb};
}

inline void toYawPitchRoll(const Mat3& R, double* yaw, double* pitch, double* roll) {
  *pitch = std::asin(std::fmax(-1.0, std::fmin(1.0, -R[5])));
  *yaw = std::atan2(R[2], R[8]);
  *roll = std::atan2(R[3], R[4]);
}

}  // namespace demo

#endif
