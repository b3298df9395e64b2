/*
 * Drives one instance of the kavex_Quarnel library. The constructor sizes a single buffer, hands
 * it to the library, applies the settings and starts the engine; process then pushes one frame at
 * a time through it and records the time taken. Set-up and frame calls pass their result codes to
 * check, which turns a failure into an Error. Without cfg_.ring, process also keeps the last delay
 * + 2 frames in recent_ as references, so frames have to come in order with none left out.
 */
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "api/kavex_quarnel.h"

namespace demo {

const char* resultName(uint32_t r) {
  switch (r) {
    case KAVEX_QUARNEL_OK: return "ok";
    case KAVEX_QUARNEL_ERROR_FAILED: return "failed";
    case KAVEX_QUARNEL_ERROR_ARGUMENT: return "bad argument";
    case KAVEX_QUARNEL_ERROR_STATE: return "wrong state";
    case KAVEX_QUARNEL_ERROR_MEMORY: return "out of memory";
    case KAVEX_QUARNEL_ERROR_UNSUPPORTED: return "unsupported";
    case KAVEX_QUARNEL_ERROR_TIMEOUT: return "timed out";
    case KAVEX_QUARNEL_ERROR_SYSTEM: return "system call failed";
  }
  return "error";
}

void Engine::check(uint32_t r, const char* what) {
  if (!KAVEX_QUARNEL_FAILED(r)) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", r);
  throw Error(std::string("the engine refused ") + what + ": " + code + " (" + resultName(r) + ")");
}

namespace {

// The result only points into the frame, so the frame has to outlive the library call. The
// const_cast is there because the library takes writable planes and filters reference frames in
// place.
ImageData imageOf(const Frame& f) {
  Frame& m = const_cast<Frame&>(f);
  return ImageData{f.width, f.height, m.y(), m.p1(), m.p2()};
}

}  // namespace

Engine::Engine(const EngineConfig& c) : cfg_(c) {
  const char* format = libraryFormatName(c.format);
  uint32_t size = kavex_Quarnel_getBufferSize(c.width, c.height, format, c.engineMode, 0, c.processing);
  // Tested before size grows below, since the enlarged value would no longer equal the sentinel.
  if (size == KAVEX_QUARNEL_BUFFER_SIZE_INVALID)
    throw Error("the engine cannot size a " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                formatName(c.format) + " configuration");
  // A longer look-ahead keeps delay + 2 frames instead of three (start lays them out before it
  // knows whether the frames will come with references).
  if (c.delay >= 2) size += uint32_t(c.delay - 1) * uint32_t(((Frame::bytes(c.width, c.height) + 15) & ~size_t(15)) + 32);
  // With delay 12 the line above adds 11 frames, each rounded up to a multiple of 16 bytes plus
  // 32, making 14 where three were counted. The library works inside this memory until finalize,
  // so buffer_ must not be resized again.
  buffer_.resize(size);
  QuarnelHandle* h = &handle_;
  check(kavex_Quarnel_initialize(h, buffer_.data(), size, c.width, c.height, c.outWidth, c.outHeight, format,
                                 c.engineMode, c.quality),
        "initialisation");
  check(kavex_Quarnel_setMode(h, c.processing), "the processing mode");
  check(kavex_Quarnel_setFrameRateDouble(h, c.fps), "the frame rate");
  check(kavex_Quarnel_setViewAngle(h, 0, c.hfov), "the view angle");
  if (c.readoutNs >= 0) check(kavex_Quarnel_setRollingShutterSkew(h, c.readoutNs), "the readout time");
  if (c.exposureNs >= 0) check(kavex_Quarnel_setExposureTime(h, c.exposureNs), "the exposure time");
  check(kavex_Quarnel_setDelayFrameNum(h, c.delay), "the delay");
  if (c.fixLevel >= 0) check(kavex_Quarnel_setFixLevel(h, c.fixLevel), "the fix level");
  check(kavex_Quarnel_setSpatialLumaNRLevel(h, c.nr[0]), "the spatial luma level");
  check(kavex_Quarnel_setSpatialChromaNRLevel(h, c.nr[1]), "the spatial chroma level");
  check(kavex_Quarnel_setTemporalLumaNRLevel(h, c.nr[2]), "the temporal luma level");
  check(kavex_Quarnel_setTemporalChromaNRLevel(h, c.nr[3]), "the temporal chroma level");
  check(kavex_Quarnel_setCoreSetting(h, c.workers, 0), "the worker count");
  // Comes after the settings because it lays out the look-ahead frames, whose number depends on
  // the delay.
  check(kavex_Quarnel_start(h), "start");
  started_ = true;
}

Engine::~Engine() {
  if (handle_) kavex_Quarnel_finalize(&handle_);
}

bool Engine::process(const Frame& in, int64_t scanStart, const std::vector<GyroSample>& gyro, Frame* out,
                     const Frame** denoised) {
  QuarnelHandle* h = &handle_;
  const int d = cfg_.delay;
  // Before the first output frame the engine only analyses (no output, no references; with no
  // delay the first frame has no previous one to reference). The library's own ring is filled
  // from the first frame on, so it gets an output throughout.
  const bool output = frame_ >= (cfg_.ring ? d : std::max(d, 1));
  // With delay 12 output begins at frame 12, which returns frame 0; with delay 0 it begins at
  // frame 1, or at frame 0 in ring mode. Ring mode writes to out from the first call, so out must
  // be non-null there even while the method still returns false.
  const bool give = output || cfg_.ring;
  if (denoised) *denoised = nullptr;
  if (give && (out->width != cfg_.outWidth || out->height != cfg_.outHeight || out->format != cfg_.format))
    *out = Frame(cfg_.outWidth, cfg_.outHeight, cfg_.format);
  // The demo's own copies of the recent frames: the library denoises the frame `delay` back in
  // place, and the one before it is the temporal filter's previous (already filtered) frame.
  if (!cfg_.ring) {
    recent_.push_back(in);
    while (int(recent_.size()) > d + 2) recent_.pop_front();
  }
  std::vector<double> x(gyro.size()), y(gyro.size()), z(gyro.size());
  std::vector<int64_t> t(gyro.size());
  for (size_t i = 0; i < gyro.size(); ++i) x[i] = gyro[i].w[0], y[i] = gyro[i].w[1], z[i] = gyro[i].w[2], t[i] = gyro[i].t;

  const auto t0 = std::chrono::steady_clock::now();
  check(kavex_Quarnel_addImageTimestamp(h, scanStart), "the frame timestamp");
  // The samples go over in runs of at most KAVEX_QUARNEL_SAMPLES_PER_FRAME. With no samples the
  // body never runs, so no element of an empty vector is addressed.
  for (size_t i = 0; i < gyro.size(); i += KAVEX_QUARNEL_SAMPLES_PER_FRAME) {
    const int n = int(std::min<size_t>(KAVEX_QUARNEL_SAMPLES_PER_FRAME, gyro.size() - i));
    check(kavex_Quarnel_updateGyroData64(h, &x[i], &y[i], &z[i], &t[i], n), "the gyro samples");
  }
  ImageData o{}, i{}, r1{}, r2{};
  const ImageData* ref1 = nullptr;
  const ImageData* ref2 = nullptr;
  if (!cfg_.ring) {
    i = imageOf(recent_.back());
    if (output) {
      // recent_ holds frames frame_ - size + 1 .. frame_.
      const int size = int(recent_.size());
      const int back1 = d >= 1 ? d : 1, back2 = back1 + 1;
      // With delay 12, frame 12 finds 13 frames held: ref1 is index 0 (frame 0) and ref2 stays
      // null. From frame 13 on 14 are held, so ref1 is index 1 and ref2 index 0. With delay 0 only
      // two are kept: ref1 is the previous frame and ref2 is never set.
      if (back1 < size) r1 = imageOf(recent_[size - 1 - back1]), ref1 = &r1;
      if (back2 < size) r2 = imageOf(recent_[size - 1 - back2]), ref2 = &r2;
    }
  } else {
    i = imageOf(in);
  }
  if (give) o = imageOf(*out);
  check(kavex_Quarnel_process(h, give ? &o : nullptr, &i, ref1, ref2), "the frame");
  seconds_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  // The pointer leads into recent_: the frame is still held during the next process call and is
  // dropped by the one after it.
  if (output && denoised && !cfg_.ring && cfg_.processing != 1) *denoised = &recent_[recent_.size() - 1 - d];
  ++frame_;
  return output;
}

bool Engine::clippingQuad(int32_t quad[8]) {
  return kavex_Quarnel_getClippingQuadr(&handle_, quad) == KAVEX_QUARNEL_OK;
}

uint32_t Engine::fcode() {
  uint32_t f = 0;
  kavex_Quarnel_getFcode(&handle_, &f);
  return f;
}

}  // namespace demo
