// Test helper for the RGB, Bayer and RGB-to-YUV conversions: on top of the shared conversion
// images, external images whose planes are separate buffers of exactly their minimum size (so
// that AddressSanitizer sees any access past a plane), pixel access by column, and a check that
// a refused call leaves its destination as it was.
#ifndef KVX_TESTS_IMAGE_RGBCONV_IMAGES_H
#define KVX_TESTS_IMAGE_RGBCONV_IMAGES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "conv_images.h"
#include "image/imageformat.h"

struct RgbConvImages : ::testing::Test, ConvImages {
  // An external image over exact-size planes, every byte random (or `fill`).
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

  // Every plane of an image at minimum pitches, one after the other.
  static std::vector<uint8_t> contents(const Image& img) {
    ImageSizes s;
    EXPECT_TRUE(kvx_qnl_ImageFormat_computeSizes(img.width, img.height, img.format, &s));
    std::vector<uint8_t> out;
    for (int k = 0; k < s.planes; ++k)
      out.insert(out.end(), planeOf(&img, k), planeOf(&img, k) + s.bytes[k]);
    return out;
  }
  // Expects `call` to return `want` leaving the record and every byte of its planes as they were.
  template <typename F>
  static void expectUntouched(Image& dst, KvxResult want, F call) {
    const Image was = dst;
    const std::vector<uint8_t> before = contents(dst);
    EXPECT_EQ(call(), want) << "destination format " << dst.format;
    EXPECT_EQ(std::memcmp(&dst, &was, sizeof(Image)), 0);
    EXPECT_EQ(contents(dst), before);
  }
};

// Pixel x of row y of plane k, with `bytes` bytes a pixel.
inline uint8_t* pixel(const Image& img, int k, int32_t x, int32_t y, int bytes = 1) {
  return at(&img, k, y, x * bytes);
}
inline uint16_t sample16(const Image& img, int32_t x, int32_t y) {
  uint16_t v;
  std::memcpy(&v, pixel(img, 0, x, y, 2), 2);
  return v;
}
inline void setRgb(const Image& img, int32_t x, int32_t y, int r, int g, int b) {
  uint8_t* p = pixel(img, 0, x, y, 3);
  p[0] = static_cast<uint8_t>(r);
  p[1] = static_cast<uint8_t>(g);
  p[2] = static_cast<uint8_t>(b);
}

#endif
