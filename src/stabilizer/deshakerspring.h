// Deshaker_Spring_RSFilter: pulls the rotation-free part of the correction toward the frame's
// rolling-shutter homography through a damped spring in homography space. Each camera-path engine
// embeds one, sets its stiffness (the response time, fps x 0.4 / 30) and its focal length, and
// hands kvx_qnl_Deshaker_Spring_RSFilter_process to the shared state as the rolling-shutter
// callback.
#ifndef KVX_QNL_STABILIZER_DESHAKERSPRING_H
#define KVX_QNL_STABILIZER_DESHAKERSPRING_H

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8real.h"

struct Deshaker_Spring_RSFilter {
  Env* env;
  Mvec8Real V;  // velocity, identity after construction and init
  double k0;    // stiffness: 1.5 after construction; the engines store the response time here
  double E;     // running non-orthogonality of the correction
  double w;     // focal length weighting the perspective row
};

KVX_API KvxResult kvx_qnl_construct_Deshaker_Spring_RSFilter(Deshaker_Spring_RSFilter* s, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Deshaker_Spring_RSFilter(Deshaker_Spring_RSFilter* s);
// V = identity, E = 0.
KVX_API KvxResult kvx_qnl_Deshaker_Spring_RSFilter_init(Deshaker_Spring_RSFilter* s);
// The rolling-shutter callback: state is the filter, P the correction (updated in place), R the
// current rolling-shutter homography. A failing product or inverse makes P the identity and its
// code is returned. Null state or P: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Deshaker_Spring_RSFilter_process(void* state, Mvec8Real* P,
                                                           const Mvec8Real* R);

#endif
