// Sensor intake on threads: two feeders while the frame thread swaps and drains the banks; and a
// threaded run of whole frames with a feeder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/pipeline_rig.h"
#include "api/sensorbank.h"

using namespace kvx_api_test;

namespace {

// Every sample is delivered at most once and, per feeder, in order.
TEST(SensorBankThreads, FeedersAndDrainsDeliverEachSampleOnceInOrder) {
  Engine e;
  ASSERT_EQ(e.init(64, 48, 64, 48, kFormats[1], 1, KAVEX_QUARNEL_PROCESS_STABILIZE), 0u);
  ASSERT_EQ(kavex_Quarnel_setCoreSetting(&e.handle, 1, 0), 0u);
  ASSERT_EQ(kavex_Quarnel_start(&e.handle), 0u);
  const int32_t perFeeder = kArm ? 20000 : 100000;
  std::atomic<int32_t> done{0};
  auto feed = [&](int32_t id) {
    for (int32_t i = 0; i < perFeeder; ++i)
      EXPECT_EQ(kavex_Quarnel_addGyroData(&e.handle, id, 0, 0, int64_t(id) << 40 | i), 0u);
    done.fetch_add(1);
  };
  std::thread a(feed, 0), b(feed, 1);
  int64_t last[2] = {-1, -1};
  int64_t delivered = 0;
  auto drain = [&]() {
    QuarnelSensorBank* bank;
    ASSERT_EQ(kvx_quarnel_swapBanks(e.ctx(), &bank), 0u);
    uint32_t s;
    const int32_t k = kvx_quarnel_takeStream(&bank->gyroCount, &s);
    for (int32_t i = 0; i < k; ++i) {
      // The rate carries the feeder, the timestamp the feeder and its sequence number.
      const int32_t id = (int32_t)bank->gyroX[s + i];
      const int64_t seq = bank->gyroTs[s + i] & 0xFFFFFFFF;
      ASSERT_EQ(bank->gyroTs[s + i] >> 40, id);
      ASSERT_GT(seq, last[id]) << "feeder " << id;
      last[id] = seq;
      ++delivered;
    }
  };
  while (done.load() < 2) drain();
  drain();
  drain();
  a.join();
  b.join();
  // Banks keep the newest 128 samples: some are dropped, none is seen twice or out of order.
  EXPECT_GT(delivered, 0);
  EXPECT_LE(delivered, 2 * perFeeder);
  EXPECT_TRUE(last[0] == perFeeder - 1 || last[1] == perFeeder - 1);
}

// Whole frames on the workers with a feeder thread writing the other bank meanwhile.
TEST(SensorBankThreads, FramesWithAFeederThread) {
  Rig rig;
  ASSERT_EQ(rig.init(kArm ? 96 : 160, kArm ? 64 : 120, kFormats[2], 3, KAVEX_QUARNEL_PROCESS_FULL, 4), 0u);
  ASSERT_EQ(rig.start(), 0u);
  std::atomic<bool> stop{false};
  std::thread feeder([&]() {
    int64_t t = 0;
    while (!stop.load()) {
      EXPECT_EQ(kavex_Quarnel_addAccelerometerData(&rig.engine.handle, 0, 9.8, 0, t), 0u);
      t += 1000;
      std::this_thread::yield();
    }
  });
  const int32_t frames = kArm ? 20 : 100;
  for (int32_t i = 0; i < frames; ++i) ASSERT_EQ(rig.step(), 0u) << i;
  stop.store(true);
  feeder.join();
  EXPECT_EQ(kavex_Quarnel_getCurrentFrameIndex(&rig.engine.handle), frames);
}

}  // namespace
