// Shared helpers of the blur, shrink and rotation tests: images over exactly sized planes (from
// the resize fixture), an ImageProc2 over a test Env, and typed access to plane samples.
#ifndef KVX_QNL_TESTS_IMAGEPROC_IMGOPS_FIXTURE_H
#define KVX_QNL_TESTS_IMAGEPROC_IMGOPS_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/pel_rig.h"
#include "imageproc/imageproc2.h"
#include "resize_fixture.h"

namespace imgops_test {

// qemu runs the ARM build 10 to 20 times slower: sweeps take fewer steps there.
#if defined(__arm__)
constexpr bool kOnArm = true;
#else
constexpr bool kOnArm = false;
#endif

using resize_test::PlaneImage;
using resize_test::TestEnv;

// An ImageProc2 over its own Env, optionally on a Pel with `workers` workers.
struct Proc {
  explicit Proc(size_t heap = 16u << 20, int32_t workers = 0) : te(heap) {
    EXPECT_EQ(kvx_qnl_construct_ImageProc2(&ip, &te.env), KVX_QNL_OK);
    if (workers > 0) {
      rig.reset(new PelRig);
      PelOptions o;
      o.workers = workers;
      EXPECT_EQ(rig->init(o), KVX_QNL_OK);
      kvx_qnl_ImageProc2_setPel(&ip, rig->pel);
    }
  }
  ~Proc() { kvx_qnl_destruct_ImageProc2(&ip); }
  Env* env() { return &te.env; }
  uint32_t used() { return kvx_qnl_Heap2_getUsedSize(&te.env.heap); }
  TestEnv te;
  std::unique_ptr<PelRig> rig;
  ImageProc2 ip;
};

// Sample x of row y of plane k as type T.
template <typename T>
T sampleAt(const PlaneImage& im, int k, int32_t x, int32_t y) {
  T v;
  std::memcpy(&v, im.planes[k]->data() + size_t(y) * im.pitch[k] + size_t(x) * sizeof(T),
              sizeof(T));
  return v;
}
template <typename T>
void setSample(PlaneImage& im, int k, int32_t x, int32_t y, T v) {
  std::memcpy(im.planes[k]->data() + size_t(y) * im.pitch[k] + size_t(x) * sizeof(T), &v,
              sizeof(T));
}

// Random bytes in every plane; 16-bit samples masked to `mask`.
inline void randomize16(PlaneImage& im, uint32_t seed, uint16_t mask) {
  std::mt19937 rng(seed);
  for (int k = 0; k < im.n; ++k) {
    auto& v = *im.planes[k];
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      uint16_t s = uint16_t(rng()) & mask;
      std::memcpy(&v[i], &s, 2);
    }
  }
}

// A smooth scene with texture and some noise, in 8 bits.
inline void paintSmooth(PlaneImage& im, int k, int32_t w, int32_t h, int channels, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        double s = 128 + 70 * std::sin(x * 0.05 + y * 0.04 + c) + 40 * std::cos(x * 0.011 - y * 0.09);
        int v = int(s) + int(rng() % 9) - 4;
        (*im.planes[k])[size_t(y) * im.pitch[k] + size_t(x) * channels + c] =
            uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
}

inline int32_t clampi(int64_t v, int32_t n) { return v < 0 ? 0 : v >= n ? n - 1 : int32_t(v); }

// Heap taken by one call above what was in use before it, from a fresh Env's peak.
template <typename Op>
uint32_t heapOfCall(Proc& p, Op op) {
  uint32_t base = p.used();
  EXPECT_EQ(op(), KVX_QNL_OK);
  EXPECT_EQ(p.used(), base);
  return kvx_qnl_Heap2_getMaxUsedSize(&p.te.env.heap) - base;
}

}  // namespace imgops_test

#endif
