// Shared helpers of the denoise tests: single-plane images over exactly sized vectors (the last
// row ends the vector, so a read past the plane is an AddressSanitizer error), with a pitch
// wider than the row to catch pitch mistakes, and a started Pel of a given worker count.
#ifndef KVX_QNL_TESTS_DENOISE_DENOISE_FIXTURE_H
#define KVX_QNL_TESTS_DENOISE_DENOISE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "image/image.h"
#include "image/imageformat.h"

namespace denoise_test {

inline int bytesOf(ImageFormat f) {
  switch (f) {
    case KVX_QNL_FORMAT_UINT8: return 1;
    case KVX_QNL_FORMAT_UINT16: case KVX_QNL_FORMAT_UINT88: return 2;
    default: return 4;
  }
}

struct Plane {
  Plane(int32_t w, int32_t h, ImageFormat f, int32_t pad = 8) : w(w), h(h), bpp(bytesOf(f)) {
    pitch = w * bpp + pad;
    size_t n = h > 0 ? size_t(pitch) * (h - 1) + size_t(w) * bpp : 0;
    buf.reset(new std::vector<uint8_t>(n ? n : 1, 0));
    kvx_qnl_construct_Image(&img, nullptr);
    ImagePlanes1 pl = {buf->data(), pitch};
    EXPECT_EQ(kvx_qnl_Image_initWithPitch(&img, w, h, &pl, f), KVX_QNL_OK);
  }
  uint8_t* row(int y) { return buf->data() + size_t(pitch) * y; }
  uint32_t get(int x, int y) {
    uint8_t* p = row(y) + size_t(x) * bpp;
    if (bpp == 1) return *p;
    if (bpp == 2) { uint16_t v; std::memcpy(&v, p, 2); return v; }
    uint32_t v; std::memcpy(&v, p, 4); return v;
  }
  void set(int x, int y, uint32_t v) {
    uint8_t* p = row(y) + size_t(x) * bpp;
    if (bpp == 1) *p = uint8_t(v);
    else if (bpp == 2) { uint16_t s = uint16_t(v); std::memcpy(p, &s, 2); }
    else std::memcpy(p, &v, 4);
  }
  // Every pixel byte, row after row, without the padding.
  std::vector<uint8_t> bytes() {
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y) v.insert(v.end(), row(y), row(y) + size_t(w) * bpp);
    return v;
  }
  void fillRandom(std::mt19937& g, uint32_t maxValue) {
    std::uniform_int_distribution<uint32_t> d(0, maxValue);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(x, y, d(g));
  }
  int32_t w, h, bpp, pitch;
  std::unique_ptr<std::vector<uint8_t>> buf;
  Image img;
};

struct TestEnv {
  explicit TestEnv(size_t size) : buf(size) {
    EXPECT_EQ(kvx_qnl_construct_Env(&env, buf.data(), uint32_t(size)), KVX_QNL_OK);
  }
  ~TestEnv() { kvx_qnl_destruct_Env(&env); }
  std::vector<uint8_t> buf;
  Env env;
};

// A started Pel of `workers` workers (the caller included); workers 0 gives a null Pel.
struct PelRig {
  explicit PelRig(int workers) : te(size_t(kvx_qnl_Pel_getBufferSize()) + 65536) {
    if (workers <= 0) return;
    owned.reset(new Pel);
    EXPECT_EQ(kvx_qnl_construct_Pel(owned.get(), &te.env), KVX_QNL_OK);
    owned->params.numWorkers = workers;
    EXPECT_EQ(kvx_qnl_Pel_init(owned.get()), KVX_QNL_OK);
  }
  ~PelRig() {
    if (owned) {
      EXPECT_EQ(kvx_qnl_destruct_Pel(owned.get()), KVX_QNL_OK);
    }
  }
  Pel* pel() { return owned.get(); }
  TestEnv te;
  std::unique_ptr<Pel> owned;
};

}  // namespace denoise_test

#endif
