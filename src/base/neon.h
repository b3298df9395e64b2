// NEON intrinsics: the real ones on ARM, SIMDe's portable implementation elsewhere, so vector
// kernels build and are tested against their scalar references on every host.
#ifndef KVX_QNL_BASE_NEON_H
#define KVX_QNL_BASE_NEON_H

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
// The widening shift takes shifts up to the element width (8 included); SIMDe's form refuses 8
// under clang. The same lanes by a widen and a plain shift.
#undef vshll_n_u8
#define vshll_n_u8(a, n) simde_vshlq_n_u16(simde_vmovl_u8(a), (n))
#endif

// Table look-ups in one 16-byte table: out[k] = t[idx[k]], 0 where idx[k] > 15; eight indices,
// or sixteen. On 32-bit ARM the table's halves are used where the load put them (GCC copies
// them into another register pair first when they travel as a uint8x8x2_t) and sixteen indices
// take two look-ups; AArch64 and SSSE3 have a sixteen-lane instruction.
static inline uint8x8_t kvx_tbl16(uint8x16_t t, uint8x8_t idx) {
#if defined(__arm__) && defined(__ARM_NEON__)
  uint8x8_t r;
  __asm__("vtbl.8 %P0, {%e1, %f1}, %P2" : "=w"(r) : "w"(t), "w"(idx));
  return r;
#else
  uint8x8x2_t tab = {{vget_low_u8(t), vget_high_u8(t)}};
  return vtbl2_u8(tab, idx);
#endif
}
static inline uint8x16_t kvx_tbl16q(uint8x16_t t, uint8x16_t idx) {
#if defined(__arm__)
  return vcombine_u8(kvx_tbl16(t, vget_low_u8(idx)), kvx_tbl16(t, vget_high_u8(idx)));
#else
  return vqtbl1q_u8(t, idx);
#endif
}

#endif
