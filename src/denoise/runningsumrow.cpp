#include "denoise/runningsumrow.h"

#include "base/neon.h"

namespace {

// ---- scalar reference --------------------------------------------------------------------------

template <typename D, typename S>
void vertScalar(D* out, const D* prev, const S* add, const S* sub, int32_t n) {
  for (int32_t x = 0; x < n; ++x) out[x] = (D)(prev[x] + (D)add[x] - (D)sub[x]);
}

void meanVert8Scalar(uint8_t* out, uint16_t* acc, const uint8_t* add, const uint8_t* sub,
                     uint32_t q, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    uint16_t a = (uint16_t)(acc[x] + add[x] - sub[x]);
    acc[x] = a;
    uint32_t m = ((uint32_t)a * q + 16384u) >> 15;
    out[x] = (uint8_t)(m > 255u ? 255u : m);
  }
}

void meanVert16Scalar(uint16_t* out, uint32_t* acc, const uint16_t* add, const uint16_t* sub,
                      uint32_t q, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    uint32_t a = acc[x] + add[x] - sub[x];
    acc[x] = a;
    uint64_t m = ((uint64_t)a * q + (1u << 30)) >> 31;
    out[x] = (uint16_t)(m > 65535u ? 65535u : m);
  }
}

// ---- NEON --------------------------------------------------------------------------------------

void vert8to16Neon(uint16_t* out, const uint16_t* prev, const uint8_t* add, const uint8_t* sub,
                   int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint16x8_t v = vaddw_u8(vld1q_u16(prev + x), vld1_u8(add + x));
    vst1q_u16(out + x, vsubq_u16(v, vmovl_u8(vld1_u8(sub + x))));
  }
  vertScalar(out + x, prev + x, add + x, sub + x, n - x);
}

void vert16to16Neon(uint16_t* out, const uint16_t* prev, const uint16_t* add, const uint16_t* sub,
                    int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint16x8_t v = vaddq_u16(vld1q_u16(prev + x), vld1q_u16(add + x));
    vst1q_u16(out + x, vsubq_u16(v, vld1q_u16(sub + x)));
  }
  vertScalar(out + x, prev + x, add + x, sub + x, n - x);
}

void vert16to32Neon(uint32_t* out, const uint32_t* prev, const uint16_t* add, const uint16_t* sub,
                    int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    uint32x4_t v = vaddw_u16(vld1q_u32(prev + x), vld1_u16(add + x));
    vst1q_u32(out + x, vsubq_u32(v, vmovl_u16(vld1_u16(sub + x))));
  }
  vertScalar(out + x, prev + x, add + x, sub + x, n - x);
}

void vert32to32Neon(uint32_t* out, const uint32_t* prev, const uint32_t* add, const uint32_t* sub,
                    int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    uint32x4_t v = vaddq_u32(vld1q_u32(prev + x), vld1q_u32(add + x));
    vst1q_u32(out + x, vsubq_u32(v, vld1q_u32(sub + x)));
  }
  vertScalar(out + x, prev + x, add + x, sub + x, n - x);
}

// The rounding narrowing shift adds 2^14 (2^30) before shifting, exactly as the scalar form.
void meanVert8Neon(uint8_t* out, uint16_t* acc, const uint8_t* add, const uint8_t* sub,
                   uint32_t q, int32_t n) {
  int32_t x = 0;
  uint16x4_t vq = vdup_n_u16((uint16_t)q);
  for (; x + 8 <= n; x += 8) {
    uint16x8_t a = vaddw_u8(vld1q_u16(acc + x), vld1_u8(add + x));
    a = vsubq_u16(a, vmovl_u8(vld1_u8(sub + x)));
    vst1q_u16(acc + x, a);
    uint16x4_t lo = vrshrn_n_u32(vmull_u16(vget_low_u16(a), vq), 15);
    uint16x4_t hi = vrshrn_n_u32(vmull_u16(vget_high_u16(a), vq), 15);
    vst1_u8(out + x, vqmovn_u16(vcombine_u16(lo, hi)));
  }
  meanVert8Scalar(out + x, acc + x, add + x, sub + x, q, n - x);
}

void meanVert16Neon(uint16_t* out, uint32_t* acc, const uint16_t* add, const uint16_t* sub,
                    uint32_t q, int32_t n) {
  int32_t x = 0;
  uint32x2_t vq = vdup_n_u32(q);
  for (; x + 4 <= n; x += 4) {
    uint32x4_t a = vaddw_u16(vld1q_u32(acc + x), vld1_u16(add + x));
    a = vsubq_u32(a, vmovl_u16(vld1_u16(sub + x)));
    vst1q_u32(acc + x, a);
    uint32x2_t lo = vrshrn_n_u64(vmull_u32(vget_low_u32(a), vq), 31);
    uint32x2_t hi = vrshrn_n_u64(vmull_u32(vget_high_u32(a), vq), 31);
    vst1_u16(out + x, vqmovn_u32(vcombine_u32(lo, hi)));
  }
  meanVert16Scalar(out + x, acc + x, add + x, sub + x, q, n - x);
}

const RunSumRowKernels kScalar = {
    &vertScalar<uint16_t, uint8_t>, &vertScalar<uint16_t, uint16_t>,
    &vertScalar<uint32_t, uint16_t>, &vertScalar<uint32_t, uint32_t>,
    &meanVert8Scalar, &meanVert16Scalar,
};
const RunSumRowKernels kNeon = {
    &vert8to16Neon, &vert16to16Neon, &vert16to32Neon, &vert32to32Neon,
    &meanVert8Neon, &meanVert16Neon,
};

}  // namespace

const RunSumRowKernels* kvx_qnl_RunSumRow_scalar(void) { return &kScalar; }
const RunSumRowKernels* kvx_qnl_RunSumRow_neon(void) { return &kNeon; }
const RunSumRowKernels* kvx_qnl_RunSumRow_default(void) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return &kNeon;
#else
  return &kScalar;
#endif
}
