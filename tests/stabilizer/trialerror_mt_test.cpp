// TrialError on Pel: the six trials give bit-identical frames inline and on 1, 2 and 4 workers,
// also when the frames run inside a task on the same Pel (the waiting worker runs the trials); an
// enqueue that fails still waits for and releases the tasks already issued, and the frame goes on
// with the trials that ran.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/pel_rig.h"
#include "stabilizer/deshaker_rig.h"
#include "stabilizer/deshakerutil.h"
#include "stabilizer/trialerror.h"

namespace {

constexpr int kFrames = kOnArm ? 24 : 90;
constexpr int32_t kDelay = 12;

// A shaken pan with a vertical shake and a roll wobble.
Mvec8Real motion(int t) {
  Mvec8Real H;
  kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&H, 0.004 * std::sin(t * 0.9));
  H.h02 = 1.0 + 9.0 * std::cos(t * 1.3);
  H.h12 = 6.0 * std::sin(t * 2.1);
  return H;
}

struct FrameRun {
  DeshakerRig rig{1u << 22};
  std::vector<Mvec8Real> out;
  KvxResult code = KVX_QNL_OK;
  explicit FrameRun(Pel* pel) {
    kvx_qnl_Deshaker_setPel(&rig.d, pel);
    EXPECT_EQ(rig.init(kDeshakerTrialError, kDelay), KVX_QNL_OK);
  }
  void frames(int n) {
    for (int t = 0; t < n; ++t) {
      const Mvec8Real H = motion(static_cast<int>(out.size()));
      Mvec8Real C;
      code |= kvx_qnl_Deshaker_deshake(&rig.d, &C, &H);
      out.push_back(C);
    }
  }
};

uint32_t framesTask(FrameRun* run, PelContext* /*ctx*/) {
  run->frames(kFrames);
  return KVX_QNL_OK;
}
KVX_PEL_TASK(kFramesTask, FrameRun, framesTask);

uint32_t noop(int* /*unused*/, PelContext* /*ctx*/) { return KVX_QNL_OK; }
KVX_PEL_TASK(kNoopTask, int, noop);

void expectSame(const std::vector<Mvec8Real>& a, const std::vector<Mvec8Real>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t t = 0; t < a.size(); ++t)
    ASSERT_EQ(memcmp(&a[t], &b[t], sizeof(Mvec8Real)), 0) << "frame " << t;
}

TEST(TrialErrorPel, SameFramesInlineAndOnAnyNumberOfWorkers) {
  FrameRun inlineRun(nullptr);
  inlineRun.frames(kFrames);
  ASSERT_EQ(inlineRun.code, KVX_QNL_OK);
  for (int32_t workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    PelOptions o;
    o.workers = workers;
    PelRig p(o);
    ASSERT_TRUE(p.initialised());
    FrameRun run(p.pel);
    run.frames(kFrames);
    EXPECT_EQ(run.code, KVX_QNL_OK);
    expectSame(run.out, inlineRun.out);
  }
}

TEST(TrialErrorPel, FramesInsideATaskOnTheSamePel) {
  FrameRun inlineRun(nullptr);
  inlineRun.frames(kFrames);
  for (int32_t workers : {1, 3}) {
    SCOPED_TRACE(workers);
    PelOptions o;
    o.workers = workers;
    PelRig p(o);
    FrameRun run(p.pel);
    uint32_t ev = 0;
    ASSERT_EQ(kvx_qnl_Pel_enqueueTask(p.pel, &kFramesTask, &run, 0, nullptr, &ev), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Pel_waitForEvents(p.pel, 1, &ev), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Pel_releaseEvent(p.pel, ev), KVX_QNL_OK);
    EXPECT_EQ(run.code, KVX_QNL_OK);
    expectSame(run.out, inlineRun.out);
  }
}

TEST(TrialErrorPel, FailedEnqueueStillWaitsForTheIssuedTrials) {
  PelOptions o;
  o.workers = 2;
  o.idleMillis = 50;
  PelRig p(o);
  FrameRun run(p.pel);
  run.frames(kDelay + 2);  // the trials run from frame kDelay on
  ASSERT_EQ(run.code, KVX_QNL_OK);
  // Every event slot but three held by completed tasks: the fourth trial finds none free.
  int dummy = 0;
  std::vector<uint32_t> held(KVX_QNL_PEL_SLOTS - 3);
  for (uint32_t& ev : held)
    ASSERT_EQ(kvx_qnl_Pel_enqueueTask(p.pel, &kNoopTask, &dummy, 0, nullptr, &ev), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Pel_waitForEvents(p.pel, static_cast<int32_t>(held.size()), held.data()),
            KVX_QNL_OK);
  ASSERT_EQ(p.pel->freeSlots, 3u);

  const Mvec8Real H = motion(static_cast<int>(run.out.size()));
  Mvec8Real C;
  const KvxResult r = kvx_qnl_Deshaker_deshake(&run.rig.d, &C, &H);
  EXPECT_TRUE(KVX_QNL_FAILED(r));
  // Every task issued has run and its event is released; the frame took one of them.
  EXPECT_EQ(p.pel->completed, p.pel->enqueued);
  EXPECT_EQ(p.pel->freeSlots, 3u);
  const Deshaker_TrialError& e = run.rig.d.engine.trialError;
  EXPECT_GE(e.chosenTrial, 0);
  EXPECT_LT(e.chosenTrial, 3);
  EXPECT_EQ(e.frameCounter, kDelay + 3);

  for (uint32_t ev : held) ASSERT_EQ(kvx_qnl_Pel_releaseEvent(p.pel, ev), KVX_QNL_OK);
  run.code = KVX_QNL_OK;
  run.frames(3);
  EXPECT_EQ(run.code, KVX_QNL_OK);
}

}  // namespace
