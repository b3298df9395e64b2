// MILsm: one front for the multi-image least-squares solvers. init picks the solver type,
// allocates its record from the heap and fills a table of the solver's operations; every later
// call is forwarded through it.
//
// Types: 2 MILsm8 (unrestrained projective), 3 MILsm8St (restrained projective), 4 MILsm8R
// (rotation only). Types 0 (rigid), 1 (similarity) and 5 (fixed-point rotation) are not built in
// this library: init refuses them with KVX_QNL_ERROR_UNSUPPORTED.
//
// Forwarders return KVX_QNL_ERROR_STATE when no solver exists (or it lacks the operation),
// else the solver's result; setInitialMvec, setInitialMvecReal and setCameraParam return 0 for an
// operation the solver does not offer. A null front gives KVX_QNL_ERROR_ARGUMENT.
#ifndef KVX_QNL_MOTION_MILSM_H
#define KVX_QNL_MOTION_MILSM_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8f32.h"
#include "motion/mvec8real.h"

struct MILsm {
  void* solver;
  KvxResult (*construct)(void* s, Env* heap);
  KvxResult (*destruct)(void* s);
  KvxResult (*init)(void* s, int32_t n);
  KvxResult (*clear)(void* s);
  KvxResult (*changeImageNum)(void* s, int32_t n);
  KvxResult (*copy)(void* dst, const void* src);
  KvxResult (*add)(void* s, int32_t a, int32_t xA, int32_t yA, int32_t b, int32_t xB, int32_t yB,
                   int32_t w);
  KvxResult (*addF32)(void* s, int32_t a, int32_t xA, int32_t yA, int32_t b, int32_t xB,
                      int32_t yB, int32_t w);
  KvxResult (*addReal)(void* s, int32_t a, double xA, double yA, int32_t b, double xB, double yB,
                       double w);
  KvxResult (*solve)(void* s);
  KvxResult (*outputMvec)(const void* s, Mvec8F32* H, int32_t i);
  KvxResult (*outputMvecReal)(const void* s, Mvec8Real* H, int32_t i);
  KvxResult (*setInitialMvec)(void* s, const Mvec8F32* H, int32_t i);
  KvxResult (*setInitialMvecReal)(void* s, const Mvec8Real* H, int32_t i);
  KvxResult (*setCameraParam)(void* s, int32_t w, int32_t h, double fovDeg);
  KvxResult (*getFailureCode)(const void* s, int32_t* code);
  KvxResult (*clearBlock)(void* s, int32_t i, int32_t j);
  int32_t type;
  int32_t nImages;
  Env* heap;
};

KVX_API KvxResult kvx_qnl_construct_MILsm(MILsm* m, Env* heap);
KVX_API KvxResult kvx_qnl_destruct_MILsm(MILsm* m);
KVX_API KvxResult kvx_qnl_MILsm_memClear(MILsm* m);
KVX_API KvxResult kvx_qnl_MILsm_init(MILsm* m, int32_t type, int32_t nImages);
KVX_API KvxResult kvx_qnl_MILsm_changeImageNum(MILsm* m, int32_t nImages);
KVX_API KvxResult kvx_qnl_MILsm_clear(MILsm* m);
// Both fronts must hold solvers of the same type (else KVX_QNL_ERROR_ARGUMENT).
KVX_API KvxResult kvx_qnl_MILsm_copy(MILsm* dst, const MILsm* src);
KVX_API KvxResult kvx_qnl_MILsm_add(MILsm* m, int32_t a, int32_t xA, int32_t yA, int32_t b,
                                    int32_t xB, int32_t yB, int32_t w);
KVX_API KvxResult kvx_qnl_MILsm_addF32(MILsm* m, int32_t a, int32_t xA, int32_t yA, int32_t b,
                                       int32_t xB, int32_t yB, int32_t w);
KVX_API KvxResult kvx_qnl_MILsm_addReal(MILsm* m, int32_t a, double xA, double yA, int32_t b,
                                        double xB, double yB, double w);
KVX_API KvxResult kvx_qnl_MILsm_solve(MILsm* m);
KVX_API KvxResult kvx_qnl_MILsm_outputMvec(const MILsm* m, Mvec8F32* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm_outputMvecReal(const MILsm* m, Mvec8Real* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm_setInitialMvec(MILsm* m, const Mvec8F32* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm_setInitialMvecReal(MILsm* m, const Mvec8Real* H, int32_t i);
KVX_API KvxResult kvx_qnl_MILsm_setCameraParam(MILsm* m, int32_t w, int32_t h, double fovDeg);
KVX_API KvxResult kvx_qnl_MILsm_getFailureCode(const MILsm* m, int32_t* code);
KVX_API KvxResult kvx_qnl_MILsm_clearBlock(MILsm* m, int32_t i, int32_t j);

#endif
