// Test helper for the RGB, Bayer and RGB-to-YUV conversions: images filled with
// reproducible pseudo-random bytes, and plain access to their planes.
#ifndef KVX_TESTS_IMAGE_RGBCONV_IMAGES_H
#define KVX_TESTS_IMAGE_RGBCONV_IMAGES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "../base/heap_env.h"
#include "image/image.h"
#include "image/imageformat.h"

struct ConvImages : ::testing::Test {
  HeapEnv heap{8u << 20};
  std::mt19937 rng{12345};

  // An image owning its planes at minimum pitches, every byte random (or `fill`).
  Image make(int32_t w, int32_t h, uint32_t fmt, int fill = -1) {
    Image img;
    kvx_qnl_construct_Image(&img, &heap.env);
    EXPECT_EQ(kvx_qnl_Image_init(&img, w, h, nullptr, fmt), KVX_QNL_OK);
    int32_t total = kvx_qnl_Image_getSize(w, h, fmt, KVX_QNL_SIZE_TOTAL);
    for (int32_t i = 0; i < total; ++i)
      img.p0[i] = fill >= 0 ? static_cast<uint8_t>(fill) : static_cast<uint8_t>(rng());
    return img;
  }
  // An external image whose planes are separate buffers of exactly the minimum size, so that
  // AddressSanitizer sees any access past a plane.
  Image exact(int32_t w, int32_t h, uint32_t fmt, int fill = -1) {
    ImageSizes s;
    EXPECT_TRUE(kvx_qnl_ImageFormat_computeSizes(w, h, fmt, &s));
    uint8_t* ptrs[3] = {};
    for (int k = 0; k < s.planes; ++k) {
      planes.emplace_back(s.bytes[k]);
      for (uint8_t& b : planes.back())
        b = fill >= 0 ? static_cast<uint8_t>(fill) : static_cast<uint8_t>(rng());
      ptrs[k] = planes.back().data();
    }
    Image img;
    kvx_qnl_construct_Image(&img, &heap.env);
    void* data = s.planes > 1 ? static_cast<void*>(ptrs) : static_cast<void*>(ptrs[0]);
    EXPECT_EQ(kvx_qnl_Image_init(&img, w, h, data, fmt), KVX_QNL_OK);
    return img;
  }
  std::deque<std::vector<uint8_t>> planes;

  // A copy of every byte of the image's block, to compare before and after a call.
  // A copy of every plane of the image at minimum pitches, to compare before and after a call.
  static std::vector<uint8_t> bytes(const Image& img) {
    ImageSizes s;
    EXPECT_TRUE(kvx_qnl_ImageFormat_computeSizes(img.width, img.height, img.format, &s));
    std::vector<uint8_t> out;
    const uint8_t* p[3] = {img.p0, img.p1, img.p2};
    for (int k = 0; k < s.planes; ++k) out.insert(out.end(), p[k], p[k] + s.bytes[k]);
    return out;
  }
  // Expects `call` to return `want` leaving the record and every byte of its planes as they were.
  template <typename F>
  static void expectUntouched(Image& dst, KvxResult want, F call) {
    const Image was = dst;
    const std::vector<uint8_t> before = bytes(dst);
    EXPECT_EQ(call(), want) << "destination format " << dst.format;
    EXPECT_EQ(std::memcmp(&dst, &was, sizeof(Image)), 0);
    EXPECT_EQ(bytes(dst), before);
  }
  void drop(Image& img) { EXPECT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK); }
};

inline uint8_t* planeOf(const Image& img, int k) {
  return k == 0 ? img.p0 : k == 1 ? img.p1 : img.p2;
}
inline int32_t pitchOf(const Image& img, int k) {
  return k == 0 ? img.pitch0 : k == 1 ? img.pitch1 : img.pitch2;
}
inline uint8_t* at(const Image& img, int k, int32_t x, int32_t y, int bytes = 1) {
  return planeOf(img, k) + static_cast<ptrdiff_t>(y) * pitchOf(img, k) + x * bytes;
}
inline uint16_t at16(const Image& img, int32_t x, int32_t y) {
  uint16_t v;
  std::memcpy(&v, at(img, 0, x, y, 2), 2);
  return v;
}
inline void setRgb(const Image& img, int32_t x, int32_t y, int r, int g, int b) {
  uint8_t* p = at(img, 0, x, y, 3);
  p[0] = static_cast<uint8_t>(r);
  p[1] = static_cast<uint8_t>(g);
  p[2] = static_cast<uint8_t>(b);
}

#endif
