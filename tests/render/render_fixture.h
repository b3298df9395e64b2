// Test helpers of the renderer: images whose planes are separate exact-size allocations (a read
// past a plane is caught by AddressSanitizer), filled with patterns, and a renderer over an Env.
#ifndef KVX_TESTS_RENDER_RENDER_FIXTURE_H
#define KVX_TESTS_RENDER_RENDER_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/env.h"
#include "image/image.h"
#include "render/renderer2.h"

namespace render_test {

struct TestImage {
  Image img{};
  std::vector<uint8_t> planes[3];

  TestImage(int w, int h, ImageFormat f) { reset(w, h, f); }
  void reset(int w, int h, ImageFormat f) {
    int pw[3] = {0, 0, 0}, ph[3] = {0, 0, 0};
    int cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (f) {
      case 60: pw[0] = w; ph[0] = h; break;
      case 26: pw[0] = w; ph[0] = h; pw[1] = pw[2] = cw; ph[1] = ph[2] = ch; break;
      case 27: case 29: pw[0] = w; ph[0] = h; pw[1] = 2 * cw; ph[1] = ch; break;
      case 24: pw[0] = w; ph[0] = h; pw[1] = pw[2] = cw; ph[1] = ph[2] = h; break;
      default: pw[0] = 4 * cw; ph[0] = h; break;  // 16, 17, 20, 21
    }
    memset(&img, 0, sizeof(img));
    img.width = w;
    img.height = h;
    img.format = f;
    img.external = 1;
    uint8_t** ptr[3] = {&img.p0, &img.p1, &img.p2};
    int32_t* pitch[3] = {&img.pitch0, &img.pitch1, &img.pitch2};
    for (int k = 0; k < 3; ++k) {
      planes[k].assign(size_t(pw[k]) * ph[k], 0);
      *ptr[k] = pw[k] ? planes[k].data() : nullptr;
      *pitch[k] = pw[k];
    }
  }
  void random(uint32_t seed) {
    std::mt19937 g(seed);
    for (auto& p : planes)
      for (auto& b : p) b = uint8_t(g());
  }
  void fill(uint8_t v) {
    for (auto& p : planes) std::fill(p.begin(), p.end(), v);
  }
  // Luma sample of pixel (x, y) whatever the layout.
  uint8_t luma(int x, int y) const {
    switch (img.format) {
      case 16: case 17: return img.p0[y * img.pitch0 + 2 * x];
      case 20: case 21: return img.p0[y * img.pitch0 + 2 * x + 1];
      default: return img.p0[y * img.pitch0 + x];
    }
  }
  bool samePixels(const TestImage& o) const {
    for (int k = 0; k < 3; ++k)
      if (planes[k] != o.planes[k]) return false;
    return true;
  }
};

struct HeapBox {
  std::vector<uint8_t> buf;
  Env env;
  explicit HeapBox(uint32_t size = 4u << 20) : buf(size) { kvx_qnl_construct_Env(&env, buf.data(), size); }
  ~HeapBox() { kvx_qnl_destruct_Env(&env); }
};

// A renderer initialised without Pel or executor.
struct RendererBox {
  HeapBox heap;
  std::unique_ptr<Renderer2> r{new Renderer2};
  RendererBox() {
    kvx_qnl_construct_Renderer2(r.get(), &heap.env);
    kvx_qnl_Renderer2_initWithPel(r.get(), nullptr);
  }
  ~RendererBox() { kvx_qnl_destruct_Renderer2(r.get()); }
  Renderer2* get() { return r.get(); }
};

// A mesh record over an Env of its own.
struct ParamsBox {
  HeapBox heap{1u << 20};
  Renderer2_Params p;
  ParamsBox() { kvx_qnl_construct_Renderer2_Params(&p, &heap.env); }
  ~ParamsBox() { kvx_qnl_destruct_Renderer2_Params(&p); }
};

// A mesh over w x h with square cells of `cell` whose sources are f(dst).
template <typename F>
inline void meshOf(Renderer2_Params* p, int w, int h, int cell, F f) {
  Rectangle rc = {0, 0, w, h};
  kvx_qnl_Renderer2_Params_initWithGridSize(p, &rc, cell, cell);
  for (int i = 0; i < p->nx * p->ny; ++i) f(p->dstX[i], p->dstY[i], &p->srcX[i], &p->srcY[i]);
}

}  // namespace render_test

#endif
