// Cost per call of the numeric library against libm and the hardware's own arithmetic, over a
// fixed table of arguments in each function's usual domain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/rawdouble.h"
#include "base/softdouble.h"

namespace {

// Two tables list functions with the range to draw their arguments from, and each row becomes a
// benchmark of its own, registered while static objects are initialised. The registered lambda
// passes its row to unary or binary, which draws the arguments first and then times one call per
// iteration, cycling through them. Fixed seeds mean that rows with the same range see exactly the
// same arguments, which is what makes a library row comparable with its counterpart.
constexpr size_t kArgs = 1024;

std::vector<double> arguments(double lo, double hi, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> v(kArgs);
  for (double& x : v) x = dist(rng);
  return v;
}

// Each call goes through a function pointer, so neither side is inlined into the loop.
void unary(benchmark::State& state, double (*f)(double), double lo, double hi) {
  const std::vector<double> xs = arguments(lo, hi, 1);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(xs[i]));
    // This wraps by mask, so kArgs has to stay a power of two; with 1000, the mask 999 would skip
    // some entries and repeat others.
    i = (i + 1) & (kArgs - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void binary(benchmark::State& state, double (*f)(double, double), double lo, double hi) {
  // The two seeds must differ. With one seed ys would equal xs, and every subtraction would give 0
  // and every division 1.
  const std::vector<double> xs = arguments(lo, hi, 1), ys = arguments(lo, hi, 2);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(xs[i], ys[i]));
    i = (i + 1) & (kArgs - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

// libm and hardware counterparts.
double libmExp(double x) { return std::exp(x); }
// These wrappers give the tables a plain double(double) pointer, since the std functions are
// overloaded, and they put the same kind of call around each counterpart.
double libmLog(double x) { return std::log(x); }
double libmSqrt(double x) { return std::sqrt(x); }
double libmPow(double x, double y) { return std::pow(x, y); }
double libmHypot(double x, double y) { return std::hypot(x, y); }
double libmSin(double x) { return std::sin(x); }
double libmCos(double x) { return std::cos(x); }
double libmAtan2(double y, double x) { return std::atan2(y, x); }
double libmAsin(double x) { return std::asin(x); }
double libmFloor(double x) { return std::floor(x); }
// Operators have no address to put in a table, so each needs a function.
double hwAdd(double a, double b) { return a + b; }
double hwMul(double a, double b) { return a * b; }
double hwDiv(double a, double b) { return a / b; }

struct Unary {
  const char* name;
  double (*f)(double);
  double lo, hi;
};

struct Binary {
  const char* name;
  double (*f)(double, double);
  // Both arguments are drawn from this one range.
  double lo, hi;
};

// Compare rows only where the ranges agree: Double_exp runs over -10 to 10, but the other two exp
// rows over -50 to 50. The log ranges stay above 0 and the asin ranges within -1 to 1, where the
// functions have finite real results.
const Unary kUnary[] = {
    {"RawDouble_exp", kvx_qnl_RawDouble_exp, -50.0, 50.0},
    {"libm_exp", libmExp, -50.0, 50.0},
    {"RawDouble_log", kvx_qnl_RawDouble_log, 1e-6, 1e6},
    {"libm_log", libmLog, 1e-6, 1e6},
    {"RawDouble_sqrt", kvx_qnl_RawDouble_sqrt, 0.0, 1e6},
    {"libm_sqrt", libmSqrt, 0.0, 1e6},
    {"RawDouble_sin", kvx_qnl_RawDouble_sin, -10.0, 10.0},
    {"libm_sin", libmSin, -10.0, 10.0},
    {"RawDouble_cos", kvx_qnl_RawDouble_cos, -10.0, 10.0},
    {"libm_cos", libmCos, -10.0, 10.0},
    {"RawDouble_asin", kvx_qnl_RawDouble_asin, -1.0, 1.0},
    {"libm_asin", libmAsin, -1.0, 1.0},
    {"RawDouble_floor", kvx_qnl_RawDouble_floor, -1e6, 1e6},
    {"libm_floor", libmFloor, -1e6, 1e6},
    {"Double_sqrt", kvx_qnl_Double_sqrt, 0.0, 1e6},
    {"Double_cos", kvx_qnl_Double_cos, -10.0, 10.0},
    {"Double_exp", kvx_qnl_Double_exp, -10.0, 10.0},
    {"Double_log", kvx_qnl_Double_log, 1e-3, 1e3},
};

// The pow rows start at 0 because a negative base with a fractional exponent has no real result.
const Binary kBinary[] = {
    {"RawDouble_incomplete_pow", kvx_qnl_RawDouble_incomplete_pow, 0.0, 10.0},
    {"libm_pow", libmPow, 0.0, 10.0},
    {"RawDouble_hypot", kvx_qnl_RawDouble_hypot, -1e3, 1e3},
    {"libm_hypot", libmHypot, -1e3, 1e3},
    {"RawDouble_atan2", kvx_qnl_RawDouble_atan2, -10.0, 10.0},
    {"libm_atan2", libmAtan2, -10.0, 10.0},
    {"Double_add", kvx_qnl_Double_add, -1e3, 1e3},
    {"Double_sub", kvx_qnl_Double_sub, -1e3, 1e3},
    {"hardware_add", hwAdd, -1e3, 1e3},
    {"Double_mul", kvx_qnl_Double_mul, -1e3, 1e3},
    {"hardware_mul", hwMul, -1e3, 1e3},
    {"Double_div", kvx_qnl_Double_div, -1e3, 1e3},
    {"hardware_div", hwDiv, -1e3, 1e3},
};

int registerAll() {
  // The row is captured by value, as the lambda runs long after registerAll has returned.
  for (const Unary& u : kUnary)
    benchmark::RegisterBenchmark(u.name, [u](benchmark::State& st) { unary(st, u.f, u.lo, u.hi); });
  for (const Binary& b : kBinary)
    benchmark::RegisterBenchmark(b.name,
                                 [b](benchmark::State& st) { binary(st, b.f, b.lo, b.hi); });
  return 0;
}

// The initialiser exists for its side effect and the value is not used. It must stay below both
// tables, so that they are set up before it reads them.
const int kRegistered = registerAll();

}  // namespace
