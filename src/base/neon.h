// NEON intrinsics: the real ones on ARM, SIMDe's portable implementation elsewhere, so vector
// kernels build and are tested against their scalar references on every host.
#ifndef KVX_QNL_BASE_NEON_H
#define KVX_QNL_BASE_NEON_H

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#endif

#endif
