// Test helpers of the public interface: caller frames of every format, an engine context in an
// exact-size caller buffer, synthetic scenes.
#ifndef KVX_TESTS_API_QUARNEL_FIXTURE_H
#define KVX_TESTS_API_QUARNEL_FIXTURE_H

#include <stdint.h>
#include <string.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/kavex_quarnel.h"
#include "api/quarnel.h"

namespace kvx_api_test {

#if defined(__arm__)
constexpr bool kArm = true;
#else
constexpr bool kArm = false;
#endif

inline const char* const kFormats[4] = {KAVEX_QUARNEL_FORMAT_YUV422_PLANAR,
                                        KAVEX_QUARNEL_FORMAT_YUV420_PLANAR,
                                        KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR,
                                        KAVEX_QUARNEL_FORMAT_YVU420_SEMIPLANAR};

inline bool is422(const char* f) { return strcmp(f, KAVEX_QUARNEL_FORMAT_YUV422_PLANAR) == 0; }
inline bool isSemi(const char* f) { return strstr(f, "SEMIPLANAR") != nullptr; }

// One caller frame in one block at the minimum pitches.
struct Frame {
  int32_t w = 0, h = 0;
  const char* format = nullptr;
  std::vector<uint8_t> bytes;
  size_t y = 0, c1 = 0, c2 = 0;  // plane sizes

  Frame() = default;
  Frame(int32_t width, int32_t height, const char* f, uint8_t fill = 128)
      : w(width), h(height), format(f) {
    y = size_t(w) * h;
    if (is422(f)) {
      c1 = c2 = size_t(w / 2) * h;
    } else if (isSemi(f)) {
      c1 = size_t(w) * ((h + 1) / 2);
    } else {
      c1 = c2 = size_t(w / 2) * ((h + 1) / 2);
    }
    bytes.assign(y + c1 + c2, fill);
  }
  uint8_t* p0() { return bytes.data(); }
  uint8_t* p1() { return bytes.data() + y; }
  uint8_t* p2() { return c2 ? bytes.data() + y + c1 : nullptr; }
  ImageData data() { return ImageData{w, h, p0(), p1(), p2()}; }
  ImageDataEx dataEx() {
    const int32_t cp = isSemi(format) ? w : w / 2;
    return ImageDataEx{w, h, p0(), p1(), p2(), w, cp, c2 ? cp : 0};
  }
  int32_t chromaPitch() const { return isSemi(format) ? w : w / 2; }
  int32_t chromaRows() const { return is422(format) ? h : (h + 1) / 2; }
};

// An engine context in a buffer of exactly the size the query gives, at an odd address.
struct Engine {
  std::vector<uint8_t> buffer;
  QuarnelHandle handle = nullptr;
  uint32_t size = 0;

  uint32_t init(int32_t w, int32_t h, int32_t ow, int32_t oh, const char* f, int32_t engineMode,
                int32_t processingMode, int32_t quality = 1, uint32_t extra = 0,
                int32_t budget = 0) {
    size = kavex_Quarnel_getBufferSize(w, h, f, engineMode, budget, processingMode) + extra;
    buffer.assign(size + 1, 0);
    uint32_t r = kavex_Quarnel_initialize(&handle, buffer.data() + 1, size, w, h, ow, oh, f,
                                          engineMode, quality);
    if (r == 0) r = kavex_Quarnel_setMode(&handle, processingMode);
    return r;
  }
  QuarnelContext* ctx() { return handle; }
  ~Engine() {
    if (handle != nullptr) kavex_Quarnel_finalize(&handle);
  }
};

// A detailed static scene: value at scene position (x, y), smooth enough to sample between
// pixels and textured enough to match.
inline double scene(double x, double y) {
  return 128.0 + 45.0 * std::sin(x * 0.11) * std::cos(y * 0.07) + 30.0 * std::sin((x + 2 * y) * 0.23) +
         20.0 * std::cos((x - y) * 0.31);
}

// Draws the scene into a frame's luma, each row y shifted by shift(y, &dx, &dy); chroma flat with
// a gentle gradient (each chroma row shifted as the first luma row it covers).
template <typename RowShift>
void drawSceneRows(Frame& f, RowShift shift, uint32_t noiseSeed = 0, double noise = 0.0) {
  uint32_t s = noiseSeed * 2654435761u + 1u;
  auto rnd = [&s]() {  // uniform in [-1, 1)
    s = s * 1664525u + 1013904223u;
    return (int32_t)(s >> 8) / double(1 << 23) - 1.0;
  };
  double dx = 0, dy = 0;
  for (int32_t y = 0; y < f.h; ++y) {
    shift(y, &dx, &dy);
    for (int32_t x = 0; x < f.w; ++x) {
      double v = scene(x + dx, y + dy) + (noise > 0 ? noise * rnd() : 0.0);
      f.p0()[size_t(y) * f.w + x] = (uint8_t)std::lround(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  const int32_t cp = f.chromaPitch(), rows = f.chromaRows();
  for (int32_t y = 0; y < rows; ++y) {
    shift(is422(f.format) ? y : 2 * y, &dx, &dy);
    for (int32_t x = 0; x < cp; ++x) {
      double v = 128 + 20 * std::sin((x + dx * 0.5) * 0.05 + y * 0.03) + (noise > 0 ? noise * 0.5 * rnd() : 0.0);
      const uint8_t b = (uint8_t)std::lround(v < 0 ? 0 : v > 255 ? 255 : v);
      f.p1()[size_t(y) * cp + x] = b;
      if (f.p2()) f.p2()[size_t(y) * cp + x] = (uint8_t)(255 - b);
    }
  }
}

// Draws the scene shifted by (dx, dy) into a frame.
inline void drawScene(Frame& f, double dx, double dy, uint32_t noiseSeed = 0, double noise = 0.0) {
  drawSceneRows(
      f, [dx, dy](int32_t, double* x, double* y) { *x = dx, *y = dy; }, noiseSeed, noise);
}

// 64-bit FNV-1a of bytes.
inline uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace kvx_api_test

#endif
