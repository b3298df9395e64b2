// Shared helpers of the detector tests: an Env of its own, owned UINT8 images, synthetic scenes.
#ifndef KVX_QNL_TESTS_DETECT_DETECT_FIXTURE_H
#define KVX_QNL_TESTS_DETECT_DETECT_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "../base/heap_env.h"
#include "../base/pel_rig.h"
#include "image/image.h"

namespace detect_test {

// An Image owned by an Env, destroyed with the helper.
struct Img {
  Image im;
  explicit Img(Env* env) { kvx_qnl_construct_Image(&im, env); }
  Img(Env* env, int32_t w, int32_t h, ImageFormat f = KVX_QNL_FORMAT_UINT8) : Img(env) {
    EXPECT_EQ(kvx_qnl_Image_init(&im, w, h, nullptr, f), KVX_QNL_OK);
  }
  ~Img() { kvx_qnl_destruct_Image(&im); }
  uint8_t& at(int32_t x, int32_t y) { return im.p0[size_t(y) * im.pitch0 + x]; }
  uint8_t at(int32_t x, int32_t y) const { return im.p0[size_t(y) * im.pitch0 + x]; }
  int32_t& at32(int32_t x, int32_t y) {
    return reinterpret_cast<int32_t*>(im.p0 + size_t(y) * im.pitch0)[x];
  }
  void fill(uint8_t v) {
    for (int32_t y = 0; y < im.height; ++y)
      for (int32_t x = 0; x < im.width; ++x) at(x, y) = v;
  }
  void random(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < im.height; ++y)
      for (int32_t x = 0; x < im.width; ++x) at(x, y) = uint8_t(rng());
  }
  // A textured scene: smooth waves plus noise, every region distinct.
  void scene(uint32_t seed, int32_t dx = 0, int32_t dy = 0) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> noise(size_t(im.width + 64) * (im.height + 64));
    for (auto& v : noise) v = uint8_t(rng() % 41);
    for (int32_t y = 0; y < im.height; ++y)
      for (int32_t x = 0; x < im.width; ++x) {
        int32_t sx = x - dx + 32, sy = y - dy + 32;
        double s = 110 + 50 * std::sin(sx * 0.21 + sy * 0.13) + 30 * std::cos(sx * 0.07 - sy * 0.31);
        int v = int(s) + noise[size_t(sy) * (im.width + 64) + sx] - 20;
        at(x, y) = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  }
  // A scene without periodic structure: value noise of five octaves (lattice values from a
  // hash, bilinear between them) plus a little per-pixel noise, moved by (dx, dy) pixels.
  void texture(uint32_t seed, int32_t dx = 0, int32_t dy = 0) {
    auto lattice = [seed](int32_t i, int32_t j) {
      uint32_t h = uint32_t(i) * 0x9E3779B1u ^ uint32_t(j) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
      h ^= h >> 15;
      h *= 0x2C1B3C6Du;
      h ^= h >> 12;
      return double(h & 0xFFFF) / 65535.0 - 0.5;
    };
    for (int32_t y = 0; y < im.height; ++y)
      for (int32_t x = 0; x < im.width; ++x) {
        const int32_t sx = x - dx + 4096, sy = y - dy + 4096;
        double v = 0, amp = 110;
        for (int32_t cell = 32; cell >= 2; cell /= 2, amp *= 0.6) {
          const int32_t i = sx / cell, j = sy / cell;
          const double fx = double(sx % cell) / cell, fy = double(sy % cell) / cell;
          const double top = lattice(i, j) * (1 - fx) + lattice(i + 1, j) * fx;
          const double bottom = lattice(i, j + 1) * (1 - fx) + lattice(i + 1, j + 1) * fx;
          v += amp * (top * (1 - fy) + bottom * fy);
        }
        v += 6 * lattice(sx * 7 + 1, sy * 13 + 3);
        const int32_t q = int32_t(128 + v);
        at(x, y) = uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
      }
  }
  bool sameAs(const Img& o) const {
    if (im.width != o.im.width || im.height != o.im.height) return false;
    for (int32_t y = 0; y < im.height; ++y)
      for (int32_t x = 0; x < im.width; ++x)
        if (at(x, y) != o.at(x, y)) return false;
    return true;
  }
};

// A Pel with `workers` workers on a heap of its own.
inline std::unique_ptr<PelRig> makePel(int32_t workers) {
  std::unique_ptr<PelRig> rig(new PelRig);
  PelOptions o;
  o.workers = workers;
  EXPECT_EQ(rig->init(o), KVX_QNL_OK);
  return rig;
}

}  // namespace detect_test

#endif
