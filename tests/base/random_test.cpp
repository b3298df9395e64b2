#include "base/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <vector>

namespace {

class RandomHeap : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kvx_qnl_construct_Env(&env_, buf_, sizeof(buf_)), KVX_QNL_OK); }
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), 0u);
    EXPECT_EQ(kvx_qnl_destruct_Env(&env_), KVX_QNL_OK);
  }
  // A seeded generator of `type` (the type field is set before init, as nothing else sets it).
  void seeded(RandomNumber* rng, uint32_t seed, int32_t type = KVX_QNL_RANDOM_MT19937) {
    ASSERT_EQ(kvx_qnl_construct_RandomNumber(rng, &env_), KVX_QNL_OK);
    rng->type = type;
    ASSERT_EQ(kvx_qnl_RandomNumber_init(rng, seed), KVX_QNL_OK);
  }
  alignas(16) uint8_t buf_[65536];
  Env env_;
};

// The state words written as std::mt19937 reads them: 624 words, then the index (624: the next
// call regenerates the whole state, which the word-at-a-time twist matches).
std::mt19937 engineWithState(const uint32_t* state) {
  std::stringstream ss;
  for (int j = 0; j < 624; ++j) ss << state[j] << ' ';
  ss << 624;
  std::mt19937 e;
  ss >> e;
  EXPECT_FALSE(ss.fail());
  return e;
}

TEST_F(RandomHeap, SameWordsAsStdMt19937) {
  // A std::mt19937 state loaded into the generator.
  RandomNumber rng;
  seeded(&rng, 1);
  std::mt19937 ref(5489);
  std::stringstream ss;
  ss << ref;
  for (int j = 0; j < 624; ++j) ss >> rng.state[j];
  rng.i = 0;
  uint32_t word = 0;
  for (int k = 1; k <= 10000; ++k) {
    word = kvx_qnl_RandomNumber_get(&rng);
    ASSERT_EQ(word, ref()) << k;
  }
  EXPECT_EQ(word, 4123659995u);
  // The generator's own seeding loaded into std::mt19937.
  for (uint32_t seed : {0u, 7u, 0xFFFFFFFFu}) {
    ASSERT_EQ(kvx_qnl_RandomNumber_init(&rng, seed), KVX_QNL_OK);
    std::mt19937 e = engineWithState(rng.state);
    for (int k = 0; k < 2000; ++k) ASSERT_EQ(kvx_qnl_RandomNumber_get(&rng), e()) << seed << " " << k;
  }
  EXPECT_EQ(kvx_qnl_destruct_RandomNumber(&rng), KVX_QNL_OK);
}

TEST_F(RandomHeap, OwnSeedingGivesFixedWords) {
  struct Case { int32_t type; uint32_t seed; uint32_t first[3]; uint32_t thousandth; };
  const Case cases[] = {
      {1, 0, {0x82bd709cu, 0xff84f216u, 0xafac31c8u}, 0xd398be6fu},
      {1, 1, {0x17985f07u, 0x167c8ab7u, 0xac2cfd6bu}, 0x317ddebeu},
      {1, 5489, {0x379445deu, 0x285ae88cu, 0x98b3479cu}, 0xba1271e4u},
      {1, 0xFFFFFFFFu, {0xaa52673bu, 0xed1c44f7u, 0x5ca95d8bu}, 0xc84553f2u},
      {0, 0, {0x25ea2f98u, 0x0057865fu, 0x0e370f6au}, 0x2ac06001u},
      {0, 1, {0x7035c639u, 0x284f6ba0u, 0x5eeb29b2u}, 0x0f0ac16au},
      {0, 5489, {0xa0d4ef55u, 0x18d9be3bu, 0x9c3d9a7cu}, 0x9979ab87u},
      {0, 0xFFFFFFFFu, {0x0030d490u, 0x2fdb1e0du, 0xa6337cebu}, 0xef7711e1u},
  };
  for (const Case& c : cases) {
    RandomNumber a, b;
    seeded(&a, c.seed, c.type);
    seeded(&b, c.seed, c.type);
    EXPECT_EQ(a.n, c.type == 1 ? 624u : 351u);
    for (int k = 0; k < 1000; ++k) {
      uint32_t w = kvx_qnl_RandomNumber_get(&a);
      ASSERT_EQ(w, kvx_qnl_RandomNumber_get(&b));
      const uint32_t want = k < 3 ? c.first[k] : k == 999 ? c.thousandth : w;
      EXPECT_EQ(w, want) << c.type << "/" << c.seed << " word " << k;
    }
    kvx_qnl_destruct_RandomNumber(&a);
    kvx_qnl_destruct_RandomNumber(&b);
  }
}

// nextInt32 by its definition in 64-bit arithmetic, drawing from a twin generator.
int32_t referenceNextInt32(RandomNumber* twin, int32_t low, int32_t high) {
  uint32_t z = kvx_qnl_RandomNumber_get(twin);
  if (high <= low) return static_cast<int32_t>(z);
  int64_t bound = static_cast<int64_t>(high) - low;
  if (bound < (int64_t{1} << 31)) {
    int64_t bits = z >> 1;
    if ((bound & (bound - 1)) == 0) return static_cast<int32_t>(low + ((bound * bits) >> 31));
    int64_t value = bits % bound;
    while (bits - value + (bound - 1) >= (int64_t{1} << 31)) {
      bits = kvx_qnl_RandomNumber_get(twin) >> 1;
      value = bits % bound;
    }
    return static_cast<int32_t>(low + value);
  }
  while (static_cast<int32_t>(z) < low || static_cast<int32_t>(z) >= high) z = kvx_qnl_RandomNumber_get(twin);
  return static_cast<int32_t>(z);
}

TEST_F(RandomHeap, NextInt32Ranges) {
  RandomNumber rng, twin;
  seeded(&rng, 42);
  seeded(&twin, 42);
  for (int k = 0; k < 200; ++k) {
    ASSERT_EQ(kvx_qnl_RandomNumber_nextInt32(&rng, 0, 1), 0);
    kvx_qnl_RandomNumber_get(&twin);
    // Empty and reversed ranges, also where high - low wraps to a small positive number.
    ASSERT_EQ(kvx_qnl_RandomNumber_nextInt32(&rng, 5, 5), static_cast<int32_t>(kvx_qnl_RandomNumber_get(&twin)));
    ASSERT_EQ(kvx_qnl_RandomNumber_nextInt32(&rng, 5, 4), static_cast<int32_t>(kvx_qnl_RandomNumber_get(&twin)));
    ASSERT_EQ(kvx_qnl_RandomNumber_nextInt32(&rng, INT32_MAX, INT32_MIN),
              static_cast<int32_t>(kvx_qnl_RandomNumber_get(&twin)));
    // A power of two takes the top bits.
    ASSERT_EQ(kvx_qnl_RandomNumber_nextInt32(&rng, 0, 8),
              static_cast<int32_t>((8ull * (kvx_qnl_RandomNumber_get(&twin) >> 1)) >> 31));
    // The whole range but INT32_MAX, by rejection.
    int32_t v = kvx_qnl_RandomNumber_nextInt32(&rng, INT32_MIN, INT32_MAX);
    ASSERT_NE(v, INT32_MAX);
    ASSERT_EQ(v, referenceNextInt32(&twin, INT32_MIN, INT32_MAX));
  }
  // Arbitrary ranges, including ones where the rejection loop runs often (bounds just above
  // a power of two) and ones whose difference does not fit a signed 32-bit integer.
  std::mt19937 pick(7);
  const int32_t kLows[] = {0, -1, INT32_MIN, INT32_MIN + 1, -1000000000, 123, INT32_MAX - 5};
  const int64_t kSpans[] = {2, 3, 7, 100, (1 << 30) + 1, 0x7FFFFFFF, 0x80000000ll, 0xC0000001ll, 0xFFFFFFFFll};
  for (int k = 0; k < 20000; ++k) {
    int32_t low = kLows[pick() % 7];
    int64_t high64 = static_cast<int64_t>(low) + kSpans[pick() % 9];
    if (high64 > INT32_MAX) high64 = static_cast<int64_t>(low) + (pick() % (static_cast<int64_t>(INT32_MAX) - low + 1));
    int32_t high = static_cast<int32_t>(high64);
    int32_t got = kvx_qnl_RandomNumber_nextInt32(&rng, low, high);
    ASSERT_EQ(got, referenceNextInt32(&twin, low, high)) << low << " " << high;
    if (high > low) {
      ASSERT_GE(got, low);
      ASSERT_LT(got, high);
    }
  }
  kvx_qnl_destruct_RandomNumber(&rng);
  kvx_qnl_destruct_RandomNumber(&twin);
}

TEST(RandomNumberSize, CoversTheHeapBlocksOfInit) {
  // Both blocks are held at once: the state and the seeding table, each with its block header.
  const int32_t size = kvx_qnl_RandomNumber_getBufferSize();
  EXPECT_GE(size, static_cast<int32_t>((624 + 4096) * sizeof(uint32_t) + 2 * 8));
  EXPECT_EQ(size % 16, 0);
  for (int32_t spare : {0, -16, -2512, -16416}) {
    // A heap whose block space is the reported size plus `spare`.
    std::vector<uint8_t> buf(size + 64);
    uint8_t* base = buf.data() + (16 - reinterpret_cast<uintptr_t>(buf.data()) % 16);
    Env env;
    ASSERT_EQ(kvx_qnl_construct_Env(&env, base, static_cast<uint32_t>(size + spare + 32)), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Heap2_getFreeSize(&env.heap) + 8, static_cast<uint32_t>(size + spare));
    RandomNumber rng;
    kvx_qnl_construct_RandomNumber(&rng, &env);
    KvxResult r = kvx_qnl_RandomNumber_init(&rng, 99);
    if (spare == 0) {
      EXPECT_EQ(r, KVX_QNL_OK);
      EXPECT_NE(rng.state, nullptr);
      EXPECT_NE(kvx_qnl_RandomNumber_get(&rng), 0u);
    } else {
      // Out of memory for the table (or the state): reported, and no unseeded state is kept.
      EXPECT_EQ(r, KVX_QNL_ERROR_MEMORY) << spare;
      EXPECT_EQ(rng.state, nullptr);
      EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
      EXPECT_EQ(kvx_qnl_RandomNumber_get(&rng), 0u);
      EXPECT_EQ(kvx_qnl_RandomNumber_nextInt32(&rng, -3, 9), -3);
      EXPECT_EQ(kvx_qnl_RandomNumber_nextInt32(&rng, INT32_MIN, INT32_MAX), INT32_MIN);
    }
    EXPECT_EQ(kvx_qnl_destruct_RandomNumber(&rng), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
    EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
  }
}

TEST_F(RandomHeap, LifecycleAndBadArguments) {
  RandomNumber rng;
  ASSERT_EQ(kvx_qnl_construct_RandomNumber(&rng, &env_), KVX_QNL_OK);
  EXPECT_EQ(rng.type, KVX_QNL_RANDOM_MT19937);
  EXPECT_EQ(rng.state, nullptr);
  EXPECT_EQ(kvx_qnl_RandomNumber_get(&rng), 0u);
  ASSERT_EQ(kvx_qnl_RandomNumber_init(&rng, 3), KVX_QNL_OK);
  const uint32_t used = kvx_qnl_Heap2_getUsedSize(&env_.heap);
  EXPECT_GE(used, 624 * sizeof(uint32_t));
  ASSERT_EQ(kvx_qnl_RandomNumber_init(&rng, 3), KVX_QNL_OK);  // the earlier state is freed
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), used);
  rng.type = 2;
  EXPECT_EQ(kvx_qnl_RandomNumber_init(&rng, 3), KVX_QNL_ERROR_FAILED);
  EXPECT_EQ(rng.state, nullptr);
  EXPECT_EQ(kvx_qnl_destruct_RandomNumber(&rng), KVX_QNL_OK);

  EXPECT_EQ(kvx_qnl_construct_RandomNumber(nullptr, &env_), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_RandomNumber(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_RandomNumber_init(nullptr, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_RandomNumber_get(nullptr), 0u);
  EXPECT_EQ(kvx_qnl_RandomNumber_nextInt32(nullptr, 4, 9), 4);
  // No Env: nothing to allocate from.
  ASSERT_EQ(kvx_qnl_construct_RandomNumber(&rng, nullptr), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_RandomNumber_init(&rng, 1), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(kvx_qnl_destruct_RandomNumber(&rng), KVX_QNL_OK);
}

}  // namespace
