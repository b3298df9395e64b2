// Motion records and fitters: the integer and soft-double affine compositions and inversions, the
// projective point mapping and product in hardware doubles (against a plain loop of the same
// arithmetic), and the cost of one single-pair fit.
#include <benchmark/benchmark.h>

#include <random>

#include "motion/lsm.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"

namespace {

// Motion compositions, inversions, point mappings and fits are timed on small fixed inputs, with
// the function under test given as a template argument where several share a signature. motion()
// makes the integer records, with k varying the coefficients so that the operands differ.
// Addresses or results go through DoNotOptimize to keep the compiler from dropping the work. The
// fit benchmark draws its points once, then starts its accumulator afresh in each iteration.
Mvec6F32 motion(int k) {
  return Mvec6F32{32768 + 37 * k, 120 - k, 40000 * k, -90 + k, 32700, -7000};
}

template <KvxResult (*Fn)(Mvec6F32*, const Mvec6F32*, const Mvec6F32*)>
void BM_Mvec6F32_compose(benchmark::State& state) {
  Mvec6F32 a = motion(1), b = motion(2), o;
  for (auto _ : state) {
    // Letting the address escape makes the compiler assume that a may have changed, so it cannot
    // compute the result once and reuse it.
    benchmark::DoNotOptimize(&a);
    Fn(&o, &a, &b);
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_Mvec6F32_compose<kvx_qnl_Mvec6F32_mult>)->Name("Mvec6F32_mult");
BENCHMARK(BM_Mvec6F32_compose<kvx_qnl_Mvec6F32_mult2>)->Name("Mvec6F32_mult2");
BENCHMARK(BM_Mvec6F32_compose<kvx_qnl_Mvec6F32_multDouble>)->Name("Mvec6F32_multDouble");

void BM_Mvec6F32_inv(benchmark::State& state) {
  Mvec6F32 a = motion(3), o;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    if (state.range(0) == 0) {
      kvx_qnl_Mvec6F32_inv(&o, &a);
    } else {
      kvx_qnl_Mvec6F32_inv2(&o, &a);
    }
    benchmark::DoNotOptimize(o);
  }
  state.SetLabel(state.range(0) == 0 ? "integer" : "soft double");
}
BENCHMARK(BM_Mvec6F32_inv)->Arg(0)->Arg(1);

void BM_Mvec8Real_trans2D(benchmark::State& state) {
  const Mvec8Real H{1.01, 0.02, 3.5, -0.01, 0.99, -2.25, 1e-5, 2e-5, 1.0, 0, 0, 0};
  int32_t x = 0, u, v;
  for (auto _ : state) {
    kvx_qnl_Mvec8Real_trans2D(&H, &u, &v, x, 240);
    benchmark::DoNotOptimize(u);
    benchmark::DoNotOptimize(v);
    // The mask wraps x from 1023 back to 0, which works because 1024 is a power of two.
    x = (x + 1) & 1023;
  }
}
BENCHMARK(BM_Mvec8Real_trans2D);

// The same mapping written out in the benchmark, with a plain rounding conversion.
void BM_Plain_homographyMap(benchmark::State& state) {
  const double h[9] = {1.01, 0.02, 3.5, -0.01, 0.99, -2.25, 1e-5, 2e-5, 1.0};
  int32_t x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h);
    // For x = 0, W is 1.0048, X is 8.3 / 1.0048 = 8.26 and Y is 235.35 / 1.0048 = 234.23, so the
    // rounded point is (8, 234).
    const double W = h[6] * x + h[7] * 240 + h[8];
    const double X = (h[0] * x + h[1] * 240 + h[2]) / W, Y = (h[3] * x + h[4] * 240 + h[5]) / W;
    // The cast truncates towards zero, so adding a half with the sign of the value rounds halves
    // away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    benchmark::DoNotOptimize(static_cast<int32_t>(X + (X >= 0 ? 0.5 : -0.5)));
    benchmark::DoNotOptimize(static_cast<int32_t>(Y + (Y >= 0 ? 0.5 : -0.5)));
    x = (x + 1) & 1023;
  }
}
BENCHMARK(BM_Plain_homographyMap);

void BM_Mvec8Real_mult(benchmark::State& state) {
  Mvec8Real A{1.01, 0.02, 3.5, -0.01, 0.99, -2.25, 1e-5, 2e-5, 1.0, 0, 0, 0}, B = A, o;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&A);
    kvx_qnl_Mvec8Real_mult(&o, &A, &B);
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_Mvec8Real_mult);

// Accumulating n correspondences and solving.
template <typename Acc, KvxResult (*Init)(Acc*),
          KvxResult (*Add)(Acc*, int32_t, int32_t, int32_t, int32_t, int32_t),
          KvxResult (*Solve)(const Acc*, Mvec6F32*)>
void BM_fit(benchmark::State& state) {
  std::mt19937 g(1);
  std::uniform_int_distribution<int32_t> p(0, 639), e(-2, 2);
  const int n = static_cast<int>(state.range(0));
  std::vector<int32_t> pts(4 * n);
  for (int i = 0; i < n; ++i) {
    pts[4 * i] = p(g);
    // Scaling by 3/4 keeps y within 0 to 479, against 0 to 639 for x.
    pts[4 * i + 1] = p(g) * 3 / 4;
    // The second point is the first shifted by (5, -3) with up to 2 of noise on each axis: (100,
    // 60) lands within 103 to 107 and 55 to 59.
    pts[4 * i + 2] = pts[4 * i] + 5 + e(g);
    pts[4 * i + 3] = pts[4 * i + 1] - 3 + e(g);
  }
  Acc acc;
  Mvec6F32 m;
  for (auto _ : state) {
    Init(&acc);
    for (int i = 0; i < n; ++i)
      Add(&acc, pts[4 * i], pts[4 * i + 1], 1, pts[4 * i + 2], pts[4 * i + 3]);
    Solve(&acc, &m);
    benchmark::DoNotOptimize(m);
  }
  // The rate is per correspondence, so the cost of Init and Solve is spread over n and weighs more
  // at 64 than at 512.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_fit<Lsm4, kvx_qnl_Lsm4_init, kvx_qnl_Lsm4_add, kvx_qnl_Lsm4_solve>)
    ->Name("Lsm4_fit")
    ->Arg(64)
    ->Arg(512);
BENCHMARK(BM_fit<Lsm6, kvx_qnl_Lsm6_init, kvx_qnl_Lsm6_add, kvx_qnl_Lsm6_solve>)
    ->Name("Lsm6_fit")
    ->Arg(64)
    ->Arg(512);
BENCHMARK(BM_fit<Lsm8, kvx_qnl_Lsm8_init, kvx_qnl_Lsm8_add, kvx_qnl_Lsm8_solve>)
    ->Name("Lsm8_fit")
    ->Arg(64)
    ->Arg(512);

}  // namespace
