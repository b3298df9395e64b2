// The estimator on workers: every grid, every frame, byte-identical whether its kernels run in
// the calling thread or on 1, 2 or 4 Pel workers (the spring update reads only the round's
// snapshot, so no result depends on which item ran first).
#include <gtest/gtest.h>

#include <vector>

#include "base/pel_rig.h"
#include "localmotion_fixture.h"

namespace {

using namespace lm_test;

struct Trace {
  std::vector<LocalMotion_GridNode> nodes;  // every frame's full-resolution grid, one after another
  std::vector<uint8_t> finest;              // the last frame's finest level image
};

Trace run(Pel* pel, bool pipeline, int32_t n, ImageFormat f) {
  Trace t;
  Estimator e;
  if (pipeline) e.pipelineValues();
  EXPECT_EQ(kvx_qnl_LocalMotion_setPel(e.lm.get(), pel), KVX_QNL_OK);
  Scene s;
  s.w = kArm ? 160 : 320;
  s.h = kArm ? 120 : 240;
  s.motion.push_back(Mat3::identity());
  for (int c = 1; c < 6; ++c)
    s.motion.push_back(rigid(0.003 * (c % 2), 1.5 * (c % 3), -1.0, s.w / 2.0, s.h / 2.0));
  s.px0 = s.w * 0.25;
  s.py0 = s.h * 0.3;
  s.pvx = 5;
  s.pvy = -3;
  s.pw = s.w / 3;
  s.ph = s.h / 3;
  s.followCamera();
  EXPECT_EQ(kvx_qnl_LocalMotion_init(e.lm.get(), s.w, s.h, f, n, n), KVX_QNL_OK);
  GridBox out(&e.heap.env);
  feed(e, s, 6, f, [&](int32_t) {
    ASSERT_EQ(kvx_qnl_LocalMotion_calcGrid(e.lm.get(), &out.g), KVX_QNL_OK);
    t.nodes.insert(t.nodes.end(), out.g.nodes, out.g.nodes + out.g.nx * out.g.ny);
  });
  const Image& level = e.lm->images[0].images[0];
  t.finest.assign(level.p0, level.p0 + size_t(level.pitch0) * level.height);
  return t;
}

bool same(const Trace& a, const Trace& b) {
  return a.finest == b.finest && a.nodes.size() == b.nodes.size() &&
         std::memcmp(a.nodes.data(), b.nodes.data(),
                     a.nodes.size() * sizeof(LocalMotion_GridNode)) == 0;
}

TEST(LocalMotionWorkers, InlineAndEveryWorkerCountAgree) {
  struct Case {
    bool pipeline;
    int32_t n;
    ImageFormat f;
  } cases[] = {{false, 1, KVX_QNL_FORMAT_YUV420_SEMIPLANAR},
               {false, 2, KVX_QNL_FORMAT_UINT8},
               {true, 2, KVX_QNL_FORMAT_YUV420_PLANAR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.pipeline ? "pipeline" : "defaults") << " n " << c.n);
    const Trace ref = run(nullptr, c.pipeline, c.n, c.f);
    bool moved = false;
    for (const LocalMotion_GridNode& node : ref.nodes)
      moved = moved || node.ox != 0 || node.oy != 0;
    EXPECT_TRUE(moved);
    for (int32_t workers : {1, 2, 4}) {
      PelOptions o;
      o.workers = workers;
      PelRig rig(o);
      ASSERT_TRUE(rig.initialised());
      EXPECT_TRUE(same(run(rig.pel, c.pipeline, c.n, c.f), ref)) << workers << " workers";
    }
  }
}

}  // namespace
