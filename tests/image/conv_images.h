// Test helper for the conversions: images owned by a heap of their own, filled with random
// bytes, with byte access by plane, row and column.
#ifndef KVX_TESTS_IMAGE_CONV_IMAGES_H
#define KVX_TESTS_IMAGE_CONV_IMAGES_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

#include "base/heap_env.h"
#include "image/image.h"

struct ConvImages {
  HeapEnv heap{1u << 20};
  std::mt19937 rng{12345};
  std::deque<Image> images;  // stable addresses

  ~ConvImages() {
    for (Image& img : images) kvx_qnl_destruct_Image(&img);
  }
  // An owned image at minimum pitches, every byte of every plane random.
  Image* make(int32_t w, int32_t h, uint32_t fmt) {
    images.emplace_back();
    Image* img = &images.back();
    kvx_qnl_construct_Image(img, &heap.env);
    if (kvx_qnl_Image_init(img, w, h, nullptr, fmt) != KVX_QNL_OK) return nullptr;
    randomise(img);
    return img;
  }
  void randomise(Image* img) {
    int32_t total = kvx_qnl_Image_getSize(img->width, img->height, img->format, 0);
    for (int32_t i = 0; i < total; ++i) img->p0[i] = (uint8_t)rng();
  }
  // A copy of every byte of the image's block, to compare before and after.
  static std::vector<uint8_t> bytes(const Image* img) {
    int32_t total = kvx_qnl_Image_getSize(img->width, img->height, img->format, 0);
    return std::vector<uint8_t>(img->p0, img->p0 + total);
  }
};

inline uint8_t* planeOf(const Image* img, int k) {
  return k == 0 ? img->p0 : k == 1 ? img->p1 : img->p2;
}
inline int32_t pitchOf(const Image* img, int k) {
  return k == 0 ? img->pitch0 : k == 1 ? img->pitch1 : img->pitch2;
}
inline uint8_t* at(const Image* img, int k, int32_t y, int32_t byteX) {
  return planeOf(img, k) + (ptrdiff_t)y * pitchOf(img, k) + byteX;
}

inline int floorDiv(long long v, long long d) {
  long long q = v / d;
  return (int)((v % d != 0 && ((v < 0) != (d < 0))) ? q - 1 : q);
}
inline uint8_t clamp8(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Checks every pixel of an RGB888 or 8888 image: where inside(x, y) holds, its R, G, B must be
// expect(x, y) (and alpha 255); elsewhere its bytes must be those of `before`.
template <class Inside, class Expect>
void expectRgbImage(const Image* dst, const std::vector<uint8_t>& before, Inside inside,
                    Expect expect) {
  uint32_t ob = 2, og = 1, orr = 0, oa = 0;
  int bpp = 3;
  if (dst->format != 2) {
    ASSERT_EQ(kvx_qnl_ImageUint8888_getUint8888Index(&ob, &og, &orr, &oa, dst->format), 0u);
    bpp = 4;
  }
  for (int y = 0; y < dst->height; ++y)
    for (int x = 0; x < dst->width; ++x) {
      const uint8_t* p = at(dst, 0, y, bpp * x);
      size_t off = (size_t)(p - dst->p0);
      if (!inside(x, y)) {
        for (int b = 0; b < bpp; ++b)
          ASSERT_EQ(p[b], before[off + b]) << "outside, at " << x << "," << y;
        continue;
      }
      std::array<uint8_t, 3> e = expect(x, y);
      ASSERT_EQ(p[orr], e[0]) << x << "," << y;
      ASSERT_EQ(p[og], e[1]) << x << "," << y;
      ASSERT_EQ(p[ob], e[2]) << x << "," << y;
      if (bpp == 4) {
        ASSERT_EQ(p[oa], 255);
      }
    }
}

#if defined(KVX_TEST_HAVE_OPENCV)
// An RGB888 image against OpenCV's full-range YCrCb conversion (the same BT.601 matrix in
// floating point) of the Y, U, V that yuv(x, y) gives for each pixel: within 2 in every channel.
template <class Yuv>
void expectNearOpenCvYCrCb(const Image* rgb, Yuv yuv) {
  int w = rgb->width, h = rgb->height;
  cv::Mat ycc(h, w, CV_8UC3), out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::array<uint8_t, 3> c = yuv(x, y);
      ycc.at<cv::Vec3b>(y, x) = cv::Vec3b(c[0], c[2], c[1]);
    }
  cv::cvtColor(ycc, out, cv::COLOR_YCrCb2RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(at(rgb, 0, y, 3 * x)[c], out.at<cv::Vec3b>(y, x)[c], 2) << x << "," << y;
}
#endif

#endif
