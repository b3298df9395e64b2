// Sensor banks of the public interface: two banks of gyro, accelerometer and hall-sensor rings.
// Feeding threads write samples into the current bank, one sample at a time under the context's
// Lock; the frame thread swaps banks under the Lock and hands the newest samples of the filled
// bank to the engine without it (feeders only write the current bank).
//
// Each stream is a ring of 128 samples stored twice: sample i goes to slots i mod 128 and
// i mod 128 + 128, so any 128 consecutive samples are contiguous. More than 128 samples between
// two frames keep the newest 128.
#ifndef KVX_QNL_API_SENSORBANK_H
#define KVX_QNL_API_SENSORBANK_H

#include <stdint.h>

#include "base/result.h"

enum {
  kQuarnelBankSamples = 128,
  kQuarnelBankSlots = 2 * kQuarnelBankSamples,
};

struct QuarnelSensorBank {
  double gyroX[kQuarnelBankSlots], gyroY[kQuarnelBankSlots], gyroZ[kQuarnelBankSlots];
  int64_t gyroTs[kQuarnelBankSlots];
  uint32_t gyroCount;
  double accelX[kQuarnelBankSlots], accelY[kQuarnelBankSlots], accelZ[kQuarnelBankSlots];
  int64_t accelTs[kQuarnelBankSlots];
  uint32_t accelCount;
  uint32_t hallA[kQuarnelBankSlots], hallB[kQuarnelBankSlots];
  int64_t hallTs[kQuarnelBankSlots];
  uint32_t hallCount;
};

struct QuarnelContext;

// A gyro rate as stored: clamped to [-3, 3] rad/s, NaN as -3.
double kvx_quarnel_clampRate(double rate);
// A 32-bit microsecond stamp in ns, unwrapped against the last 64-bit stamp (ns) when there is
// one: the result is the value nearest to `last` whose microseconds agree modulo 2^32.
int64_t kvx_quarnel_unwrapUs(int32_t us, int64_t last, int32_t haveLast);
// Swaps the banks under the lock: feeders write the other bank from now on, *filled is the one
// they filled.
KvxResult kvx_quarnel_swapBanks(QuarnelContext* ctx, QuarnelSensorBank** filled);
// Takes a stream of a filled bank: its count is reset; the newest min(count, 128) samples start
// at slot *start (contiguous). Returns their number.
int32_t kvx_quarnel_takeStream(uint32_t* count, uint32_t* start);
// Swaps the banks and hands the filled bank to the engine: hall, gyro, accelerometer. Runs on
// the frame thread.
KvxResult kvx_quarnel_drainBank(QuarnelContext* ctx);

#endif
