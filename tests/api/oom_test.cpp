// The public interface with the heap failing at each of its allocation requests in turn:
// initialise, start, a few frames, restartCalmeria, restartHushgrain (in the processing modes that
// size the noise reduction), a few more frames and finalise, for the internal engine types 0, 2
// and 3 in every processing mode. The refused request's call reports out of memory, the run stops
// there as a caller would, and finalise empties the heap.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/pipeline_rig.h"
#include "base/heap_fault.h"

namespace {

using kvx_api_test::Rig;

// Public engine modes of internal engine types 0, 2 and 3.
constexpr int32_t kEngineModes[] = {KAVEX_QUARNEL_ENGINE_IMAGE_HOMOGRAPHY,
                                    KAVEX_QUARNEL_ENGINE_IMAGE_AFFINE_FIT,
                                    KAVEX_QUARNEL_ENGINE_GYRO_HOMOGRAPHY};

// qemu: a sample of the requests (heap_fault::kPoints), one engine and mode, smaller frames.
constexpr int32_t kW = kvx_api_test::kArm ? 160 : 320, kH = kvx_api_test::kArm ? 120 : 240;
constexpr int64_t kPoints = heap_fault::kPoints;

// The calls of one run, stopping at the first failure; finalise always runs and must succeed.
uint32_t lifecycle(int32_t engineMode, int32_t processingMode) {
  Rig rig;
  uint32_t r = rig.init(kW, kH, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR, engineMode, processingMode);
  if (r != 0) {
    EXPECT_EQ(rig.engine.handle, nullptr) << "a failed initialise leaves the handle empty";
    return r;
  }
  const bool denoises = processingMode == KAVEX_QUARNEL_PROCESS_FULL ||
                        processingMode == KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION;
  r = rig.start();
  for (int32_t i = 0; r == 0 && i < 3; ++i) r = rig.step();
  if (r == 0) r = kavex_Quarnel_restartCalmeria(&rig.engine.handle);
  if (r == 0 && denoises) r = kavex_Quarnel_restartHushgrain(&rig.engine.handle);
  for (int32_t i = 0; r == 0 && i < 2; ++i) r = rig.step();
  EXPECT_EQ(kavex_Quarnel_finalize(&rig.engine.handle), 0u) << "engine blocks still held";
  EXPECT_EQ(rig.engine.handle, nullptr);
  return r;
}

struct Case {
  int32_t engineMode, processingMode;
};

class EveryRequest : public ::testing::TestWithParam<Case> {};

TEST_P(EveryRequest, RefusedInTurnIsReportedAndFinaliseEmptiesTheHeap) {
  const Case c = GetParam();
  const heap_fault::Sweep s = heap_fault::sweepRuns(
      [&] { return KvxResult(lifecycle(c.engineMode, c.processingMode)); }, kPoints,
      KVX_QNL_ERROR_MEMORY, [] {});
  RecordProperty("requests", int(s.requests));
  if (kPoints == INT64_MAX) {
    EXPECT_EQ(s.runs, s.requests);
  }
}

std::vector<Case> cases() {
  std::vector<Case> v;
  if (kvx_api_test::kArm) return {{KAVEX_QUARNEL_ENGINE_GYRO_HOMOGRAPHY, KAVEX_QUARNEL_PROCESS_FULL}};
  for (int32_t e : kEngineModes)
    for (int32_t p = KAVEX_QUARNEL_PROCESS_FULL; p <= KAVEX_QUARNEL_PROCESS_NONE; ++p)
      v.push_back({e, p});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryRequest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return "engine" + std::to_string(i.param.engineMode) + "_mode" +
                                  std::to_string(i.param.processingMode);
                         });

// A refused request inside a frame or a restart fails that call only: the same call again and
// the frames after it succeed, and finalise empties the heap (a spread of each call's requests;
// the sweep above refuses every one).
TEST(OutOfMemory, AFailedFrameOrRestartLeavesTheEngineUsable) {
  const int32_t modes[] = {KAVEX_QUARNEL_PROCESS_FULL, KAVEX_QUARNEL_PROCESS_STABILIZE,
                           KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION};
  for (int32_t engineMode : kEngineModes)
    for (int32_t pm : modes) {
      if (kvx_api_test::kArm && (engineMode != kEngineModes[2] || pm != modes[0])) continue;
      struct Call {
        const char* name;
        std::function<uint32_t(Rig&)> run;
      };
      const Call calls[] = {
          {"frame", [](Rig& rig) { return rig.step(); }},
          {"restartCalmeria", [](Rig& rig) { return kavex_Quarnel_restartCalmeria(&rig.engine.handle); }},
          {"restartHushgrain", [](Rig& rig) { return kavex_Quarnel_restartHushgrain(&rig.engine.handle); }},
      };
      for (const Call& call : calls) {
        if (pm == KAVEX_QUARNEL_PROCESS_STABILIZE && std::string(call.name) == "restartHushgrain")
          continue;  // not sized in this mode
        int64_t requests = 0;
        std::vector<int64_t> points = {1};  // the first, then a spread of the call's requests
        for (size_t j = 0; j < points.size(); ++j) {
          const int64_t k = points[j];
          SCOPED_TRACE(testing::Message() << "engine " << engineMode << " mode " << pm << " "
                                          << call.name << " request " << k);
          Rig rig;
          ASSERT_EQ(rig.init(kW, kH, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR, engineMode, pm), 0u);
          ASSERT_EQ(rig.start(), 0u);
          ASSERT_EQ(rig.step(), 0u);
          if (requests == 0) {  // how many requests the call makes
            kvx_qnl_HeapFault_disarm();
            ASSERT_EQ(call.run(rig), 0u);
            requests = kvx_qnl_HeapFault_count();
            ASSERT_GT(requests, 0);
            points = heap_fault::points(requests, kvx_api_test::kArm ? 3 : 10);
          }
          kvx_qnl_HeapFault_arm(k, 0);
          EXPECT_EQ(call.run(rig), KAVEX_QUARNEL_ERROR_MEMORY);
          EXPECT_EQ(kvx_qnl_HeapFault_failed(), 1);
          kvx_qnl_HeapFault_disarm();
          if (std::string(call.name) != "frame") {
            // A frame before the restart is made good: processed, or refused while the objects
            // the restart did not build are missing, never run on them.
            const uint32_t r = rig.step();
            EXPECT_TRUE(r == 0u || r == KAVEX_QUARNEL_ERROR_STATE || r == KAVEX_QUARNEL_ERROR_ARGUMENT)
                << std::hex << r;
          }
          EXPECT_EQ(call.run(rig), 0u);
          for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(rig.step(), 0u) << "frame " << i;
          EXPECT_EQ(kavex_Quarnel_finalize(&rig.engine.handle), 0u);
          if (HasFailure()) return;
        }
      }
    }
}

}  // namespace
