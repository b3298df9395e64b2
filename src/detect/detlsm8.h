// Homography (code 8) and rotation (codes 18 and 3) models of the detector's adapter, over the
// multi-image solvers: Lsm8 fits a restrained homography per image with MILsm8St on points
// relative to the image centre; Lsm8R fits a camera rotation per image with MILsm8R and reports
// it as the homography K.R.K⁻¹; Lsm3Q fits the same rotation from rays already in normalised
// camera coordinates and reports it as a quaternion. The slots follow the adapter's contract
// (detect/detlsm.h); clear(0) on the rotation models is refused (KVX_QNL_ERROR_UNSUPPORTED).
//
// The rotation solver folds every correspondence into the second moments of its images' rays as
// well as into the pair's cross moments, and cannot take one pair's share back out. The rotation
// models therefore keep each pair's share of the second moments themselves and rebuild the
// solver's per-image sums from the pairs that remain after clear and update.
#ifndef KVX_QNL_DETECT_DETLSM8_H
#define KVX_QNL_DETECT_DETLSM8_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "detect/detlsm.h"
#include "detect/detmvec.h"
#include "motion/milsm8r.h"
#include "motion/milsm8st.h"

struct MvecDetectMulti2_Lsm8 {
  Env* env;
  int32_t width;
  int32_t height;
  int32_t centreX;  // width << 14
  int32_t centreY;  // height << 14
  double centreXReal;
  double centreYReal;
  MILsm8St solver;
};

struct MvecDetectMulti2_Lsm8R {
  Env* env;
  int32_t width;
  int32_t height;
  double focalLength;  // pixels; 1000 until set
  MILsm8R solver;
  int32_t nImages;
  // Per pair (numbered as the moment models' blocks): the pair's share of the second moments of
  // its lower image's rays (six), then of its higher image's (six).
  double* pairSecond;
};
typedef MvecDetectMulti2_Lsm8R MvecDetectMulti2_Lsm3Q;

KVX_DETLSM_DECLARE_MODEL(Lsm8)
KVX_DETLSM_DECLARE_MODEL(Lsm8R)
KVX_DETLSM_DECLARE_MODEL(Lsm3Q)


// Focal length in pixels of the level (rotation models).
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Lsm8R_setFocalLength(MvecDetectMulti2_Lsm8R* model,
                                                                double f);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Lsm3Q_setFocalLength(MvecDetectMulti2_Lsm3Q* model,
                                                                double f);

#endif
