// Sensor and timestamp intake of the public interface.
#include "api/sensorbank.h"

#include "api/quarnel.h"
#include "stabilizer/steadr4.h"

namespace {

constexpr double kMaxRate = 3.0;  // rad/s

// The context of a sensor call: the handle rules, and STATE before start (no lock yet).
KvxResult sensorContext(QuarnelHandle* handle, QuarnelContext** ctx) {
  // A failure here returns before *ctx is read, so the lock test below runs only on a context the
  // handle check accepted.
  const KvxResult r = kvx_quarnel_context(handle, ctx);
  if (r != KVX_QNL_OK) return r;
  return (*ctx)->lock.lock == nullptr ? KVX_QNL_ERROR_STATE : KVX_QNL_OK;
}

// The array calls: n < 1 stores nothing (null arrays allowed then).
KvxResult arrayCheck(QuarnelHandle* handle, QuarnelContext** ctx, int32_t n, bool arraysPresent) {
  if (handle == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // A negative n is refused even when the arrays are there, while n = 0 passes with null arrays.
  // For n = 5 every array of the call must be present.
  if (n != 0 && (!arraysPresent || n < 1)) return KVX_QNL_ERROR_ARGUMENT;
  const KvxResult r = kvx_quarnel_context(handle, ctx);
  // Only n = 0 can still be below 1 here. It gets the handle's own result and skips the lock test,
  // so an empty call on a valid handle succeeds even before start.
  if (r != KVX_QNL_OK || n < 1) return r;
  return (*ctx)->lock.lock == nullptr ? KVX_QNL_ERROR_STATE : KVX_QNL_OK;
}

// 2^32 is a multiple of 128, so the slot order has no jump when the counter wraps: 4294967295
// gives slot 127 and the next value, 0, gives slot 0.
inline uint32_t slotOf(uint32_t i) { return i % kQuarnelBankSamples; }

// One sample into the current bank, under the lock. ts32 is used (unwrapped) when wrapUs is set.
KvxResult putGyro(QuarnelContext* ctx, double x, double y, double z, int64_t ts, bool wrapUs) {
  KvxResult r = kvx_qnl_Lock_lock(&ctx->lock);
  if (r != KVX_QNL_OK) return r;
  // Has to run under the lock, because lastGyroTs and haveGyroTs are shared by all feeding
  // threads. They live in the context and not in a bank, so unwrapping carries on across a bank
  // swap.
  if (wrapUs)
    ts = kvx_quarnel_unwrapUs(static_cast<int32_t>(ts), ctx->lastGyroTs, ctx->haveGyroTs);
  QuarnelSensorBank& b = ctx->banks[ctx->bankIndex];
  // The count runs on past 128 instead of wrapping at the ring size; takeStream needs the full
  // number to find the oldest sample still kept.
  const uint32_t s = slotOf(b.gyroCount++);
  const double cx = kvx_quarnel_clampRate(x), cy = kvx_quarnel_clampRate(y),
               cz = kvx_quarnel_clampRate(z);
  // Two passes, since s is below 128: sample 130 has s = 2 and goes to slots 2 and 130.
  for (uint32_t k = s; k < kQuarnelBankSlots; k += kQuarnelBankSamples) {
    b.gyroX[k] = cx;
    b.gyroY[k] = cy;
    b.gyroZ[k] = cz;
    b.gyroTs[k] = ts;
  }
  // Stamps given in 64-bit ns are kept here too, so a later 32-bit stamp unwraps against whichever
  // gyro sample was stored last.
  ctx->lastGyroTs = ts;
  ctx->haveGyroTs = 1;
  // The sample is already stored at this point; an unlock failure is reported but doesn't take it
  // back.
  return kvx_qnl_Lock_unlock(&ctx->lock);
}

// Same ring scheme as putGyro, but values are stored as given, with no clamp, and the stamp is not
// remembered for unwrapping.
KvxResult putAccel(QuarnelContext* ctx, double x, double y, double z, int64_t ts) {
  KvxResult r = kvx_qnl_Lock_lock(&ctx->lock);
  if (r != KVX_QNL_OK) return r;
  QuarnelSensorBank& b = ctx->banks[ctx->bankIndex];
  const uint32_t s = slotOf(b.accelCount++);
  for (uint32_t k = s; k < kQuarnelBankSlots; k += kQuarnelBankSamples) {
    b.accelX[k] = x;
    b.accelY[k] = y;
    b.accelZ[k] = z;
    b.accelTs[k] = ts;
  }
  return kvx_qnl_Lock_unlock(&ctx->lock);
}

// The readings are kept as unsigned words with the same bits, and drainBank reads them back as
// signed: -1 is stored as 0xFFFFFFFF and reaches the engine as -1 again.
KvxResult putHall(QuarnelContext* ctx, int32_t a, int32_t bv, int64_t ts) {
  KvxResult r = kvx_qnl_Lock_lock(&ctx->lock);
  if (r != KVX_QNL_OK) return r;
  QuarnelSensorBank& b = ctx->banks[ctx->bankIndex];
  const uint32_t s = slotOf(b.hallCount++);
  for (uint32_t k = s; k < kQuarnelBankSlots; k += kQuarnelBankSamples) {
    b.hallA[k] = static_cast<uint32_t>(a);
    b.hallB[k] = static_cast<uint32_t>(bv);
    b.hallTs[k] = ts;
  }
  return kvx_qnl_Lock_unlock(&ctx->lock);
}

}  // namespace

double kvx_quarnel_clampRate(double rate) {
  // The negated test is what catches NaN: every comparison with NaN is false, so a plain rate <
  // -kMaxRate would let it through to the return below.
  if (!(rate >= -kMaxRate)) return -kMaxRate;  // below the range, or NaN
  return rate > kMaxRate ? kMaxRate : rate;
}

// Example: last = 5000000000000 ns is 5000000000 us, which is 705032704 modulo 2^32. A stamp of
// 705033704 gives delta 1000, so the result is 5000001000000 ns. Without a last stamp, us is
// simply scaled to ns.
int64_t kvx_quarnel_unwrapUs(int32_t us, int64_t last, int32_t haveLast) {
  int64_t full = us;
  if (haveLast) {
    int64_t lastUs = last / 1000;
    // Division truncates toward zero, so negative times need the step down: -1500 ns gives -1 with
    // remainder -500, and becomes -2.
    if (last % 1000 < 0) --lastUs;  // floor
    // The subtraction is unsigned so that it wraps modulo 2^32; read as signed it is the shortest
    // way from last, forward or back. Stamps more than 2^31 us (about 35 minutes) from last
    // therefore land in a nearer period.
    const int32_t delta =
        static_cast<int32_t>(static_cast<uint32_t>(us) - static_cast<uint32_t>(lastUs));
    full = lastUs + delta;
  }
  int64_t ns;
  // Only a last stamp near the ends of the 64-bit range can get here with an overflow; the result
  // then sticks at the limit instead of wrapping.
  if (__builtin_mul_overflow(full, static_cast<int64_t>(1000), &ns))
    ns = full < 0 ? INT64_MIN : INT64_MAX;
  return ns;
}

int32_t kvx_quarnel_takeStream(uint32_t* count, uint32_t* start) {
  const uint32_t n = *count;
  *count = 0;
  // Example: a count of 300 gives k = 128 and start = 172 mod 128 = 44, so slots 44 to 171 hold
  // samples 172 to 299 in order. A count of 5 gives 5 samples from slot 0. Start + k is at most
  // 255, which stays inside the 256 slots.
  const uint32_t k = n < uint32_t(kQuarnelBankSamples) ? n : uint32_t(kQuarnelBankSamples);
  *start = (n - k) % kQuarnelBankSamples;
  return static_cast<int32_t>(k);
}

KvxResult kvx_quarnel_swapBanks(QuarnelContext* ctx, QuarnelSensorBank** filled) {
  // Feeders hold this lock for a whole sample, so once the swap has it no write to the old bank is
  // half done.
  KvxResult r = kvx_qnl_Lock_lock(&ctx->lock);
  if (r != KVX_QNL_OK) return r;
  const int32_t old = ctx->bankIndex;
  // Toggles between 0 and 1, the only two bank indices.
  ctx->bankIndex = old ^ 1;
  *filled = &ctx->banks[old];
  return kvx_qnl_Lock_unlock(&ctx->lock);
}

// One drain must end before the next swap, or feeders would be sent back into the bank being read.
// That is why it belongs to a single thread.
KvxResult kvx_quarnel_drainBank(QuarnelContext* ctx) {
  QuarnelSensorBank* filled;
  KvxResult r = kvx_quarnel_swapBanks(ctx, &filled);
  if (r != KVX_QNL_OK) return r;
  QuarnelSensorBank& b = *filled;
  Steadr4* e = &ctx->engine;
  uint32_t s;
  // The count is zeroed before the engine sees the samples, so a stream the engine refuses is not
  // offered again. Streams after it keep their counts and wait for this bank's next drain.
  int32_t k = kvx_quarnel_takeStream(&b.hallCount, &s);
  if ((r = kvx_qnl_Steadr4_updateHallData(e, reinterpret_cast<const int32_t*>(&b.hallA[s]),
                                          reinterpret_cast<const int32_t*>(&b.hallB[s]),
                                          &b.hallTs[s], k)) != KVX_QNL_OK)
    return r;
  k = kvx_quarnel_takeStream(&b.gyroCount, &s);
  if ((r = kvx_qnl_Steadr4_updateGyroData(e, &b.gyroX[s], &b.gyroY[s], &b.gyroZ[s], &b.gyroTs[s],
                                          k)) != KVX_QNL_OK)
    return r;
  k = kvx_quarnel_takeStream(&b.accelCount, &s);
  return kvx_qnl_Steadr4_updateAccelerometerData(e, &b.accelX[s], &b.accelY[s], &b.accelZ[s],
                                                 &b.accelTs[s], k);
}

// ---- public functions ----

namespace {

// A frame time more than this away from the previous frame's, either way, starts the engine's
// frame timeline again (see frameTime).
constexpr int64_t kTimelineJumpNs = 1000000000;

// Hands a frame time to the engine. Its frame times only ever increase (a time not above the
// previous one becomes the previous + 1 ns), so a single time far in the future would hold every
// later frame just above it, with no gyro sample in its interval, for good. A clock jump, a pause
// or a wild time therefore restarts the timeline at the new time, as the first frame does.
KvxResult frameTime(QuarnelContext* ctx, int64_t engineTs) {
  int64_t step;
  Steadr4* e = &ctx->engine;
  if (e->state != 1) return KVX_QNL_ERROR_STATE;
  // The overflow test comes first because step is meaningless after an overflow, which itself
  // counts as a jump. A step of exactly one second still continues the timeline. For times of 10
  // s, 1000 s and 10.03 s, the second and third both restart it.
  if (__builtin_sub_overflow(engineTs, ctx->lastEngineTs, &step) || step > kTimelineJumpNs ||
      step < -kTimelineJumpNs)
    e->gyro.timestampsStarted = 0;
  const KvxResult r = kvx_qnl_Steadr4_addImageTimestamp(e, engineTs);
  // Keeps the time as passed in, not the engine's possibly adjusted one, and only after success,
  // so the next step is measured between caller times.
  if (r == KVX_QNL_OK) ctx->lastEngineTs = engineTs;
  return r;
}

}  // namespace

KVX_API uint32_t kavex_Quarnel_addImageTimestamp(QuarnelHandle* handle, int64_t ns) {
  QuarnelContext* ctx;
  const KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK) return r;
  ctx->params.lastImageTs = ns;
  return frameTime(ctx, ns);
}

KVX_API uint32_t kavex_Quarnel_addEndOfScanTimestamp(QuarnelHandle* handle, int64_t ns) {
  QuarnelContext* ctx;
  const KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK) return r;
  // The caller's own time is recorded, not the shifted one, and it stays recorded even if the call
  // fails further down.
  ctx->params.lastImageTs = ns;
  int64_t t;
  // Goes back from the end of the scan by skew and exposure, a negative skew counting as 0:
  // 1000000000 with skew 20000000 and exposure 10000000 gives 970000000. An overflow in either
  // subtraction returns before the engine is touched.
  if (__builtin_sub_overflow(ns, ctx->params.skew < 0 ? 0 : ctx->params.skew, &t) ||
      __builtin_sub_overflow(t, ctx->params.exposure, &t))
    return KVX_QNL_ERROR_ARGUMENT;
  return frameTime(ctx, t);
}

KVX_API uint32_t kavex_Quarnel_updateGyroData(QuarnelHandle* handle, const double* x,
                                              const double* y, const double* z,
                                              const int32_t* timestampsUs, int32_t n) {
  QuarnelContext* ctx;
  KvxResult r = arrayCheck(handle, &ctx, n, x && y && z && timestampsUs);
  // Each sample takes the lock separately, so a bank swap can fall in the middle of an array, and
  // samples stored before an error stay stored. Each stamp unwraps against the one before:
  // 2147483647 followed by -2147483648 is a step of 1 us.
  for (int32_t i = 0; r == KVX_QNL_OK && i < n; ++i)
    r = putGyro(ctx, x[i], y[i], z[i], timestampsUs[i], true);
  return r;
}

KVX_API uint32_t kavex_Quarnel_updateGyroData64(QuarnelHandle* handle, const double* x,
                                                const double* y, const double* z,
                                                const int64_t* timestampsNs, int32_t n) {
  QuarnelContext* ctx;
  KvxResult r = arrayCheck(handle, &ctx, n, x && y && z && timestampsNs);
  for (int32_t i = 0; r == KVX_QNL_OK && i < n; ++i)
    r = putGyro(ctx, x[i], y[i], z[i], timestampsNs[i], false);
  return r;
}

KVX_API uint32_t kavex_Quarnel_addGyroData(QuarnelHandle* handle, double x, double y, double z,
                                           int64_t timestampNs) {
  QuarnelContext* ctx;
  const KvxResult r = sensorContext(handle, &ctx);
  return r != KVX_QNL_OK ? r : putGyro(ctx, x, y, z, timestampNs, false);
}

KVX_API uint32_t kavex_Quarnel_updateAccelerometerData(QuarnelHandle* handle, const double* x,
                                                       const double* y, const double* z,
                                                       const int64_t* timestampsNs, int32_t n) {
  QuarnelContext* ctx;
  KvxResult r = arrayCheck(handle, &ctx, n, x && y && z && timestampsNs);
  for (int32_t i = 0; r == KVX_QNL_OK && i < n; ++i)
    r = putAccel(ctx, x[i], y[i], z[i], timestampsNs[i]);
  return r;
}

KVX_API uint32_t kavex_Quarnel_addAccelerometerData(QuarnelHandle* handle, double x, double y,
                                                    double z, int64_t timestampNs) {
  QuarnelContext* ctx;
  const KvxResult r = sensorContext(handle, &ctx);
  return r != KVX_QNL_OK ? r : putAccel(ctx, x, y, z, timestampNs);
}

KVX_API uint32_t kavex_Quarnel_updateHallData(QuarnelHandle* handle, const int32_t* a,
                                              const int32_t* b, const int64_t* timestampsNs,
                                              int32_t n) {
  QuarnelContext* ctx;
  KvxResult r = arrayCheck(handle, &ctx, n, a && b && timestampsNs);
  for (int32_t i = 0; r == KVX_QNL_OK && i < n; ++i) r = putHall(ctx, a[i], b[i], timestampsNs[i]);
  return r;
}

KVX_API uint32_t kavex_Quarnel_addHallData(QuarnelHandle* handle, int32_t a, int32_t b,
                                           int64_t timestampNs) {
  QuarnelContext* ctx;
  const KvxResult r = sensorContext(handle, &ctx);
  return r != KVX_QNL_OK ? r : putHall(ctx, a, b, timestampNs);
}
