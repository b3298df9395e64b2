// RandomNumber: Mersenne Twister advanced one word per call, seeded through a table of 4096
// words built from the quadratic congruential step x <- x * (2x + 3) + 1 (mod 2^32).
#include "base/random.h"

#if defined(__arm__)
static_assert(sizeof(RandomNumber) == 17 * 4, "RandomNumber is seventeen 32-bit words");
#endif

namespace {

constexpr uint32_t kSeedTableWords = 4096;

struct Params {
  uint32_t n, m, a, b, c, l;
};
// Indexed by type; the other constants are common to both.
constexpr Params kParams[2] = {
    {351, 397, 0xCCAB8EE7u, 0x31B6AB00u, 0xFFE50000u, 17},
    {624, 397, 0x9908B0DFu, 0x9D2C5680u, 0xEFC60000u, 18},
};

constexpr uint32_t kMaxStateWords = kParams[1].n;

// Heap bytes a request of `size` takes: an 8-byte block header, rounded up to 16 bytes.
constexpr uint32_t heapBlockBytes(uint32_t size) { return (size + 8u + 15u) & ~15u; }

inline uint32_t step(uint32_t x) { return x * (2u * x + 3u) + 1u; }

void releaseState(RandomNumber* rng) {
  if (rng->state != nullptr) kvx_qnl_Heap2_free(rng->env, rng->state);  // a failing free is ignored
  rng->state = nullptr;
}

void seedState(uint32_t* state, uint32_t n, uint32_t* table, uint32_t seed) {
  uint32_t x = seed;
  for (uint32_t k = 0; k < kSeedTableWords; ++k) {
    uint32_t next = step(x);
    table[k] = (next & 0xFFFF0000u) | (x >> 16);
    x = step(next);
  }
  for (uint32_t j = 0; j < n; ++j) {
    state[j] = table[x >> 20];
    x = step(x);
  }
}

}  // namespace

KVX_API int32_t kvx_qnl_RandomNumber_getBufferSize(void) {
  return (int32_t)(heapBlockBytes(kMaxStateWords * sizeof(uint32_t)) +
                   heapBlockBytes(kSeedTableWords * sizeof(uint32_t)));
}

KVX_API KvxResult kvx_qnl_construct_RandomNumber(RandomNumber* rng, Env* env) {
  if (rng == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(rng, 0, sizeof(*rng));
  rng->type = KVX_QNL_RANDOM_MT19937;
  rng->env = env;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_RandomNumber(RandomNumber* rng) {
  if (rng == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  releaseState(rng);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_RandomNumber_init(RandomNumber* rng, uint32_t seed) {
  if (rng == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  releaseState(rng);
  if (rng->type != KVX_QNL_RANDOM_TYPE_351 && rng->type != KVX_QNL_RANDOM_MT19937)
    return KVX_QNL_ERROR_FAILED;
  const Params& p = kParams[rng->type];
  rng->w = 32;
  rng->n = p.n;
  rng->m = p.m;
  rng->r = 31;
  rng->upperMask = 0x80000000u;
  rng->lowerMask = 0x7FFFFFFFu;
  rng->u = 11;
  rng->l = p.l;
  rng->s = 7;
  rng->t = 15;
  rng->a = p.a;
  rng->b = p.b;
  rng->c = p.c;
  rng->i = 0;
  uint32_t* state = static_cast<uint32_t*>(kvx_qnl_Heap2_malloc(rng->env, p.n * sizeof(uint32_t)));
  if (state == nullptr) return KVX_QNL_ERROR_MEMORY;
  uint32_t* table =
      static_cast<uint32_t*>(kvx_qnl_Heap2_malloc(rng->env, kSeedTableWords * sizeof(uint32_t)));
  if (table == nullptr) {
    kvx_qnl_Heap2_free(rng->env, state);
    return KVX_QNL_ERROR_MEMORY;
  }
  seedState(state, p.n, table, seed);
  rng->state = state;
  return kvx_qnl_Heap2_free(rng->env, table);
}

KVX_API uint32_t kvx_qnl_RandomNumber_get(RandomNumber* rng) {
  if (rng == nullptr || rng->state == nullptr) return 0;
  uint32_t* st = rng->state;
  const uint32_t n = rng->n, i = rng->i;
  uint32_t y = (st[i] & rng->upperMask) | (st[(i + 1) % n] & rng->lowerMask);
  st[i] = st[(i + rng->m) % n] ^ (y >> 1) ^ ((y & 1u) ? rng->a : 0u);
  uint32_t z = st[i];
  rng->i = (i + 1) % n;
  z ^= z >> rng->u;
  z ^= (z << rng->s) & rng->b;
  z ^= (z << rng->t) & rng->c;
  z ^= z >> rng->l;
  return z;
}

KVX_API int32_t kvx_qnl_RandomNumber_nextInt32(RandomNumber* rng, int32_t low, int32_t high) {
  if (rng == nullptr || rng->state == nullptr) return low;
  uint32_t z = kvx_qnl_RandomNumber_get(rng);
  if (high <= low) return (int32_t)z;
  const uint32_t bound = (uint32_t)high - (uint32_t)low;  // 1 .. 2^32 - 1
  if (bound <= 0x7FFFFFFFu) {
    uint32_t bits = z >> 1;
    if ((bound & (bound - 1u)) == 0)
      return (int32_t)((uint32_t)low + (uint32_t)(((uint64_t)bound * bits) >> 31));
    // Reject the top partial run of 31-bit values, which would favour small results.
    uint32_t value = bits % bound;
    while (bits - value + (bound - 1u) > 0x7FFFFFFFu) {
      bits = kvx_qnl_RandomNumber_get(rng) >> 1;
      value = bits % bound;
    }
    return (int32_t)((uint32_t)low + value);
  }
  // The range covers more than half of all words: draw until one falls inside.
  while ((int32_t)z < low || (int32_t)z >= high) z = kvx_qnl_RandomNumber_get(rng);
  return (int32_t)z;
}
