// Camera-path filter: one deshake per iteration for MidRange at delays 1 and 8 and fix levels 0-7,
// beside the shared machinery alone (AccelChecker: history, path split, spring filter and
// confinement without an axis filter) and its parts (the spring filter, a full decomposition, one
// confinement of a correction that must be reduced).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/env.h"
#include "stabilizer/deshaker.h"
#include "stabilizer/deshakerconfine.h"
#include "stabilizer/deshakerspring.h"
#include "stabilizer/deshakerutil.h"

namespace {

// A hand-shake path: shifts, a little roll and a rolling-shutter shear, one motion a frame.
std::vector<Mvec8Real> shakeMotions(int n) {
  // Each entry is the difference between successive positions on a path, not a position. All three
  // sines start at 0, so entry 0 has no shift. At t = 1, x is 8 * sin(60 deg) = 6.93 and entry 1
  // gets 6.93; at t = 2, x is 6.93 again, so entry 2 has an h02 of about 0.
  std::vector<Mvec8Real> m(n);
  double px = 0, py = 0, pr = 0;
  for (int t = 0; t < n; ++t) {
    const double x = 8 * sin(2 * M_PI * 5 * t / 30.0), y = 5 * sin(2 * M_PI * 3 * t / 30.0);
    const double r = 0.01 * sin(2 * M_PI * 4 * t / 30.0);
    kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&m[t], r - pr);
    // The shifts are written after setRoll, so they stand whatever that call puts in these fields.
    m[t].h02 = x - px;
    m[t].h12 = y - py;
    px = x;
    py = y;
    pr = r;
  }
  return m;
}

// Owns the memory, the Env built over it and the Deshaker built on that Env. The Env and the
// Deshaker are given addresses of members, so a Front must stay where it was constructed and must
// not be copied.
struct Front {
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 21);
  Env env;
  Deshaker d;
  Front(int32_t type, int32_t delay, int32_t level) {
    kvx_qnl_construct_Env(&env, buf.data(), uint32_t(buf.size()));
    kvx_qnl_construct_Deshaker(&d, &env);
    kvx_qnl_Deshaker_setViewAngle(&d, 65.0, 0);
    kvx_qnl_Deshaker_setDelayNum(&d, delay);
    kvx_qnl_Deshaker_setFixLevel(&d, level);
    // The second size is 0.9 of the first both ways, which leaves (1920 - 1728) / 2 = 96 and (1080
    // - 972) / 2 = 54 pixels a side when centred.
    kvx_qnl_Deshaker_init(&d, 1920, 1080, 1728, 972, type);
  }
  ~Front() {
    kvx_qnl_destruct_Deshaker(&d);
    kvx_qnl_destruct_Env(&env);
  }
};

void runFrames(benchmark::State& state, int32_t type, int32_t delay, int32_t level) {
  Front f(type, delay, level);
  const std::vector<Mvec8Real> m = shakeMotions(300);
  size_t t = 0;
  Mvec8Real out;
  for (auto _ : state) {
    // One Deshaker serves the whole run, so each call follows on from the frames before it; set-up
    // stays outside the timed loop.
    kvx_qnl_Deshaker_deshake(&f.d, &out, &m[t]);
    benchmark::DoNotOptimize(out);
    t = (t + 1) % m.size();
  }
}

void BM_MidRange_deshake(benchmark::State& state) {
  runFrames(state, kDeshakerMidRange, int32_t(state.range(0)), int32_t(state.range(1)));
}
BENCHMARK(BM_MidRange_deshake)
    ->ArgNames({"delay", "level"})
    ->ArgsProduct({{1, 8}, {0, 1, 2, 3, 4, 5, 6, 7}});

void BM_AccelChecker_deshake(benchmark::State& state) {
  runFrames(state, kDeshakerAccelChecker, int32_t(state.range(0)), 4);
}
BENCHMARK(BM_AccelChecker_deshake)->ArgName("delay")->Arg(1)->Arg(8);

void BM_Spring_process(benchmark::State& state) {
  Deshaker_Spring_RSFilter s;
  kvx_qnl_construct_Deshaker_Spring_RSFilter(&s, nullptr);
  s.w = 1500;
  s.k0 = 0.4;
  Mvec8Real R, P;
  kvx_qnl_Mvec8Real_setIdentity(&R);
  R.h01 = 0.01;
  for (auto _ : state) {
    // P is handed over by pointer as the value to filter, so it is rebuilt each time to start from
    // the same roll. The timing therefore includes this call.
    kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&P, 0.01);
    kvx_qnl_Deshaker_Spring_RSFilter_process(&s, &P, &R);
    benchmark::DoNotOptimize(P);
  }
}
BENCHMARK(BM_Spring_process);

void BM_Util_decompose(benchmark::State& state) {
  Mvec8Real H;
  kvx_qnl_Deshaker_Util_Mvec8Real_setPhysicalMotion(&H, 0.02, -0.01, 0.03, 4, -3, 0.5, 1500);
  H.h01 += 0.01;
  double a[6];
  for (auto _ : state) {
    kvx_qnl_Deshaker_Util_Mvec8Real_decompose(&H, &a[0], &a[1], &a[2], nullptr, &a[3], &a[4], &a[5],
                                              nullptr, 1500, 0);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Util_decompose);

void BM_Common_confine(benchmark::State& state) {
  Front f(kDeshakerMidRange, 1, 4);
  Deshaker_Common* c = &f.d.engine.common;
  Mvec8Real C;
  kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&C, 0.05);
  C.h02 = 150;
  for (auto _ : state) {
    // Confinement works on the correction in place, so it is restored every time; otherwise later
    // iterations would start from an already reduced one. Its shift of 150 exceeds the 96 pixel
    // side margin set up by Front.
    c->correction = C;
    kvx_qnl_Deshaker_Common_confineYawPitch(c);
    kvx_qnl_Deshaker_Common_confine(c);
    benchmark::DoNotOptimize(c->correction);
  }
}
BENCHMARK(BM_Common_confine);

}  // namespace
