/*
 * Splits, rebuilds, blends and measures homographies without keeping any state between calls.
 * Inputs are copied into local nine-entry row-major arrays, worked on there and stored at the end,
 * which is what lets an output share its record with an input. The decompositions share one path:
 * shear finds the rolling-shutter correction S, mul applies it, and angles are read from the
 * product; yawPitchRoll goes the other way, from angles to a homography. Where the overall scale
 * of a homography matters, normalised comes first and decides whether the input is usable.
 */
#include "stabilizer/deshakerutil.h"

#include "base/rawdouble.h"
#include "motion/fixedpoint.h"

namespace {

// Infinity minus itself and NaN minus itself are both NaN, which never equals 0. This relies on
// IEEE arithmetic, so the file must not be built with options that assume finite math.
bool finite(double v) { return v - v == 0.0; }

// Keeps rounding from pushing an asin argument past 1. NaN fails both comparisons and passes
// through, so later finite checks still see it.
double clamp1(double v) { return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); }

void identity(double* e) {
  for (int i = 0; i < 9; ++i) e[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

// c = a.b on nine entries (row-major); c may alias neither.
void mul(double* c, const double* a, const double* b) {
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      c[3 * r + k] = a[3 * r] * b[k] + a[3 * r + 1] * b[3 + k] + a[3 * r + 2] * b[6 + k];
}

// The nine entries of H divided by h8; false (e the identity) when h8 is below 1e-16 or not
// finite, or H is null.
bool normalised(const Mvec8Real* H, double* e) {
  // Written as a negated comparison so that NaN is rejected along with negative and tiny values.
  if (H == nullptr || !(H->h22 >= 1e-16) || !finite(H->h22)) {
    identity(e);
    return false;
  }
  kvx_mvec8::load(*H, e);
  const double d = e[8];
  for (int i = 0; i < 9; ++i) e[i] /= d;
  return true;
}

void storeWithAngles(Mvec8Real* dst, const double* e, double a0, double a1, double a2) {
  kvx_mvec8::store(dst, e);
  dst->angle0 = a0;
  dst->angle1 = a1;
  dst->angle2 = a2;
}
void storeWithZeroAngles(Mvec8Real* dst, const double* e) { storeWithAngles(dst, e, 0, 0, 0); }

// The shear of one row pair: the row p = (p0, p1) gains b times the row q = (q0, q1), which is
// scaled by a, so that the calibrated columns become orthogonal and of equal length. Rows are read
// (p the first row) for orientation 0, columns (p the second row) for 1. False when there is no
// finite solution.
bool solveShear(double p0, double p1, double q0, double q1, double f2h6h7, double f2h6h6,
                double f2h7h7, double* a, double* b) {
  *b =
      ((q0 * q0 - q1 * q1) * (p0 * p1 + f2h6h7) - q0 * q1 * (p0 * p0 - p1 * p1 + f2h6h6 - f2h7h7)) /
      ((q0 * q0 + q1 * q1) * (p0 * q1 - p1 * q0));
  // (u, v) is the sheared row p. Equal column lengths require u^2 + a^2 q0^2 + f2h6h6 = v^2 + a^2
  // q1^2 + f2h7h7, which is solved for a below. For the identity, p = (1, 0) and q = (0, 1) give b
  // = 0, u = 1, v = 0 and a = 1, so there is no shear.
  const double u = p0 + q0 * *b, v = p1 + q1 * *b;
  *a = kvx_qnl_RawDouble_sqrt((f2h6h6 + u * u - v * v - f2h7h7) / (q1 * q1 - q0 * q0));
  // A singular top-left block, or q0^2 equal to q1^2, divides by zero above; the infinity or NaN
  // that results is caught here.
  return finite(*a) && finite(*b);
}

// The shear S (nine entries) that gives S.H orthogonal calibrated columns of equal length; the
// identity when it has no finite solution or the orientation has no rolling shutter.
void shear(const double* h, double f, int32_t orientation, double* S) {
  // Only two entries are filled in below, and only after a successful solve, so S must start as
  // the identity.
  identity(S);
  const double f2 = f * f;
  // Contribution of the bottom row to the dot product and the squared lengths of the calibrated
  // columns. S never alters the bottom row, so these values hold before and after the shear.
  const double c67 = f2 * h[6] * h[7], c66 = f2 * h[6] * h[6], c77 = f2 * h[7] * h[7];
  double a, b;
  if (orientation == 0 && solveShear(h[0], h[1], h[3], h[4], c67, c66, c77, &a, &b)) {
    S[1] = b;
    S[4] = a;
  } else if (orientation == 1 && solveShear(h[3], h[4], h[0], h[1], c67, c66, c77, &a, &b)) {
    S[0] = a;
    S[3] = b;
  }
}

// S^-1 into rs (angles 0); the identity when S cannot be inverted.
KvxResult storeInverse(Mvec8Real* rs, const double* S) {
  Mvec8Real s;
  storeWithZeroAngles(&s, S);
  const KvxResult r = kvx_qnl_Mvec8Real_inv(rs, &s);
  rs->angle0 = rs->angle1 = rs->angle2 = 0.0;
  return r;
}

// Lengths of the two calibrated columns of h.
void columnLengths(const double* h, double f, double* L0, double* L1) {
  *L0 = kvx_qnl_RawDouble_sqrt(h[0] * h[0] + h[3] * h[3] + f * h[6] * f * h[6]);
  *L1 = kvx_qnl_RawDouble_sqrt(h[1] * h[1] + h[4] * h[4] + f * h[7] * f * h[7]);
}

// The middle row of Ry Rx Rz is (cos(pitch) sin(roll), cos(pitch) cos(roll), -sin(pitch)), so the
// ratio of its first two entries gives the roll whatever the yaw. Dividing by the column lengths
// removes scale; a zero-length column gives NaN and so 0.
double rollOf(const double* h, double f) {
  double L0, L1;
  columnLengths(h, f, &L0, &L1);
  const double r = kvx_qnl_RawDouble_atan2(h[3] / L0, h[4] / L1);
  return finite(r) ? r : 0.0;
}

// K.R.K^-1 of R = Ry(yaw) Rx(pitch) Rz(roll) (transposed for order != 0) into e.
void yawPitchRoll(double* e, double yaw, double pitch, double roll, double f, int32_t order) {
  const double cy = kvx_qnl_RawDouble_cos(yaw), sy = kvx_qnl_RawDouble_sin(yaw);
  const double cp = kvx_qnl_RawDouble_cos(pitch), sp = kvx_qnl_RawDouble_sin(pitch);
  const double cr = kvx_qnl_RawDouble_cos(roll), sr = kvx_qnl_RawDouble_sin(roll);
  const double Ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
  const double Rx[9] = {1, 0, 0, 0, cp, -sp, 0, sp, cp};
  const double Rz[9] = {cr, -sr, 0, sr, cr, 0, 0, 0, 1};
  double t[9], R[9];
  mul(t, Rx, Rz);
  mul(R, Ry, t);
  // The transpose of a rotation is its inverse. It has to be taken before the focal length is
  // applied, since f scales the last column and divides the bottom row. t is free for reuse as
  // scratch here.
  if (order != 0) {
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) t[3 * r + k] = R[3 * k + r];
    for (int i = 0; i < 9; ++i) R[i] = t[i];
  }
  e[0] = R[0];
  e[1] = R[1];
  e[2] = f * R[2];
  e[3] = R[3];
  e[4] = R[4];
  e[5] = f * R[5];
  e[6] = R[6] / f;
  e[7] = R[7] / f;
  e[8] = R[8];
}

// Unlike the two helpers above, leaves the angle fields of dst as they were.
void writeNine(Mvec8Real* dst, const double* e) { kvx_mvec8::store(dst, e); }

// Homogeneous image (X, Y, W) of (x, y) under e; false when W is not positive or a coordinate is
// not finite.
bool image(const double* e, double x, double y, double* px, double* py) {
  // The outputs are written even when the result is false, and may then be infinite or NaN, so
  // callers must test the return value before using them.
  const double W = e[6] * x + e[7] * y + e[8];
  const double X = (e[0] * x + e[1] * y + e[2]) / W;
  const double Y = (e[3] * x + e[4] * y + e[5]) / W;
  *px = X;
  *py = Y;
  return W > 0.0 && finite(X) && finite(Y);
}

double min2(double a, double b) { return a < b ? a : b; }

}  // namespace

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_normalize(Mvec8Real* dst, const Mvec8Real* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  if (!normalised(src, e)) {
    kvx_qnl_Mvec8Real_setIdentity(dst);
    return KVX_QNL_ERROR_FAILED;
  }
  // e is a local copy and the angles are passed by value, so nothing is lost when dst is src.
  storeWithAngles(dst, e, src->angle0, src->angle1, src->angle2);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_changeOrigin(Mvec8Real* dst, const Mvec8Real* src,
                                                       double ox, double oy) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double s[9], t[9], o[9];
  kvx_mvec8::load(*src, s);
  const double To[9] = {1, 0, ox, 0, 1, oy, 0, 0, 1};
  const double Tm[9] = {1, 0, -ox, 0, 1, -oy, 0, 0, 1};
  // Read from right to left: shift a point from the new origin to the old one, apply src, shift
  // back. For a quarter-turn roll and (ox, oy) = (10, 0), the new origin goes to (10, 0), then (0,
  // 10), then (-10, 10), which becomes the last column.
  mul(t, s, To);
  mul(o, Tm, t);
  storeWithAngles(dst, o, src->angle0, src->angle1, src->angle2);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(Mvec8Real* dst, const Mvec8Real* A,
                                                            const Mvec8Real* B, double t) {
  // The negated range test rejects NaN as well.
  if (dst == nullptr || !(t >= 0.0 && t <= 1.0)) return KVX_QNL_ERROR_ARGUMENT;
  double a[9], b[9], o[9];
  // The results are ignored on purpose: a null or degenerate input has already become the
  // identity. With both last entries at 1, the blend keeps h8 = 1. t is the weight of A, so a 10
  // px shift in A, a null B and t = 0.25 give a 2.5 px shift.
  normalised(A, a);
  normalised(B, b);
  for (int i = 0; i < 9; ++i) o[i] = b[i] + (a[i] - b[i]) * t;
  writeNine(dst, o);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(Mvec8Real* dst, double a) {
  if (dst == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // A rotation about the optical axis is unchanged by K, so no focal length is needed.
  const double c = kvx_qnl_RawDouble_cos(a), s = kvx_qnl_RawDouble_sin(a);
  const double e[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  storeWithZeroAngles(dst, e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcYawPitch(double* yaw, double* pitch, double x,
                                                       double y, double f) {
  if (yaw == nullptr || pitch == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Ry Rx sends the centre to x / f = tan(yaw) and y / f = -tan(pitch) / cos(yaw), which is why
  // the pitch formula needs the cosine of the yaw found first. For x = y = f the yaw is 45 degrees
  // and the pitch about -35.3.
  const double a = kvx_qnl_RawDouble_atan(x / f);
  *yaw = a;
  *pitch = -kvx_qnl_RawDouble_atan(kvx_qnl_RawDouble_cos(a) * y / f);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setYawPitchRoll(Mvec8Real* dst, double yaw, double pitch,
                                                          double roll, double f, int32_t order) {
  if (dst == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  yawPitchRoll(e, yaw, pitch, roll, f, order);
  writeNine(dst, e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setPhysicalMotion(Mvec8Real* dst, double yaw,
                                                            double pitch, double roll, double x,
                                                            double y, double z, double f) {
  if (dst == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  yawPitchRoll(e, yaw, pitch, roll, f, 0);
  e[2] += x;
  e[5] += y;
  // z adds to the homogeneous divisor: with zero angles, z = f makes it 2 at the centre and halves
  // the image. A negative z enlarges it.
  e[8] += z / f;
  writeNine(dst, e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(const Mvec8Real* H, double* roll,
                                                          Mvec8Real* rsOut, double f,
                                                          int32_t orientation) {
  if (H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double h[9], S[9], g[9];
  kvx_mvec8::load(*H, h);
  shear(h, f, orientation, S);
  // The roll is read from S.H rather than H, so that rolling-shutter skew is not mistaken for
  // rotation.
  mul(g, S, h);
  if (rsOut != nullptr) storeInverse(rsOut, S);
  if (roll != nullptr) *roll = rollOf(g, f);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_decompose(const Mvec8Real* H, double* yaw, double* pitch,
                                                    double* roll, Mvec8Real* rotOut, double* x,
                                                    double* y, double* z, Mvec8Real* rsOut,
                                                    double f, int32_t orientation) {
  if (H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double h[9], S[9], g[9];
  kvx_mvec8::load(*H, h);
  shear(h, f, orientation, S);
  mul(g, S, h);
  double L0, L1;
  columnLengths(g, f, &L0, &L1);
  // The sheared, length-normalised columns are the first two columns of a rotation. theta, phi and
  // psi are its angles in the order Rz(psi) Ry(theta) Rx(phi), used here only to rebuild the
  // missing third column; they are not the yaw, pitch and roll handed out, which come from R
  // afterwards.
  const double s = f * g[6] / L0;
  const double theta = kvx_qnl_RawDouble_asin(clamp1(-s));
  const double c = kvx_qnl_RawDouble_cos(theta);
  const double t = (f * g[7] / L1) / c;
  const double phi = kvx_qnl_RawDouble_asin(clamp1(t));
  const double psi = kvx_qnl_RawDouble_atan2(g[3] / L0, g[0] / L0);
  const double cphi = kvx_qnl_RawDouble_cos(phi);
  const double spsi = kvx_qnl_RawDouble_sin(psi), cpsi = kvx_qnl_RawDouble_cos(psi);
  // R is already in homography form K R K^-1: its last column carries f, and its bottom row comes
  // from g, where f is divided out. The yaw and pitch formulas below undo that scaling.
  double R[9] = {g[0] / L0, g[1] / L1, f * (t * spsi - cphi * cpsi * s),
                 g[3] / L0, g[4] / L1, f * (-cphi * spsi * s - t * cpsi),
                 g[6] / L0, g[7] / L1, c * cphi};
  // This replacement must precede the outputs: the angles, rotOut and the leftover translations
  // are all taken from R, so they refer to one rotation, whether found or the identity.
  if (!finite(-s) || !finite(c) || !finite(t) || !finite(spsi) || !finite(cpsi) || !finite(R[1]) ||
      !finite(R[4]) || !(R[4] >= 1e-16 || R[4] <= -1e-16))
    identity(R);
  if (rotOut != nullptr) storeWithZeroAngles(rotOut, R);
  if (yaw != nullptr) *yaw = kvx_qnl_RawDouble_atan2(R[2], f * R[8]);
  if (pitch != nullptr) *pitch = -kvx_qnl_RawDouble_asin(clamp1(R[5] / f));
  if (roll != nullptr) *roll = kvx_qnl_RawDouble_atan2(R[3], R[4]);
  if (rsOut != nullptr) storeInverse(rsOut, S);
  // A homography is defined only up to scale, so k matches the diagonal of g to that of R before
  // subtracting. For H = diag(2, 2, 1) and f = 1000, R is the identity, k = 2 / 4 = 0.5 and z =
  // (0.5 - 1) * 1000 = -500; setPhysicalMotion then gives h8 = 0.5, the same 2x zoom.
  const double k = (R[0] + R[4]) / (g[0] + g[4]);
  if (x != nullptr) *x = k * g[2] - R[2];
  if (y != nullptr) *y = k * g[5] - R[5];
  if (z != nullptr) *z = (k * g[8] - R[8]) * f;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_imitateWithYawPitchRoll(const Mvec8Real* H, double* yaw,
                                                                  double* pitch, double* roll,
                                                                  Mvec8Real* out, double f,
                                                                  int32_t orientation) {
  if (H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double h[9], S[9], g[9];
  kvx_mvec8::load(*H, h);
  shear(h, f, orientation, S);
  mul(g, S, h);
  const double r = rollOf(g, f);
  double a, b;
  // g[2] / g[8] and g[5] / g[8] are where the sheared motion sends the centre. Only this point and
  // the roll survive: diag(2, 2, 1) leaves the centre in place without roll, so its zoom is
  // dropped and the result is the identity.
  kvx_qnl_Deshaker_Util_Mvec8Real_calcYawPitch(&a, &b, g[2] / g[8], g[5] / g[8], f);
  if (yaw != nullptr) *yaw = a;
  if (pitch != nullptr) *pitch = b;
  if (roll != nullptr) *roll = r;
  if (out != nullptr) {
    double e[9];
    yawPitchRoll(e, a, b, r, f, 0);
    // Here the angle fields receive yaw, pitch and roll, whereas setYawPitchRoll leaves them
    // alone.
    storeWithAngles(out, e, a, b, r);
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_extractRotation(Mvec8Real* dst, const Mvec8Real* H,
                                                          double f, int32_t orientation) {
  if (dst == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_Deshaker_Util_Mvec8Real_imitateWithYawPitchRoll(H, nullptr, nullptr, nullptr, dst,
                                                                 f, orientation);
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcRSDistortion(Mvec8Real* out, const Mvec8Real* Q,
                                                           int32_t width, int32_t height,
                                                           double coefficient,
                                                           int32_t orientation) {
  if (out == nullptr || Q == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double q[9], e[9];
  // Entries not assigned below stay those of the identity, which also covers other orientations
  // and non-positive extents.
  identity(e);
  if (!normalised(Q, q)) {
    kvx_qnl_Mvec8Real_setIdentity(out);
    return KVX_QNL_ERROR_FAILED;
  }
  // Since q[8] is 1 after normalising, this is the image of the centre.
  const double tx = q[2], ty = q[5];
  if (orientation == 0 && height >= 1) {
    // With coefficient 0.8, tx = 20, ty = 10 and height 1000, e[1] is 0.016 and e[4] is 1.008, so
    // the row at y = 500 is moved 8 px sideways and 4 px down.
    e[1] = coefficient * tx / height;
    e[4] = 1.0 + coefficient * ty / height;
  } else if (orientation == 1 && width >= 1) {
    e[0] = 1.0 + coefficient * tx / width;
    e[3] = coefficient * ty / width;
  }
  if (!finite(e[0]) || !finite(e[1]) || !finite(e[3]) || !finite(e[4])) {
    kvx_qnl_Mvec8Real_setIdentity(out);
    return KVX_QNL_ERROR_FAILED;
  }
  storeWithZeroAngles(out, e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_estimateRSDistortion(Mvec8Real* out, const Mvec8Real* P,
                                                               int32_t width, int32_t height,
                                                               double coefficient,
                                                               int32_t orientation) {
  if (out == nullptr || P == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real R, Ri, Q;
  kvx_qnl_Mvec8Real_setIdentity(&R);
  KvxResult r = KVX_QNL_OK;
  // R and the motion depend on each other, so they are refined in turn. Each pass starts again
  // from P, corrected by the latest R; reusing the previous Q would halve the motion repeatedly.
  // The first failure skips the remaining steps and ends the loop.
  for (int i = 0; i < 4 && r == KVX_QNL_OK; ++i) {
    r = kvx_qnl_Mvec8Real_inv(&Ri, &R);
    if (r == KVX_QNL_OK) r = kvx_qnl_Mvec8Real_mult(&Q, &Ri, P);
    if (r == KVX_QNL_OK) r = kvx_qnl_Mvec8Real_mult(&Q, &Q, &R);
    // interpolateLinear would quietly take a degenerate Q for the identity; normalising first
    // turns that case into an error.
    if (r == KVX_QNL_OK) r = kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&Q, &Q);
    // Halfway from the identity to Q turns the two-frame motion into one frame's motion: a 20 px
    // shift becomes 10 px.
    if (r == KVX_QNL_OK)
      r = kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(&Q, nullptr, &Q, 0.5);
    if (r == KVX_QNL_OK)
      r = kvx_qnl_Deshaker_Util_Mvec8Real_calcRSDistortion(&R, &Q, width, height, coefficient,
                                                           orientation);
  }
  // out is first written here or below, after the last read of P, so the two may be the same
  // record.
  if (r != KVX_QNL_OK) {
    kvx_qnl_Mvec8Real_setIdentity(out);
    return r;
  }
  *out = R;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_checkScale(Mvec8Real* dst, const Mvec8Real* src,
                                                     double low, double high) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Negated comparisons reject NaN bounds. Checking high for finiteness is enough, because low
  // cannot exceed it.
  if (!(low > 0.0) || !(high >= low) || !finite(high)) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  const bool ok = normalised(src, e);
  const double det = e[0] * e[4] - e[1] * e[3];
  // The absolute value lets a mirroring motion, whose determinant is negative, be measured like
  // any other.
  const double s = kvx_qnl_RawDouble_sqrt(det < 0.0 ? -det : det);
  if (!ok || !(s > 0.0) || !finite(s)) {
    kvx_qnl_Mvec8Real_setIdentity(dst);
    return KVX_QNL_ERROR_FAILED;
  }
  const double k = s < low ? low / s : (s > high ? high / s : 1.0);
  // The first two rows include the translation, so the mapped image is scaled about the centre.
  // With scale 2 and high = 1.6, k is 0.8 and a 10 px shift becomes 8 px.
  for (int i = 0; i < 6; ++i) e[i] *= k;
  storeWithAngles(dst, e, src->angle0, src->angle1, src->angle2);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcMargin(const Mvec8Real* H,
                                                     const DeshakerOutputPolygon* polygon,
                                                     const Rectangle* rect, double* margin) {
  if (H == nullptr || polygon == nullptr || rect == nullptr || margin == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  if (polygon->count < 1 || polygon->count > kDeshakerPolygonMaxPoints)
    return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  kvx_mvec8::load(*H, e);
  const double l = rect->left, t = rect->top;
  // Right and bottom are exclusive, so the last pixel is one less. The cast comes first so that
  // the subtraction is done in double.
  const double r = static_cast<double>(rect->right) - 1.0;
  const double b = static_cast<double>(rect->bottom) - 1.0;
  // Larger than any realistic distance; since count is at least 1, a mapped point or the failure
  // value replaces it. For bounds -50 to 50 on both axes, a point mapped to (45, 0) has distances
  // 95, 4, 50 and 49, so the margin is 4.
  double m = 1e30;
  for (int32_t i = 0; i < polygon->count; ++i) {
    double x, y;
    if (!image(e, polygon->points[i].x, polygon->points[i].y, &x, &y)) {
      m = -1e30;
      break;
    }
    m = min2(m, min2(min2(x - l, r - x), min2(y - t, b - y)));
  }
  *margin = m;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_isInside(const Mvec8Real* H,
                                                   const DeshakerOutputPolygon* polygon,
                                                   const Rectangle* rect, int32_t* inside) {
  if (inside == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double m;
  const KvxResult r = kvx_qnl_Deshaker_Util_Mvec8Real_calcMargin(H, polygon, rect, &m);
  // calcMargin also does the null and count checks, and m has no value unless it succeeded.
  if (r != KVX_QNL_OK) return r;
  *inside = m >= -1e-6 ? 1 : 0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcOutOfRange(const Mvec8Real* H, const Rectangle* input,
                                                         const Rectangle* output, double* A,
                                                         double* B) {
  if (H == nullptr || input == nullptr || output == nullptr || A == nullptr || B == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  kvx_mvec8::load(*H, e);
  const double ol = output->left, ot = output->top;
  const double orr = static_cast<double>(output->right) - 1.0;
  const double ob = static_cast<double>(output->bottom) - 1.0;
  // Four corners are enough: when the divisor is positive at all of them, the mapped rectangle is
  // a convex quadrilateral and its extremes lie at its corners.
  const double corners[4][2] = {{ol, ot}, {orr, ot}, {ol, ob}, {orr, ob}};
  double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
  for (const auto& p : corners) {
    double x, y;
    if (!image(e, p[0], p[1], &x, &y)) {
      *A = *B = 1e30;
      return KVX_QNL_OK;
    }
    const double dl = input->left - x, dr = x - (static_cast<double>(input->right) - 1.0);
    const double dt = input->top - y, db = y - (static_cast<double>(input->bottom) - 1.0);
    // Each side keeps its largest overflow and starts at 0, so corners inside contribute nothing.
    // Of the two opposite sides the larger wins, with ties going to the positive one: left 7 and
    // right 5 give *A = -7, while left 3 and right 5 give 5.
    if (dl > left) left = dl;
    if (dr > right) right = dr;
    if (dt > top) top = dt;
    if (db > bottom) bottom = db;
  }
  *A = right >= left ? right : -left;
  *B = bottom >= top ? bottom : -top;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcAffineMvec(Mvec8Real* dst, const Mvec8Real* src,
                                                         double f, int32_t orientation) {
  (void)f;
  (void)orientation;
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  if (!normalised(src, e)) {
    kvx_qnl_Mvec8Real_setIdentity(dst);
    return KVX_QNL_ERROR_FAILED;
  }
  // Quotient rule at the origin, where the divisor is 1: the derivative of X / W is e[0] - e[2] *
  // e[6]. With e[0] = 1, e[2] = 100 and e[6] = 0.001 the horizontal scale becomes 0.9, so simply
  // dropping the bottom row would not give the same motion.
  const double o[9] = {e[0] - e[2] * e[6],
                       e[1] - e[2] * e[7],
                       e[2],
                       e[3] - e[5] * e[6],
                       e[4] - e[5] * e[7],
                       e[5],
                       0.0,
                       0.0,
                       1.0};
  storeWithZeroAngles(dst, o);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calc4DofMvec(Mvec8Real* dst, const Mvec8Real* src,
                                                       double f, int32_t orientation) {
  const KvxResult r = kvx_qnl_Deshaker_Util_Mvec8Real_calcAffineMvec(dst, src, f, orientation);
  if (r != KVX_QNL_OK) return r;
  // Closest matrix of the form [a, -b; b, a] in the least-squares sense. Both values are needed
  // before dst is overwritten. [1.02, 0.01; 0.03, 0.98] gives a = 1.00 and b = 0.01; the shift is
  // kept.
  const double a = (dst->h00 + dst->h11) * 0.5, b = (dst->h10 - dst->h01) * 0.5;
  dst->h00 = a;
  dst->h01 = -b;
  dst->h10 = b;
  dst->h11 = a;
  return KVX_QNL_OK;
}

int32_t kvx_qnl_Deshaker_Util_Mvec8Real_isNan(const Mvec8Real* H) {
  // A null pointer counts as unusable, so a caller needs no separate null test. The angle fields
  // are not examined.
  if (H == nullptr) return 1;
  double e[9];
  kvx_mvec8::load(*H, e);
  for (double v : e)
    if (!finite(v)) return 1;
  return 0;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(const Mvec8Real* H) {
  if (H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (kvx_qnl_Deshaker_Util_Mvec8Real_isNan(H)) return KVX_QNL_ERROR_FAILED;
  double e[9];
  if (!normalised(H, e)) return KVX_QNL_ERROR_FAILED;
  // Finite entries can overflow when divided by a small h8: 1e300 / 1e-10 is infinite although
  // both passed the earlier checks.
  for (double v : e)
    if (!finite(v)) return KVX_QNL_ERROR_FAILED;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec6F32_toMvec8Real(Mvec8Real* dst, const Mvec6F32* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // 32768 stands for 1.0, in the shifts too, so c = 327680 is 10 px. The factor is a power of two
  // and adds no rounding error.
  const double q = 1.0 / 32768.0;
  const double e[9] = {src->a * q, src->b * q, src->c * q, src->d * q, src->e * q,
                       src->f * q, 0.0,        0.0,        1.0};
  storeWithZeroAngles(dst, e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(Mvec6F32* dst, const Mvec8Real* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double e[9];
  // checkValidity keeps its quotients to itself, so normalised runs again to fill e, after the
  // entries are known to stay finite. Shifts of about 65536 px and beyond saturate, since 65536 *
  // 32768 is 2^31.
  if (kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(src) != KVX_QNL_OK || !normalised(src, e)) {
    *dst = Mvec6F32{32768, 0, 0, 0, 32768, 0};
    return KVX_QNL_ERROR_FAILED;
  }
  using kvx_q15::roundToInt32;
  *dst = Mvec6F32{roundToInt32(e[0] * 32768.0), roundToInt32(e[1] * 32768.0),
                  roundToInt32(e[2] * 32768.0), roundToInt32(e[3] * 32768.0),
                  roundToInt32(e[4] * 32768.0), roundToInt32(e[5] * 32768.0)};
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setRotation(Mvec8Real* dst, const double* R, double f) {
  if (dst == nullptr || R == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // f divides the bottom row below, so zero, negative, infinite and NaN values are turned away
  // first. The entries of R are not checked.
  if (!(f > 0.0) || !finite(f)) {
    kvx_qnl_Mvec8Real_setIdentity(dst);
    return KVX_QNL_ERROR_STATE;
  }
  const double e[9] = {R[0], R[1], f * R[2], R[3], R[4], f * R[5], R[6] / f, R[7] / f, R[8]};
  storeWithZeroAngles(dst, e);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setTranslation(Mvec8Real* dst, double u, double v) {
  // The null check is left to setIdentity.
  if (kvx_qnl_Mvec8Real_setIdentity(dst) != KVX_QNL_OK) return KVX_QNL_ERROR_ARGUMENT;
  dst->h02 = u;
  dst->h12 = v;
  return KVX_QNL_OK;
}
