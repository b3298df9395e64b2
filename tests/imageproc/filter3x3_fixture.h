// Shared helpers of the 3x3 filter tests: images over exactly sized vectors (so any access
// outside a plane is an AddressSanitizer error) with a padded plane-0 pitch, the sample layout of
// each format, and a plain clamped 3x3 maximum or minimum as the reference.
#ifndef KVX_QNL_TESTS_IMAGEPROC_FILTER3X3_FIXTURE_H
#define KVX_QNL_TESTS_IMAGEPROC_FILTER3X3_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../base/heap_env.h"
#include "base/env.h"
#include "image/image.h"
#include "image/imageformat.h"
#include "imageproc/filter3x3.h"

namespace f3_test {

typedef HeapEnv TestEnv;

// Plane 0 of a format as the filter sees it: `bytes` per pixel, samples of `elem` bytes, of which
// `count` from byte `off` on are filtered (the others are kept in place).
enum Kind { kU8, kU16, kS32, kF32 };
struct Layout {
  int bytes, off, count;
  Kind kind;
};
inline Layout layoutOf(ImageFormat f) {
  switch (f) {
    case KVX_QNL_FORMAT_RGB888:
      return {3, 0, 3, kU8};
    case KVX_QNL_FORMAT_YUV422_YUYV:
    case KVX_QNL_FORMAT_YUV422_YVYU:
      return {2, 0, 1, kU8};
    case KVX_QNL_FORMAT_YUV422_VYUY:
    case KVX_QNL_FORMAT_YUV422_UYVY:
      return {2, 1, 1, kU8};
    case KVX_QNL_FORMAT_YUV444_YUV:
    case KVX_QNL_FORMAT_YUV444_YVU:
      return {3, 0, 1, kU8};
    case KVX_QNL_FORMAT_YUV444_UYV:
    case KVX_QNL_FORMAT_YUV444_VYU:
      return {3, 1, 1, kU8};
    case KVX_QNL_FORMAT_YUV444_UVY:
    case KVX_QNL_FORMAT_YUV444_VUY:
      return {3, 2, 1, kU8};
    case KVX_QNL_FORMAT_UINT16:
      return {2, 0, 1, kU16};
    case KVX_QNL_FORMAT_INT32:
      return {4, 0, 1, kS32};
    case KVX_QNL_FORMAT_FLOAT:
      return {4, 0, 1, kF32};
    default:
      return {1, 0, 1, kU8};
  }
}

// An external image over one exactly sized vector per plane; plane 0 has `pad` bytes (rounded
// to 4) after each row's minimum pitch.
struct TestImage {
  TestImage(Env* env, int32_t w, int32_t h, ImageFormat f, int32_t pad = 0) {
    kvx_qnl_construct_Image(&img, env);
    ImageSizes sz;
    EXPECT_TRUE(kvx_qnl_ImageFormat_computeSizes(w, h, f, &sz));
    n = sz.planes;
    sz.pitch[0] += (pad + 3) & ~3;
    sz.bytes[0] = sz.pitch[0] * sz.rows[0];
    uint8_t* p[3] = {};
    for (int k = 0; k < n; ++k) {
      planes[k].reset(new std::vector<uint8_t>(size_t(sz.bytes[k])));
      p[k] = planes[k]->data();
      pitch[k] = sz.pitch[k];
    }
    init(&img, w, h, f, p);
  }
  // Another record over the same planes.
  void alias(Image* other, ImageFormat f) {
    uint8_t* p[3] = {};
    for (int k = 0; k < n; ++k) p[k] = planes[k]->data();
    kvx_qnl_construct_Image(other, nullptr);
    init(other, img.width, img.height, f, p);
  }
  ~TestImage() { kvx_qnl_destruct_Image(&img); }
  std::vector<uint8_t>& plane(int k) { return *planes[k]; }
  void randomize(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int k = 0; k < n; ++k)
      for (auto& b : *planes[k]) b = uint8_t(rng());
  }
  uint8_t* row(int32_t y) { return planes[0]->data() + size_t(y) * pitch[0]; }
  Image img;
  std::unique_ptr<std::vector<uint8_t>> planes[3];
  int n = 0;
  int32_t pitch[3] = {};

 private:
  void init(Image* to, int32_t w, int32_t h, ImageFormat f, uint8_t** p) {
    if (n == 3) {
      ImagePlanes3 pl = {p[0], p[1], p[2], pitch[0], pitch[1], pitch[2]};
      EXPECT_EQ(kvx_qnl_Image_initWithPitch(to, w, h, &pl, f), KVX_QNL_OK);
    } else if (n == 2) {
      ImagePlanes2 pl = {p[0], p[1], pitch[0], pitch[1]};
      EXPECT_EQ(kvx_qnl_Image_initWithPitch(to, w, h, &pl, f), KVX_QNL_OK);
    } else {
      ImagePlanes1 pl = {p[0], pitch[0]};
      EXPECT_EQ(kvx_qnl_Image_initWithPitch(to, w, h, &pl, f), KVX_QNL_OK);
    }
  }
};

template <typename T>
T sampleAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The two rank filters: the operation of the reference.
enum Rank { kMax, kMin };
typedef KvxResult (*FilterFn)(ImageProc2* obj, Image* dst, Image* src);

template <typename T>
void pickSample(uint8_t* acc, const uint8_t* s, Rank rank) {
  T a = sampleAt<T>(acc), b = sampleAt<T>(s);
  T v = rank == kMax ? std::max(a, b) : std::min(a, b);
  std::memcpy(acc, &v, sizeof v);
}

// The larger (smaller) of two samples of `kind` into acc (floats: ordinary numbers only).
inline void pickInto(uint8_t* acc, const uint8_t* s, Kind kind, Rank rank) {
  switch (kind) {
    case kU8:
      pickSample<uint8_t>(acc, s, rank);
      break;
    case kU16:
      pickSample<uint16_t>(acc, s, rank);
      break;
    case kS32:
      pickSample<int32_t>(acc, s, rank);
      break;
    case kF32:
      pickSample<float>(acc, s, rank);
      break;
  }
}

// The filtered plane 0, rows of w pixels without padding: out of the source layout `sl` into
// `dl` (same layout: kept bytes from the pixel itself; one byte a pixel: the filtered byte).
inline std::vector<uint8_t> reference(const std::vector<uint8_t>& src, int32_t pitch, int32_t w,
                                      int32_t h, Layout sl, int dstBytes, Rank rank = kMax) {
  const int elem = sl.kind == kU8 ? 1 : sl.kind == kU16 ? 2 : 4;
  std::vector<uint8_t> out(size_t(w) * h * dstBytes);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* o = &out[(size_t(y) * w + x) * dstBytes];
      const uint8_t* c = &src[size_t(y) * pitch + size_t(x) * sl.bytes];
      if (dstBytes == sl.bytes) std::memcpy(o, c, size_t(sl.bytes));
      for (int ch = sl.off; ch < sl.off + sl.count; ch += elem) {
        uint8_t acc[4];
        std::memcpy(acc, c + ch, size_t(elem));
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int32_t yy = std::min(std::max(y + dy, 0), h - 1);
            int32_t xx = std::min(std::max(x + dx, 0), w - 1);
            pickInto(acc, &src[size_t(yy) * pitch + size_t(xx) * sl.bytes + ch], sl.kind, rank);
          }
        std::memcpy(o + (dstBytes == sl.bytes ? ch : ch - sl.off), acc, size_t(elem));
      }
    }
  return out;
}

// Plane 0 rows of w pixels of `bytes` bytes, without padding.
inline std::vector<uint8_t> rows(TestImage& t, int bytes) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < t.img.height; ++y)
    v.insert(v.end(), t.row(y), t.row(y) + size_t(t.img.width) * bytes);
  return v;
}

// Plane 0 with every row's first w pixels blanked: what the filter must leave alone.
inline std::vector<uint8_t> outsideRows(TestImage& t, int bytes) {
  std::vector<uint8_t> v = t.plane(0);
  for (int32_t y = 0; y < t.img.height; ++y)
    std::memset(&v[size_t(y) * t.pitch[0]], 0, size_t(t.img.width) * bytes);
  return v;
}

// Floats in a moderate range, so the reference's std::max and std::min need no NaN, zero-sign or
// subnormal care.
inline void randomFloats(TestImage& t, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1000.f, 1000.f);
  for (int32_t y = 0; y < t.img.height; ++y)
    for (int32_t x = 0; x < t.img.width; ++x) {
      float v = d(rng);
      std::memcpy(t.row(y) + 4 * x, &v, 4);
    }
}

}  // namespace f3_test

#endif
