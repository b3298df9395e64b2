// Multi-image solvers at the detector's sizes: folding a correspondence into its pair block, and
// a full solve over n images with every pair of consecutive images and every image with image 0
// (the restrained projective solver and the rotation solver).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "motion/milsm8r.h"
#include "motion/milsm8st.h"

namespace {

// Synthetic correspondences with a known motion and a little noise are fed to the two multi-image
// solvers, and the timed loops measure adding one of them or solving for all images. fillPairs
// makes the points and passes each to a callback, which adds it to the solver at hand. Before each
// solve the unknowns are put back to the same start. Each solver is destroyed by hand at the end
// of its benchmark, before BenchEnv takes down the Env beneath it.
struct BenchEnv {
  std::vector<uint8_t> buf = std::vector<uint8_t>(1u << 22);
  Env env;
  BenchEnv() { kvx_qnl_construct_Env(&env, buf.data(), (uint32_t)buf.size()); }
  ~BenchEnv() { kvx_qnl_destruct_Env(&env); }
};

// Image k moved by a small shift and turn from image 0; 40 points per pair.
template <typename Add>
void fillPairs(int n, Add add) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-150, 150), e(-0.3, 0.3);
  // Image 0 gets no turn and no shift, so its points stay where they are. Image 2 turns by 0.02
  // rad and shifts by (4, -3), taking (100, 0) to about (103.98, -1.0).
  auto move = [](int k, double x, double y, double* X, double* Y) {
    double a = 0.01 * k, c = std::cos(a), s = std::sin(a);
    *X = c * x - s * y + 2.0 * k;
    *Y = s * x + c * y - 1.5 * k;
  };
  // For k > 1 the step k - 1 makes j visit just 0 and k - 1; for k = 1 it would be 0 and never
  // end, hence the 1. Four images give five pairs and 200 points.
  for (int k = 1; k < n; ++k)
    for (int j = 0; j < k; j += (k > 1 ? k - 1 : 1)) {
      for (int p = 0; p < 40; ++p) {
        double x = u(rng), y = u(rng), xk, yk, xj, yj;
        move(k, x, y, &xk, &yk);
        move(j, x, y, &xj, &yj);
        add(k, xk + e(rng), yk + e(rng), j, xj, yj);
      }
    }
}

void BM_MILsm8St_addReal(benchmark::State& state) {
  BenchEnv b;
  MILsm8St lsm;
  kvx_qnl_construct_MILsm8St(&lsm, &b.env);
  kvx_qnl_MILsm8St_init(&lsm, 4);
  double x = 1.0;
  for (auto _ : state) {
    kvx_qnl_MILsm8St_addReal(&lsm, 2, x, 3.0, 1, 4.0, x, 1.0);
    x += 0.25;
  }
  kvx_qnl_destruct_MILsm8St(&lsm);
}
BENCHMARK(BM_MILsm8St_addReal);

void BM_MILsm8St_solve(benchmark::State& state) {
  BenchEnv b;
  const int n = (int)state.range(0);
  MILsm8St lsm;
  kvx_qnl_construct_MILsm8St(&lsm, &b.env);
  kvx_qnl_MILsm8St_init(&lsm, n);
  fillPairs(n, [&](int a, double xa, double ya, int c, double xc, double yc) {
    kvx_qnl_MILsm8St_addReal(&lsm, a, xa, ya, c, xc, yc, 1.0);
  });
  // Without this copy each solve would begin from what the previous one left in current. It holds
  // eight values for each image but one.
  std::vector<double> start(lsm.current, lsm.current + 8 * (n - 1));
  for (auto _ : state) {
    std::copy(start.begin(), start.end(), lsm.current);
    kvx_qnl_MILsm8St_solve(&lsm);
  }
  kvx_qnl_destruct_MILsm8St(&lsm);
}
BENCHMARK(BM_MILsm8St_solve)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_MILsm8R_solve(benchmark::State& state) {
  BenchEnv b;
  const int n = (int)state.range(0);
  MILsm8R lsm;
  kvx_qnl_construct_MILsm8R(&lsm, &b.env);
  kvx_qnl_MILsm8R_setCameraParam(&lsm, 320, 240, 60);
  kvx_qnl_MILsm8R_init(&lsm, n);
  fillPairs(n, [&](int a, double xa, double ya, int c, double xc, double yc) {
    // The points are centred on 0, so they are moved by half of the 320 and 240 given to
    // setCameraParam.
    kvx_qnl_MILsm8R_addReal(&lsm, a, xa + 160, ya + 120, c, xc + 160, yc + 120, 1.0);
  });
  for (auto _ : state) {
    for (int t = 0; t < 3 * (n - 1); ++t) lsm.angles[t] = 0.0;
    kvx_qnl_MILsm8R_solve(&lsm);
  }
  kvx_qnl_destruct_MILsm8R(&lsm);
}
BENCHMARK(BM_MILsm8R_solve)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
