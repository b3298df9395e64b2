// The frame pipeline: per-mode behaviour on synthetic sequences, caller image checks, failures.
#include <gtest/gtest.h>

#include "api/pipeline.h"
#include "api/pipeline_rig.h"
#include "image/imageif.h"
#include "imageproc/imageproc2.h"
#include "imageproc/resize.h"

using namespace kvx_api_test;

namespace {

// Every engine mode in every format runs a short shaky sequence in the full mode.
TEST(Pipeline, EveryEngineModeAndFormat) {
  for (const char* f : kFormats)
    for (int32_t em = 0; em < 8; ++em) {
      SCOPED_TRACE(std::string(f) + " engine " + std::to_string(em));
      Rig rig;
      ASSERT_EQ(rig.init(320, 240, f, em, KAVEX_QUARNEL_PROCESS_FULL), 0u);
      ASSERT_EQ(rig.useRollingShutter(), 0u);
      ASSERT_EQ(rig.start(), 0u);
      for (int32_t i = 0; i < 30; ++i) ASSERT_EQ(rig.step(), 0u) << "frame " << i;
      EXPECT_EQ(kavex_Quarnel_getCurrentFrameIndex(&rig.engine.handle), 30);
      // The output holds a picture, not the fill.
      size_t dark = 0;
      for (size_t i = 0; i < rig.output.y; ++i) dark += rig.output.bytes[i] == 0;
      EXPECT_LT(dark, rig.output.y / 4);
    }
}

// A caller that sets the frame rate (so the engine takes its default readout) and hands each
// frame the gyro samples up to the frame's own time, or ones arriving 40 ms late: every frame runs
// from the first one, in every gyro engine mode.
TEST(Pipeline, GyroModesRunFromTheFirstFrameWithAReadout) {
  const int32_t w = 96, h = 64;
  for (int32_t em : {1, 3, 4, 7})
    for (int64_t late : {int64_t(0), int64_t(40000000)}) {
      SCOPED_TRACE("engine " + std::to_string(em) + " late " + std::to_string(late));
      Engine e;
      ASSERT_EQ(e.init(w, h, w, h, kFormats[2], em, KAVEX_QUARNEL_PROCESS_FULL), 0u);
      ASSERT_EQ(kavex_Quarnel_setFrameRate(&e.handle, 30), 0u);
      EXPECT_EQ(e.ctx()->engine.readout, 26666666);
      ASSERT_EQ(kavex_Quarnel_start(&e.handle), 0u);
      Frame in(w, h, kFormats[2]), out(w, h, kFormats[2], 0);
      for (int32_t n = 0; n < 4; ++n) {
        drawScene(in, n, 0);
        const int64_t ts = n * kFramePeriodNs;
        ASSERT_EQ(kavex_Quarnel_addImageTimestamp(&e.handle, ts), 0u);
        for (int32_t i = 0; i < 4; ++i)
          ASSERT_EQ(kavex_Quarnel_addGyroData(&e.handle, 0.01, 0.0, 0.0,
                                              ts - late - kFramePeriodNs + (i + 1) * 8333333 - 1),
                    0u);
        ImageData di = in.data(), dout = out.data();
        ASSERT_EQ(kavex_Quarnel_process(&e.handle, &dout, &di, nullptr, nullptr), 0u) << "frame " << n;
      }
    }
}

// With a delay of 2 or more the ring holds delay + 2 frames: the output is the frame `delay`
// back, filtered in its slot, and the temporal pass blends it with the frame before it through
// the image motion of that pair and the local-motion grid that aligns it (the grid of frame m
// aligns frames m - 1 and m - 2). With the timestamp corrector the engine's path filter runs a
// frame shorter, and the image motion of the pair is still there.
TEST(Pipeline, LongDelayRendersAndDenoisesTheFrameThatFarBack) {
  const int32_t w = 256, h = 96;
  struct Case {
    int32_t engineMode, delay, corrector;
  } cases[] = {{2, 2, 0}, {2, 3, 0}, {3, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("engine " + std::to_string(c.engineMode) + " delay " + std::to_string(c.delay) +
                 " corrector " + std::to_string(c.corrector));
    Rig rig;
    ASSERT_EQ(rig.init(w, h, kFormats[2], c.engineMode, KAVEX_QUARNEL_PROCESS_FULL), 0u);
    QuarnelHandle* hd = &rig.engine.handle;
    ASSERT_EQ(kavex_Quarnel_setDelayFrameNum(hd, c.delay), 0u);
    ASSERT_EQ(kavex_Quarnel_activateTimestampCorrector(hd, c.corrector), 0u);
    ASSERT_EQ(rig.start(), 0u);
    QuarnelContext* ctx = rig.engine.ctx();
    ASSERT_EQ(ctx->ringSlots, c.delay + 2);
    std::vector<Frame> inputs;
    std::vector<Mvec8Real> motions;  // the image motion each frame added
    std::vector<int32_t> grids;      // the grid each frame made
    const int32_t slots = ctx->ringSlots;
    for (int32_t n = 0; n < 4 + 2 * c.delay; ++n) {
      // A still noisy scene with the frame number in 8 x 8 blocks along the top (dark = 1), as
      // readFrameIndex reads it.
      drawScene(rig.input, 0, 0, 11 + n, 3.0);
      for (int32_t bit = 0; bit < 32; ++bit)
        for (int32_t y = 0; y < 8; ++y)
          memset(rig.input.p0() + size_t(y) * w + bit * 8, (n >> (31 - bit)) & 1 ? 20 : 235, 8);
      inputs.push_back(rig.input);
      grids.push_back(ctx->gridIndex);
      const int64_t ts = n * kFramePeriodNs;
      ASSERT_EQ(kavex_Quarnel_addImageTimestamp(hd, ts), 0u);
      for (int32_t i = 0; i < kGyroPerFrame; ++i)
        ASSERT_EQ(kavex_Quarnel_addGyroData(hd, 0, 0, 0, ts - kFramePeriodNs + (i + 1) * 3333333), 0u);
      ImageData di = rig.input.data(), dout = rig.output.data();
      ASSERT_EQ(kavex_Quarnel_process(hd, &dout, &di, nullptr, nullptr), 0u) << "frame " << n;
      Mvec8Real m;
      ASSERT_EQ(kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(&ctx->engine, &m, 0), 0u);
      motions.push_back(m);
      const int32_t shown = n - c.delay;
      if (shown < 1) continue;
      SCOPED_TRACE("frame " + std::to_string(n));
      EXPECT_EQ(ctx->nearFrame, kvx_quarnel_ringSlot(ctx, shown % slots));
      EXPECT_EQ(ctx->nextFrame, ctx->nearFrame);
      EXPECT_EQ(ctx->farFrame, kvx_quarnel_ringSlot(ctx, (shown - 1) % slots));
      // Filtered there, while the newer frames wait in their slots as they came.
      EXPECT_NE(memcmp(ctx->nearFrame->p0, inputs[shown].p0(), inputs[shown].y), 0);
      for (int32_t k = shown + 1; k <= n; ++k)
        EXPECT_EQ(memcmp(kvx_quarnel_ringSlot(ctx, k % slots)->p0, inputs[k].p0(), inputs[k].y), 0) << k;
      uint32_t index = 0;
      ImageData dshown = rig.output.data();
      ASSERT_EQ(kavex_Quarnel_readFrameIndex(hd, &dshown, &index), 0u);
      EXPECT_EQ(index, uint32_t(shown));
      EXPECT_EQ(memcmp(&ctx->interFrame, &motions[shown], sizeof(Mvec8Real)), 0);
      EXPECT_EQ(ctx->hushgrain2.grid, &ctx->grids[grids[shown + 1]]);
    }
  }
}

// A long high-definition run per format: host builds only.
TEST(Pipeline, LongHighDefinitionRunPerFormat) {
  if (kArm) GTEST_SKIP() << "long sequence: host only";
  for (const char* f : kFormats) {
    SCOPED_TRACE(f);
    Rig rig;
    ASSERT_EQ(rig.init(1280, 720, f, 3, KAVEX_QUARNEL_PROCESS_FULL, 8, 1, 1152, 648), 0u);
    ASSERT_EQ(rig.start(), 0u);
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(rig.step(), 0u) << "frame " << i;
  }
}

TEST(Pipeline, NothingModeLeavesTheOutput) {
  Rig rig;
  ASSERT_EQ(rig.init(64, 48, kFormats[1], 0, KAVEX_QUARNEL_PROCESS_NONE), 0u);
  ASSERT_EQ(rig.start(), 0u);
  rig.output.bytes.assign(rig.output.bytes.size(), 77);
  const std::vector<uint8_t> before = rig.output.bytes;
  ASSERT_EQ(rig.step(), 0u);
  EXPECT_EQ(rig.output.bytes, before);
  EXPECT_EQ(kavex_Quarnel_getCurrentFrameIndex(&rig.engine.handle), 0);
}

TEST(Pipeline, ResizeModeEqualsADirectResize) {
  for (int32_t fi = 1; fi < 4; ++fi) {
    const char* f = kFormats[fi];
    SCOPED_TRACE(f);
    Engine e;
    ASSERT_EQ(e.init(96, 64, 48, 32, f, 0, KAVEX_QUARNEL_PROCESS_RESIZE), 0u);
    ASSERT_EQ(kavex_Quarnel_start(&e.handle), 0u);
    Frame in(96, 64, f), out(40, 30, f, 0), ref(40, 30, f, 0);
    drawScene(in, 3, 5);
    ImageData di = in.data(), dout = out.data();
    ASSERT_EQ(kavex_Quarnel_process(&e.handle, &dout, &di, nullptr, nullptr), 0u);
    Image src, dst;
    kvx_qnl_construct_Image(&src, nullptr);
    kvx_qnl_construct_Image(&dst, nullptr);
    const ImageFormat code = (ImageFormat)e.ctx()->params.format;
    ImageDataEx ei = in.dataEx(), er = ref.dataEx();
    ASSERT_EQ(kvx_qnl_IF_initImageEx(&src, &ei, code), 0u);
    ASSERT_EQ(kvx_qnl_IF_initImageEx(&dst, &er, code), 0u);
    std::vector<uint8_t> heap(1 << 20);
    Env env;
    ASSERT_EQ(kvx_qnl_construct_Env(&env, heap.data(), (uint32_t)heap.size()), 0u);
    ImageProc2 proc;
    ASSERT_EQ(kvx_qnl_construct_ImageProc2(&proc, &env), 0u);
    ASSERT_EQ(kvx_qnl_ImageProc2_resizeImage(&proc, &dst, &src), 0u);
    EXPECT_EQ(out.bytes, ref.bytes);
  }
}

// Noise reduction only, on a still noisy scene: at least 2 dB better than the input. The default
// levels are meant for a sensor's light noise (uniform +-4, sigma 2.3: about +4.5 dB); at the
// default luma level the temporal blend takes a difference of 3 or more as a change, so heavy
// noise (+-16, sigma 9) needs the strongest levels (about +5 dB; +0.6 dB at the defaults).
TEST(Pipeline, NoiseReductionModeDenoisesAStillScene) {
  struct Case {
    double noise;
    int32_t spatialLuma, temporalLuma;  // -1: the default
  } cases[] = {{4.0, -1, -1}, {16.0, 4, 4}};
  for (const Case& c : cases)
  for (int32_t delay : {0, 1}) {
    SCOPED_TRACE("noise " + std::to_string(c.noise) + " delay " + std::to_string(delay));
    Rig rig;
    ASSERT_EQ(rig.init(320, 240, kFormats[1], 0, KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION), 0u);
    rig.shake.amplitude = 0;
    rig.shake.pan = 0;
    rig.noise = c.noise;
    rig.noiseSeed = 7;
    ASSERT_EQ(kavex_Quarnel_setDelayFrameNum(&rig.engine.handle, delay), 0u);
    if (c.spatialLuma >= 0) {
      ASSERT_EQ(kavex_Quarnel_setSpatialLumaNRLevel(&rig.engine.handle, c.spatialLuma), 0u);
      ASSERT_EQ(kavex_Quarnel_setTemporalLumaNRLevel(&rig.engine.handle, c.temporalLuma), 0u);
    }
    ASSERT_EQ(rig.start(), 0u);
    Frame clean(320, 240, kFormats[1]);
    drawScene(clean, 0, 0);
    for (int32_t i = 0; i < 12; ++i) ASSERT_EQ(rig.step(), 0u);
    const double before = psnr(rig.input.p0(), clean.p0(), clean.y);
    const double after = psnr(rig.output.p0(), clean.p0(), clean.y);
    EXPECT_GE(after, before + 2.0) << before << " -> " << after;
  }
}

TEST(Pipeline, CallerImagesAreChecked) {
  Rig rig;
  ASSERT_EQ(rig.init(64, 48, kFormats[2], 0, KAVEX_QUARNEL_PROCESS_FULL), 0u);
  ASSERT_EQ(rig.start(), 0u);
  Frame small(62, 48, kFormats[2]), in(64, 48, kFormats[2]), ref(64, 48, kFormats[2]);
  ImageData di = in.data(), ds = small.data(), dr = ref.data(), dout = rig.output.data();
  QuarnelHandle* h = &rig.engine.handle;
  EXPECT_EQ(kavex_Quarnel_process(h, &dout, &ds, nullptr, nullptr), KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_process(h, &dout, nullptr, nullptr, nullptr), KAVEX_QUARNEL_ERROR_ARGUMENT);
  ImageData noChroma = di;
  noChroma.p1 = nullptr;
  EXPECT_EQ(kavex_Quarnel_process(h, &dout, &noChroma, nullptr, nullptr), KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_process(h, &dout, &di, &ds, nullptr), KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_process(h, &dout, &di, nullptr, &dr), KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_process(h, &ds, &di, &dr, nullptr), KAVEX_QUARNEL_ERROR_ARGUMENT);
  // Rendering from reference 1 into itself.
  EXPECT_EQ(kavex_Quarnel_process(h, &dr, &di, &dr, nullptr), KAVEX_QUARNEL_ERROR_ARGUMENT);
  EXPECT_EQ(kavex_Quarnel_getCurrentFrameIndex(h), 0);
  // The refused frames left the engine ready for the next one.
  EXPECT_EQ(kavex_Quarnel_process(h, &dout, &di, &dr, nullptr), 0u);
  EXPECT_EQ(kavex_Quarnel_getCurrentFrameIndex(h), 1);
}

// A failing task reaches the caller; the frame counter stays; the next frame runs.
TEST(Pipeline, TaskFailureIsReported) {
  Rig rig;
  ASSERT_EQ(rig.init(128, 96, kFormats[1], 3, KAVEX_QUARNEL_PROCESS_FULL), 0u);
  ASSERT_EQ(rig.start(), 0u);
  ASSERT_EQ(rig.step(), 0u);
  rig.engine.ctx()->guidedFilter.param.numShrink = 0;  // the spatial filter refuses it
  EXPECT_EQ(rig.step(), KAVEX_QUARNEL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kavex_Quarnel_getCurrentFrameIndex(&rig.engine.handle), 1);
  rig.engine.ctx()->guidedFilter.param.numShrink = 2;
  EXPECT_EQ(rig.step(), 0u);
  EXPECT_EQ(kavex_Quarnel_getCurrentFrameIndex(&rig.engine.handle), 2);
}

TEST(Pipeline, FirstRingFrameFillsEverySlot) {
  Rig rig;
  ASSERT_EQ(rig.init(64, 48, kFormats[0], 0, KAVEX_QUARNEL_PROCESS_STABILIZE), 0u);
  ASSERT_EQ(rig.start(), 0u);
  ASSERT_EQ(rig.step(), 0u);
  QuarnelContext* ctx = rig.engine.ctx();
  ASSERT_TRUE(ctx->ringMode);
  for (int32_t k = 0; k < ctx->ringSlots; ++k)
    EXPECT_EQ(memcmp(kvx_quarnel_ringSlot(ctx, k)->p0, rig.input.p0(), rig.input.y), 0) << k;
}

// The same buffer as near on two frames in a row is not filtered twice.
TEST(Pipeline, NearBufferIsFilteredOnce) {
  Rig rig;
  ASSERT_EQ(rig.init(128, 96, kFormats[1], 0, KAVEX_QUARNEL_PROCESS_FULL), 0u);
  ASSERT_EQ(rig.start(), 0u);
  Frame ref(128, 96, kFormats[1]);
  drawScene(ref, 0, 0, 3, 20.0);
  ImageData di = rig.input.data(), dr = ref.data(), dout = rig.output.data();
  drawScene(rig.input, 1, 0);
  ASSERT_EQ(kavex_Quarnel_process(&rig.engine.handle, &dout, &di, &dr, nullptr), 0u);
  const std::vector<uint8_t> once = ref.bytes;
  drawScene(rig.input, 2, 0);
  ASSERT_EQ(kavex_Quarnel_process(&rig.engine.handle, &dout, &di, &dr, nullptr), 0u);
  EXPECT_EQ(ref.bytes, once);
}

TEST(Pipeline, TemporalWeightsFollowTheReliability) {
  EXPECT_EQ(kvx_quarnel_temporalWeight(32, 200, 1), 32u);
  EXPECT_EQ(kvx_quarnel_temporalWeight(32, 110, 1), 32u);
  EXPECT_EQ(kvx_quarnel_temporalWeight(5, 60, 1), 230u);
  EXPECT_EQ(kvx_quarnel_temporalWeight(32, 60, 1), 255u);
  EXPECT_EQ(kvx_quarnel_temporalWeight(32, 100, 1), 32u * 46u / 36u);
  EXPECT_EQ(kvx_quarnel_temporalWeight(32, 0, 7), 32u);
}

TEST(Pipeline, CropBoxOfAMesh) {
  double sx[4] = {3.7, 60.2, 3.1, 61.9}, sy[4] = {5.5, 4.9, 40.0, 41.2};
  Renderer2_Params mesh{};
  mesh.nx = 2;
  mesh.ny = 2;
  mesh.srcX = sx;
  mesh.srcY = sy;
  const Rectangle rendering = {0, 0, 64, 48};
  Rectangle b = kvx_quarnel_cropBox(&mesh, rendering);
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.top, 4);
  EXPECT_EQ(b.right, 62);
  EXPECT_EQ(b.bottom, 42);
  // Clamped into the rendering rectangle whatever the size of a point; a point that is no
  // number counts where the render reads it, (2, 2).
  sx[1] = 1e30;
  sy[0] = -50;
  sx[3] = NAN;
  sx[0] = 9.0;
  sx[2] = 7.5;
  b = kvx_quarnel_cropBox(&mesh, rendering);
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.right, 64);
  for (double& v : sx) v = NAN;
  for (double& v : sy) v = -INFINITY;
  sy[2] = NAN;
  b = kvx_quarnel_cropBox(&mesh, rendering);
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.right, 4);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.bottom, 4);
  // Every point beyond the far side: empty.
  for (double& v : sx) v = -1e300;
  b = kvx_quarnel_cropBox(&mesh, rendering);
  EXPECT_TRUE(b.right <= b.left);
  mesh.nx = 0;
  b = kvx_quarnel_cropBox(&mesh, rendering);
  EXPECT_TRUE(b.right <= b.left);
}

}  // namespace
