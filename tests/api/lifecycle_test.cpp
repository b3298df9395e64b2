// Engine context and lifecycle: size query, initialise, start, restarts, finalise.
#include <gtest/gtest.h>

#include "api/kavex_quarnel.h"
#include "api/quarnel.h"
#include "api/quarnel_fixture.h"
#include "base/env.h"

using namespace kvx_api_test;

namespace {

// Builds small engines in buffers of chosen sizes and checks the code each lifecycle call returns,
// along with the context state it leaves behind. The usual path is size query, initialise,
// settings, start and finalise; the tests cut the buffer short, break the order or repeat a step.
// Some read the context directly for the engine type, worker count, ring slots and heap use. A
// finalise that succeeds must empty the handle, and one that is refused must leave it as it was.
constexpr int32_t kW = 64, kH = 48;

TEST(Lifecycle, VersionStrings) {
  EXPECT_STREQ(kavex_Quarnel_getVersion(), "Kavex Quarnel 1.0.0 2019/02/18 dorvo tiko - android P");
  EXPECT_STREQ(kavex_Steadrix5_getVersion(), "Kavex Calmeria 5.0 2018/03/07");
}

// Every format x engine mode x processing mode runs in a buffer of exactly the queried size.
TEST(Lifecycle, ExactSizeBuffersForEveryConfiguration) {
  for (const char* f : kFormats)
    for (int32_t em = 0; em < 8; ++em)
      for (int32_t pm = 0; pm < 6; ++pm) {
        SCOPED_TRACE(std::string(f) + " engine " + std::to_string(em) + " processing " +
                     std::to_string(pm));
        Engine e;
        ASSERT_EQ(e.init(kW, kH, kW, kH, f, em, pm), 0u);
        ASSERT_EQ(kavex_Quarnel_setCoreSetting(&e.handle, 2, 0), 0u);
        ASSERT_EQ(kavex_Quarnel_start(&e.handle), 0u);
        ASSERT_EQ(kavex_Quarnel_finalize(&e.handle), 0u);
        EXPECT_EQ(e.handle, nullptr);
      }
}

TEST(Lifecycle, SizeQueryRefusals) {
  EXPECT_EQ(kavex_Quarnel_getBufferSize(kW, kH, "RGB888", 0, 0, 0), KAVEX_QUARNEL_BUFFER_SIZE_INVALID);
  EXPECT_EQ(kavex_Quarnel_getBufferSize(kW, kH, nullptr, 0, 0, 0), KAVEX_QUARNEL_BUFFER_SIZE_INVALID);
  EXPECT_EQ(kavex_Quarnel_getBufferSize(0, kH, kFormats[0], 0, 0, 0), KAVEX_QUARNEL_BUFFER_SIZE_INVALID);
  // Sizes whose sum passes 32 bits.
  EXPECT_EQ(kavex_Quarnel_getBufferSize(40000, 40000, kFormats[0], 0, 0, 0),
            KAVEX_QUARNEL_BUFFER_SIZE_INVALID);
  // The noise-reduction and resize modes need more than the stabiliser alone.
  const uint32_t s1 = kavex_Quarnel_getBufferSize(kW, kH, kFormats[1], 0, 0, 1);
  // The last argument is the processing mode; mode 1, stabilise only, is the baseline that modes 0
  // and 4 must exceed.
  EXPECT_GT(kavex_Quarnel_getBufferSize(kW, kH, kFormats[1], 0, 0, 0), s1);
  EXPECT_GT(kavex_Quarnel_getBufferSize(kW, kH, kFormats[1], 0, 0, 4), s1);
  // The older query has no format or processing mode argument; its size must match the newer query
  // for planar 4:2:2 in mode 1.
  EXPECT_EQ(kavex_Steadrix5_getBufferSize(kW, kH, 3, 0),
            kavex_Quarnel_getBufferSize(kW, kH, KAVEX_QUARNEL_FORMAT_YUV422_PLANAR, 3, 0, 1));
}

// Heap bytes a started engine holds.
uint32_t startedHeap(const char* f, int32_t engineMode, int32_t processingMode, int32_t delay) {
  // Returns 0 when any step fails, so 0 never means a small heap. The use is read while the engine
  // is still started, before e goes out of scope.
  Engine e;
  if (e.init(kW, kH, kW, kH, f, engineMode, processingMode) != 0 ||
      kavex_Quarnel_setDelayFrameNum(&e.handle, delay) != 0 || kavex_Quarnel_start(&e.handle) != 0)
    return 0;
  return kvx_qnl_Heap2_getUsedSize(&e.ctx()->env.heap);
}

// The query sizes the path filter for the longest delay; what a start really takes is the
// boundary below which it must report memory.
TEST(Lifecycle, ShortBuffersGiveMemory) {
  const uint32_t q = kavex_Quarnel_getBufferSize(kW, kH, kFormats[2], 3, 0, 0);
  const uint32_t used = startedHeap(kFormats[2], 3, 0, 1);
  ASSERT_GT(used, 0u);
  // The context shares the buffer with the heap, so its size counts too. Being strictly below the
  // query shows that the query leaves room for delays longer than the 1 used here.
  ASSERT_LT(used + sizeof(QuarnelContext), q);
  std::vector<uint8_t> buf(q + 16);
  // The sizes fail at different depths: 0 and 1 cannot hold the context, the third leaves no room
  // for a heap, and the last has half of what a start takes.
  const uint32_t sizes[] = {0, 1, (uint32_t)sizeof(QuarnelContext),
                            (uint32_t)sizeof(QuarnelContext) + used / 2};
  for (uint32_t s : sizes) {
    QuarnelHandle h = nullptr;
    uint32_t r = kavex_Quarnel_initialize(&h, buf.data(), s, kW, kH, kW, kH, kFormats[2], 3, 1);
    // A short buffer may get past initialise and run out in start, so r takes the later code. The
    // finalise result is not stored, which keeps the code from start for the check.
    if (r == 0) {
      r = kavex_Quarnel_start(&h);
      kavex_Quarnel_finalize(&h);
    }
    EXPECT_EQ(r, KAVEX_QUARNEL_ERROR_MEMORY) << s;
  }
}

// Any size up to the query either works or reports memory; nothing else, no crash.
TEST(Lifecycle, SizeSweepGivesZeroOrMemory) {
  const uint32_t q = kavex_Quarnel_getBufferSize(kW, kH, kFormats[1], 1, 0, 0);
  std::vector<uint8_t> buf(q);
  const int32_t steps = kArm ? 24 : 160;
  for (int32_t i = 0; i <= steps; ++i) {
    // The product is formed in 64 bits because q * i could wrap in 32. The sweep begins at 0 and
    // ends at exactly q; with 160 steps, i = 80 tries half the query.
    const uint32_t s = uint32_t(uint64_t(q) * i / steps);
    QuarnelHandle h = nullptr;
    uint32_t r = kavex_Quarnel_initialize(&h, buf.data(), s, kW, kH, kW, kH, kFormats[1], 1, 1);
    if (r == 0) {
      kavex_Quarnel_setCoreSetting(&h, 2, 0);
      r = kavex_Quarnel_start(&h);
      // Finalise must succeed even after a start that ran out of memory, which means a failed
      // start may not leave blocks held.
      ASSERT_EQ(kavex_Quarnel_finalize(&h), 0u) << s;
    }
    EXPECT_TRUE(r == 0 || r == KAVEX_QUARNEL_ERROR_MEMORY) << s << " " << std::hex << r;
    if (i == steps) {
      EXPECT_EQ(r, 0u);
    }
  }
}

TEST(Lifecycle, InitialiseRefusals) {
  std::vector<uint8_t> buf(kavex_Quarnel_getBufferSize(kW, kH, kFormats[0], 0, 0, 0));
  const uint32_t n = (uint32_t)buf.size();
  QuarnelHandle h = nullptr;
  EXPECT_EQ(kavex_Quarnel_initialize(nullptr, buf.data(), n, kW, kH, kW, kH, kFormats[0], 0, 0),
            KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_initialize(&h, nullptr, n, kW, kH, kW, kH, kFormats[0], 0, 0),
            KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_initialize(&h, buf.data(), n, kW, kH, kW, kH, "YUV444_PLANAR", 0, 0),
            KAVEX_QUARNEL_ERROR_UNSUPPORTED);
  // A refused initialise must not leave a handle behind; h is reused for the next calls.
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(kavex_Quarnel_initialize(&h, buf.data(), n, kW, kH, kW, kH, kFormats[0], 0, 3),
            KAVEX_QUARNEL_ERROR_UNSUPPORTED);
  EXPECT_EQ(h, nullptr);
  // Engine modes above 7 run as the homography image mode.
  ASSERT_EQ(kavex_Quarnel_initialize(&h, buf.data(), n, kW, kH, kW, kH, kFormats[0], 9, 0), 0u);
  // Type 0 without a sensor feed is also what public mode 2 gives in EngineModeTable.
  EXPECT_EQ(h->params.engineType, 0);
  EXPECT_EQ(h->sensorFeed, 0);
  EXPECT_EQ(kavex_Quarnel_finalize(&h), 0u);
}

TEST(Lifecycle, EngineModeTable) {
  // Both tables are indexed by the public engine mode. Mode 4, for example, becomes internal type
  // 7 with the sensor feed on. Modes 5 and 6 both give type 2, so the public mode cannot be
  // recovered from the type.
  const int32_t type[8] = {1, 4, 0, 3, 7, 2, 2, 6};
  const int32_t feed[8] = {0, 1, 0, 1, 1, 0, 0, 1};
  for (int32_t m = 0; m < 8; ++m) {
    Engine e;
    ASSERT_EQ(e.init(kW, kH, kW, kH, kFormats[1], m, 1), 0u);
    EXPECT_EQ(e.ctx()->params.engineType, type[m]);
    EXPECT_EQ(e.ctx()->engine.mode, type[m]);
    EXPECT_EQ(e.ctx()->sensorFeed, feed[m]);
  }
}

TEST(Lifecycle, HandleRules) {
  // A null pointer to the handle is an argument error, while a valid pointer to an empty handle is
  // a state error.
  EXPECT_EQ(kavex_Quarnel_start(nullptr), KAVEX_QUARNEL_ERROR_ARGUMENT);
  QuarnelHandle h = nullptr;
  EXPECT_EQ(kavex_Quarnel_start(&h), KAVEX_QUARNEL_ERROR_STATE);
  EXPECT_EQ(kavex_Quarnel_finalize(&h), KAVEX_QUARNEL_ERROR_STATE);
  EXPECT_EQ(kavex_Quarnel_setFixLevel(&h, 1), KAVEX_QUARNEL_ERROR_STATE);
  EXPECT_EQ(kavex_Quarnel_addGyroData(&h, 0, 0, 0, 0), KAVEX_QUARNEL_ERROR_STATE);
  // The index is returned as a signed number, so its error codes are compared after a cast.
  EXPECT_EQ(kavex_Quarnel_getCurrentFrameIndex(nullptr), (int32_t)KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_getCurrentFrameIndex(&h), (int32_t)KAVEX_QUARNEL_ERROR_STATE);
  // The state is judged before the images: with an empty handle, null images still give the state
  // error.
  EXPECT_EQ(kavex_Quarnel_process(&h, nullptr, nullptr, nullptr, nullptr), KAVEX_QUARNEL_ERROR_STATE);
  Engine e;
  ASSERT_EQ(e.init(kW, kH, kW, kH, kFormats[1], 0, 0), 0u);
  // Before start: no frame function, no sensor lock.
  Frame in(kW, kH, kFormats[1]);
  ImageData d = in.data();
  EXPECT_EQ(kavex_Quarnel_process(&e.handle, &d, &d, nullptr, nullptr), KAVEX_QUARNEL_ERROR_STATE);
  EXPECT_EQ(kavex_Quarnel_addGyroData(&e.handle, 0, 0, 0, 0), KAVEX_QUARNEL_ERROR_STATE);
  ASSERT_EQ(kavex_Quarnel_finalize(&e.handle), 0u);
  EXPECT_EQ(e.handle, nullptr);
  // After finalise the handle answers like one that was never initialised.
  EXPECT_EQ(kavex_Quarnel_setFixLevel(&e.handle, 1), KAVEX_QUARNEL_ERROR_STATE);
}

TEST(Lifecycle, SecondStartIsRefusedAndKeepsTheWorkers) {
  Engine e;
  ASSERT_EQ(e.init(kW, kH, kW, kH, kFormats[1], 1, 0), 0u);
  ASSERT_EQ(kavex_Quarnel_setCoreSetting(&e.handle, 3, 0), 0u);
  ASSERT_EQ(kavex_Quarnel_start(&e.handle), 0u);
  // The worker count and the mutex are noted before the second start, so that a start which
  // rebuilt either one would show up below.
  const int32_t workers = kvx_qnl_Pel_getNumberOfWorkers(&e.ctx()->pel);
  const void* mutex = kvx_lock_platformMutex(&e.ctx()->lock);
  EXPECT_EQ(kavex_Quarnel_start(&e.handle), KAVEX_QUARNEL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Pel_getNumberOfWorkers(&e.ctx()->pel), workers);
  EXPECT_EQ(kvx_lock_platformMutex(&e.ctx()->lock), mutex);
  // Gyro data is refused before a start, as HandleRules shows, so accepting it here means the
  // first start is still in force.
  EXPECT_EQ(kavex_Quarnel_addGyroData(&e.handle, 0.1, 0, 0, 1000), 0u);
}

TEST(Lifecycle, StartRefusesDelaysTheRingsCannotHold) {
  // The limits depend on the processing mode. Mode 0 takes a delay of 31 but not 32, and a delay
  // of 0 passes in mode 3 but not in mode 2. Negative delays give the argument error instead of
  // unsupported.
  struct Case {
    int32_t processingMode, delay;
    uint32_t code;
  } cases[] = {
      {0, 31, 0}, {0, 32, KAVEX_QUARNEL_ERROR_UNSUPPORTED}, {3, 32, KAVEX_QUARNEL_ERROR_UNSUPPORTED},
      {3, 0, 0},  {2, 0, KAVEX_QUARNEL_ERROR_UNSUPPORTED},  {1, 129, KAVEX_QUARNEL_ERROR_UNSUPPORTED},
      {1, -1, KAVEX_QUARNEL_ERROR_ARGUMENT}, {0, -1, KAVEX_QUARNEL_ERROR_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.processingMode) + " delay " + std::to_string(c.delay));
    Engine e;
    ASSERT_EQ(e.init(kW, kH, kW, kH, kFormats[3], 0, c.processingMode), 0u);
    // The setter accepts every value in the table, even -1 and 129; the range is checked by start.
    ASSERT_EQ(kavex_Quarnel_setDelayFrameNum(&e.handle, c.delay), 0u);
    EXPECT_EQ(kavex_Quarnel_start(&e.handle), c.code);
  }
}

// A ring with a longer delay needs delay - 1 more frame images than the query's three.
TEST(Lifecycle, LongDelayRingNeedsItsImages) {
  const int32_t delay = 6;
  const uint32_t per = kvx_quarnel_ringImageBytes(kW, kH, KVX_QNL_FORMAT_YUV420_PLANAR);
  // Exactly delay - 1 frame images more than a delay of 1 (the engine's own rings take a few
  // bytes a frame of delay besides).
  const uint32_t grow = startedHeap(kFormats[1], 0, 1, delay) - startedHeap(kFormats[1], 0, 1, 1);
  EXPECT_GE(grow, (delay - 1) * per);
  EXPECT_LT(grow, (delay - 1) * per + 4096);
  Engine e;
  // The last argument carries the bytes of the (6 - 1) = 5 images that the query does not cover.
  ASSERT_EQ(e.init(kW, kH, kW, kH, kFormats[1], 0, 1, 1, (delay - 1) * per), 0u);
  ASSERT_EQ(kavex_Quarnel_setDelayFrameNum(&e.handle, delay), 0u);
  EXPECT_EQ(kavex_Quarnel_start(&e.handle), 0u);
  // A ring has two slots more than its delay: 3 for a delay of 1, the query's three images, and 8
  // here, which is those three plus the five extra.
  EXPECT_EQ(e.ctx()->ringSlots, delay + 2);
}

// Blocks still held: finalise reports the state and leaves context and handle usable.
TEST(Lifecycle, FinaliseWithHeldBlocksKeepsTheContext) {
  Engine e;
  ASSERT_EQ(e.init(kW, kH, kW, kH, kFormats[0], 2, 1), 0u);
  ASSERT_EQ(kavex_Quarnel_start(&e.handle), 0u);
  // The block comes from the engine's own heap, so finalise finds it still in use and refuses.
  void* held = kvx_qnl_Heap2_malloc(&e.ctx()->env, 64);
  ASSERT_NE(held, nullptr);
  QuarnelHandle before = e.handle;
  EXPECT_EQ(kavex_Quarnel_finalize(&e.handle), KAVEX_QUARNEL_ERROR_STATE);
  EXPECT_EQ(e.handle, before);
  // Once the block is returned, the same handle can be finalised normally, so the refusal was not
  // final.
  ASSERT_EQ(kvx_qnl_Heap2_free(&e.ctx()->env, held), 0u);
  EXPECT_EQ(kavex_Quarnel_finalize(&e.handle), 0u);
  EXPECT_EQ(e.handle, nullptr);
}

TEST(Lifecycle, OlderInterfaceSetsStabiliseOnly) {
  const uint32_t q = kavex_Steadrix5_getBufferSize(kW, kH, 1, 0);
  std::vector<uint8_t> buf(q);
  QuarnelHandle h = nullptr;
  ASSERT_EQ(kavex_Steadrix5_initialize(&h, buf.data(), q, kW, kH, kW, kH,
                                       KAVEX_QUARNEL_FORMAT_YUV422_PLANAR, 1, 1), 0u);
  // Starting at -1 keeps an unwritten result from passing as a mode.
  int32_t mode = -1;
  EXPECT_EQ(kavex_Steadrix5_getMode(&h, &mode), 0u);
  EXPECT_EQ(mode, KAVEX_QUARNEL_PROCESS_STABILIZE);
  EXPECT_EQ(kavex_Steadrix5_start(&h), 0u);
  EXPECT_EQ(kavex_Steadrix5_finalize(&h), 0u);
  EXPECT_EQ(h, nullptr);
}

}  // namespace
