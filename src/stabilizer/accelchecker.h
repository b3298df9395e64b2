// Deshaker_AccelChecker: engine type 4 of the camera-path filter, a check of the gravity estimate.
// It does no smoothing: the correction follows the present path, offset by the gravity reference
// on every axis whose estimate is valid. No engine mode selects it.
#ifndef KVX_QNL_STABILIZER_ACCELCHECKER_H
#define KVX_QNL_STABILIZER_ACCELCHECKER_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"
#include "stabilizer/deshakercommon.h"
#include "stabilizer/deshakerspring.h"

struct Deshaker;

enum { kDeshakerAccelCheckerHistory = 64 };

struct Deshaker_AccelChecker {
  Deshaker_Common common;
  Deshaker_Spring_RSFilter spring;
  Env* env;
};

// common(64) + 16,384.
KVX_API int32_t kvx_qnl_Deshaker_AccelChecker_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_Deshaker_AccelChecker(Deshaker* d, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Deshaker_AccelChecker(Deshaker* d);
KVX_API KvxResult kvx_qnl_Deshaker_AccelChecker_setMode(Deshaker* d, uint32_t bits);
KVX_API KvxResult kvx_qnl_Deshaker_AccelChecker_setDelayNum(Deshaker* d, int32_t frames);
KVX_API KvxResult kvx_qnl_Deshaker_AccelChecker_setFrameRate(Deshaker* d, double fps);
KVX_API KvxResult kvx_qnl_Deshaker_AccelChecker_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                                     int32_t outWidth, int32_t outHeight);
// Unlike the other engines, a null motion is handed on to the shared state (the previous frame's
// motion again).
KVX_API KvxResult kvx_qnl_Deshaker_AccelChecker_deshake(Deshaker* d, Mvec8Real* out,
                                                        const Mvec8Real* in);
KVX_API KvxResult kvx_qnl_Deshaker_AccelChecker_deshake6F32(Deshaker* d, Mvec6F32* out,
                                                            const Mvec6F32* in);
// The axis operation (DeshakerAxisFilterFn, no state): d where the flag is 1, else c.
KVX_API KvxResult kvx_qnl_Deshaker_AccelChecker_process(void* state, double* value, double x,
                                                        double c, int32_t flag, double d);

#endif
