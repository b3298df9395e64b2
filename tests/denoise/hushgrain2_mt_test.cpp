// The temporal denoiser on Pel workers: the bytes do not depend on the number of workers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "base/pel_rig.h"
#include "hushgrain2_fixture.h"

using namespace hg2_test;

namespace {

// Three frames of a warped, moving sequence through one denoiser; the last output's bytes.
std::vector<uint8_t> runSequence(ImageFormat f, int tone, bool jitter, int32_t workers) {
  const int32_t w = 157, h = 91, cw = 24, ch = 20;
  TestHeap heap(4u << 20);
  Frame cur(&heap.env, w, h, f), prev(&heap.env, w, h, f);
  Grid g((w + cw - 1) / cw + 2, (h + ch - 1) / ch + 2, cw, ch, 0, 0, -3, -5);
  std::mt19937 rng(3);
  for (auto& n : g.nodes) {
    n.ox = int32_t(rng() % 200000) - 100000;
    n.oy = int32_t(rng() % 200000) - 100000;
    if (jitter) {  // cells that overlap their neighbours: run in order in the caller
      n.pt[4][0] += int32_t(rng() % 60000) - 30000;
      n.pt[4][1] += int32_t(rng() % 60000) - 30000;
    }
  }
  std::unique_ptr<PelRig> rig;
  Denoiser d;
  if (workers != 0) {  // -1: a Pel constructed but never started
    rig.reset(new PelRig);
    PelOptions o;
    o.workers = workers;
    if (workers > 0) {
      EXPECT_EQ(rig->init(o), KVX_QNL_OK);
    }
    kvx_qnl_Hushgrain2_setPel(&d.obj, rig->pel);
  }
  if (tone & 1) kvx_qnl_Hushgrain2_setNormalizeGammaY(&d.obj, 0.75);
  if (tone & 2) kvx_qnl_Hushgrain2_setNormalizeGammaUV(&d.obj, 0.75);
  kvx_qnl_Hushgrain2_setDenoiseLevelY(&d.obj, 8);
  kvx_qnl_Hushgrain2_setDenoiseLevelUV(&d.obj, 16);
  EXPECT_EQ(kvx_qnl_Hushgrain2_init(&d.obj, w, h, f, g.g.nx, g.g.ny), KVX_QNL_OK);
  Mvec8Real m = translation(1.5, -0.75);
  m.h01 = 0.01;
  m.h10 = -0.01;
  kvx_qnl_Hushgrain2_setMvec8Real(&d.obj, &m);
  prev.fillRandom(1);
  for (int frame = 0; frame < 3; ++frame) {
    cur.fillRandom(10 + frame);
    for (int k = 0; k < cur.planes(); ++k)  // the new frame close to the previous one
      for (int32_t y = 0; y < cur.rows(k); ++y)
        for (int32_t x = 0; x < cur.rowBytes(k); ++x)
          cur.at(k, x, y) = uint8_t(prev.at(k, x, y) + cur.at(k, x, y) % 9);
    EXPECT_EQ(kvx_qnl_Hushgrain2_process(&d.obj, &cur.img, &prev.img, &g.g), KVX_QNL_OK);
    prev.copyFrom(cur);
  }
  return cur.bytes();
}

TEST(Hushgrain2Threads, NoPelAndFourWorkersGiveTheSameBytes) {
  for (ImageFormat f : {KVX_QNL_FORMAT_YUV422_PLANAR, KVX_QNL_FORMAT_YUV420_PLANAR,
                        KVX_QNL_FORMAT_YUV420_SEMIPLANAR, KVX_QNL_FORMAT_YVU420_SEMIPLANAR})
    for (int tone = 0; tone < 4; ++tone)
      for (bool jitter : {false, true}) {
        std::vector<uint8_t> inline1 = runSequence(f, tone, jitter, 0);
        EXPECT_EQ(runSequence(f, tone, jitter, 4), inline1) << f << " tone " << tone;
        EXPECT_EQ(runSequence(f, tone, jitter, -1), inline1) << f << " on a Pel not started";
      }
}

}  // namespace
