// Steadr4_Gyro: the sensor sub-object of the stabilisation engine. It keeps the angular-rate,
// accelerometer and lens hall-sensor samples in rings, the frame timestamps (optionally repaired
// by a timestamp corrector), and integrates the angular rate between two frame times into a
// rotation quaternion (x, y, z, w; Hamilton product, scalar last, increments on the left).
//
// Sample rings (2048 slots of 32 bytes) advance upward: a push writes slot (index + 1) mod 2048.
// Frame rings (128 entries) advance downward: entry index + j (mod 128) is j frames older. A slot
// whose timestamp is INT64_MAX is empty.
//
// Functions return 0 or a result code; a null record gives KVX_QNL_ERROR_ARGUMENT, and the
// sample and timestamp intake before init (no rings) gives KVX_QNL_ERROR_STATE. Sample arrays
// that are null while n >= 1 give KVX_QNL_ERROR_ARGUMENT and change nothing; n < 1 stores nothing.
#ifndef KVX_QNL_STABILIZER_STEADR4GYRO_H
#define KVX_QNL_STABILIZER_STEADR4GYRO_H

#include <stddef.h>
#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8real.h"

// Angular rate in radians per second (or acceleration), with its time in ns.
struct GyroSample {
  double x, y, z;
  int64_t timestamp;
};
struct AccelerometerSample {
  double x, y, z;
  int64_t timestamp;
};
// Lens shift in image pixels (a, b); c is always 0.
struct HallSample {
  double a, b, c;
  int64_t timestamp;
};

static_assert(sizeof(GyroSample) == 32 && sizeof(AccelerometerSample) == 32 &&
                  sizeof(HallSample) == 32,
              "sample slots are 32 bytes");
static_assert(offsetof(GyroSample, timestamp) == offsetof(HallSample, timestamp) &&
                  offsetof(GyroSample, timestamp) == offsetof(AccelerometerSample, timestamp),
              "the three sample layouts keep the time in the same place");

// Ring of samples or frame entries: slot array from the Env heap, index of the newest entry.
struct Steadr4_Gyro_Ring {
  Env* env;
  void* slots;
  int32_t index;
  int32_t capacity;
};

struct Steadr4_Gyro_Quat {
  double x, y, z, w;
};

enum { kSteadr4GyroSampleSlots = 2048, kSteadr4GyroFrameSlots = 128, kSteadr4GyroTableSize = 64 };

struct Steadr4_Gyro {
  Env* env;
  int32_t width, height;
  Steadr4_Gyro_Ring gyroRing;       // GyroSample
  Steadr4_Gyro_Ring correctedRing;  // int64_t: frame times the integration uses
  Steadr4_Gyro_Ring rawRing;        // int64_t: frame timestamps as handed in
  Steadr4_Gyro_Ring offsetRing;     // int64_t: image-to-gyro offset in force at each frame
  Steadr4_Gyro_Ring frameIndexRing; // int32_t: newest gyro slot when each frame was integrated
  int64_t offset;                   // corrected time = image time - offset
  Steadr4_Gyro_Quat frameQuat;      // rotation over the last integrated interval
  Steadr4_Gyro_Quat forward[kSteadr4GyroTableSize];   // centre time -> m-th sample after it
  Steadr4_Gyro_Quat backward[kSteadr4GyroTableSize];  // m-th sample at or before -> centre time
  double prevTx, prevTy;
  Mvec8Real prevShutter;  // rolling-shutter matrix of the previous frame
  int32_t timestampsStarted, timestampPending, samplesInInterval, referenceFrame;
  double frameRate;
  int32_t viewAngleKind;  // 0 width, 1 height, 2 diagonal
  double invTanHalfAngle;
  double focal;
  double effectiveFocal;  // focal * scale
  double shutterCoef;     // readout time * frame rate / 1e9
  int32_t scanline;       // 0 rows down the height, 1 columns across the width
  double scale;
  int32_t corrector;
  int64_t gyroUpdates;
  double biasX, biasY, biasZ;
  Steadr4_Gyro_Ring accelRing;  // AccelerometerSample
  double accelX, accelY, accelZ;
  double gravityX, gravityY, gravityZ;
  int32_t firstAccel;
  double hallFocal, hallUnit;
  Steadr4_Gyro_Ring hallRing;  // HallSample
  double lensX, lensY, prevLensX, prevLensY;
  int64_t hallOffset;  // hall timestamp offset minus gyro timestamp offset
  int64_t hallLookups;
  int32_t hallPresent, hallLookedUp;
  // Entries of the forward and backward tables built by the last preprocess (beyond entry 0).
  int32_t forwardCount, backwardCount;
};

KVX_API uint32_t kvx_qnl_Steadr4_Gyro_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_Steadr4_Gyro(Steadr4_Gyro* gyro, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Steadr4_Gyro(Steadr4_Gyro* gyro);
// Stores 1/tan(half angle) and the kind, and the focal length when the size is known. A half-angle
// tangent below 0.01 (or not a number) resets the inverse to 2.0 and gives KVX_QNL_ERROR_ARGUMENT;
// a kind other than 0, 1, 2 gives KVX_QNL_ERROR_ARGUMENT once the size is known.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_setViewAngle(Steadr4_Gyro* gyro, double degrees,
                                                   int32_t kind);
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_init(Steadr4_Gyro* gyro, int32_t width, int32_t height);
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_addImageTimestamp(Steadr4_Gyro* gyro, int64_t t);
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_updateGyroData(Steadr4_Gyro* gyro, const double* x,
                                                     const double* y, const double* z,
                                                     const int64_t* t, int32_t n);
// The hall sensor's focal length and unit factor (lens shift = unit * reading * effective focal /
// hall focal). A focal length of 0, or either value not finite, gives KVX_QNL_ERROR_ARGUMENT and
// keeps both.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_setFocalLengthForHallSensor(Steadr4_Gyro* gyro, double focal,
                                                                  double unit);
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_updateHallData(Steadr4_Gyro* gyro, void* lens,
                                                     const int32_t* a, const int32_t* b,
                                                     const int64_t* t, int32_t n);
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_updateAccelerometerData(Steadr4_Gyro* gyro, const double* x,
                                                              const double* y, const double* z,
                                                              const int64_t* t, int32_t n);
// Rotation from t0 to t1 over the gyro ring whose newest slot is `newest`; i0 = i1 = 0x40000000
// finds the sample range itself. Slots are taken modulo 2048. found (may be null) is 1 when a
// sample lies in the range. Not normalised.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_integrate(Steadr4_Gyro* gyro, int32_t newest, int64_t t0,
                                                int64_t t1, int32_t i0, int32_t i1, double* q,
                                                int32_t* found);
// Lens shift at time t from a ring of HallSample; (0, 0) when the ring does not cover t.
KVX_API KvxResult kvx_qnl_Steadr4_Gyro_interpolateHall(const Steadr4_Gyro_Ring* ring, int64_t t,
                                                      double* a, double* b);

// Helpers shared by the integrator and its outputs.
namespace kvx_gyro {

inline int32_t wrap(int32_t i, int32_t cap) {
  const int32_t r = i % cap;
  return r < 0 ? r + cap : r;
}
inline GyroSample* gyroSlots(const Steadr4_Gyro* g) {
  return static_cast<GyroSample*>(g->gyroRing.slots);
}
inline int64_t* frameTimes(const Steadr4_Gyro_Ring& r) { return static_cast<int64_t*>(r.slots); }
// Entry j frames older than the newest of a frame ring of int64_t.
inline int64_t frameEntry(const Steadr4_Gyro_Ring& r, int32_t j) {
  return frameTimes(r)[wrap(r.index + j, r.capacity)];
}
// Saturating 64-bit sums, so that extreme timestamps never overflow.
int64_t addSat(int64_t a, int64_t b);
int64_t subSat(int64_t a, int64_t b);
// The frame period in ns, 1e9 / frame rate truncated; 0 for a rate that is not positive.
int64_t framePeriod(const Steadr4_Gyro* g);
// q = p (x) q.
void quatMulLeft(const Steadr4_Gyro_Quat& p, Steadr4_Gyro_Quat* q);
void quatIdentity(Steadr4_Gyro_Quat* q);

}  // namespace kvx_gyro

#endif
