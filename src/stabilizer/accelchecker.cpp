/*
 * Runs a deshaker that combines the common deshaker state with a spring filter. The order is
 * construct, setters, init, then one deshake call per frame; deshakeFrame does the frame work and
 * receives this variant's process callback and spring state through steps(). Calls report bad
 * arguments and failed steps by their result code.
 */
#include "stabilizer/accelchecker.h"

#include <string.h>

#include "stabilizer/deshaker.h"
#include "stabilizer/deshakerengine.h"

using namespace kvx_deshaker;

namespace {

// The handle is the record itself under another type, so it must point to a buffer of at least
// getBufferSize bytes.
Deshaker_AccelChecker* self(Deshaker* d) { return reinterpret_cast<Deshaker_AccelChecker*>(d); }

FrameSteps steps(Deshaker_AccelChecker* m) {
  return FrameSteps{
      kvx_qnl_Deshaker_AccelChecker_process, nullptr, nullptr, nullptr, &m->spring, false};
}

}  // namespace

int32_t kvx_qnl_Deshaker_AccelChecker_getBufferSize(void) {
  return kvx_qnl_Deshaker_Common_getBufferSize(kDeshakerAccelCheckerHistory) + 16384;
}

KvxResult kvx_qnl_construct_Deshaker_AccelChecker(Deshaker* d, Env* env) {
  if (d == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_AccelChecker* m = self(d);
  // Clearing comes first because the constructors and the default frame rate below fill in parts
  // of the same record.
  memset(m, 0, sizeof(*m));
  KvxResult r;
  if ((r = kvx_qnl_construct_Deshaker_Common(&m->common, env)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_construct_Deshaker_Spring_RSFilter(&m->spring, env)) != KVX_QNL_OK) return r;
  m->common.frameRate = 30.0;
  m->env = env;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker_AccelChecker(Deshaker* d) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  kvx_qnl_destruct_Deshaker_Common(&self(d)->common);
  return kvx_qnl_destruct_Deshaker_Spring_RSFilter(&self(d)->spring);
}

// The mode bits are accepted and ignored; only a null handle is an error.
KvxResult kvx_qnl_Deshaker_AccelChecker_setMode(Deshaker* d, uint32_t bits) {
  (void)bits;
  return d == nullptr ? KVX_QNL_ERROR_ARGUMENT : KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_AccelChecker_setDelayNum(Deshaker* d, int32_t frames) {
  if (d == nullptr || frames < 0) return KVX_QNL_ERROR_ARGUMENT;
  self(d)->common.delay = frames;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_AccelChecker_setFrameRate(Deshaker* d, double fps) {
  if (d == nullptr || !rateInRange(fps)) return KVX_QNL_ERROR_ARGUMENT;
  self(d)->common.frameRate = fps;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_AccelChecker_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                             int32_t outWidth, int32_t outHeight) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_AccelChecker* m = self(d);
  m->common.gravityRoll = 1;
  m->common.gravityShift = 1;
  // Tears down the state of an earlier init before building anew; the result is not checked.
  kvx_qnl_destruct_Deshaker_AccelChecker(d);
  KvxResult r;
  if ((r = kvx_qnl_Deshaker_Common_init(&m->common, inWidth, inHeight, outWidth, outHeight,
                                        kDeshakerAccelCheckerHistory)) != KVX_QNL_OK)
    return r;
  m->spring.w = m->common.focalLength;
  if ((r = kvx_qnl_Deshaker_Spring_RSFilter_init(&m->spring)) != KVX_QNL_OK) return r;
  // Set after the filter's init so that this value stands. It grows with the frame rate: 30 gives
  // 0.4 and 60 gives 0.8. The rate is read only here, so a later setFrameRate leaves k0 as it is
  // until the next init.
  m->spring.k0 = m->common.frameRate * 0.4 / 30;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_AccelChecker_deshake(Deshaker* d, Mvec8Real* out, const Mvec8Real* in) {
  if (d == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Deshaker_AccelChecker* m = self(d);
  // The correction is copied out only on success; after an error the caller's matrix is untouched.
  const KvxResult r = deshakeFrame(&m->common, steps(m), in, true);
  if (r != KVX_QNL_OK) return r;
  *out = m->common.correction;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_AccelChecker_deshake6F32(Deshaker* d, Mvec6F32* out,
                                                    const Mvec6F32* in) {
  if (d == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return deshakeFrame6F32(&self(d)->common, steps(self(d)), in, false, out);
}

// Passes one of two inputs through without filtering: d when flag is exactly 1, otherwise c. With
// c = 0.2 and d = 0.5, flag 1 stores 0.5 and flag 0 or 2 stores 0.2. The previous content of value
// is not read.
KvxResult kvx_qnl_Deshaker_AccelChecker_process(void* state, double* value, double x, double c,
                                                int32_t flag, double d) {
  (void)state;
  (void)x;
  if (value == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *value = flag == 1 ? d : c;
  return KVX_QNL_OK;
}
