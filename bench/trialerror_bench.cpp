// Long look-ahead and gyro-only camera-path engines: one deshake per iteration of a 1920 x 1080
// frame path (a hand shake on a slow pan) through the front. TrialError at delays 9 to 128 and
// fix levels 0-7 with its trials on a one-worker Pel, and at fix level 4 inline and on 1, 2 and 4
// workers; Gravity at fix levels 0-7; MidRange at the same path as the reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "stabilizer/deshaker.h"
#include "stabilizer/deshakerutil.h"

namespace {

// Frame-to-frame motions of a 3 Hz and 7 Hz shake with a roll wobble on a pan of 2 px a frame.
std::vector<Mvec8Real> panMotions(int n) {
  std::vector<Mvec8Real> m(n);
  for (int t = 0; t < n; ++t) {
    const double w = 2 * M_PI * t / 30.0;
    kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&m[t], 0.003 * cos(4 * w));
    m[t].h02 = 2.0 + 12 * cos(3 * w) + 4 * cos(7 * w);
    m[t].h12 = 9 * sin(3 * w + 1);
  }
  return m;
}

struct Engine {
  std::vector<uint8_t> heap;
  std::vector<uint8_t> pelHeap = std::vector<uint8_t>(1 << 16);
  Env env, pelEnv;
  std::unique_ptr<Pel> pel;
  Deshaker d;
  std::vector<Mvec8Real> motions = panMotions(600);
  size_t t = 0;
  // workers < 1: the trials run inline.
  Engine(int32_t type, int32_t delay, int32_t level, int32_t workers)
      : heap(size_t(kvx_qnl_Deshaker_getBufferSize(delay)) + 4096) {
    kvx_qnl_construct_Env(&env, heap.data(), uint32_t(heap.size()));
    kvx_qnl_construct_Deshaker(&d, &env);
    if (workers >= 1) {
      kvx_qnl_construct_Env(&pelEnv, pelHeap.data(), uint32_t(pelHeap.size()));
      pel.reset(new Pel);
      kvx_qnl_construct_Pel(pel.get(), &pelEnv);
      pel->params.numWorkers = workers;
      pel->params.callerParticipates = 1;
      kvx_qnl_Pel_init(pel.get());
      kvx_qnl_Deshaker_setPel(&d, pel.get());
    }
    kvx_qnl_Deshaker_setViewAngle(&d, 65.0, 0);
    kvx_qnl_Deshaker_setDelayNum(&d, delay);
    kvx_qnl_Deshaker_setFixLevel(&d, level);
    kvx_qnl_Deshaker_init(&d, 1920, 1080, 1728, 972, type);
    for (int32_t k = 0; k < delay + 2; ++k) step();  // past the frames without trials
  }
  ~Engine() {
    kvx_qnl_destruct_Deshaker(&d);
    kvx_qnl_destruct_Env(&env);
    if (pel) {
      kvx_qnl_destruct_Pel(pel.get());
      kvx_qnl_destruct_Env(&pelEnv);
    }
  }
  void step() {
    Mvec8Real out;
    kvx_qnl_Deshaker_deshake(&d, &out, &motions[t]);
    benchmark::DoNotOptimize(out);
    t = (t + 1) % motions.size();
  }
};

void runFrames(benchmark::State& state, int32_t type, int32_t delay, int32_t level,
               int32_t workers) {
  Engine e(type, delay, level, workers);
  for (auto _ : state) e.step();
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TrialError_deshake(benchmark::State& state) {
  runFrames(state, kDeshakerTrialError, int32_t(state.range(0)), int32_t(state.range(1)), 1);
}
BENCHMARK(BM_TrialError_deshake)
    ->ArgNames({"delay", "level"})
    ->ArgsProduct({{9, 15, 30, 64, 128}, {0, 1, 2, 3, 4, 5, 6, 7}})
    ->Unit(benchmark::kMicrosecond);

// workers 0: inline, without a Pel.
void BM_TrialError_workers(benchmark::State& state) {
  runFrames(state, kDeshakerTrialError, int32_t(state.range(0)), 4, int32_t(state.range(1)));
}
BENCHMARK(BM_TrialError_workers)
    ->ArgNames({"delay", "workers"})
    ->ArgsProduct({{9, 15, 30, 64, 128}, {0, 1, 2, 4}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_Gravity_deshake(benchmark::State& state) {
  runFrames(state, kDeshakerGravity, 4, int32_t(state.range(0)), 0);
}
BENCHMARK(BM_Gravity_deshake)->ArgName("level")->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void BM_MidRange_reference(benchmark::State& state) {
  runFrames(state, kDeshakerMidRange, 4, 4, 0);
}
BENCHMARK(BM_MidRange_reference)->Unit(benchmark::kMicrosecond);

}  // namespace
