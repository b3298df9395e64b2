// The temporal denoiser fed by the estimator's grids, as the frame pipeline drives them: a
// low-contrast textured patch moves over a still background. Where the grid marks the patch's
// motion the denoiser keeps the current frame, so the patch leaves no trail: its edges in the
// output lie within a pixel of where they are in the input. The same blend through a grid
// without local motion leaves the previous frame's patch behind.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "denoise/hushgrain2.h"
#include "localmotion_fixture.h"

namespace {

using namespace lm_test;

const int32_t kW = 320, kH = 240, kFrames = 7;
const double kPatchX0 = 80, kPatchY0 = 90, kSpeed = 6;  // pixels per frame, to the right
const int32_t kPatchW = 96, kPatchH = 64;

double patchLeft(int32_t c) { return kPatchX0 + kSpeed * c; }

// Background 100 with a faint texture, the patch 120 with a texture of its own: a difference
// small enough that the denoiser's difference term alone would blend the two.
void drawFrame(int32_t c, PlaneImage* f) {
  Image& im = f->img;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const double px = x + 0.5 - patchLeft(c), py = y + 0.5 - kPatchY0;
      const bool in = px >= 0 && px < kPatchW && py >= 0 && py < kPatchH;
      const double v = in ? 120 + 12 * valueNoise(px, py, 6, 5) : 100 + 4 * valueNoise(x, y, 9, 6);
      im.p0[size_t(y) * im.pitch0 + x] = toByte(v);
    }
  std::memset(f->plane(1).data(), 128, f->plane(1).size());
}

// The patch's left and right edges in a row: the first and last columns at or above 110.
void edges(const Image& im, int32_t y, int32_t* left, int32_t* right) {
  const uint8_t* row = im.p0 + size_t(y) * im.pitch0;
  *left = *right = -1;
  for (int32_t x = 0; x < kW; ++x)
    if (row[x] >= 110) {
      if (*left < 0) *left = x;
      *right = x;
    }
}

// The largest distance between an output frame's patch edges and the input's, over the rows
// well inside the patch.
int32_t edgeError(const Image& out, const Image& in) {
  int32_t worst = 0;
  for (int32_t y = int32_t(kPatchY0) + 2; y < int32_t(kPatchY0) + kPatchH - 2; ++y) {
    int32_t l0, r0, l1, r1;
    edges(in, y, &l0, &r0);
    edges(out, y, &l1, &r1);
    worst = std::max(worst, std::max(std::abs(l1 - l0), std::abs(r1 - r0)));
  }
  return worst;
}

struct Pipeline {
  explicit Pipeline(int32_t delay) : delay(delay), n(delay == 0 ? 1 : 2), grid(&e.heap.env) {
    e.pipelineValues();
    EXPECT_EQ(kvx_qnl_LocalMotion_init(e.lm.get(), kW, kH, KVX_QNL_FORMAT_YUV420_SEMIPLANAR, n, n),
              KVX_QNL_OK);
    int32_t nx, ny;
    EXPECT_EQ(kvx_qnl_LocalMotion_calcGridNum(&nx, &ny, kW, kH, 240), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_construct_Hushgrain2(&hg, &e.heap.env), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Hushgrain2_setDenoiseLevelY(&hg, 64), KVX_QNL_OK);  // weight 4
    EXPECT_EQ(kvx_qnl_Hushgrain2_setDenoiseLevelUV(&hg, 0), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_Hushgrain2_init(&hg, kW, kH, KVX_QNL_FORMAT_YUV420_SEMIPLANAR, nx, ny),
              KVX_QNL_OK);
    kvx_qnl_Mvec8Real_setIdentity(&still);
    EXPECT_EQ(kvx_qnl_Hushgrain2_setMvec8Real(&hg, &still), KVX_QNL_OK);
    for (int32_t c = 0; c < kFrames; ++c) {
      in.emplace_back(new PlaneImage(&e.heap.env, kW, kH, KVX_QNL_FORMAT_YUV420_SEMIPLANAR));
      out.emplace_back(new PlaneImage(&e.heap.env, kW, kH, KVX_QNL_FORMAT_YUV420_SEMIPLANAR));
      drawFrame(c, in.back().get());
      *out.back()->planes[0] = *in.back()->planes[0];
      *out.back()->planes[1] = *in.back()->planes[1];
    }
  }
  ~Pipeline() { EXPECT_EQ(kvx_qnl_destruct_Hushgrain2(&hg), KVX_QNL_OK); }
  // Runs the sequence; each frame's grid (or, with identityGrid, a grid without local motion)
  // blends the frame the pipeline blends: c with c - 1 without a delay, c - 1 with c - 2 with
  // one. Returns the worst edge error of the blended frames.
  int32_t run(bool identityGrid) {
    int32_t worst = 0;
    for (int32_t c = 0; c < kFrames; ++c) {
      EXPECT_EQ(kvx_qnl_LocalMotion_addImage(e.lm.get(), &in[c]->img), KVX_QNL_OK);
      EXPECT_EQ(kvx_qnl_LocalMotion_addMvec8Real(e.lm.get(), &still), KVX_QNL_OK);
      EXPECT_EQ(kvx_qnl_LocalMotion_process(e.lm.get()), KVX_QNL_OK);
      if (identityGrid) {
        int32_t cw, ch;
        EXPECT_EQ(kvx_qnl_LocalMotion_calcGridSize(&cw, &ch, kW, kH, 240), KVX_QNL_OK);
        EXPECT_EQ(kvx_qnl_LocalMotion_Grid_init(&grid.g, kW, kH, cw, ch), KVX_QNL_OK);
      } else {
        EXPECT_EQ(kvx_qnl_LocalMotion_calcGrid(e.lm.get(), &grid.g), KVX_QNL_OK);
      }
      const int32_t next = c - delay;

      if (next < 1) {
        // The denoiser's first frame only starts its count (it blends nothing).
        if (next == 0) {
          EXPECT_EQ(kvx_qnl_Hushgrain2_process(&hg, &out[0]->img, &in[0]->img, &grid.g),
                    KVX_QNL_OK);
        }
        continue;
      }
      EXPECT_EQ(kvx_qnl_Hushgrain2_process(&hg, &out[next]->img, &out[next - 1]->img, &grid.g),
                KVX_QNL_OK);
      // The grid's estimate starts with the frame pair of the first estimation.
      if (c >= n) worst = std::max(worst, edgeError(out[next]->img, in[next]->img));
    }
    return worst;
  }
  int32_t delay, n;
  Estimator e;
  GridBox grid;
  Hushgrain2 hg;
  Mvec8Real still;
  std::vector<std::unique_ptr<PlaneImage>> in, out;
};

TEST(LocalMotionDenoise, MovingPatchLeavesNoTrail) {
  for (int32_t delay : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "delay " << delay);
    Pipeline p(delay);
    EXPECT_LE(p.run(false), 1);
  }
}

TEST(LocalMotionDenoise, WithoutLocalMotionThePatchLeavesATrail) {
  for (int32_t delay : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "delay " << delay);
    Pipeline p(delay);
    EXPECT_GE(p.run(true), 3);
  }
}

}  // namespace
