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

#endif
