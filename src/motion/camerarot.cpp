#include "motion/camerarot.h"

#include "base/rawdouble.h"

namespace {

constexpr double kPi = 3.141592653589793;

inline double absOf(double v) { return v < 0.0 ? -v : v; }
inline bool isPositiveFinite(double v) { return v > 0.0 && v <= 1.7976931348623157e308; }

// c = a.b for 3x3 row-major matrices, each entry summed in the order of k.
void mult3(double* c, const double* a, const double* b) {
  double t[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      t[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    }
  }
  for (int i = 0; i < 9; ++i) c[i] = t[i];
}

void rotY(double* m, double angle) {
  const double c = kvx_qnl_RawDouble_cos(angle), s = kvx_qnl_RawDouble_sin(angle);
  const double r[9] = {c, 0.0, s, 0.0, 1.0, 0.0, -s, 0.0, c};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}
void rotX(double* m, double angle) {
  const double c = kvx_qnl_RawDouble_cos(angle), s = kvx_qnl_RawDouble_sin(angle);
  const double r[9] = {1.0, 0.0, 0.0, 0.0, c, -s, 0.0, s, c};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}
void rotZ(double* m, double angle) {
  const double c = kvx_qnl_RawDouble_cos(angle), s = kvx_qnl_RawDouble_sin(angle);
  const double r[9] = {c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}

struct Camera {
  double f, cx, cy;
};

// false when the camera has no usable focal length.
bool makeCamera(Camera* cam, int32_t w, int32_t h, double fovDeg) {
  if (!(fovDeg > 0.0 && fovDeg < 180.0)) return false;
  cam->f = kvx_qnl_Mvec8Real_calcFocalLength(w, h, fovDeg);
  cam->cx = static_cast<double>(w) * 0.5;
  cam->cy = static_cast<double>(h) * 0.5;
  return isPositiveFinite(cam->f);
}

// The nine entries of f.K.R.K^-1.
void homographyOfRotation(double* H, const double* r, const Camera& k) {
  const double f = k.f, cx = k.cx, cy = k.cy;
  H[0] = f * r[0] + cx * r[6];
  H[1] = f * r[1] + cx * r[7];
  H[3] = f * r[3] + cy * r[6];
  H[4] = f * r[4] + cy * r[7];
  H[6] = r[6];
  H[7] = r[7];
  H[8] = f * r[8] - cx * r[6] - cy * r[7];
  H[2] = f * (f * r[2] - cx * r[0] - cy * r[1]) + cx * H[8];
  H[5] = f * (f * r[5] - cx * r[3] - cy * r[4]) + cy * H[8];
}

// Multiplies the nine entries by 1/sqrt(n2); a zero or non-finite n2 leaves them unscaled (the
// same motion, only not normalised).
void scaleByNorm(double* e, double n2) {
  if (!isPositiveFinite(n2)) return;
  const double s = 1.0 / kvx_qnl_RawDouble_sqrt(n2);
  for (int i = 0; i < 9; ++i) e[i] = e[i] * s;
}

// G.(x, y, 1).
void apply(double* out, const double* G, double x, double y) {
  out[0] = G[0] * x + G[1] * y + G[2];
  out[1] = G[3] * x + G[4] * y + G[5];
  out[2] = G[6] * x + G[7] * y + G[8];
}

}  // namespace

double kvx_qnl_Mvec8Real_calcFocalLength(int32_t w, int32_t h, double fovDeg) {
  const int64_t d2 = static_cast<int64_t>(w) * w + static_cast<int64_t>(h) * h;
  return kvx_qnl_RawDouble_sqrt(static_cast<double>(d2)) * 0.5 /
         kvx_qnl_RawDouble_tan(fovDeg * kPi / 180.0 * 0.5);
}

KvxResult kvx_qnl_Mvec8Real_buildRotationFromAngles(double* R, int32_t inverse, double angle0,
                                                    double angle1, double angle2) {
  if (R == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double ry[9], rx[9], rz[9];
  if (inverse == 0) {
    rotY(ry, angle0);
    rotX(rx, angle1);
    rotZ(rz, angle2);
    mult3(R, rz, rx);
    mult3(R, R, ry);
  } else {
    rotY(ry, -angle0);
    rotX(rx, -angle1);
    rotZ(rz, -angle2);
    mult3(R, ry, rx);
    mult3(R, R, rz);
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_setRotationAngle(Mvec8Real* H, double angle0, double angle1,
                                             double angle2, int32_t w, int32_t h, double fovDeg,
                                             int32_t inverse) {
  if (H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Camera cam;
  if (!makeCamera(&cam, w, h, fovDeg)) return KVX_QNL_ERROR_ARGUMENT;
  double r[9], e[9];
  kvx_qnl_Mvec8Real_buildRotationFromAngles(r, inverse, angle0, angle1, angle2);
  homographyOfRotation(e, r, cam);
  scaleByNorm(e, e[0] * e[0] + e[4] * e[4] + e[8] * e[8]);
  kvx_mvec8::store(H, e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_setRotationMatrix(Mvec8Real* H, const double* R, int32_t w, int32_t h,
                                              double fovDeg, int32_t invert) {
  if (H == nullptr || R == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Camera cam;
  if (!makeCamera(&cam, w, h, fovDeg)) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  homographyOfRotation(e, R, cam);
  if (invert != 0) {
    // Through a scratch record, so that H's angle slots stay untouched; a singular matrix
    // becomes the identity.
    Mvec8Real t;
    kvx_mvec8::store(&t, e);
    kvx_qnl_Mvec8Real_inv(&t, &t);
    kvx_mvec8::load(t, e);
  }
  scaleByNorm(e, e[0] * e[0] + e[1] * e[1]);
  kvx_mvec8::store(H, e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_estimateRotationMatrix(double* R, const Mvec8Real* H, int32_t w,
                                                   int32_t h, double fovDeg) {
  if (R == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Camera cam;
  if (!makeCamera(&cam, w, h, fovDeg)) return KVX_QNL_ERROR_ARGUMENT;
  const double f = cam.f, cx = cam.cx, cy = cam.cy;
  double r[9];
  r[6] = H->h20;
  r[7] = H->h21;
  r[8] = (H->h22 + cx * H->h20 + cy * H->h21) / f;
  r[0] = (H->h00 - cx * H->h20) / f;
  r[1] = (H->h01 - cx * H->h21) / f;
  r[3] = (H->h10 - cy * H->h20) / f;
  r[4] = (H->h11 - cy * H->h21) / f;
  const double t = f * r[8] - cx * H->h20 - cy * H->h21;
  r[2] = (cx * r[0] + cy * r[1] + (H->h02 - cx * t) / f) / f;
  r[5] = (cx * r[3] + cy * r[4] + (H->h12 - cy * t) / f) / f;
  scaleByNorm(r, r[2] * r[2] + r[5] * r[5] + r[8] * r[8]);
  for (int i = 0; i < 9; ++i) R[i] = r[i];
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Mvec8Real_estimateRotationAngle(double* angle0, double* angle1, double* angle2,
                                                  const Mvec8Real* H, int32_t w, int32_t h,
                                                  double fovDeg) {
  if (angle0 == nullptr || angle1 == nullptr || angle2 == nullptr || H == nullptr) {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  Camera cam;
  if (!makeCamera(&cam, w, h, fovDeg)) return KVX_QNL_ERROR_ARGUMENT;
  const double f = cam.f, cx = cam.cx, cy = cam.cy;
  Mvec8Real inverse;
  const KvxResult res = kvx_qnl_Mvec8Real_inv(&inverse, H);
  double G[9], p0[3], p1[3];
  kvx_mvec8::load(inverse, G);
  apply(p0, G, cx, cy);
  apply(p1, G, cx + 1.0, cy);
  const double X0 = p0[0], Y0 = p0[1], W0 = p0[2];
  const double X1 = p1[0], Y1 = p1[1], W1 = p1[2];

  double a0, a1, a2, v;
  if (absOf(W0) < 1e-16) {
    // The centre maps to infinity.
    const double n = kvx_qnl_RawDouble_sqrt(X0 * X0 + Y0 * Y0 + W0 * W0);
    double s = n > 0.0 ? Y0 / n : 0.0;
    if (s > 1.0) s = 1.0;
    if (s < -1.0) s = -1.0;
    a1 = kvx_qnl_RawDouble_asin(s);
    a0 = kvx_qnl_RawDouble_atan2(-X0, W0);
    v = Y0;
  } else {
    const double dx = X0 / W0 - cx;
    const double dy = Y0 / W0 - cy;
    a0 = W0 > 0.0 ? kvx_qnl_RawDouble_atan2(-dx, f) : kvx_qnl_RawDouble_atan2(dx, -f);
    const double d = f * kvx_qnl_RawDouble_cos(a0) - dx * kvx_qnl_RawDouble_sin(a0);
    a1 = absOf(d) >= 1e-16 ? kvx_qnl_RawDouble_atan(dy / d) : kvx_qnl_RawDouble_atan2(dy, 0.0);
    v = dy;
  }
  if (absOf(W1) < 1e-16) {
    a2 = v > Y1 ? kPi / 2.0 : -kPi / 2.0;
  } else {
    const double u = X1 / W1 - cx;
    const double t = Y1 / W1 - cy;
    double P[9];
    kvx_qnl_Mvec8Real_buildRotationFromAngles(P, 0, a0, a1, 0.0);
    const double p = P[0] * u + P[1] * t + P[2] * f;
    const double q = P[3] * u + P[4] * t + P[5] * f;
    a2 = W1 > 0.0 ? kvx_qnl_RawDouble_atan2(-q, p) : kvx_qnl_RawDouble_atan2(q, -p);
  }
  *angle0 = a0;
  *angle1 = a1;
  *angle2 = a2;
  return res;
}
