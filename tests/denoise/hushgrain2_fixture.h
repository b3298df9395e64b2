// Shared helpers of the temporal denoiser tests: frames on a test heap, a regular local-motion
// grid, and a denoiser over its own Env.
#ifndef KVX_QNL_TESTS_DENOISE_HUSHGRAIN2_FIXTURE_H
#define KVX_QNL_TESTS_DENOISE_HUSHGRAIN2_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "denoise/hushgrain2.h"
#include "denoise/hushgrain2fmt.h"
#include "image/imageformat.h"
#include "imageproc/resize_fixture.h"

namespace hg2_test {

using TestHeap = resize_test::TestEnv;

// A frame over exactly sized planes (an access outside one is an AddressSanitizer error).
struct Frame {
  Frame(Env* env, int32_t w, int32_t h, ImageFormat f) : pi(env, w, h, f), img(pi.img) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  int32_t planes() const { return img.format == KVX_QNL_FORMAT_YUV420_SEMIPLANAR ||
                                          img.format == KVX_QNL_FORMAT_YVU420_SEMIPLANAR
                                      ? 2
                                      : 3; }
  uint8_t* plane(int k) const { return k == 0 ? img.p0 : k == 1 ? img.p1 : img.p2; }
  int32_t pitch(int k) const { return k == 0 ? img.pitch0 : k == 1 ? img.pitch1 : img.pitch2; }
  // Bytes per row and rows of plane k.
  int32_t rowBytes(int k) const {
    int32_t cw = (img.width + 1) / 2;
    if (k == 0) return img.width;
    return planes() == 2 ? 2 * cw : cw;
  }
  int32_t rows(int k) const {
    if (k == 0 || img.format == KVX_QNL_FORMAT_YUV422_PLANAR) return img.height;
    return (img.height + 1) / 2;
  }
  uint8_t& at(int k, int32_t x, int32_t y) { return plane(k)[size_t(y) * pitch(k) + x]; }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> v;
    for (int k = 0; k < planes(); ++k)
      for (int32_t y = 0; y < rows(k); ++y)
        v.insert(v.end(), plane(k) + size_t(y) * pitch(k),
                 plane(k) + size_t(y) * pitch(k) + rowBytes(k));
    return v;
  }
  void fillRandom(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int k = 0; k < planes(); ++k)
      for (int32_t y = 0; y < rows(k); ++y)
        for (int32_t x = 0; x < rowBytes(k); ++x) at(k, x, y) = uint8_t(rng());
  }
  void copyFrom(const Frame& o) {
    for (int k = 0; k < planes(); ++k)
      for (int32_t y = 0; y < rows(k); ++y)
        std::memcpy(plane(k) + size_t(y) * pitch(k), o.plane(k) + size_t(y) * o.pitch(k),
                    rowBytes(k));
  }
  resize_test::PlaneImage pi;
  Image& img;
};

// "plane k (x, y)" of the first sample where two frames differ, or "" when they agree.
inline std::string firstDiff(Frame& a, Frame& b) {
  for (int k = 0; k < a.planes(); ++k)
    for (int32_t y = 0; y < a.rows(k); ++y)
      for (int32_t x = 0; x < a.rowBytes(k); ++x)
        if (a.at(k, x, y) != b.at(k, x, y))
          return "plane " + std::to_string(k) + " (" + std::to_string(x) + ", " +
                 std::to_string(y) + "): " + std::to_string(a.at(k, x, y)) + " vs " +
                 std::to_string(b.at(k, x, y));
  return "";
}

// nx x ny nodes at (c * cellW, r * cellH) shifted by (ox, oy) pixels, displacement (dx, dy) Q15.
struct Grid {
  Grid(int32_t nx_, int32_t ny_, int32_t cw, int32_t ch, int32_t dx = 0, int32_t dy = 0,
       int32_t ox = 0, int32_t oy = 0)
      : nodes(size_t(nx_) * ny_) {
    std::memset(&g, 0, sizeof(g));
    g.width = (nx_ - 1) * cw;
    g.height = (ny_ - 1) * ch;
    g.cellW = cw;
    g.cellH = ch;
    g.nx = nx_;
    g.ny = ny_;
    g.nodes = nodes.data();
    for (int32_t r = 0; r < ny_; ++r)
      for (int32_t c = 0; c < nx_; ++c) {
        LocalMotion_GridNode& n = nodes[size_t(r) * nx_ + c];
        std::memset(&n, 0, sizeof(n));
        n.pt[4][0] = (c * cw + ox) * 32768;
        n.pt[4][1] = (r * ch + oy) * 32768;
        n.ox = dx;
        n.oy = dy;
      }
  }
  std::vector<LocalMotion_GridNode> nodes;
  LocalMotion_Grid g;
};

inline Mvec8Real translation(double tx, double ty) {
  Mvec8Real m;
  kvx_qnl_Mvec8Real_setIdentity(&m);
  m.h02 = tx;
  m.h12 = ty;
  return m;
}

// A denoiser over its own heap.
struct Denoiser {
  Denoiser() { EXPECT_EQ(kvx_qnl_construct_Hushgrain2(&obj, &heap.env), KVX_QNL_OK); }
  ~Denoiser() { EXPECT_EQ(kvx_qnl_destruct_Hushgrain2(&obj), KVX_QNL_OK); }
  TestHeap heap{1u << 20};
  Hushgrain2 obj;
};

}  // namespace hg2_test

#endif
