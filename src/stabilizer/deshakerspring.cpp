/*
 * Moves the correction P through 32 small steps of a damped spring whose rest position is the
 * rolling-shutter homography. The velocity s->V and the smoothed skew s->E carry over from one
 * call to the next, so frames have to arrive in order. The process function derives the step sizes
 * from the skew, then step applies them, composing homographies where an ordinary spring would add
 * vectors.
 */
#include "stabilizer/deshakerspring.h"

#include <string.h>

#include "stabilizer/deshakerutil.h"

KvxResult kvx_qnl_construct_Deshaker_Spring_RSFilter(Deshaker_Spring_RSFilter* s, Env* env) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(s, 0, sizeof(*s));
  s->env = env;
  kvx_qnl_Mvec8Real_setIdentity(&s->V);
  s->k0 = 1.5;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker_Spring_RSFilter(Deshaker_Spring_RSFilter* s) {
  return s == nullptr ? KVX_QNL_ERROR_ARGUMENT : KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Spring_RSFilter_init(Deshaker_Spring_RSFilter* s) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  kvx_qnl_Mvec8Real_setIdentity(&s->V);
  s->E = 0.0;
  return KVX_QNL_OK;
}

namespace {

// The offset of P from R is R^-1 P. Shrunk toward the identity by a2 and inverted, it is a small
// pull back to R, and it must enter V before P moves. The damping is split, one share before the
// move and one after.
KvxResult step(Deshaker_Spring_RSFilter* s, Mvec8Real* P, const Mvec8Real* R, double a2, double b) {
  Mvec8Real D, Ri, Di;
  KvxResult r;
  if ((r = kvx_qnl_Mvec8Real_inv(&Ri, R)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Mvec8Real_mult(&D, &Ri, P)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(&D, &D, nullptr, a2)) != KVX_QNL_OK)
    return r;
  if ((r = kvx_qnl_Mvec8Real_inv(&Di, &D)) != KVX_QNL_OK) return r;
  if ((r = kvx_qnl_Mvec8Real_mult(&s->V, &Di, &s->V)) != KVX_QNL_OK) return r;
  // V + (I - V) b, the velocity damped toward rest.
  if ((r = kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(&s->V, &s->V, nullptr, 1.0 - b)) !=
      KVX_QNL_OK)
    return r;
  if ((r = kvx_qnl_Mvec8Real_mult(P, P, &s->V)) != KVX_QNL_OK) return r;
  return kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(&s->V, &s->V, nullptr, 1.0 - b);
}

}  // namespace

KvxResult kvx_qnl_Deshaker_Spring_RSFilter_process(void* state, Mvec8Real* P, const Mvec8Real* R) {
  Deshaker_Spring_RSFilter* s = static_cast<Deshaker_Spring_RSFilter*>(state);
  if (s == nullptr || P == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real T;
  kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&T, P);
  // Dot product of the first two calibrated columns, zero for a pure rotation. A P that cannot be
  // normalised leaves T the identity, hence e = 0.
  double e = T.h00 * T.h01 + T.h10 * T.h11 + s->w * s->w * T.h20 * T.h21;
  if (e < 0.0) e = -e;
  s->E = (3.0 * s->E + e) * 0.25;
  double k = s->k0;
  // Skew above 0.05 softens the spring: s->E = 0.10 halves k.
  if (s->E > 0.05) k = k / ((s->E - 0.05) / 0.05 + 1.0);
  double a = 1.0 / (32.0 * k);
  // The cap keeps a * a / 2 and 1 - b inside the [0, 1] that interpolateLinear accepts; the
  // negated test catches NaN too. With k = 1.5, a is 1/48 and b about 0.0115.
  if (!(a < 1.0)) a = 1.0;
  const double b = a * 1.1 * 0.5;
  for (int i = 0; i < 32; ++i) {
    const KvxResult r = step(s, P, R, a * a / 2, b);
    if (r != KVX_QNL_OK) {
      kvx_qnl_Mvec8Real_setIdentity(P);
      return r;
    }
  }
  return KVX_QNL_OK;
}
