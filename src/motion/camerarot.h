// Camera rotation model of the projective motion.
#ifndef KVX_QNL_MOTION_CAMERAROT_H
#define KVX_QNL_MOTION_CAMERAROT_H

#include <stdint.h>

#include "base/result.h"
#include "motion/mvec8real.h"

// A camera of w x h pixels with the diagonal field of view fovDeg (degrees) has the principal
// point (w/2, h/2) and the focal length f = sqrt(w^2 + h^2) / 2 / tan(fovDeg * pi / 360). A turn
// of that camera by the rotation R moves image points by H = K.R.K^-1. Angles: angle0 about the
// vertical axis, angle1 about the horizontal axis, angle2 about the optical axis; with the
// inverse flag 0, R = Rz(angle2).Rx(angle1).Ry(angle0). None of these writes the angle slots of
// an Mvec8Real.
//
// A camera whose focal length is not a positive finite number (a field of view outside
// (0, 180) degrees, or an empty diagonal) is refused with KVX_QNL_ERROR_ARGUMENT and nothing is
// written.

// R (nine doubles, row-major) from the angles; inverse non-zero gives the transpose.
KVX_API KvxResult kvx_qnl_Mvec8Real_buildRotationFromAngles(double* R, int32_t inverse,
                                                            double angle0, double angle1,
                                                            double angle2);
// H = f.K.R.K^-1 of the rotation of the angles, scaled to unit diagonal norm.
KVX_API KvxResult kvx_qnl_Mvec8Real_setRotationAngle(Mvec8Real* H, double angle0, double angle1,
                                                     double angle2, int32_t w, int32_t h,
                                                     double fovDeg, int32_t inverse);
// H from the rotation matrix R; with invert set, its inverse (a singular one becomes the
// identity); scaled so that h00^2 + h01^2 = 1.
KVX_API KvxResult kvx_qnl_Mvec8Real_setRotationMatrix(Mvec8Real* H, const double* R, int32_t w,
                                                      int32_t h, double fovDeg, int32_t invert);
// The angles of a homography built with inverse flag 0. The result is that of inverting H
// (KVX_QNL_ERROR_FAILED for a singular H, whose angles are then those of the identity, all 0).
KVX_API KvxResult kvx_qnl_Mvec8Real_estimateRotationAngle(double* angle0, double* angle1,
                                                          double* angle2, const Mvec8Real* H,
                                                          int32_t w, int32_t h, double fovDeg);
// R = K^-1.H.K / f, scaled so that its third column has unit norm.
KVX_API KvxResult kvx_qnl_Mvec8Real_estimateRotationMatrix(double* R, const Mvec8Real* H, int32_t w,
                                                           int32_t h, double fovDeg);

// The focal length of the camera above, in pixels (w^2 + h^2 formed in 64 bits); NaN or an
// infinity for a field of view outside (0, 180) degrees.
KVX_API double kvx_qnl_Mvec8Real_calcFocalLength(int32_t w, int32_t h, double fovDeg);

#endif
