// Homography utilities of the camera-path filter. Motions are Mvec8Real homographies of a pinhole
// camera with focal length f in pixels and the principal point at the origin (coordinates
// relative to the image centre); H = [h0 h1 h2; h3 h4 h5; h6 h7 h8]. These functions split a
// homography into a rolling-shutter part, a rotation (yaw, pitch, roll) and a residual
// translation, build homographies back from such parts, and give the measures that confinement
// and the Q15 affine paths need.
//
// A homography is a rotation in calibrated form when its columns (h0, h3, f h6) and (h1, h4, f h7)
// are orthogonal and of equal length. Rotations: Ry(a) = [cos a, 0, sin a; 0, 1, 0; -sin a, 0,
// cos a], Rx(b) = [1, 0, 0; 0, cos b, -sin b; 0, sin b, cos b], Rz(c) = [cos c, -sin c, 0; sin c,
// cos c, 0; 0, 0, 1]; K = diag(f, f, 1). Angles are radians. Scan-line orientation 0: the sensor
// reads rows (readout time grows with y); 1: columns; any other value has no rolling shutter.
//
// Every function returns a result code unless stated; a null required pointer gives
// KVX_QNL_ERROR_ARGUMENT with nothing written. Outputs may be the same record as an input.
#ifndef KVX_QNL_STABILIZER_DESHAKERUTIL_H
#define KVX_QNL_STABILIZER_DESHAKERUTIL_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"
#include "stabilizer/deshakerpolygon.h"

// dst = src (all twelve values) with the nine entries divided by h8. An h8 below 1e-16 or not
// finite makes dst the identity and gives KVX_QNL_ERROR_FAILED.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_normalize(Mvec8Real* dst, const Mvec8Real* src);
// dst = T(-o) src T(o): the same motion about the origin (ox, oy). dst's angles are src's.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_changeOrigin(Mvec8Real* dst, const Mvec8Real* src,
                                                               double ox, double oy);
// dst[i] = B[i] + (A[i] - B[i]) t over the nine entries of normalised A and B (a null or
// degenerate one counts as the identity); dst's angles are not written. t outside [0, 1] (or not
// a number) or a null dst: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(Mvec8Real* dst,
                                                                    const Mvec8Real* A,
                                                                    const Mvec8Real* B, double t);
// dst = Rz(a), angles 0.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(Mvec8Real* dst, double a);
// The rotation that takes the centre to (x, y): yaw = atan(x / f), pitch = -atan(cos(yaw) y / f).
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcYawPitch(double* yaw, double* pitch, double x,
                                                               double y, double f);
// order 0: dst = K Ry(yaw) Rx(pitch) Rz(roll) K^-1; any other order: K (Ry Rx Rz)^T K^-1. Only the
// nine entries are written.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setYawPitchRoll(Mvec8Real* dst, double yaw,
                                                                  double pitch, double roll,
                                                                  double f, int32_t order);
// setYawPitchRoll (order 0), then h2 += x, h5 += y, h8 += z / f.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setPhysicalMotion(Mvec8Real* dst, double yaw,
                                                                    double pitch, double roll,
                                                                    double x, double y, double z,
                                                                    double f);
// With S the shear that gives S H orthogonal calibrated columns of equal length (the identity when
// it has no finite solution or without a rolling shutter): *rsOut = S^-1 (the rolling-shutter
// part), *roll = the roll of S H (0.0 when not finite). roll and rsOut may be null.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(const Mvec8Real* H, double* roll,
                                                                  Mvec8Real* rsOut, double f,
                                                                  int32_t orientation);
// The full split of H into the rolling-shutter part S^-1, the rotation R (a homography K R K^-1)
// with its yaw, pitch and roll, and the translations x, y, z left over, so that
// H ~ S^-1 setPhysicalMotion(yaw, pitch, roll, x, y, z, f). Every output may be null.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_decompose(const Mvec8Real* H, double* yaw,
                                                            double* pitch, double* roll,
                                                            Mvec8Real* rotOut, double* x, double* y,
                                                            double* z, Mvec8Real* rsOut, double f,
                                                            int32_t orientation);
// The pure rotation of H: its roll, and the yaw and pitch that take the centre where S H takes it.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_extractRotation(Mvec8Real* dst,
                                                                  const Mvec8Real* H, double f,
                                                                  int32_t orientation);
// The same as extractRotation, also handing out the three angles (each may be null); out may be
// null.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_imitateWithYawPitchRoll(
    const Mvec8Real* H, double* yaw, double* pitch, double* roll, Mvec8Real* out, double f,
    int32_t orientation);

// Rolling shutter of a per-frame motion Q: a row (orientation 0) or column (1) read `coefficient`
// frame periods after the centre one sees the content moved on by that share of Q's centre
// displacement (tx, ty). Orientation 0: out = [1, c tx / height, 0; 0, 1 + c ty / height, 0;
// 0, 0, 1]; 1: [1 + c tx / width, 0, 0; c ty / width, 1, 0; 0, 0, 1]; otherwise, or for a
// non-positive extent, the identity. A Q that cannot be normalised or gives no finite result:
// identity and KVX_QNL_ERROR_FAILED.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcRSDistortion(Mvec8Real* out,
                                                                   const Mvec8Real* Q,
                                                                   int32_t width, int32_t height,
                                                                   double coefficient,
                                                                   int32_t orientation);
// Rolling shutter of the frame in the middle of a two-frame motion P: R = identity, then four
// times Q = R^-1 P R, Q = the mid-point of the identity and normalised Q, R = calcRSDistortion(Q).
// On any failure out is the identity and the code is returned.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_estimateRSDistortion(
    Mvec8Real* out, const Mvec8Real* P, int32_t width, int32_t height, double coefficient,
    int32_t orientation);
// dst = diag(k, k, 1) normalised src, with k bringing the scale sqrt|h0 h4 - h1 h3| into
// [low, high] (k = 1 when it is inside). A src that cannot be normalised gives the identity and
// KVX_QNL_ERROR_FAILED; low > high or bounds that are not positive: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_checkScale(Mvec8Real* dst, const Mvec8Real* src,
                                                             double low, double high);

// Confinement measures. A rectangle {l, t, r, b} (right and bottom exclusive, centred
// coordinates) holds the points with l <= x <= r - 1 and t <= y <= b - 1.
// *margin = the smallest signed distance from a polygon point mapped by H to the rectangle's
// bounds (negative when a point lies outside; -1e30 when H sends a point to infinity or beyond).
// A polygon count outside 1..32: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcMargin(const Mvec8Real* H,
                                                             const DeshakerOutputPolygon* polygon,
                                                             const Rectangle* rect, double* margin);
// *inside = 1 when every polygon point mapped by H lies inside the rectangle (1e-6 px tolerance),
// else 0.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_isInside(const Mvec8Real* H,
                                                           const DeshakerOutputPolygon* polygon,
                                                           const Rectangle* rect, int32_t* inside);
// How far the corners of the output rectangle mapped by H stick out of the input rectangle:
// *A horizontally, positive past the right bound, negative past the left one (the larger
// overflow when both); *B likewise vertically (positive past the bottom). 0 when inside; 1e30 when
// a corner is sent to infinity or beyond.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcOutOfRange(const Mvec8Real* H,
                                                                 const Rectangle* input,
                                                                 const Rectangle* output, double* A,
                                                                 double* B);

// Reductions for the Q15 affine paths, in place allowed: the affine motion that agrees with H to
// first order at the centre (value and derivatives of the normalised H at the origin), and the
// nearest rotation-scale-shift of that affine part. f and orientation are accepted for the
// callers' uniform shape; the reduction does not need them. A src that cannot be normalised:
// identity and KVX_QNL_ERROR_FAILED.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calcAffineMvec(Mvec8Real* dst,
                                                                 const Mvec8Real* src, double f,
                                                                 int32_t orientation);
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_calc4DofMvec(Mvec8Real* dst, const Mvec8Real* src,
                                                               double f, int32_t orientation);
// 1 when H is null or one of its nine entries is not a finite number (NaN or infinite), else 0.
KVX_API int32_t kvx_qnl_Deshaker_Util_Mvec8Real_isNan(const Mvec8Real* H);
// 0 when H has finite entries and a finite, normalisable h8; else KVX_QNL_ERROR_FAILED (null H:
// KVX_QNL_ERROR_ARGUMENT).
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_checkValidity(const Mvec8Real* H);

// Q15 affine motion to homography: entries / 32768, bottom row (0, 0, 1), angles 0.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec6F32_toMvec8Real(Mvec8Real* dst, const Mvec6F32* src);
// Homography to Q15 affine motion: the top two rows of the normalised H times 32768, rounded half
// away from zero and saturated (the perspective row is dropped). An H that cannot be normalised or
// has an entry that is not finite gives the Q15 identity and KVX_QNL_ERROR_FAILED.
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(Mvec6F32* dst, const Mvec8Real* src);

// The homographies of a camera rotation and of a shift: dst = K R K^-1 for the row-major 3x3
// rotation R (angles 0); a focal length that is not a positive finite number makes dst the
// identity and gives KVX_QNL_ERROR_STATE. setTranslation: the identity moved by (u, v).
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setRotation(Mvec8Real* dst, const double* R,
                                                              double f);
KVX_API KvxResult kvx_qnl_Deshaker_Util_Mvec8Real_setTranslation(Mvec8Real* dst, double u,
                                                                 double v);

#endif
