// Outputs of Steadr4_Gyro: the frame rotation as homographies in centred pixel coordinates
// (K.R.K^-1 with K = diag(f, f, 1), f the effective focal length), with lens shift and
// rolling-shutter compensation; gravity; the lens position; and the rotation from a prepared
// frame's centre time to nearby times.
//
// A quaternion is divided by its length before use; a length of 1e-8 or less, or one that is not
// finite, stands for the identity. A focal length that is not a positive finite number (no view
// angle or size yet) gives KVX_QNL_ERROR_STATE with the identity written.
#ifndef KVX_QNL_STABILIZER_STEADR4GYROOUT_H
#define KVX_QNL_STABILIZER_STEADR4GYROOUT_H

#include "stabilizer/steadr4gyro.h"

// H = S^-1 . T(lens) . K R K^-1 . T(-previous lens) . Sprev.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_outputMvec8Real(Steadr4_Gyro* gyro, Mvec8Real* H);
// K R K^-1 divided by its bottom-right entry; a degenerate one resets H and the frame quaternion
// to the identity (result 0).
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_outputGyroMvec8Real(Steadr4_Gyro* gyro, Mvec8Real* H);
// Translation by the lens movement since the previous look-up.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_outputNoMovementMvec8Real(Steadr4_Gyro* gyro, Mvec8Real* H);
// Minus the gravity estimate after rotating it by the frame quaternion and pulling it toward the
// acceleration at the newest frame time; nothing written before the first gyro update.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_outputGravitationalAcceleration(Steadr4_Gyro* gyro,
                                                                      double* g);
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_outputLensPosition(Steadr4_Gyro* gyro, double* x, double* y);
// out = R(q) v for the frame quaternion q as it stands.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_transformVector(Steadr4_Gyro* gyro, double* out,
                                                      const double* v);
// Tables of rotations around the centre time of frame k (1..127 frames older than the newest)
// covering span ns. k outside that range gives KVX_QNL_ERROR_ARGUMENT and empty tables.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_preprocessForCalcMotionFromCenter(Steadr4_Gyro* gyro,
                                                                        int32_t k, int64_t span);
// Rotation homography (nine doubles) from the prepared centre time to that time plus dt, and the
// lens position then (written only with hall data and both pointers given). A dt beyond the
// samples the tables cover gives KVX_QNL_ERROR_ARGUMENT with the identity written.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_calcMotionFromCenter(Steadr4_Gyro* gyro, int64_t dt,
                                                           double* H, double* lensX,
                                                           double* lensY);

#endif
