// MILsm8R: rotation-only multi-image solver. For n images taken by a camera that only turns, it
// fits three rotation angles per image 1..n-1 (image 0 is the fixed reference) to weighted point
// correspondences between any pairs of images. Points become unit rays (x - cx, y - cy, focal) of
// a pinhole camera; the correspondences are folded into second moments of the rays per image and
// cross moments per pair, so the cost Σ w |W_a p - W_b q|² of the rotations W is a quadratic form
// the solve evaluates without revisiting the points. Image i's motion (output) is the homography
// K.R.K⁻¹ of the rotation R = Rz(-angle2).Rx(-angle1).Ry(-angle0), mapping image 0 into image i.
//
// Failure code: 4 not solved, 0 converged, 1 a pivot of the factorisation below 1e-16 or
// negligible against its diagonal entry (the data do not fix every angle), 2 a substitution
// pivot below 1e-16, 3 no convergence in 100 iterations, 5 no working memory (solve then returns
// KVX_QNL_ERROR_MEMORY).
//
// A null record or pointer gives KVX_QNL_ERROR_ARGUMENT, an uninitialised record
// KVX_QNL_ERROR_STATE, image numbers outside 0..n-1 (or one image paired with itself)
// KVX_QNL_ERROR_ARGUMENT with nothing changed.
#ifndef KVX_QNL_MOTION_MILSM8R_H
#define KVX_QNL_MOTION_MILSM8R_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8f32.h"
#include "motion/mvec8real.h"

// Moments of the pair (a, b), 1 <= a < b: the number of correspondences, then Σ w p_r q_c
// row-major (p the ray of a, q that of b).
struct MILsm8R_CrossBlock {
  int32_t count;
  int32_t reserved;
  double moments[9];
};

#if defined(__arm__)
static_assert(sizeof(MILsm8R_CrossBlock) == 80, "a cross block is a count and nine doubles");
#endif

struct MILsm8R {
  int32_t nImages;
  int32_t failureCode;
  int32_t width, height;
  double fovDeg;
  double focal;
  double cx, cy;
  double threshold;  // convergence: largest step relative to the largest angle (at least 1)
  double* angles;    // three per image 1..n-1, then one spare
  double* referenceBlocks;  // 15 per image 1..n-1: Σ w qqᵀ (xx xy xz yy yz zz), Σ w p_r q_c
                            // with image 0 (p its ray)
  MILsm8R_CrossBlock* crossBlocks;  // pair (a, b) at (a-1)(n-1) - a(a+1)/2 + (b-1)
  Mvec8Real initialMotion;          // the seed of image 0
  uint8_t* flags;                   // three per image, zero
  int32_t referenceMode;            // non-zero: image 0's rays turned by referenceRotation
  double referenceRotation[9];
  Env* heap;
};

KVX_API KvxResult kvx_qnl_construct_MILsm8R(MILsm8R* lsm, Env* heap);
KVX_API KvxResult kvx_qnl_destruct_MILsm8R(MILsm8R* lsm);
KVX_API KvxResult kvx_qnl_MILsm8R_memClear(MILsm8R* lsm);
// n >= 2 images.
KVX_API KvxResult kvx_qnl_MILsm8R_init(MILsm8R* lsm, int32_t n);
KVX_API KvxResult kvx_qnl_MILsm8R_clear(MILsm8R* lsm);
// The moments of one pair cannot be told apart from the second moments of its rays, so this
// clears everything, as clear does; i and j are not used.
KVX_API KvxResult kvx_qnl_MILsm8R_clearBlock(MILsm8R* lsm, int32_t i, int32_t j);
// Resizes to n >= 2 images keeping the data of the images both counts share.
KVX_API KvxResult kvx_qnl_MILsm8R_changeImageNum(MILsm8R* lsm, int32_t n);
KVX_API KvxResult kvx_qnl_MILsm8R_copy(MILsm8R* dst, const MILsm8R* src);
// Camera of w x h pixels with the diagonal field of view fovDeg in (0, 180) degrees.
KVX_API KvxResult kvx_qnl_MILsm8R_setCameraParam(MILsm8R* lsm, int32_t w, int32_t h,
                                                 double fovDeg);
KVX_API KvxResult kvx_qnl_MILsm8R_add(MILsm8R* lsm, int32_t a, int32_t xA, int32_t yA, int32_t b,
                                      int32_t xB, int32_t yB, int32_t w);
KVX_API KvxResult kvx_qnl_MILsm8R_addF32(MILsm8R* lsm, int32_t a, int32_t xA, int32_t yA,
                                         int32_t b, int32_t xB, int32_t yB, int32_t w);
KVX_API KvxResult kvx_qnl_MILsm8R_addReal(MILsm8R* lsm, int32_t a, double xA, double yA,
                                          int32_t b, double xB, double yB, double w);
// Rays given directly (normalised here); a ray of zero or non-finite length, or a weight that is
// not finite, is refused.
KVX_API KvxResult kvx_qnl_MILsm8R_addRealOnSphere(MILsm8R* lsm, int32_t a, double XA, double YA,
                                                  double ZA, int32_t b, double XB, double YB,
                                                  double ZB, double w);
KVX_API KvxResult kvx_qnl_MILsm8R_solve(MILsm8R* lsm);
KVX_API KvxResult kvx_qnl_MILsm8R_setInitialMvecReal(MILsm8R* lsm, const Mvec8Real* H, int32_t i);
// The same from a Q15 homography.
KVX_API KvxResult kvx_qnl_MILsm8R_setInitialMvec(MILsm8R* lsm, const Mvec8F32* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8R_outputMvecReal(const MILsm8R* lsm, Mvec8Real* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8R_outputMvec(const MILsm8R* lsm, Mvec8F32* m, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm8R_outputRotationMatrix(const MILsm8R* lsm, double* R, int32_t i);
// R = K⁻¹.H.K / focal with the camera's focal length and principal point.
KVX_API KvxResult kvx_qnl_MILsm8R_calcRotMat(const MILsm8R* camera, double* R, const Mvec8Real* H);
KVX_API KvxResult kvx_qnl_MILsm8R_getFailureCode(const MILsm8R* lsm, int32_t* code);

#endif
