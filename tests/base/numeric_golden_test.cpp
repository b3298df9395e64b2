// Golden vectors of the numeric library: arguments and result bit patterns written once by the
// host build and checked on every build, so the ARM build must give the same bits.
//
// To write the file again, run the host build's test binary with KVX_NUMERIC_GOLDEN_WRITE set
// to tests/base/numeric_golden.txt.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/numeric_test_util.h"
#include "base/rawdouble.h"
#include "base/softdouble.h"

namespace {

using namespace numtest;

// Argument and result kinds; integers travel in the file as their 64-bit two's complement.
enum Kind {
  kD_D, kDD_D, kDI_D, kDD_I,
  kI32_D, kU32_D, kI64_D, kU64_D,
  kD_I32, kD_U32, kD_I64, kD_U64
};

// One row of the function table. kind must match the real signature of f, because call() casts the
// untyped pointer back according to kind alone. lo and hi are not used for kinds whose arguments
// are integers, so those rows hold 0.
struct Fn {
  const char* name;
  Kind kind;
  void* f;
  bool hardwareNaNs;  // a NaN result may carry the hardware's payload: any NaN matches
  double lo, hi;      // the domain sampled besides random patterns
};

// The stringised name is also the key in the golden file, so renaming a function makes its old
// lines unknown until the file is written again.
#define FN(name, kind, nans, lo, hi) {#name, kind, reinterpret_cast<void*>(&name), nans, lo, hi}

// A row's position decides its seed when the file is written, so a row inserted in the middle
// changes the arguments of the rows after it. Checking looks rows up by name and does not depend
// on order. Several domains overshoot on purpose: -3e9 to 3e9 goes past both int32_t limits.
const Fn kFunctions[] = {
    FN(kvx_qnl_Int32ToDouble, kI32_D, false, 0, 0),
    FN(kvx_qnl_Uint32ToDouble, kU32_D, false, 0, 0),
    FN(kvx_qnl_Int64ToDouble, kI64_D, false, 0, 0),
    FN(kvx_qnl_Uint64ToDouble, kU64_D, false, 0, 0),
    FN(kvx_qnl_F32ToDouble, kI32_D, false, 0, 0),
    FN(kvx_qnl_DoubleToInt32, kD_I32, false, -3e9, 3e9),
    FN(kvx_qnl_DoubleToUint32, kD_U32, false, -5e9, 5e9),
    FN(kvx_qnl_DoubleToInt64, kD_I64, false, -1e19, 1e19),
    FN(kvx_qnl_DoubleToUint64, kD_U64, false, -2e19, 2e19),
    FN(kvx_qnl_DoubleToF32, kD_I32, false, -7e4, 7e4),
    FN(kvx_qnl_Double_add, kDD_D, false, -10, 10),
    FN(kvx_qnl_Double_sub, kDD_D, false, -10, 10),
    FN(kvx_qnl_Double_mul, kDD_D, false, -10, 10),
    FN(kvx_qnl_Double_div, kDD_D, false, -10, 10),
    FN(kvx_qnl_Double_isLessThan, kDD_I, false, -10, 10),
    FN(kvx_qnl_Double_mul2, kDI_D, false, -10, 10),
    FN(kvx_qnl_Double_sqrt, kD_D, false, 0, 100),
    FN(kvx_qnl_Double_cos, kD_D, false, -100, 100),
    FN(kvx_qnl_Double_sin, kD_D, false, -100, 100),
    FN(kvx_qnl_Double_exp, kD_D, false, -50, 50),
    FN(kvx_qnl_Double_log, kD_D, false, 0, 1000),
    FN(kvx_qnl_Double_pow, kDD_D, false, 0, 10),
    FN(kvx_qnl_RawDouble_floor, kD_D, false, -1e6, 1e6),
    FN(kvx_qnl_RawDouble_ceil, kD_D, false, -1e6, 1e6),
    FN(kvx_qnl_RawDouble_round, kD_D, false, -1e6, 1e6),
    FN(kvx_qnl_RawDouble_ulp, kD_D, false, -1e6, 1e6),
    FN(kvx_qnl_RawDouble_exp2, kD_D, true, -1100, 1100),
    FN(kvx_qnl_RawDouble_log2, kD_D, true, 0, 1e6),
    FN(kvx_qnl_RawDouble_exp, kD_D, true, -750, 750),
    FN(kvx_qnl_RawDouble_log, kD_D, true, 0, 1e6),
    FN(kvx_qnl_RawDouble_sqrt, kD_D, true, 0, 1e6),
    FN(kvx_qnl_RawDouble_incomplete_pow, kDD_D, true, 0, 20),
    FN(kvx_qnl_RawDouble_cbrt, kD_D, true, -1e6, 1e6),
    FN(kvx_qnl_RawDouble_hypot, kDD_D, true, -1e3, 1e3),
    FN(kvx_qnl_RawDouble_sinh, kD_D, true, -30, 30),
    FN(kvx_qnl_RawDouble_cosh, kD_D, true, -30, 30),
    FN(kvx_qnl_RawDouble_tanh, kD_D, true, -30, 30),
    FN(kvx_qnl_RawDouble_sin, kD_D, true, -1e3, 1e3),
    FN(kvx_qnl_RawDouble_cos, kD_D, true, -1e3, 1e3),
    FN(kvx_qnl_RawDouble_tan, kD_D, true, -1e3, 1e3),
    FN(kvx_qnl_RawDouble_asin, kD_D, true, -1.1, 1.1),
    FN(kvx_qnl_RawDouble_acos, kD_D, true, -1.1, 1.1),
    FN(kvx_qnl_RawDouble_atan, kD_D, true, -1e3, 1e3),
    FN(kvx_qnl_RawDouble_atan2, kDD_D, true, -1e3, 1e3),
};

bool twoArgs(Kind k) { return k == kDD_D || k == kDI_D || k == kDD_I; }

// Turns 64-bit patterns into typed arguments, calls the function and turns its result back into a
// pattern. Writing and checking both go through here, so they agree on the encoding. b is ignored
// for kinds with one argument.
uint64_t call(const Fn& fn, uint64_t a, uint64_t b) {
  switch (fn.kind) {
    case kD_D: return B(reinterpret_cast<double (*)(double)>(fn.f)(D(a)));
    case kDD_D: return B(reinterpret_cast<double (*)(double, double)>(fn.f)(D(a), D(b)));
    case kDI_D:
      // The cast keeps the low 32 bits, which restores a negative number: -1100 travels as
      // fffffffffffffbb4 and arrives as -1100.
      return B(reinterpret_cast<double (*)(double, int32_t)>(fn.f)(D(a), static_cast<int32_t>(b)));
    case kDD_I:
      return static_cast<uint64_t>(reinterpret_cast<int32_t (*)(double, double)>(fn.f)(D(a), D(b)));
    case kI32_D: return B(reinterpret_cast<double (*)(int32_t)>(fn.f)(static_cast<int32_t>(a)));
    case kU32_D: return B(reinterpret_cast<double (*)(uint32_t)>(fn.f)(static_cast<uint32_t>(a)));
    case kI64_D: return B(reinterpret_cast<double (*)(int64_t)>(fn.f)(static_cast<int64_t>(a)));
    case kU64_D: return B(reinterpret_cast<double (*)(uint64_t)>(fn.f)(a));
    case kD_I32:
      // Widening through int64_t repeats the sign, so -1 becomes sixteen f digits. The unsigned
      // case below fills with zeros instead: 4294967295 becomes 00000000ffffffff.
      return static_cast<uint64_t>(
          static_cast<int64_t>(reinterpret_cast<int32_t (*)(double)>(fn.f)(D(a))));
    case kD_U32: return reinterpret_cast<uint32_t (*)(double)>(fn.f)(D(a));
    case kD_I64: return static_cast<uint64_t>(reinterpret_cast<int64_t (*)(double)>(fn.f)(D(a)));
    case kD_U64: return reinterpret_cast<uint64_t (*)(double)>(fn.f)(D(a));
  }
  return 0;
}

// Arguments: random patterns of every class, values in the function's domain, integers.
uint64_t argument(const Fn& fn, PatternGen& gen, int i, bool second) {
  switch (fn.kind) {
    // Odd rounds use any 32-bit pattern, even rounds a number below 100000, so small values are
    // covered as well.
    case kI32_D: case kU32_D: return i % 2 ? gen.bits() & 0xFFFFFFFFu : gen.bits() % 100000;
    // A random shift of 0 to 63 spreads the values over all magnitudes; unshifted patterns would
    // nearly all be huge.
    case kI64_D: case kU64_D: return gen.bits() >> (gen.bits() % 64);
    case kDI_D:
      // The remainder runs from 0 to 2199, so the integer lies between -1100 and 1099. The first
      // argument of this kind is a double and leaves the switch for the rules below.
      if (second) return static_cast<uint64_t>(static_cast<int64_t>(gen.bits() % 2200) - 1100);
      break;
    default: break;
  }
  // Of the 64 rounds, 22 (0, 3, up to 63) take a mixed pattern and 42 a value from the domain.
  // Both arguments of a call share i, so two doubles follow the same rule in a round.
  if (i % 3 == 0) return gen.mixed();
  return B(gen.uniform(fn.lo, fn.hi));
}

// The check at the end demands this many lines per function, so changing the number means writing
// the golden file again.
constexpr int kPerFunction = 64;

#ifndef KVX_NUMERIC_GOLDEN
#error "KVX_NUMERIC_GOLDEN names the golden file"
#endif

TEST(NumericGolden, SameBitsAsTheHostBuild) {
  // With the variable set, the test writes the file and compares nothing.
  if (const char* out = std::getenv("KVX_NUMERIC_GOLDEN_WRITE")) {
    FILE* f = std::fopen(out, "w");
    ASSERT_NE(f, nullptr) << out;
    std::fprintf(f, "# function argument [argument] result, as hexadecimal bit patterns\n");
    uint64_t seed = 1;
    for (const Fn& fn : kFunctions) {
      // A generator per function keeps its arguments independent of how many numbers the other
      // functions drew.
      PatternGen gen(seed++);
      for (int i = 0; i < kPerFunction; ++i) {
        // a is drawn before b in a statement of its own, which fixes the order of draws and makes
        // the file repeatable.
        const uint64_t a = argument(fn, gen, i, false);
        const uint64_t b = twoArgs(fn.kind) ? argument(fn, gen, i, true) : 0;
        // Patterns are padded to 16 digits, so 1.0 is written as 3ff0000000000000 and no precision
        // is lost to decimal text.
        std::fprintf(f, "%s %016" PRIx64, fn.name, a);
        if (twoArgs(fn.kind)) std::fprintf(f, " %016" PRIx64, b);
        std::fprintf(f, " %016" PRIx64 "\n", call(fn, a, b));
      }
    }
    std::fclose(f);
    // Leaves the test here and reports it as skipped, so a writing run cannot be mistaken for a
    // passed comparison.
    GTEST_SKIP() << "wrote " << out;
  }

  FILE* f = std::fopen(KVX_NUMERIC_GOLDEN, "r");
  ASSERT_NE(f, nullptr) << KVX_NUMERIC_GOLDEN;
  char line[256];
  int checked = 0, mismatches = 0;
  std::vector<int> perFunction(sizeof kFunctions / sizeof kFunctions[0], 0);
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '#') continue;
    char name[64];
    uint64_t v[3];
    // n counts the converted fields, name included: 3 for a function with one argument, 4 for two.
    // The width of 63 leaves room for the terminator in name.
    const int n =
        std::sscanf(line, "%63s %" SCNx64 " %" SCNx64 " %" SCNx64, name, &v[0], &v[1], &v[2]);
    size_t k = 0;
    while (k < perFunction.size() && std::strcmp(kFunctions[k].name, name) != 0) ++k;
    // k equals the table size when no name matched. Stopping here keeps the lookup below within
    // the table.
    ASSERT_LT(k, perFunction.size()) << "unknown function in: " << line;
    const Fn& fn = kFunctions[k];
    ASSERT_EQ(n, twoArgs(fn.kind) ? 4 : 3) << line;
    // The result is the last field, so it sits in v[2] after two arguments and in v[1] after one.
    const uint64_t a = v[0], b = twoArgs(fn.kind) ? v[1] : 0, want = twoArgs(fn.kind) ? v[2] : v[1];
    const uint64_t got = call(fn, a, b);
    // Bits are compared, not values, so 0.0 and -0.0 count as different. Rows marked hardwareNaNs
    // accept differing NaN payloads, but only if both results are NaN.
    const bool same = got == want || (fn.hardwareNaNs && std::isnan(D(got)) && std::isnan(D(want)));
    // The increment runs only for a mismatch. All of them are counted, but only the first 20 are
    // printed, so a broad failure stays readable.
    if (!same && ++mismatches <= 20)
      ADD_FAILURE() << fn.name << std::hex << " " << a << " " << b << ": got " << got
                    << ", golden " << want;
    ++perFunction[k];
    ++checked;
  }
  std::fclose(f);
  EXPECT_EQ(mismatches, 0);
  // Catches what the loop above cannot: a function in the table with no lines in the file, or a
  // file cut short.
  for (size_t k = 0; k < perFunction.size(); ++k)
    EXPECT_EQ(perFunction[k], kPerFunction) << kFunctions[k].name;
  std::printf("%d golden results checked\n", checked);
}

}  // namespace
