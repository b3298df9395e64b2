/*
 * Turns gyro, lens position and accelerometer samples into values for a video frame: a rotation
 * quaternion, a lens shift and an acceleration at the frame's time. Samples go into rings that
 * grow upwards, frame times into rings that grow downwards. construct comes first, then init,
 * which allocates the rings; the feeding calls return a state error while a ring is absent. For a
 * frame, addImageTimestamp stores the corrected time, the hall and accelerometer calls look up
 * values at that time, and updateGyroData integrates the rates between the last two corrected
 * times and closes the frame.
 */
#include "stabilizer/steadr4gyro.h"

#include <string.h>

#include "base/rawdouble.h"

namespace kvx_gyro {

// Empty slots carry INT64_MAX as their time, so time arithmetic has to stop at the limits instead
// of overflowing, which is undefined for signed integers. A sum overflows only when both operands
// have the same sign, so the sign of b picks the limit.
int64_t addSat(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}
int64_t subSat(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Nanoseconds per frame, truncated: 30 frames a second give 33333333. A rate that is zero,
// negative or NaN gives 0, and a tiny rate is capped before the cast, which is undefined for
// values out of range.
int64_t framePeriod(const Steadr4_Gyro* g) {
  if (!(g->frameRate > 0.0)) return 0;
  const double p = 1e9 / g->frameRate;
  if (!(p < 9.0e18)) return INT64_MAX;
  return static_cast<int64_t>(p);
}

void quatIdentity(Steadr4_Gyro_Quat* q) {
  q->x = 0.0;
  q->y = 0.0;
  q->z = 0.0;
  q->w = 1.0;
}

// Hamilton product p * q, stored in q. The copy is needed because later lines still read
// components that earlier ones overwrite. Order matters: the new rotation goes to the left of what
// has been accumulated.
void quatMulLeft(const Steadr4_Gyro_Quat& p, Steadr4_Gyro_Quat* q) {
  const Steadr4_Gyro_Quat a = *q;
  q->x = p.w * a.x + p.x * a.w + p.y * a.z - p.z * a.y;
  q->y = p.w * a.y - p.x * a.z + p.y * a.w + p.z * a.x;
  q->z = p.w * a.z + p.x * a.y - p.y * a.x + p.z * a.w;
  q->w = p.w * a.w - p.x * a.x - p.y * a.y - p.z * a.z;
}

}  // namespace kvx_gyro

using namespace kvx_gyro;

namespace {

constexpr int32_t kSearchAll = 0x40000000;
constexpr int64_t kEmpty = INT64_MAX;
constexpr int32_t kWalk = kSteadr4GyroSampleSlots - 1;

bool finite(double v) { return v - v == 0.0; }

uint32_t sampleRingBytes() { return kSteadr4GyroSampleSlots * sizeof(GyroSample); }

// The newest frame sits at index and older ones follow at rising slots, the reverse of the sample
// rings. From slot 0 the next push lands in the last slot.
void pushFrame(Steadr4_Gyro_Ring* r, int64_t v) {
  r->index = wrap(r->index + r->capacity - 1, r->capacity);
  frameTimes(*r)[r->index] = v;
}
void pushFrameIndex(Steadr4_Gyro_Ring* r, int32_t v) {
  r->index = wrap(r->index + r->capacity - 1, r->capacity);
  static_cast<int32_t*>(r->slots)[r->index] = v;
}

// A failed free keeps the pointer, so allocRing can refuse instead of losing the block.
void freeRing(Steadr4_Gyro_Ring* r) {
  if (r->slots != nullptr && !KVX_QNL_FAILED(kvx_qnl_Heap2_free(r->env, r->slots)))
    r->slots = nullptr;
}

// (Re)allocates a ring of `capacity` slots of `slotBytes`; sample rings (empty != 0) get every
// slot empty with zero values, frame rings are zeroed.
KvxResult allocRing(Steadr4_Gyro_Ring* r, int32_t capacity, uint32_t slotBytes, bool sampleRing) {
  freeRing(r);
  if (r->slots != nullptr) return KVX_QNL_ERROR_MEMORY;
  const uint32_t bytes = static_cast<uint32_t>(capacity) * slotBytes;
  r->slots = kvx_qnl_Heap2_malloc(r->env, bytes);
  if (r->slots == nullptr) return KVX_QNL_ERROR_MEMORY;
  memset(r->slots, 0, bytes);
  if (sampleRing) {
    GyroSample* s = static_cast<GyroSample*>(r->slots);  // the three layouts agree (header)
    for (int32_t i = 0; i < capacity; ++i) s[i].timestamp = kEmpty;
  }
  r->index = 0;
  r->capacity = capacity;
  return KVX_QNL_OK;
}

bool ready(const Steadr4_Gyro* g) {
  return g->gyroRing.slots != nullptr && g->correctedRing.slots != nullptr &&
         g->rawRing.slots != nullptr && g->offsetRing.slots != nullptr &&
         g->frameIndexRing.slots != nullptr && g->accelRing.slots != nullptr &&
         g->hallRing.slots != nullptr;
}

KvxResult computeFocal(Steadr4_Gyro* g) {
  // setViewAngle may run before init: the angle is kept, and init calls this again once the size
  // is known.
  if (g->width < 1 || g->height < 1) return KVX_QNL_OK;
  double size;
  switch (g->viewAngleKind) {
    case 0: size = g->width; break;
    case 1: size = g->height; break;
    case 2: size = kvx_qnl_RawDouble_hypot(g->width, g->height); break;
    default: return KVX_QNL_ERROR_ARGUMENT;
  }
  // Pinhole relation: focal = size / (2 * tan(half angle)). A width of 1920 seen under 90 degrees
  // gives 1920 * 1 * 0.5 = 960.
  g->focal = size * g->invTanHalfAngle * 0.5;
  return KVX_QNL_OK;
}

// Linear interpolation at t between samples a and b (any of the three layouts), weights by time
// distance over their time difference (1 when that is not positive).
// The three layouts share the slot shape: three doubles, then the time.
const double* values(const GyroSample& s) { return &s.x; }
const double* values(const AccelerometerSample& s) { return &s.x; }
const double* values(const HallSample& s) { return &s.a; }

template <typename S>
void lerpSample(const S& a, const S& b, int64_t t, double* out) {
  // For a at 100, b at 200 and t = 125 the weights are 75 and 25, over 100. A t outside the pair
  // extrapolates along the same line.
  int64_t d = subSat(b.timestamp, a.timestamp);
  if (d <= 0) d = 1;
  const double wa = static_cast<double>(subSat(b.timestamp, t));
  const double wb = static_cast<double>(subSat(t, a.timestamp));
  const double dd = static_cast<double>(d);
  const double* va = values(a);
  const double* vb = values(b);
  for (int i = 0; i < 3; ++i) out[i] = (va[i] * wa + vb[i] * wb) / dd;
}

// Walks down from the newest slot of a sample ring for time t. Returns 1 with *exact set to the
// slot of that time, 2 with *s the first older slot (not the newest), 0 when the ring gives no
// value (an empty slot, a newest slot already older than t, or 2047 slots walked).
template <typename S>
int32_t walkDown(const Steadr4_Gyro_Ring& r, int64_t t, int32_t* s) {
  const S* slots = static_cast<const S*>(r.slots);
  for (int32_t j = 0; j < kWalk; ++j) {
    const int32_t k = wrap(r.index - j, r.capacity);
    const int64_t ts = slots[k].timestamp;
    if (ts == kEmpty) return 0;
    if (ts == t) {
      *s = k;
      return 1;
    }
    if (ts < t) {
      // The newest sample is older than t, so there is no later one to interpolate with. Further
      // down, the slot walked just before is later than t, so s and s + 1 enclose t.
      if (j == 0) return 0;
      *s = k;
      return 2;
    }
  }
  return 0;
}

// One trapezoid step of the angular rate from rate p to rate c over dt ns: q <- increment (x) q.
void step(const Steadr4_Gyro* g, const double* p, const double* c, int64_t dt,
          Steadr4_Gyro_Quat* q) {
  // The mean rate less the bias, times the time in seconds, is a rotation vector; the minus sign
  // makes it the inverse rotation. Rates of 1 and 3 without bias over 10 ms give 4 * 1e7 * -0.5 /
  // 1e9 = -0.02 rad.
  const double d = static_cast<double>(dt);
  const double vx = (p[0] + c[0] - 2.0 * g->biasX) * d * -0.5 / 1e9;
  const double vy = (p[1] + c[1] - 2.0 * g->biasY) * d * -0.5 / 1e9;
  const double vz = (p[2] + c[2] - 2.0 * g->biasZ) * d * -0.5 / 1e9;
  const double th = kvx_qnl_RawDouble_sqrt(vx * vx + vy * vy + vz * vz);
  // A rate that is not a number or infinite gives no finite rotation: the step is skipped.
  if (!(th > 1e-8) || !(th < 1e300)) return;
  const double s = kvx_qnl_RawDouble_sin(th * 0.5) / th;
  const Steadr4_Gyro_Quat inc = {vx * s, vy * s, vz * s, kvx_qnl_RawDouble_cos(th * 0.5)};
  quatMulLeft(inc, q);
}

}  // namespace

uint32_t kvx_qnl_Steadr4_Gyro_getBufferSize(void) {
  return 5 * sampleRingBytes() + 3 * kSteadr4GyroFrameSlots * sizeof(int64_t) +
         kSteadr4GyroFrameSlots * sizeof(int32_t);
}

KvxResult kvx_qnl_construct_Steadr4_Gyro(Steadr4_Gyro* gyro, Env* env) {
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Drops ring pointers without freeing them, so an object that already holds rings must go
  // through destruct first.
  memset(gyro, 0, sizeof(*gyro));
  gyro->env = env;
  Steadr4_Gyro_Ring* rings[] = {&gyro->gyroRing,   &gyro->correctedRing,  &gyro->rawRing,
                                &gyro->offsetRing, &gyro->frameIndexRing, &gyro->accelRing,
                                &gyro->hallRing};
  for (Steadr4_Gyro_Ring* r : rings) r->env = env;
  quatIdentity(&gyro->frameQuat);
  gyro->frameRate = 30.0;
  gyro->invTanHalfAngle = 2.0;
  gyro->scale = 1.0;
  gyro->shutterCoef = 0.0;
  gyro->hallFocal = 4280.0;
  gyro->hallUnit = 0.01;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Steadr4_Gyro(Steadr4_Gyro* gyro) {
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Steadr4_Gyro_Ring* rings[] = {&gyro->gyroRing,   &gyro->accelRing,     &gyro->hallRing,
                                &gyro->correctedRing, &gyro->rawRing,    &gyro->offsetRing,
                                &gyro->frameIndexRing};
  for (Steadr4_Gyro_Ring* r : rings) freeRing(r);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_setViewAngle(Steadr4_Gyro* gyro, double degrees, int32_t kind) {
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const double t = kvx_qnl_RawDouble_tan(degrees * 3.141592653589793 / 180.0 * 0.5);
  if (!(t >= 0.01)) {  // also a NaN angle
    gyro->invTanHalfAngle = 2.0;
    return KVX_QNL_ERROR_ARGUMENT;
  }
  gyro->invTanHalfAngle = 1.0 / t;
  gyro->viewAngleKind = kind;
  return computeFocal(gyro);
}

KvxResult kvx_qnl_Steadr4_Gyro_init(Steadr4_Gyro* gyro, int32_t width, int32_t height) {
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  gyro->width = width;
  gyro->height = height;
  gyro->biasX = gyro->biasY = gyro->biasZ = 0.0;
  gyro->lensX = gyro->lensY = gyro->prevLensX = gyro->prevLensY = 0.0;
  KvxResult r;
  // allocRing frees the old block first, so init can be repeated for a new size. On failure the
  // rings already made stay with the object until the next init or destruct.
  if ((r = allocRing(&gyro->gyroRing, kSteadr4GyroSampleSlots, sizeof(GyroSample), true)) != 0 ||
      (r = allocRing(&gyro->hallRing, kSteadr4GyroSampleSlots, sizeof(HallSample), true)) != 0 ||
      (r = allocRing(&gyro->correctedRing, kSteadr4GyroFrameSlots, sizeof(int64_t), false)) != 0 ||
      (r = allocRing(&gyro->rawRing, kSteadr4GyroFrameSlots, sizeof(int64_t), false)) != 0 ||
      (r = allocRing(&gyro->offsetRing, kSteadr4GyroFrameSlots, sizeof(int64_t), false)) != 0 ||
      (r = allocRing(&gyro->frameIndexRing, kSteadr4GyroFrameSlots, sizeof(int32_t), false)) != 0 ||
      (r = allocRing(&gyro->accelRing, kSteadr4GyroSampleSlots, sizeof(AccelerometerSample),
                     true)) != 0)
    return r;
  kvx_qnl_Mvec8Real_setIdentity(&gyro->prevShutter);
  gyro->timestampsStarted = 0;
  gyro->timestampPending = 0;
  gyro->hallLookups = 0;
  gyro->gyroUpdates = 0;
  gyro->forwardCount = gyro->backwardCount = 0;
  gyro->accelX = gyro->gravityX = 0.0;
  gyro->accelY = gyro->gravityY = -9.8;
  gyro->accelZ = gyro->gravityZ = 0.0;
  gyro->firstAccel = 1;
  return computeFocal(gyro);
}

KvxResult kvx_qnl_Steadr4_Gyro_addImageTimestamp(Steadr4_Gyro* gyro, int64_t t) {
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(gyro)) return KVX_QNL_ERROR_STATE;
  gyro->effectiveFocal = gyro->focal * gyro->scale;
  const int64_t P = framePeriod(gyro);
  if (!gyro->timestampsStarted) {
    // The frames before the first had the offset in force now, as the synthetic past frames
    // below are corrected with it: the corrector reads them back from this ring.
    Steadr4_Gyro_Ring& o = gyro->offsetRing;
    for (int32_t j = 0; j < o.capacity; ++j) frameTimes(o)[j] = gyro->offset;
  }
  // Read before the push, so O1 is the previous frame's offset. After the push, entry 2 is the
  // offset of the frame before that one.
  const int64_t O1 = frameEntry(gyro->offsetRing, 0);
  pushFrame(&gyro->offsetRing, gyro->offset);
  const int64_t O2 = frameEntry(gyro->offsetRing, 2);
  if (!gyro->timestampsStarted) {
    // Seventeen raw times one period apart, ending at t, give the sixteen intervals that the
    // median below needs from the first frame on.
    for (int64_t k = 16; k >= 0; --k) {
      int64_t kp;
      if (__builtin_mul_overflow(k, P, &kp)) kp = INT64_MAX;
      pushFrame(&gyro->rawRing, subSat(t, kp));
      pushFrame(&gyro->correctedRing, subSat(subSat(t, kp), gyro->offset));
    }
  } else {
    pushFrame(&gyro->rawRing, t);
  }
  const int64_t A1 = frameEntry(gyro->correctedRing, 0);
  int64_t V;
  if (!gyro->corrector) {
    V = subSat(t, gyro->offset);
  } else {
    int64_t P10;
    if (__builtin_mul_overflow(P, int64_t(10), &P10)) P10 = INT64_MAX;
    const int64_t R0 = frameEntry(gyro->rawRing, 0), R1 = frameEntry(gyro->rawRing, 1),
                  R2 = frameEntry(gyro->rawRing, 2);
    // The corrector works one frame behind: X is the time of the frame before t, so that the
    // intervals on both sides of that frame can be judged.
    const int64_t X = subSat(R1, O1);
    const int64_t d0 = subSat(R0, R1), d1 = subSat(R1, R2);
    // Both intervals must be positive and shorter than ten periods, about 333 ms at 30 frames a
    // second. With a period of 0 none passes, and the prediction below is used.
    if (d0 >= 1 && d0 < P10 && d1 >= 1 && d1 < P10) {
      V = X;
    } else {
      int64_t sp[16];
      for (int32_t i = 0; i < 16; ++i)
        sp[i] = subSat(frameEntry(gyro->rawRing, i), frameEntry(gyro->rawRing, i + 1));
      for (int32_t i = 1; i < 16; ++i)  // insertion sort, ascending
        for (int32_t j = i; j > 0 && sp[j - 1] > sp[j]; --j) {
          const int64_t v = sp[j];
          sp[j] = sp[j - 1];
          sp[j - 1] = v;
        }
      int64_t M;
      if (__builtin_add_overflow(sp[7], sp[8], &M)) M = sp[7] / 2 + sp[8] / 2;
      else M /= 2;
      // A1 already has O2 taken off. Adding it back gives a raw time, M steps one typical frame
      // ahead, and O1 is the offset of the frame reached.
      const int64_t Pr = addSat(subSat(addSat(A1, M), O1), O2);
      const int64_t dev = subSat(X, Pr);
      // The measured time wins if it is within 1 ms of the prediction: against a prediction of 500
      // ms, 500.4 is kept while 540 is replaced by 500.
      V = (dev > -1000000 && dev < 1000000) ? X : Pr;
    }
  }
  // Once rotations have been integrated, corrected times must rise strictly, or the next interval
  // would be empty or run backwards.
  if (gyro->gyroUpdates > 0 && V <= A1) V = addSat(A1, 1);
  pushFrame(&gyro->correctedRing, V);
  gyro->timestampsStarted = 1;
  gyro->timestampPending = 1;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_updateGyroData(Steadr4_Gyro* gyro, const double* x, const double* y,
                                              const double* z, const int64_t* t, int32_t n) {
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(gyro)) return KVX_QNL_ERROR_STATE;
  if (n >= 1 && (x == nullptr || y == nullptr || z == nullptr || t == nullptr))
    return KVX_QNL_ERROR_ARGUMENT;
  if (n < 0) n = 0;
  gyro->effectiveFocal = gyro->focal * gyro->scale;
  // No lens data came for this frame, so its lens position is looked up in the stored samples.
  // updateHallData sets hallLookedUp, which prevents a second lookup.
  if (gyro->hallPresent && !gyro->hallLookedUp) {
    gyro->prevLensX = gyro->lensX;
    gyro->prevLensY = gyro->lensY;
    kvx_qnl_Steadr4_Gyro_interpolateHall(
        &gyro->hallRing, subSat(frameEntry(gyro->correctedRing, 0), gyro->hallOffset),
        &gyro->lensX, &gyro->lensY);
    ++gyro->hallLookups;
    gyro->hallPresent = 1;
    gyro->hallLookedUp = 1;
  }
  GyroSample* slots = gyroSlots(gyro);
  int64_t S = 0;
  for (int32_t i = 0; i < n; ++i) {
    Steadr4_Gyro_Ring& r = gyro->gyroRing;
    r.index = wrap(r.index + 1, r.capacity);
    slots[r.index] = GyroSample{x[i], y[i], z[i], t[i]};
    // Summing distances from t[0] keeps S small. Times 1000, 1010 and 1020 give S = 30 and a mean
    // of 1000 + 30 / 3 = 1010.
    S = addSat(S, subSat(t[i], t[0]));
  }
  // No new frame time came. Sending the last raw time again gives an interval of 0, which makes
  // the corrector check against its median prediction.
  if (gyro->corrector && !gyro->timestampPending)
    kvx_qnl_Steadr4_Gyro_addImageTimestamp(gyro, frameEntry(gyro->rawRing, 0));
  int64_t start, end;
  if (gyro->timestampPending) {
    start = frameEntry(gyro->correctedRing, 1);
    end = frameEntry(gyro->correctedRing, 0);
  } else {
    const int64_t H = framePeriod(gyro) / 2;
    const int64_t A0 = frameEntry(gyro->correctedRing, 0);
    int64_t centre;
    if (n < 1) {
      // No samples: no mean sample time; the made-up frame follows the previous one.
      centre = addSat(A0, H);
    } else {
      const int64_t m = subSat(addSat(t[0], S / n), gyro->offset);
      if (gyro->gyroUpdates == 0) {
        centre = m;
      } else {
        const int64_t a = addSat(A0, H);
        int64_t a3;
        if (__builtin_mul_overflow(a, int64_t(3), &a3)) a3 = a > 0 ? INT64_MAX : INT64_MIN;
        // Three parts prediction and one part mean sample time, so made-up frames follow the
        // samples without jumping. With A0 = 100, H = 10 and m = 114 the centre is (330 + 114) / 4
        // = 111, and the interval runs from 101 to 121.
        centre = addSat(a3, m) / 4;
      }
    }
    pushFrame(&gyro->correctedRing, addSat(centre, H));
    start = subSat(centre, H);
    end = addSat(centre, H);
  }
  pushFrameIndex(&gyro->frameIndexRing, gyro->gyroRing.index);
  kvx_qnl_Steadr4_Gyro_integrate(gyro, gyro->gyroRing.index, start, end, kSearchAll, kSearchAll,
                                 &gyro->frameQuat.x, &gyro->samplesInInterval);
  gyro->timestampPending = 0;
  gyro->hallLookedUp = 0;
  ++gyro->gyroUpdates;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_integrate(Steadr4_Gyro* gyro, int32_t newest, int64_t t0,
                                         int64_t t1, int32_t i0, int32_t i1, double* q,
                                         int32_t* found) {
  if (gyro == nullptr || q == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Steadr4_Gyro_Quat acc;
  quatIdentity(&acc);
  if (gyro->gyroRing.slots == nullptr) {
    if (found != nullptr) *found = 0;
    memcpy(q, &acc, sizeof(acc));
    return KVX_QNL_ERROR_STATE;
  }
  const GyroSample* s = gyroSlots(gyro);
  constexpr int32_t C = kSteadr4GyroSampleSlots;
  // Take samples every 5 ms from 0 to 30, t0 = 12 and t1 = 23. The walk down puts i1 at 25 and i0
  // at 15, the first samples after t1 and t0. The steps then run from 12 to 15, 15 to 20 and 20 to
  // 23, with the rates at 12 and 23 interpolated.
  if (i0 == kSearchAll || i1 == kSearchAll) {
    // Starting two below the newest keeps i1 within the stored samples. If t1 is later than they
    // are, the rate at t1 is extrapolated.
    int32_t k = wrap(newest - 2, C);
    for (int32_t j = 0; j < kWalk; ++j) {
      if (s[k].timestamp == kEmpty || s[k].timestamp <= t1) break;
      k = wrap(k - 1, C);
    }
    i1 = wrap(k + 1, C);
    k = wrap(i1 - 1, C);
    for (int32_t j = 0; j < kWalk; ++j) {
      if (s[k].timestamp == kEmpty || s[k].timestamp <= t0) break;
      k = wrap(k - 1, C);
    }
    i0 = wrap(k + 1, C);
    // Equal bounds mean that no sample lies inside the interval. With filled slots on both sides,
    // the rotation is still integrated from the rates at t0 and t1.
    if (found != nullptr) *found = i0 != i1;
  } else {
    i0 = wrap(i0, C);
    i1 = wrap(i1, C);
  }
  const GyroSample& first = s[wrap(i0 - 1, C)];
  if (first.timestamp == kEmpty || s[i1].timestamp == kEmpty) {
    memcpy(q, &acc, sizeof(acc));
    return KVX_QNL_OK;
  }
  double prev[3];
  int64_t prevT;
  // No earlier sample is at hand here, so integration starts at this sample's own time instead of
  // extrapolating back to t0.
  if (first.timestamp >= t0) {
    prev[0] = first.x;
    prev[1] = first.y;
    prev[2] = first.z;
    prevT = first.timestamp;
  } else {
    lerpSample(first, s[i0], t0, prev);
    prevT = t0;
  }
  for (int32_t k = i0; k != i1; k = wrap(k + 1, C)) {
    const double cur[3] = {s[k].x, s[k].y, s[k].z};
    // A sample older than the one before it would integrate backwards in time: skipped.
    if (s[k].timestamp < prevT) continue;
    step(gyro, prev, cur, subSat(s[k].timestamp, prevT), &acc);
    memcpy(prev, cur, sizeof(prev));
    prevT = s[k].timestamp;
  }
  const int64_t rest = subSat(t1, prevT);
  if (rest > 0) {
    double cur[3];
    lerpSample(s[wrap(i1 - 1, C)], s[i1], t1, cur);
    step(gyro, prev, cur, rest, &acc);
  }
  memcpy(q, &acc, sizeof(acc));
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_interpolateHall(const Steadr4_Gyro_Ring* ring, int64_t t, double* a,
                                               double* b) {
  if (ring == nullptr || a == nullptr || b == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *a = 0.0;
  *b = 0.0;
  if (ring->slots == nullptr) return KVX_QNL_ERROR_STATE;
  const HallSample* h = static_cast<const HallSample*>(ring->slots);
  const int32_t C = ring->capacity;
  int32_t s = 0;
  const int32_t w = walkDown<HallSample>(*ring, t, &s);
  if (w == 0) return KVX_QNL_OK;
  if (w == 1) {
    *a = h[s].a;
    *b = h[s].b;
    return KVX_QNL_OK;
  }
  const int32_t s1 = wrap(s + 1, C), s2 = wrap(s + 2, C), sm = wrap(s - 1, C);
  const int64_t ts = h[s].timestamp, t1 = h[s1].timestamp, t2 = h[s2].timestamp,
                tm = h[sm].timestamp;
  // The cubic needs four stored samples: s + 2 must not lie past the newest slot (an empty slot
  // there has the largest time and would pass the order test).
  const bool fourth = s1 != ring->index && t2 != kEmpty && tm != kEmpty;
  // Strictly rising times keep the divisors below from being zero.
  if (fourth && ts < t1 && t1 < t2 && tm < ts) {
    const int32_t idx[4] = {sm, s, s1, s2};
    double va = 0.0, vb = 0.0;
    for (int32_t i = 0; i < 4; ++i) {
      // Lagrange weights: for evenly spaced samples and t halfway between s and s1 they are -1/16,
      // 9/16, 9/16 and -1/16, which add up to 1.
      double w8 = 1.0;
      for (int32_t j = 0; j < 4; ++j) {
        if (j == i) continue;
        const int64_t ti = h[idx[i]].timestamp, tj = h[idx[j]].timestamp;
        w8 *= static_cast<double>(subSat(t, tj)) / static_cast<double>(subSat(ti, tj));
      }
      va += w8 * h[idx[i]].a;
      vb += w8 * h[idx[i]].b;
    }
    *a = va;
    *b = vb;
  } else if (ts < t1) {
    double v[3];
    lerpSample(h[s], h[s1], t, v);  // a, b, c
    *a = v[0];
    *b = v[1];
  } else {
    *a = h[s].a;
    *b = h[s].b;
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_setFocalLengthForHallSensor(Steadr4_Gyro* gyro, double focal,
                                                            double unit) {
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Every hall reading is divided by the focal length: 0 (or a value that is not finite) would
  // make every lens shift infinite or not a number.
  if (!finite(focal) || focal == 0.0 || !finite(unit)) return KVX_QNL_ERROR_ARGUMENT;
  // Readings are scaled as they are stored, so new values affect later samples and not those
  // already in the ring.
  gyro->hallFocal = focal;
  gyro->hallUnit = unit;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_updateHallData(Steadr4_Gyro* gyro, void* lens, const int32_t* a,
                                              const int32_t* b, const int64_t* t, int32_t n) {
  (void)lens;
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(gyro)) return KVX_QNL_ERROR_STATE;
  if (n >= 1 && (a == nullptr || b == nullptr || t == nullptr)) return KVX_QNL_ERROR_ARGUMENT;
  Steadr4_Gyro_Ring& r = gyro->hallRing;
  HallSample* slots = static_cast<HallSample*>(r.slots);
  for (int32_t i = 0; i < n; ++i) {
    r.index = wrap(r.index + 1, r.capacity);
    // Uses effectiveFocal as last set by addImageTimestamp or updateGyroData; until one of them
    // has run it is zero, and so are the stored shifts. With hallUnit 0.01, a reading of 500,
    // effectiveFocal 2140 and hallFocal 4280 the shift is 2.5.
    slots[r.index] = HallSample{gyro->hallUnit * a[i] * gyro->effectiveFocal / gyro->hallFocal,
                                gyro->hallUnit * b[i] * gyro->effectiveFocal / gyro->hallFocal,
                                0.0, t[i]};
  }
  // Each call moves the lens position to prevLens, so one call a frame keeps the pair one frame
  // apart.
  gyro->prevLensX = gyro->lensX;
  gyro->prevLensY = gyro->lensY;
  kvx_qnl_Steadr4_Gyro_interpolateHall(
      &r, subSat(frameEntry(gyro->correctedRing, 0), gyro->hallOffset), &gyro->lensX,
      &gyro->lensY);
  ++gyro->hallLookups;
  gyro->hallPresent = 1;
  gyro->hallLookedUp = 1;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Gyro_updateAccelerometerData(Steadr4_Gyro* gyro, const double* x,
                                                       const double* y, const double* z,
                                                       const int64_t* t, int32_t n) {
  if (gyro == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(gyro)) return KVX_QNL_ERROR_STATE;
  if (n >= 1 && (x == nullptr || y == nullptr || z == nullptr || t == nullptr))
    return KVX_QNL_ERROR_ARGUMENT;
  Steadr4_Gyro_Ring& r = gyro->accelRing;
  AccelerometerSample* slots = static_cast<AccelerometerSample*>(r.slots);
  for (int32_t i = 0; i < n; ++i) {
    r.index = wrap(r.index + 1, r.capacity);
    slots[r.index] = AccelerometerSample{x[i], y[i], z[i], t[i]};
  }
  // The frame's corrected time must be in the ring before this call, or the value found belongs to
  // the previous frame.
  const int64_t T = frameEntry(gyro->correctedRing, 0);
  double v[3] = {0.0, 0.0, 0.0};
  int32_t s = 0;
  const int32_t w = walkDown<AccelerometerSample>(r, T, &s);
  if (w == 1) {
    v[0] = slots[s].x;
    v[1] = slots[s].y;
    v[2] = slots[s].z;
  } else if (w == 2) {
    const AccelerometerSample& n1 = slots[wrap(s + 1, r.capacity)];
    if (n1.timestamp > slots[s].timestamp) {
      lerpSample(slots[s], n1, T, v);
    } else {
      v[0] = slots[s].x;
      v[1] = slots[s].y;
      v[2] = slots[s].z;
    }
  }
  gyro->accelX = v[0];
  gyro->accelY = v[1];
  gyro->accelZ = v[2];
  if (gyro->firstAccel) {
    gyro->gravityX = v[0];
    gyro->gravityY = v[1];
    gyro->gravityZ = v[2];
    // A call without samples leaves the flag set, so the next call seeds gravity again.
    if (n >= 1) gyro->firstAccel = 0;
  }
  return KVX_QNL_OK;
}
