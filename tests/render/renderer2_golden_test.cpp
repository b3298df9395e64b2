// The renderer's bytes over a sweep of warps, frame and cell sizes, formats, modes and the
// boundary check, as digests of every destination plane. The digests were taken from the
// drawers before their fast paths existed (per-pair set-up, every group through the general
// walk); the fast paths must give the same bytes on every build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "render/renderer2.h"
#include "render_fixture.h"

namespace {

using render_test::meshOf;
using render_test::ParamsBox;
using render_test::RendererBox;
using render_test::TestImage;

// dst -> src: a rotation by `a` about the frame centre with zoom `z`, a shift, a shear and a
// projective term (which makes twisted cells, drawn as general quadrilaterals).
struct Warp {
  double a, z, tx, ty, shear, persp;
};
const Warp kWarps[] = {
    {0.0, 1.0, 0.0, 0.0, 0.0, 0.0},        // identity
    {0.0, 1.0, 0.3125, 0.6875, 0.0, 0.0},  // sub-pixel shift
    {0.01, 0.95, 3.1, 2.2, 0.0, 0.0},      // the stabiliser's usual small rotation and zoom
    {-0.05, 1.1, -2.5, 1.3, 0.0, 0.0},     // the other way, zoom out
    {0.0, 0.5, 1.7, 0.4, 0.0, 0.0},        // magnified twice
    {0.02, 1.7, 0.0, 0.0, 0.0, 0.0},       // shrunk: wide column steps
    {0.0, 1.0, 0.25, 0.0, 0.12, 0.0},      // sheared
    {0.015, 1.0, 0.5, 0.5, 0.0, 0.0009},   // perspective
    {0.0, 1.0, -21.3, 13.7, 0.0, 0.0},     // partly outside the source
    {0.3, 1.0, 0.0, 0.0, 0.0, 0.0},        // steep rotation
    {-0.12, 0.8, 40.0, -30.0, 0.0, 0.0},   // rotated and far off the source
};

void meshFor(Renderer2_Params* p, int w, int h, int cell, const Warp& wp) {
  meshOf(p, w, h, cell, [&](int x, int y, double* sx, double* sy) {
    double cx = x - w / 2.0, cy = y - h / 2.0;
    double c = std::cos(wp.a) * wp.z, s = std::sin(wp.a) * wp.z;
    double d = 1.0 + wp.persp * cx;
    *sx = (c * cx - s * cy + wp.shear * cy) / d + w / 2.0 + wp.tx;
    *sy = (s * cx + c * cy) / d + h / 2.0 + wp.ty;
  });
}

uint64_t fnv(uint64_t h, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

bool hasMode(ImageFormat f, uint32_t mode) {
  if (f == 26) return mode != 2;
  if (f == 27 || f == 29) return mode < 4;
  return mode == 0;
}

struct Golden {
  ImageFormat f;
  uint32_t mode;
  uint64_t digest;
};
// Frames of 96 x 64 in cells of 16, 161 x 97 in cells of 24, 130 x 75 in cells of 33 (odd top
// rows, lead pairs), 200 x 120 in cells of 40 and 330 x 200 in the engine's cells of 64; every
// warp, with and without the check.
const Golden kGolden[] = {
    {26, 0, 2883985631316279798ull},  {26, 1, 3532408299392117885ull},
    {26, 3, 5034797131890387481ull},  {27, 0, 6317632540696899064ull},
    {27, 1, 12137034687351940004ull}, {27, 2, 17721633257079931829ull},
    {27, 3, 6449283394000364955ull},  {29, 0, 915251285551091947ull},
    {29, 1, 6860420469286524821ull},  {29, 2, 12670386062134858604ull},
    {29, 3, 17344771550847410966ull}, {60, 0, 3487035527742299618ull},
    {16, 0, 2475374993353378113ull},  {24, 0, 2260507057674904020ull},
};

TEST(Renderer2Golden, BytesOfEveryDrawerOverASweepOfWarps) {
  struct Size {
    int w, h, cell;
  };
  const Size sizes[] = {{96, 64, 16}, {161, 97, 24}, {130, 75, 33}, {200, 120, 40}, {330, 200, 64}};
  for (const Golden& g : kGolden) {
    ASSERT_TRUE(hasMode(g.f, g.mode));
    uint64_t h = 1469598103934665603ull;
    for (const Size& sz : sizes) {
      TestImage src(sz.w + 7, sz.h + 5, g.f);
      src.random(uint32_t(sz.w * 31 + g.f));
      for (const Warp& wp : kWarps) {
        ParamsBox pb;
        meshFor(&pb.p, sz.w, sz.h, sz.cell, wp);
        for (uint32_t check = 0; check < 2; ++check) {
          TestImage dst(sz.w, sz.h, g.f);
          dst.fill(0x5A);
          RendererBox rb;
          ASSERT_EQ(kvx_qnl_Renderer2_setMode(rb.get(), g.mode), KVX_QNL_OK);
          ASSERT_EQ(kvx_qnl_Renderer2_setBoundaryCheck(rb.get(), check), KVX_QNL_OK);
          ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
          for (const auto& plane : dst.planes) h = fnv(h, plane);
        }
      }
    }
    EXPECT_EQ(h, g.digest) << "format " << g.f << " mode " << g.mode;
  }
}

}  // namespace
