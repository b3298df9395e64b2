#include "stabilizer/steadr4gyroout.h"

#include <string.h>

#include "base/rawdouble.h"
#include "stabilizer/deshakerutil.h"

using namespace kvx_gyro;

namespace {

constexpr int32_t C = kSteadr4GyroSampleSlots;
constexpr int32_t kWalk = C - 1;
constexpr int64_t kEmpty = INT64_MAX;

bool finite(double v) { return v - v == 0.0; }

// q divided by its length; the identity for a length of 1e-8 or less or one not finite.
Steadr4_Gyro_Quat unit(const Steadr4_Gyro_Quat& q) {
  const double n = kvx_qnl_RawDouble_sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  Steadr4_Gyro_Quat u;
  if (!(n > 1e-8) || !finite(n)) {
    quatIdentity(&u);
    return u;
  }
  u.x = q.x / n;
  u.y = q.y / n;
  u.z = q.z / n;
  u.w = q.w / n;
  return u;
}

void rotation(const Steadr4_Gyro_Quat& q, double* R) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  R[0] = 1 - 2 * y * y - 2 * z * z;
  R[1] = 2 * x * y - 2 * z * w;
  R[2] = 2 * x * z + 2 * y * w;
  R[3] = 2 * x * y + 2 * z * w;
  R[4] = 1 - 2 * x * x - 2 * z * z;
  R[5] = 2 * y * z - 2 * x * w;
  R[6] = 2 * x * z - 2 * y * w;
  R[7] = 2 * y * z + 2 * x * w;
  R[8] = 1 - 2 * x * x - 2 * y * y;
}

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// K R K^-1 of the normalised q; the identity and KVX_QNL_ERROR_STATE for a focal length that is
// not a positive finite number.
KvxResult rotationHomography(const Steadr4_Gyro* g, const Steadr4_Gyro_Quat& q, Mvec8Real* H) {
  double R[9];
  rotation(unit(q), R);
  return kvx_qnl_Deshaker_Util_Mvec8Real_setRotation(H, R, g->effectiveFocal);
}

const GyroSample& slot(const Steadr4_Gyro* g, int32_t k) { return gyroSlots(g)[wrap(k, C)]; }

// From slot `from` downward, the first slot with time <= t; -1 when an empty slot comes first
// or 2047 slots were walked.
int32_t lastAtOrBefore(const Steadr4_Gyro* g, int32_t from, int64_t t) {
  int32_t k = wrap(from, C);
  for (int32_t j = 0; j < kWalk; ++j) {
    const int64_t ts = slot(g, k).timestamp;
    if (ts == kEmpty) return -1;
    if (ts <= t) return k;
    k = wrap(k - 1, C);
  }
  return -1;
}

// The last sample at or before the centre time tk: searched from slot `from` downward, then
// raised past the samples above it, up to the newest, that are not later than tk either. The
// search below the newer frame's index can stop short of it when that frame's last samples still
// lie before tk (as on the first frame, whose past is made up at its own time): the samples it
// skipped would otherwise count as after the centre, and tk itself would lie beyond the tables.
// *raised (when given) receives the number of slots it was raised by.
int32_t lastAtOrBeforeCentre(const Steadr4_Gyro* g, int32_t from, int64_t tk,
                             int32_t* raised = nullptr) {
  int32_t k = lastAtOrBefore(g, from, tk);
  int32_t n = 0;
  if (k >= 0) {
    const int32_t newest = wrap(g->gyroRing.index, C);
    while (k != newest) {
      const int64_t ts = slot(g, k + 1).timestamp;
      if (ts == kEmpty || ts > tk) break;
      k = wrap(k + 1, C);
      ++n;
    }
  }
  if (raised != nullptr) *raised = n;
  return k;
}

// The rotation over the one sample interval that ends at slot s, from t0 to t1.
Steadr4_Gyro_Quat interval(Steadr4_Gyro* g, int32_t s, int64_t t0, int64_t t1) {
  Steadr4_Gyro_Quat q;
  kvx_qnl_Steadr4_Gyro_integrate(g, g->gyroRing.index, t0, t1, wrap(s, C), wrap(s, C), &q.x,
                                 nullptr);
  return q;
}

Steadr4_Gyro_Quat mul(const Steadr4_Gyro_Quat& a, const Steadr4_Gyro_Quat& b) {
  Steadr4_Gyro_Quat c = b;
  quatMulLeft(a, &c);
  return c;
}

// Centre time and the slot to search from of the prepared frame.
void centre(const Steadr4_Gyro* g, int32_t k, int64_t* tk, int32_t* gk) {
  *tk = frameEntry(g->correctedRing, k);
  *gk = static_cast<const int32_t*>(
      g->frameIndexRing.slots)[wrap(g->frameIndexRing.index + k - 1, g->frameIndexRing.capacity)];
}

bool ready(const Steadr4_Gyro* g) {
  return g->gyroRing.slots != nullptr && g->correctedRing.slots != nullptr &&
         g->frameIndexRing.slots != nullptr;
}

}  // namespace

KvxResult kvx_qnl_Steadr4_Gyro_outputMvec8Real(Steadr4_Gyro* gyro, Mvec8Real* H) {
  if (gyro == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = rotationHomography(gyro, gyro->frameQuat, H);
  if (r != KVX_QNL_OK) return r;
  Mvec8Real T;
  kvx_qnl_Deshaker_Util_Mvec8Real_setTranslation(&T, gyro->lensX, gyro->lensY);
  kvx_qnl_Mvec8Real_mult(H, &T, H);
  kvx_qnl_Deshaker_Util_Mvec8Real_setTranslation(&T, -gyro->prevLensX, -gyro->prevLensY);
  kvx_qnl_Mvec8Real_mult(H, H, &T);
  const double px = gyro->prevTx, py = gyro->prevTy;
  double tx = H->h02 / H->h22, ty = H->h12 / H->h22;
  // A motion that sends the centre to infinity has no translation: the previous one stands.
  if (!finite(tx) || !finite(ty)) {
    tx = px;
    ty = py;
  }
  gyro->prevTx = tx;
  gyro->prevTy = ty;
  Mvec8Real S;
  kvx_qnl_Mvec8Real_setIdentity(&S);
  const double c = gyro->shutterCoef;
  if (gyro->scanline == 0 && gyro->height >= 1) {
    S.h01 -= (tx + (tx - px) * 0.5) * c / gyro->height;
    S.h11 -= (ty + (ty - py) * 0.5) * c / gyro->height;
  } else if (gyro->scanline == 1 && gyro->width >= 1) {
    S.h00 -= (tx + (tx - px) * 0.5) * c / gyro->width;
    S.h10 -= (ty + (ty - py) * 0.5) * c / gyro->width;
  }
  kvx_qnl_Mvec8Real_mult(H, H, &gyro->prevShutter);
  gyro->prevShutter = S;
  Mvec8Real Si;
  if ((r = kvx_qnl_Mvec8Real_inv(&Si, &S)) != KVX_QNL_OK) return r;
  return kvx_qnl_Mvec8Real_mult(H, &Si, H);
}

KvxResult kvx_qnl_Steadr4_Gyro_outputGyroMvec8Real(Steadr4_Gyro* gyro, Mvec8Real* H) {
  if (gyro == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const KvxResult r = rotationHomography(gyro, gyro->frameQuat, H);
  if (r != KVX_QNL_OK) return r;
  // Divided by the bottom-right entry; one below 1e-16 (a turn of 90 degrees or more) or not
  // finite cannot be: the identity stands for it.
  if (kvx_qnl_Deshaker_Util_Mvec8Real_normalize(H, H) != KVX_QNL_OK) quatIdentity(&gyro->frameQuat);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_outputNoMovementMvec8Real(Steadr4_Gyro* gyro, Mvec8Real* H) {
  if (gyro == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_Deshaker_Util_Mvec8Real_setTranslation(H, gyro->lensX - gyro->prevLensX,
                                                       gyro->lensY - gyro->prevLensY);
}

KvxResult kvx_qnl_Steadr4_Gyro_outputGravitationalAcceleration(Steadr4_Gyro* gyro, double* g) {
  if (gyro == nullptr || g == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (gyro->gyroUpdates <= 0) return KVX_QNL_OK;
  double R[9];
  rotation(unit(gyro->frameQuat), R);
  const double x = gyro->gravityX, y = gyro->gravityY, z = gyro->gravityZ;
  double gx = R[0] * x + R[1] * y + R[2] * z;
  double gy = R[3] * x + R[4] * y + R[5] * z;
  double gz = R[6] * x + R[7] * y + R[8] * z;
  const double N = static_cast<double>(gyro->gyroUpdates < 128 ? gyro->gyroUpdates : 128);
  gx += (gyro->accelX - gx) / N;
  gy += (gyro->accelY - gy) / N;
  gz += (gyro->accelZ - gz) / N;
  gyro->gravityX = gx;
  gyro->gravityY = gy;
  gyro->gravityZ = gz;
  g[0] = -gx;
  g[1] = -gy;
  g[2] = -gz;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_outputLensPosition(Steadr4_Gyro* gyro, double* x, double* y) {
  if (gyro == nullptr || x == nullptr || y == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *x = gyro->lensX;
  *y = gyro->lensY;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_transformVector(Steadr4_Gyro* gyro, double* out, const double* v) {
  if (gyro == nullptr || out == nullptr || v == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double R[9];
  rotation(gyro->frameQuat, R);
  const double x = v[0], y = v[1], z = v[2];
  out[0] = R[0] * x + R[1] * y + R[2] * z;
  out[1] = R[3] * x + R[4] * y + R[5] * z;
  out[2] = R[6] * x + R[7] * y + R[8] * z;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_preprocessForCalcMotionFromCenter(Steadr4_Gyro* gyro, int32_t k,
                                                                 int64_t span) {
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  quatIdentity(&gyro->forward[0]);
  quatIdentity(&gyro->backward[0]);
  gyro->forwardCount = gyro->backwardCount = 0;
  gyro->referenceFrame = 0;
  if (!ready(gyro)) return KVX_QNL_ERROR_STATE;
  // Frame 0 has no newer frame whose gyro index bounds it.
  if (k < 1 || k >= kSteadr4GyroFrameSlots) return KVX_QNL_ERROR_ARGUMENT;
  gyro->referenceFrame = k;
  int64_t tk;
  int32_t gk;
  centre(gyro, k, &tk, &gk);
  const int64_t h = span / 2;
  constexpr int32_t kMax = kSteadr4GyroTableSize - 1;
  // Forward: from the first sample after tk through the first sample after tk + h (only the
  // first after tk when tk lies past the search's start, nothing when no sample follows tk).
  const int32_t e = lastAtOrBefore(gyro, gk - 2, addSat(tk, h));
  int32_t raised = 0;
  const int32_t b = e < 0 ? -1 : lastAtOrBeforeCentre(gyro, e, tk, &raised);
  if (b >= 0 && b != wrap(gyro->gyroRing.index, C)) {
    const int32_t reach = wrap(e - b + raised, C);  // e's distance above the unraised sample
    int32_t count = reach >= raised ? reach - raised + 1 : 1;
    if (count > kMax) count = kMax;
    int64_t prevT = tk;
    for (int32_t m = 1; m <= count; ++m) {
      const int32_t s = wrap(b + m, C);
      const int64_t ts = slot(gyro, s).timestamp;
      if (ts == kEmpty) break;
      gyro->forward[m] = mul(interval(gyro, s, prevT, ts), gyro->forward[m - 1]);
      gyro->forwardCount = m;
      prevT = ts;
    }
  }
  // Backward: from the last sample at or before tk down through the last one at or before tk - h.
  const int32_t p = lastAtOrBeforeCentre(gyro, gk - 2, tk);
  const int32_t e2 = p < 0 ? -1 : lastAtOrBefore(gyro, p, subSat(tk, h));
  if (e2 >= 0) {
    int32_t count = wrap(p - e2, C) + 1;
    if (count > kMax) count = kMax;
    int64_t prevT = tk;
    for (int32_t m = 1; m <= count; ++m) {
      const int32_t s = wrap(p - (m - 1), C);
      const int64_t ts = slot(gyro, s).timestamp;
      gyro->backward[m] = mul(gyro->backward[m - 1], interval(gyro, s + 1, ts, prevT));
      gyro->backwardCount = m;
      prevT = ts;
    }
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_calcMotionFromCenter(Steadr4_Gyro* gyro, int64_t dt, double* H,
                                                    double* lensX, double* lensY) {
  if (gyro == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memcpy(H, kIdentity, sizeof(kIdentity));
  if (!ready(gyro) || gyro->referenceFrame < 1) return KVX_QNL_ERROR_STATE;
  int64_t tk;
  int32_t gk;
  centre(gyro, gyro->referenceFrame, &tk, &gk);
  const int64_t t = addSat(tk, dt);
  const int32_t b = lastAtOrBeforeCentre(gyro, gk - 2, tk);
  const int32_t newest = wrap(gyro->gyroRing.index, C);
  Steadr4_Gyro_Quat q;
  quatIdentity(&q);
  if (b >= 0) {
    int32_t m = 0;
    if (dt < 0) {
      while (m <= gyro->backwardCount) {
        const int64_t ts = slot(gyro, b - m).timestamp;
        if (ts == kEmpty || ts <= t) break;
        ++m;
      }
      if (m > gyro->backwardCount) return KVX_QNL_ERROR_ARGUMENT;
      const int32_t s = wrap(b - m + 1, C);
      const int64_t ts = slot(gyro, s).timestamp;
      q = mul(gyro->backward[m], interval(gyro, s, t, ts < tk ? ts : tk));
      q.x = -q.x;
      q.y = -q.y;
      q.z = -q.z;
    } else {
      while (m <= gyro->forwardCount && wrap(b + m, C) != newest) {
        const int64_t ts = slot(gyro, b + m + 1).timestamp;
        if (ts == kEmpty || ts > t) break;
        ++m;
      }
      if (m > gyro->forwardCount) return KVX_QNL_ERROR_ARGUMENT;
      const int32_t s = wrap(b + m, C);
      const int64_t ts = slot(gyro, s).timestamp;
      q = gyro->forward[m];
      // Past the newest sample nothing follows to interpolate toward (the slot above it is
      // empty or, in a full ring, the oldest sample).
      if (s != newest) q = mul(interval(gyro, s + 1, ts > tk ? ts : tk, t), q);
    }
  }
  Mvec8Real M;
  const KvxResult r = rotationHomography(gyro, q, &M);
  kvx_mvec8::load(M, H);
  if (r != KVX_QNL_OK) return r;
  if (gyro->hallPresent && lensX != nullptr && lensY != nullptr)
    kvx_qnl_Steadr4_Gyro_interpolateHall(&gyro->hallRing, subSat(t, gyro->hallOffset), lensX,
                                         lensY);
  return KVX_QNL_OK;
}
