// Sensor intake: clamps, timestamps, the array rules and what reaches the engine.
#include <gtest/gtest.h>

#include <cmath>

#include "api/pipeline_rig.h"
#include "api/sensorbank.h"
#include "stabilizer/steadr4gyro.h"

using namespace kvx_api_test;

namespace {

// NaN fails every comparison, so its result hangs on how the clamp orders its tests. The lower
// limit is the pinned answer, and a reordered clamp could let NaN through or return 3.0.
TEST(SensorBank, GyroRatesAreClamped) {
  EXPECT_EQ(kvx_quarnel_clampRate(5.0), 3.0);
  EXPECT_EQ(kvx_quarnel_clampRate(-5.0), -3.0);
  EXPECT_EQ(kvx_quarnel_clampRate(NAN), -3.0);
  EXPECT_EQ(kvx_quarnel_clampRate(INFINITY), 3.0);
  EXPECT_EQ(kvx_quarnel_clampRate(1.25), 1.25);
}

// A 32-bit microsecond clock wraps after 35.8 minutes: each stamp is the one nearest the last.
TEST(SensorBank, MicrosecondStampsUnwrapAcrossTheWrap) {
  // With a last stamp of 0 the result is the stamp times 1000, and a negative stamp keeps its
  // sign.
  EXPECT_EQ(kvx_quarnel_unwrapUs(1000, 0, 0), 1000000);
  EXPECT_EQ(kvx_quarnel_unwrapUs(-5, 0, 0), -5000);
  const int64_t last = int64_t(INT32_MAX - 10) * 1000;  // just before the wrap
  EXPECT_EQ(kvx_quarnel_unwrapUs(INT32_MAX, last, 1), int64_t(INT32_MAX) * 1000);
  // INT32_MIN + 5 equals INT32_MAX + 6 modulo 2^32, so this stamp lies 16 microseconds after the
  // last one, not 35 minutes or more before it.
  EXPECT_EQ(kvx_quarnel_unwrapUs(INT32_MIN + 5, last, 1), (int64_t(INT32_MAX) + 6) * 1000);
  // Far past several wraps, and a stamp slightly older than the last.
  const int64_t late = (int64_t(5) << 32) * 1000 + 123456000;
  // The low 32 bits of the last stamp are 123456 microseconds. A stamp of 123436 is therefore 20
  // microseconds older and must step back by 20000 ns, not forward by nearly a whole wrap.
  EXPECT_EQ(kvx_quarnel_unwrapUs(static_cast<int32_t>(123456 - 20), late, 1), late - 20000);
}

// The constructor uses EXPECT because gtest's ASSERT macros return from the function, which a
// constructor does not allow. A failed setup is reported, but the test body still runs.
struct Started {
  Engine e;
  Started(int32_t engineMode = 1) {
    EXPECT_EQ(e.init(64, 48, 64, 48, kFormats[1], engineMode, KAVEX_QUARNEL_PROCESS_STABILIZE), 0u);
    EXPECT_EQ(kavex_Quarnel_setCoreSetting(&e.handle, 1, 0), 0u);
    EXPECT_EQ(kavex_Quarnel_start(&e.handle), 0u);
  }
  // Looks up the bank index on each call, so call it again after anything that swaps banks instead
  // of keeping the reference.
  QuarnelSensorBank& bank() { return e.ctx()->banks[e.ctx()->bankIndex]; }
};

TEST(SensorBank, ArrayRules) {
  Started s;
  QuarnelHandle* h = &s.e.handle;
  const double v[2] = {5.0, NAN};
  const int64_t t[2] = {10, 20};
  const int32_t a[2] = {-7, 8};
  // A count of 0 succeeds even with null arrays. With a count of 2 a null array is an error, as
  // are a negative count and a null handle.
  EXPECT_EQ(kavex_Quarnel_updateGyroData64(h, nullptr, nullptr, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(kavex_Quarnel_updateAccelerometerData(h, nullptr, nullptr, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(kavex_Quarnel_updateHallData(h, nullptr, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(kavex_Quarnel_updateGyroData(h, v, v, nullptr, nullptr, 2), KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_updateGyroData64(h, v, v, v, t, -1), KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_updateHallData(nullptr, a, a, t, 2), KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(s.bank().gyroCount, 0u);
  ASSERT_EQ(kavex_Quarnel_updateGyroData64(h, v, v, v, t, 2), 0u);
  ASSERT_EQ(kavex_Quarnel_updateHallData(h, a, a, t, 2), 0u);
  ASSERT_EQ(kavex_Quarnel_addAccelerometerData(h, 1.5, -9.8, 0.25, 30), 0u);
  QuarnelSensorBank& b = s.bank();
  EXPECT_EQ(b.gyroCount, 2u);
  EXPECT_EQ(b.gyroX[0], 3.0);
  EXPECT_EQ(b.gyroZ[1], -3.0);
  // Each sample is stored at slot i and again at i + 128, so a run of up to 128 samples can be
  // read without wrapping. A run from slot 100, for example, ends at slot 227.
  EXPECT_EQ(b.gyroX[128], 3.0);  // the second copy
  EXPECT_EQ(b.gyroTs[129], 20);
  EXPECT_EQ((int32_t)b.hallA[0], -7);
  EXPECT_EQ(b.accelY[0], -9.8);
  EXPECT_EQ(b.accelTs[128], 30);
}

TEST(SensorBank, MicrosecondCallStoresNanoseconds) {
  Started s;
  const double v[2] = {0.1, 0.2};
  // The second stamp is two microseconds after the first, across the wrap. It only comes out right
  // if each sample is unwrapped against the one before it in the same array.
  const int32_t us[2] = {INT32_MAX - 1, INT32_MIN};
  ASSERT_EQ(kavex_Quarnel_updateGyroData(&s.e.handle, v, v, v, us, 2), 0u);
  EXPECT_EQ(s.bank().gyroTs[0], int64_t(INT32_MAX - 1) * 1000);
  EXPECT_EQ(s.bank().gyroTs[1], (int64_t(INT32_MAX) + 1) * 1000);
}

// 300 samples between two frames: the engine receives the newest 128, in order.
TEST(SensorBank, NewestSamplesReachTheEngine) {
  Rig rig;
  ASSERT_EQ(rig.init(64, 48, kFormats[1], 4, KAVEX_QUARNEL_PROCESS_STABILIZE, 1), 0u);
  ASSERT_EQ(rig.start(), 0u);
  ASSERT_EQ(rig.step(), 0u);
  QuarnelHandle* h = &rig.engine.handle;
  ASSERT_EQ(kavex_Quarnel_addImageTimestamp(h, kFramePeriodNs), 0u);
  // The rates stay at or below 0.299, under the clamp limit of 3.0, so they can be compared
  // unchanged at the far end.
  for (int32_t i = 0; i < 300; ++i)
    ASSERT_EQ(kavex_Quarnel_addGyroData(h, 0.001 * i, 0, 0, 1000000 + int64_t(i) * 100000), 0u);
  const Steadr4_Gyro_Ring& ring = rig.engine.ctx()->engine.gyro.gyroRing;
  // This must be a copy taken before the process call, because the ring is held by reference and
  // its index moves as samples arrive.
  const int32_t before = ring.index;
  ImageData in = rig.input.data(), out = rig.output.data();
  ASSERT_EQ(kavex_Quarnel_process(h, &out, &in, nullptr, nullptr), 0u);
  const GyroSample* slots = static_cast<const GyroSample*>(ring.slots);
  // Adding the capacity keeps the difference from going negative when the index wraps. With a
  // capacity of 512, going from 500 to 116 gives (116 - 500 + 512) % 512 = 128.
  EXPECT_EQ((ring.index - before + ring.capacity) % ring.capacity, 128);
  for (int32_t k = 0; k < 128; ++k) {
    // The index names the newest filled slot, so the first new sample is one past the old index.
    const GyroSample& g = slots[(before + 1 + k) % ring.capacity];
    // Of samples 0 to 299 the first 172 are dropped. Slot k = 0 holds sample 172 with stamp
    // 18200000, and k = 127 holds sample 299.
    EXPECT_EQ(g.timestamp, 1000000 + int64_t(172 + k) * 100000) << k;
    EXPECT_DOUBLE_EQ(g.x, 0.001 * (172 + k));
  }
}

}  // namespace
