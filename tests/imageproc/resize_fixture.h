// Shared helpers of the resize tests: an Env over a test buffer, and images whose planes are
// exactly sized heap vectors, so that any access outside a plane is an AddressSanitizer error.
#ifndef KVX_QNL_TESTS_IMAGEPROC_RESIZE_FIXTURE_H
#define KVX_QNL_TESTS_IMAGEPROC_RESIZE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/env.h"
#include "image/image.h"
#include "image/imageformat.h"
#include "imageproc/imageproc2.h"
#include "imageproc/resize.h"

namespace resize_test {

struct TestEnv {
  explicit TestEnv(size_t size = 4u << 20) : buf(size) {
    EXPECT_EQ(kvx_qnl_construct_Env(&env, buf.data(), uint32_t(size)), KVX_QNL_OK);
  }
  ~TestEnv() { kvx_qnl_destruct_Env(&env); }
  std::vector<uint8_t> buf;
  Env env;
};

// An external image over one exactly sized vector per plane, at the minimum pitches.
struct PlaneImage {
  PlaneImage(Env* env, int32_t w, int32_t h, ImageFormat f) {
    kvx_qnl_construct_Image(&img, env);
    ImageSizes sz;
    EXPECT_TRUE(kvx_qnl_ImageFormat_computeSizes(w, h, f, &sz));
    n = sz.planes;
    uint8_t* p[3] = {};
    for (int k = 0; k < n; ++k) {
      planes[k].reset(new std::vector<uint8_t>(size_t(sz.bytes[k])));
      p[k] = planes[k]->data();
      pitch[k] = sz.pitch[k];
    }
    if (n == 3) {
      ImagePlanes3 pl = {p[0], p[1], p[2], pitch[0], pitch[1], pitch[2]};
      EXPECT_EQ(kvx_qnl_Image_initWithPitch(&img, w, h, &pl, f), KVX_QNL_OK);
    } else if (n == 2) {
      ImagePlanes2 pl = {p[0], p[1], pitch[0], pitch[1]};
      EXPECT_EQ(kvx_qnl_Image_initWithPitch(&img, w, h, &pl, f), KVX_QNL_OK);
    } else {
      ImagePlanes1 pl = {p[0], pitch[0]};
      EXPECT_EQ(kvx_qnl_Image_initWithPitch(&img, w, h, &pl, f), KVX_QNL_OK);
    }
  }
  // The pixel bytes of plane k, row after row, without alignment padding.
  std::vector<uint8_t> extent(int k) const {
    const ImagePlaneLayout& l = kvx_qnl_ImageFormat_getLayout(img.format)->plane[k];
    int32_t rows = ((img.height + (1 << l.rowShift) - 1) >> l.rowShift) * l.rowFactor;
    int32_t ppg = l.pixelsPerGroup ? l.pixelsPerGroup : 1;
    int32_t bytes = (img.width + ppg - 1) / ppg * l.bytesPerGroup;
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < rows; ++y)
      v.insert(v.end(), planes[k]->begin() + y * pitch[k],
               planes[k]->begin() + y * pitch[k] + bytes);
    return v;
  }
  ~PlaneImage() { kvx_qnl_destruct_Image(&img); }
  std::vector<uint8_t>& plane(int k) { return *planes[k]; }
  void fill(uint8_t v) {
    for (int k = 0; k < n; ++k) std::memset(planes[k]->data(), v, planes[k]->size());
  }
  void randomize(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int k = 0; k < n; ++k)
      for (auto& b : *planes[k]) b = uint8_t(rng());
  }
  Image img;
  std::unique_ptr<std::vector<uint8_t>> planes[3];
  int n = 0;
  int32_t pitch[3] = {};
};

// Resizes src into a destination of (w, h) twice, over destinations prefilled with different
// bytes, and checks that the results agree: every destination sample is written. Returns the
// planes of the first result.
inline std::vector<std::vector<uint8_t>> resizeFully(ImageProc2* ip, Env* env, const Image* src,
                                                     int32_t w, int32_t h) {
  std::vector<std::vector<uint8_t>> out;
  PlaneImage a(env, w, h, src->format), b(env, w, h, src->format);
  a.fill(0x00);
  b.fill(0xA5);
  EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(ip, &a.img, src), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_ImageProc2_resizeImage(ip, &b.img, src), KVX_QNL_OK);
  for (int k = 0; k < a.n; ++k) {
    EXPECT_EQ(a.extent(k), b.extent(k)) << "plane " << k << " not fully written, " << src->width
                                        << "x" << src->height << " -> " << w << "x" << h;
    out.push_back(a.extent(k));
  }
  return out;
}

}  // namespace resize_test

#endif
