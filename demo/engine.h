// The engine through its public interface only: sizing and initialising one buffer, the
// settings, start, and per frame the scan timestamp, the gyro samples and the frame itself.
#ifndef KVX_DEMO_ENGINE_H
#define KVX_DEMO_ENGINE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "csv.h"
#include "yuv.h"

struct QuarnelContext;

namespace demo {

struct EngineConfig {
  int width = 0, height = 0, outWidth = 0, outHeight = 0;
  Format format = Format::NV21;
  int engineMode = 3, processing = 0, quality = 1, delay = 12, workers = 0, fixLevel = -1;
  int nr[4] = {2, 2, 1, 2};
  double fps = 30, hfov = 62;
  int64_t readoutNs = -1, exposureNs = -1;  // -1: not set
  bool ring = false;  // the library's own frame ring instead of the demo's references
};

class Engine {
 public:
  explicit Engine(const EngineConfig& c);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Feeds frame n (frames come in order from 0): its scan start, the gyro samples that arrived
  // since the previous frame, then the frame. Returns true when `out` received an output frame
  // (from frame `delay` on, at least frame 1 with references): the frame `delay` back. With references, *denoised then points at
  // that frame after the library's in-place noise reduction (else it is null).
  bool process(const Frame& in, int64_t scanStart, const std::vector<GyroSample>& gyro, Frame* out,
               const Frame** denoised);
  // The output frame's corners in the input (x0, y0, ... x3, y3) after the last process.
  bool clippingQuad(int32_t quad[8]);
  uint32_t fcode();
  int delay() const { return cfg_.delay; }
  // Seconds spent in the library's frame calls, one entry per frame.
  const std::vector<double>& frameSeconds() const { return seconds_; }
  uint32_t bufferBytes() const { return uint32_t(buffer_.size()); }

 private:
  void check(uint32_t r, const char* what);
  EngineConfig cfg_;
  std::vector<uint8_t> buffer_;
  QuarnelContext* handle_ = nullptr;
  bool started_ = false;
  std::deque<Frame> recent_;  // the frames from `delay + 1` back to this one (reference mode)
  std::vector<double> seconds_;
  int frame_ = 0;
};

// The library's name for a result code ("out of memory", ...).
const char* resultName(uint32_t r);

}  // namespace demo

#endif
