// Helpers of the local-motion tests: an estimator over its own heap, and synthetic frame
// sequences whose motion is known: a smooth texture seen through a homography per frame, with
// a differently textured patch that moves on its own.
#ifndef KVX_QNL_TESTS_RENDER_LOCALMOTION_FIXTURE_H
#define KVX_QNL_TESTS_RENDER_LOCALMOTION_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imageproc/resize_fixture.h"
#include "motion/mvec8real.h"
#include "render/localmotion.h"

namespace lm_test {

using resize_test::PlaneImage;
using resize_test::TestEnv;

#if defined(__arm__)
constexpr bool kArm = true;  // qemu: keep the frames small
#else
constexpr bool kArm = false;
#endif

// A 3 x 3 homography in doubles, row-major, with the operations the tests need.
struct Mat3 {
  double m[9];
  static Mat3 identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }
  static Mat3 of(const Mvec8Real& H) {
    return {{H.h00, H.h01, H.h02, H.h10, H.h11, H.h12, H.h20, H.h21, H.h22}};
  }
  Mvec8Real mvec() const {
    Mvec8Real H;
    kvx_qnl_Mvec8Real_setIdentity(&H);
    H.h00 = m[0], H.h01 = m[1], H.h02 = m[2], H.h10 = m[3], H.h11 = m[4], H.h12 = m[5];
    H.h20 = m[6], H.h21 = m[7], H.h22 = m[8];
    return H;
  }
  Mat3 operator*(const Mat3& b) const {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += m[3 * i + k] * b.m[3 * k + j];
        r.m[3 * i + j] = s;
      }
    return r;
  }
  Mat3 inverse() const {
    const double* a = m;
    double c[9] = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                   a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                   a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    double det = a[0] * c[0] + a[1] * c[3] + a[2] * c[6];
    Mat3 r;
    for (int i = 0; i < 9; ++i) r.m[i] = c[i] / det;
    return r;
  }
  void map(double x, double y, double* ox, double* oy) const {
    double w = m[6] * x + m[7] * y + m[8];
    *ox = (m[0] * x + m[1] * y + m[2]) / w;
    *oy = (m[3] * x + m[4] * y + m[5]) / w;
  }
};

// A small rotation about the frame centre plus a translation.
inline Mat3 rigid(double angle, double tx, double ty, double cx, double cy) {
  double c = std::cos(angle), s = std::sin(angle);
  return {{c, -s, cx - c * cx + s * cy + tx, s, c, cy - s * cx - c * cy + ty, 0, 0, 1}};
}

// Smooth random textures (value noise of three octaves, C1 interpolation of hashed lattice
// values): the scene and the patch, with no period a search could lock onto wrongly.
inline double latticeValue(int64_t i, int64_t j, uint32_t seed) {
  uint64_t h = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ uint64_t(j) * 0xC2B2AE3D27D4EB4Full ^ seed;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return double(h & 0xFFFF) / 65535.0 - 0.5;
}
inline double valueNoise(double x, double y, double cell, uint32_t seed) {
  double u = x / cell, v = y / cell;
  double fu = std::floor(u), fv = std::floor(v);
  double a = u - fu, b = v - fv;
  a = a * a * (3 - 2 * a);
  b = b * b * (3 - 2 * b);
  int64_t i = int64_t(fu), j = int64_t(fv);
  double v00 = latticeValue(i, j, seed), v10 = latticeValue(i + 1, j, seed);
  double v01 = latticeValue(i, j + 1, seed), v11 = latticeValue(i + 1, j + 1, seed);
  return (v00 * (1 - a) + v10 * a) * (1 - b) + (v01 * (1 - a) + v11 * a) * b;
}
inline double texture(double x, double y, uint32_t seed) {
  return 128 + 140 * valueNoise(x, y, 24, seed) + 80 * valueNoise(x, y, 10, seed + 1) +
         40 * valueNoise(x, y, 5, seed + 2);
}
inline double sceneTexture(double x, double y) { return texture(x, y, 11); }
inline double patchTexture(double x, double y) { return texture(x, y, 977); }

inline uint8_t toByte(double v) {
  long q = std::lround(v);
  return uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
}

// Frame c of a sequence: pixel q shows the scene at G_c^-1(q), where G_c composes the motions of
// frames 1 .. c, or the patch texture when q lies in the patch's rectangle at its position.
struct Scene {
  int32_t w, h;
  std::vector<Mat3> motion;      // motion[c]: frame c - 1 -> frame c (motion[0] identity)
  double px0, py0, pvx, pvy;     // patch top-left at frame 0 and its velocity per frame
  int32_t pw, ph;                // patch size (0: none)
  std::vector<double> ppx, ppy;  // when set: the patch's top-left per frame
  // The patch carried along by the camera motion plus its own velocity, so that its motion
  // relative to the scene is the same between any two frames.
  void followCamera() {
    ppx.assign(1, px0);
    ppy.assign(1, py0);
    for (size_t c = 1; c < motion.size(); ++c) {
      double x, y;
      motion[c].map(ppx.back(), ppy.back(), &x, &y);
      ppx.push_back(x + pvx);
      ppy.push_back(y + pvy);
    }
  }
  Mat3 cumulative(int32_t c) const {
    Mat3 G = Mat3::identity();
    for (int32_t k = 1; k <= c; ++k) G = motion[k] * G;
    return G;
  }
  double patchX(int32_t c) const { return ppx.empty() ? px0 + pvx * c : ppx[c]; }
  double patchY(int32_t c) const { return ppy.empty() ? py0 + pvy * c : ppy[c]; }
  bool inPatch(int32_t c, double x, double y) const {
    return pw > 0 && x >= patchX(c) && x < patchX(c) + pw && y >= patchY(c) && y < patchY(c) + ph;
  }
  double value(int32_t c, double x, double y, const Mat3& Ginv) const {
    if (inPatch(c, x, y)) return patchTexture(x - patchX(c), y - patchY(c));
    double sx, sy;
    Ginv.map(x, y, &sx, &sy);
    return sceneTexture(sx, sy);
  }
  void render(int32_t c, PlaneImage* f) const {
    Mat3 Ginv = cumulative(c).inverse();
    Image& im = f->img;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        im.p0[size_t(y) * im.pitch0 + x] = toByte(value(c, x + 0.5, y + 0.5, Ginv) - 0.0);
    // Chroma planes, when the format has them, stay flat.
    for (int k = 1; k < f->n; ++k) std::memset(f->plane(k).data(), 128, f->plane(k).size());
  }
};

// An estimator over its own heap.
struct Estimator {
  explicit Estimator(size_t heapBytes = 64u << 20) : heap(heapBytes) {
    EXPECT_EQ(kvx_qnl_construct_LocalMotion(lm.get(), &heap.env), KVX_QNL_OK);
  }
  ~Estimator() { EXPECT_EQ(kvx_qnl_destruct_LocalMotion(lm.get()), KVX_QNL_OK); }
  // The values the frame pipeline sets, in its order.
  void pipelineValues() {
    LocalMotion* p = lm.get();
    EXPECT_EQ(kvx_qnl_LocalMotion_setFinestSize(p, 240), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setCoarsestSize(p, 64), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setMaxIteration(p, 1), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setSearchResolution(p, 32768), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setStepNum(p, 1), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setBlockMatchSize(p, 7), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setLinearSpringCoeff(p, 256), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setQuadraticSpringCoeff(p, 32), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setStickToGlobalCoeff(p, 256), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setFrictionCoeff(p, 512), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setSearchNum(p, 8), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_LocalMotion_setShrinkAccuracy(p, 1), KVX_QNL_OK);
  }
  TestEnv heap;
  std::unique_ptr<LocalMotion> lm{new LocalMotion};
};

// A grid record over a test heap, destroyed with it.
struct GridBox {
  explicit GridBox(Env* env) { kvx_qnl_construct_LocalMotion_Grid(&g, env); }
  ~GridBox() { kvx_qnl_destruct_LocalMotion_Grid(&g); }
  const LocalMotion_GridNode& node(int32_t i, int32_t j) const { return g.nodes[j * g.nx + i]; }
  LocalMotion_Grid g;
};

// Feeds frames 0 .. count - 1 of the scene (motion c added with frame c) and calls `after(c)`
// after each process.
template <typename After>
void feed(Estimator& e, const Scene& s, int32_t count, ImageFormat f, After after) {
  PlaneImage frame(&e.heap.env, s.w, s.h, f);
  for (int32_t c = 0; c < count; ++c) {
    s.render(c, &frame);
    ASSERT_EQ(kvx_qnl_LocalMotion_addImage(e.lm.get(), &frame.img), KVX_QNL_OK);
    Mvec8Real H = s.motion[c].mvec();
    ASSERT_EQ(kvx_qnl_LocalMotion_addMvec8Real(e.lm.get(), &H), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_LocalMotion_process(e.lm.get()), KVX_QNL_OK);
    after(c);
  }
}

}  // namespace lm_test

#endif
