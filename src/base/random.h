// RandomNumber: a Mersenne Twister of 32-bit words with its own seeding, its state drawn from
// the Env heap.
#ifndef KVX_QNL_BASE_RANDOM_H
#define KVX_QNL_BASE_RANDOM_H

#include <stdint.h>

#include "base/env.h"

// Generator types: 1 is MT19937 as published; 0 a 351-word variant.
#define KVX_QNL_RANDOM_TYPE_351   0
#define KVX_QNL_RANDOM_MT19937    1

struct RandomNumber {
  uint32_t w;          // word size, 32
  uint32_t n;          // state words
  uint32_t m;          // middle offset (may exceed n: indexes wrap modulo n)
  uint32_t r;          // separation bit, 31
  uint32_t upperMask;
  uint32_t lowerMask;
  uint32_t u, l, s, t; // tempering shifts
  uint32_t a;          // twist constant
  uint32_t b, c;       // tempering masks
  uint32_t i;          // index of the next state word
  uint32_t* state;     // n words from the heap, null until a successful init
  int32_t type;
  Env* env;
};

// Heap bytes init takes: the blocks of the largest state and of the seeding table, which are
// held at the same time. The Env's own frame over a buffer is not included.
KVX_API int32_t kvx_qnl_RandomNumber_getBufferSize(void);
KVX_API KvxResult kvx_qnl_construct_RandomNumber(RandomNumber* rng, Env* env);
KVX_API KvxResult kvx_qnl_destruct_RandomNumber(RandomNumber* rng);
// Seeds a fresh state; on failure the record has no state.
KVX_API KvxResult kvx_qnl_RandomNumber_init(RandomNumber* rng, uint32_t seed);
// The next tempered word; 0 when the generator has no state.
KVX_API uint32_t kvx_qnl_RandomNumber_get(RandomNumber* rng);
// A uniform integer in [low, high); a raw word when high <= low; low when there is no state.
KVX_API int32_t kvx_qnl_RandomNumber_nextInt32(RandomNumber* rng, int32_t low, int32_t high);

#endif
