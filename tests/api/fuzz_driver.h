// The fuzz driver of the public interface: input bytes decoded into a call sequence.
//
// Shared by the libFuzzer target (fuzz/api_fuzz.cpp, clang with ASan and UBSan) and by the plain
// replay of the committed corpus (tests/api/fuzz_replay_test.cpp, every configuration).
//
// Input format (every read past the end gives zeros, so any byte string is an input):
//   header  width code, height code, format code, engine mode, quality, processing mode,
//           output-size code, buffer-size code (see Header)
//   then    opcodes, one byte each, with their operands (see Op); at most kMaxOps calls and
//           kMaxFrames frame calls run per input.
// Images are the caller's: each is allocated at exactly the bytes its declared size, format and
// pitches cover, and filled with a pattern chosen by the input. Sensor values and timestamps come
// from tables of awkward values (NaN, infinities, extremes, duplicates, jumps backwards and far
// ahead) or straight from the bytes.
//
// What every input must show: each call returns 0 or a documented code; a successful initialise
// fills the handle, a failed one leaves it as it was; a successful finalise empties it; and at the
// end, with the heap countdown disarmed, finalise succeeds (no engine memory left held). A broken
// rule calls `fail` (abort for the fuzzer, a test failure for the replay). KVX_FUZZ_TRACE=1 in the
// environment prints the refused calls, KVX_FUZZ_TRACE=2 every call.
#ifndef KVX_TESTS_API_FUZZ_DRIVER_H
#define KVX_TESTS_API_FUZZ_DRIVER_H

#include <stdint.h>
#include <string.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "api/kavex_quarnel.h"
#include "base/env.h"
#include "image/imageformat.h"

namespace kvx_fuzz {

constexpr int32_t kMaxOps = 96;
constexpr int32_t kMaxFrames = 10;
constexpr int64_t kPeriod = 33333333;  // ns, 30 frames per second

// Reads operands; past the end every read is 0.
struct Bytes {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  bool more() const { return at < n; }
  uint8_t u8() { return at < n ? p[at++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    return v;
  }
  uint64_t u64() { return uint64_t(u32()) << 32 | u32(); }
  // An integer argument: small values, the edges of each range, the extremes, or raw.
  int32_t i32() {
    static const int32_t kTable[] = {0, 1, -1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 31, 32, 33, 64, 65,
                                     100, 101, 102, 128, 129, 256, 1000, 30, 60, 240,
                                     std::numeric_limits<int32_t>::max(),
                                     std::numeric_limits<int32_t>::min()};
    const uint8_t c = u8();
    if (c < sizeof(kTable) / sizeof(kTable[0])) return kTable[c];
    if (c < 200) return int32_t(c) - 100;
    return int32_t(u32());
  }
  // A real argument: NaN, infinities, extremes, signed zero, tiny, plain values, or raw bits.
  double real() {
    const uint8_t c = u8();
    switch (c) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      case 3: return std::numeric_limits<double>::max();
      case 4: return -std::numeric_limits<double>::max();
      case 5: return -0.0;
      case 6: return std::numeric_limits<double>::denorm_min();
      case 7: {
        const uint64_t bits = u64();
        double d;
        memcpy(&d, &bits, sizeof(d));
        return d;
      }
      default: return (int32_t(c) - 128) / 16.0 + int8_t(u8()) / 2048.0;
    }
  }
  int64_t i64() {
    const uint8_t c = u8();
    switch (c) {
      case 0: return 0;
      case 1: return std::numeric_limits<int64_t>::max();
      case 2: return std::numeric_limits<int64_t>::min();
      case 3: return -1;
      case 4: return int64_t(u64());
      default: return (int64_t(c) - 128) * 1000000;  // +-128 ms in 1 ms steps
    }
  }
};

// The next timestamp after `last`: a regular step, a duplicate, backwards, a gap of seconds, far
// in the future, the extremes, or raw.
inline int64_t saturatingAdd(int64_t a, int64_t d) {
  if (d > 0 && a > std::numeric_limits<int64_t>::max() - d) return std::numeric_limits<int64_t>::max();
  if (d < 0 && a < std::numeric_limits<int64_t>::min() - d) return std::numeric_limits<int64_t>::min();
  return a + d;
}

inline int64_t nextTime(Bytes& b, int64_t last) {
  const uint8_t c = b.u8();
  auto add = [last](int64_t d) { return saturatingAdd(last, d); };
  switch (c % 16) {
    case 0: return last;                           // duplicate
    case 1: return add(-kPeriod);                  // one frame back
    case 2: return add(-5000000000LL);             // seconds back
    case 3: return add(3000000000LL);              // a gap of seconds
    case 4: return add(int64_t(1) << 50);          // far in the future
    case 5: return std::numeric_limits<int64_t>::max();
    case 6: return std::numeric_limits<int64_t>::min();
    case 7: return int64_t(b.u64());
    case 8: return 0;
    default: return add(kPeriod + int64_t(int8_t(b.u8())) * 65536);  // a period with jitter
  }
}

// One caller image: planes over exact-size vectors.
struct CallerImage {
  std::vector<uint8_t> planes[3];
  ImageDataEx ex = {};
  ImageData plain = {};
  bool plainUsable = true;  // minimum pitches: the plain record describes it too
};

// The minimum pitch and row count of plane k of an image of format index fmt (0..3: the four
// names), by the library's own format table; 0 for no plane.
inline void planeShape(int32_t fmt, int32_t w, int32_t h, int32_t k, int32_t* pitch, int32_t* rows) {
  static const ImageFormat kCodes[4] = {KVX_QNL_FORMAT_YUV422_PLANAR, KVX_QNL_FORMAT_YUV420_PLANAR,
                                        KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
                                        KVX_QNL_FORMAT_YVU420_SEMIPLANAR};
  ImageSizes s;
  *pitch = *rows = 0;
  if (w < 1 || h < 1 || !kvx_qnl_ImageFormat_computeSizes(w, h, kCodes[fmt], &s) || k >= s.planes)
    return;
  *pitch = s.pitch[k];
  *rows = s.rows[k];
}

// Fills bytes with a pattern chosen by the input: flat, noise, a moving gradient, or input bytes.
inline void fillPattern(Bytes& b, std::vector<uint8_t>& v, int32_t frame) {
  const uint8_t c = b.u8();
  uint32_t s = c * 2654435761u + uint32_t(frame) * 40503u + 1u;
  for (size_t i = 0; i < v.size(); ++i) {
    switch (c & 3) {
      case 0: v[i] = c; break;
      case 1: s = s * 1664525u + 1013904223u; v[i] = uint8_t(s >> 24); break;
      case 2: v[i] = uint8_t(i * 3 + size_t(frame) * 5 + (i >> 7)); break;
      default: v[i] = b.p[(b.at + i) % (b.n ? b.n : 1)] ^ uint8_t(frame); break;
    }
  }
}

// What a run did: calls made, calls refused, frames processed.
struct Stats {
  int32_t calls = 0, refused = 0, frames = 0;
};

class Driver {
 public:
  typedef void (*FailFn)(const std::string& what);
  explicit Driver(FailFn fail) : fail_(fail) {}
  const Stats& stats() const { return stats_; }

  void run(const uint8_t* data, size_t size) {
    Bytes b{data, size};
    header(b);
    for (int32_t op = 0; op < kMaxOps && b.more() && frames_ < kMaxFrames; ++op) step(b);
    kvx_qnl_HeapFault_disarm();
    if (handle_ != nullptr) {
      const uint32_t r = kavex_Quarnel_finalize(&handle_);
      if (r != 0) fail("finalize at the end returned " + hex(r) + ": engine memory still held");
      if (handle_ != nullptr) fail("finalize left the handle filled");
    }
  }

 private:
  // Header: the configuration of initialise.
  void header(Bytes& b) {
    static const int32_t kSizes[] = {64, 96, 128, 160, 48, 66, 130, 2, 1, 0, -8, 256, 32, 97};
    const uint8_t wc = b.u8(), hc = b.u8();
    w_ = kSizes[wc % 14] * (wc >= 224 ? 3 : 1) / (wc >= 224 ? 2 : 1);
    h_ = kSizes[hc % 14] * 3 / 4;
    fmt_ = b.u8() % 6;  // 0..3 the four names, 4 an unknown name, 5 null
    engineMode_ = int32_t(b.u8() % 10);
    quality_ = int32_t(b.u8() % 4);
    pm_ = int32_t(b.u8() % 7);
    const uint8_t oc = b.u8();
    ow_ = oc % 4 == 0 ? w_ : oc % 4 == 1 ? w_ * 3 / 4 : oc % 4 == 2 ? w_ * 2 : int32_t(oc) - 200;
    oh_ = oc % 4 == 0 ? h_ : oc % 4 == 1 ? h_ * 3 / 4 : oc % 4 == 2 ? h_ * 2 : int32_t(oc) - 200;
    sizeCode_ = b.u8();
    initialize(b);
  }

  const char* formatName() const {
    static const char* const kNames[] = {KAVEX_QUARNEL_FORMAT_YUV422_PLANAR,
                                         KAVEX_QUARNEL_FORMAT_YUV420_PLANAR,
                                         KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR,
                                         KAVEX_QUARNEL_FORMAT_YVU420_SEMIPLANAR, "YUV444_PLANAR",
                                         nullptr};
    return kNames[fmt_];
  }

  void initialize(Bytes& b) {
    const uint32_t need = kavex_Quarnel_getBufferSize(w_, h_, formatName(), engineMode_,
                                                      b.i32(), pm_ % 6);
    uint32_t size = need;
    if (need == KAVEX_QUARNEL_BUFFER_SIZE_INVALID || need > (64u << 20)) size = 1u << 20;
    switch (sizeCode_ % 6) {
      case 1: size = size / 2; break;
      case 2: size = size > 0 ? size - 1 : 0; break;
      case 3: size = 200; break;
      case 4: size += 1u << 16; break;
      default: break;
    }
    // A new buffer each time: a live context keeps its own.
    buffers_.emplace_back(size_t(size) + 16);
    uint8_t* buf = buffers_.back().data() + (sizeCode_ >> 4);
    QuarnelHandle before = handle_;
    const bool steadrix = (sizeCode_ & 8) != 0;
    const uint32_t r =
        steadrix ? kavex_Steadrix5_initialize(&handle_, buf, size, w_, h_, ow_, oh_, formatName(),
                                              engineMode_, quality_)
                 : kavex_Quarnel_initialize(&handle_, buf, size, w_, h_, ow_, oh_, formatName(),
                                            engineMode_, quality_);
    check("initialize", r);
    if (r == 0 && handle_ == nullptr) fail("initialize succeeded with an empty handle");
    if (r != 0 && handle_ != before) fail("a failed initialize changed the handle");
    if (r == 0 && !steadrix) check("setMode", kavex_Quarnel_setMode(&handle_, pm_));
    steadrix_ = steadrix;
    last_ = 0;
  }

  void step(Bytes& b) {
    QuarnelHandle* h = &handle_;
    const uint8_t op = b.u8();
    switch (op % 20) {
      case 0: setter(b); break;
      case 1: check("start", kavex_Quarnel_start(h)); break;
      case 2: check("addImageTimestamp", kavex_Quarnel_addImageTimestamp(h, last_ = nextTime(b, last_))); break;
      case 3: check("addEndOfScanTimestamp", kavex_Quarnel_addEndOfScanTimestamp(h, last_ = nextTime(b, last_))); break;
      case 4: case 5: gyro(b); break;
      case 6: accelerometer(b); break;
      case 7: hall(b); break;
      case 8: case 9: case 10: frame(b); break;
      case 11: check("restartCalmeria", kavex_Quarnel_restartCalmeria(h)); break;
      case 12: check("restartHushgrain", kavex_Quarnel_restartHushgrain(h)); break;
      case 13: queries(b); break;
      case 14: check("setMode", kavex_Quarnel_setMode(h, b.i32())); break;
      case 15: {
        // The heap refuses one request (or every one from then on) a few requests ahead.
        const uint8_t c = b.u8();
        kvx_qnl_HeapFault_arm(1 + (c & 0x7F), c >> 7);
        break;
      }
      case 16: kvx_qnl_HeapFault_disarm(); break;
      case 17: {
        const uint32_t r = kavex_Quarnel_finalize(h);
        check("finalize", r);
        if (r == 0 && handle_ != nullptr) fail("finalize succeeded and left the handle filled");
        break;
      }
      case 18:
        if (handle_ == nullptr) initialize(b);
        break;
      default: {  // a pair of frames the way a camera feeds them
        check("addImageTimestamp", kavex_Quarnel_addImageTimestamp(h, last_ = nextTime(b, last_)));
        gyro(b);
        frame(b);
        break;
      }
    }
  }

  void setter(Bytes& b) {
    QuarnelHandle* h = &handle_;
    const uint8_t which = b.u8();
    uint32_t r = 0;
    switch (which % 34) {
      case 0: r = kavex_Quarnel_setDelayFrameNum(h, b.i32()); break;
      case 1: { const int32_t x = b.i32(); r = kavex_Quarnel_setOutputImageSize(h, x, b.i32()); break; }
      case 2: r = kavex_Quarnel_setScanlineOrientation(h, b.i32()); break;
      case 3: r = kavex_Quarnel_setMovingSubjectLevel(h, b.i32()); break;
      case 4: r = kavex_Quarnel_activateTimestampCorrector(h, b.i32()); break;
      case 5: r = kavex_Quarnel_setIsoSpeed(h, b.i32()); break;
      case 6: r = kavex_Quarnel_setWindowSize(h, b.i32()); break;
      case 7: { const int32_t n = b.i32() % 5; r = kavex_Quarnel_setCoreSetting(h, n, b.u32()); break; }
      case 8: r = kavex_Quarnel_setFrameRate(h, b.i32()); break;
      case 9: r = kavex_Quarnel_setFrameRateDouble(h, b.real()); break;
      case 10: { const int32_t k = b.i32(); r = kavex_Quarnel_setViewAngle(h, k, b.real()); break; }
      case 11: { const int32_t k = b.i32(); r = kavex_Quarnel_setViewAngleMeasured(h, k, b.real()); break; }
      case 12: r = kavex_Quarnel_setPreZoomRatio(h, b.real()); break;
      case 13: r = kavex_Quarnel_setRollingShutterCoeff(h, b.i32()); break;
      case 14: r = kavex_Quarnel_setRollingShutterSkew(h, b.i64()); break;
      case 15: {
        const double k1 = b.real(), k2 = b.real(), k3 = b.real();
        r = kavex_Quarnel_setLensDistortionCoeff(h, k1, k2, k3, b.real());
        break;
      }
      case 16: r = kavex_Quarnel_setImageTimestampOffset(h, b.i64()); break;
      case 17: r = kavex_Quarnel_setGyroTimestampOffset(h, b.i64()); break;
      case 18: r = kavex_Quarnel_setHallTimestampOffset(h, b.i64()); break;
      case 19: r = kavex_Quarnel_setExposureTime(h, b.i64()); break;
      case 20: { const double f = b.real(); r = kavex_Quarnel_setFocalLengthForHallSensor(h, f, b.real()); break; }
      case 21: r = kavex_Quarnel_setImageGyroTimeLag(h, b.i32()); break;
      case 22: r = kavex_Quarnel_setFixLevel(h, b.i32()); break;
      case 23: r = kavex_Quarnel_setNoMovementLevel(h, b.i32()); break;
      case 24: r = kavex_Quarnel_setSpatialLumaNRLevel(h, b.i32()); break;
      case 25: r = kavex_Quarnel_setSpatialChromaNRLevel(h, b.i32()); break;
      case 26: r = kavex_Quarnel_setTemporalLumaNRLevel(h, b.i32()); break;
      case 27: r = kavex_Quarnel_setTemporalChromaNRLevel(h, b.i32()); break;
      case 28: r = kavex_Quarnel_setLumaEnhanceLevel(h, b.i32()); break;
      case 29: r = kavex_Quarnel_setChromaEnhanceLevel(h, b.i32()); break;
      case 30: { const int64_t e = b.i64(); r = kavex_Quarnel_setLowLightModeCondition(h, e, b.real()); break; }
      case 31: {
        const int32_t lo = b.i32(), hi = b.i32();
        r = kavex_Quarnel_setOffsetEstimatorParameters(h, lo, hi, b.real());
        break;
      }
      case 32: r = kavex_Quarnel_setCutOffTime(h, b.i64()); break;
      default: {
        const int32_t l = b.i32(), t = b.i32(), rr = b.i32();
        r = kavex_Quarnel_setRenderingRect(h, l, t, rr, b.i32());
        break;
      }
    }
    check("setter", r);
  }

  // Per-sample operands are read for the first kDistinct samples of a call; longer calls repeat
  // them, so a flood of samples costs a few bytes.
  static constexpr int32_t kDistinct = 16;

  // Sample timestamps: spread over the last period, or stepped by codes of the timestamp table.
  std::vector<int64_t> sampleTimes(Bytes& b, int32_t n) {
    std::vector<int64_t> t(size_t(n > 0 ? n : 0));
    const bool stepped = (b.u8() & 1) != 0;
    std::vector<uint8_t> codes;
    for (int32_t i = 0; stepped && i < n && i < kDistinct; ++i) codes.push_back(b.u8());
    int64_t s = last_;
    for (int32_t i = 0; i < n; ++i) {
      if (stepped) {
        const uint8_t one[2] = {codes[size_t(i) % codes.size()], 0};
        Bytes code{one, 2};
        s = nextTime(code, s);
      } else {
        s = saturatingAdd(last_, (i + 1) * (kPeriod / n) - kPeriod);
      }
      t[size_t(i)] = s;
    }
    return t;
  }
  int32_t count(Bytes& b) {
    const uint8_t c = b.u8();
    return c < 200 ? c % 16 : c == 200 ? 300 : c == 201 ? -1 : c == 202 ? 129 : c % 8;
  }
  template <class T, class Read>
  void values(std::vector<T>* v, int32_t axes, int32_t n, Read read) {
    for (int32_t a = 0; a < axes; ++a) {
      v[a].resize(size_t(n > 0 ? n : 0));
      for (int32_t i = 0; i < n; ++i)
        v[a][size_t(i)] = i < kDistinct ? read() : v[a][size_t(i % kDistinct)];
    }
  }
  void reals(Bytes& b, std::vector<double>* v, int32_t n) {
    values(v, 3, n, [&b] { return b.real(); });
  }

  void gyro(Bytes& b) {
    const int32_t n = count(b);
    std::vector<double> v[3];
    reals(b, v, n);
    const std::vector<int64_t> t = sampleTimes(b, n);
    const uint8_t form = b.u8() % 4;
    QuarnelHandle* h = &handle_;
    if (form == 0) {
      check("updateGyroData64", kavex_Quarnel_updateGyroData64(h, v[0].data(), v[1].data(), v[2].data(), t.data(), n));
    } else if (form == 1) {
      std::vector<int32_t> us(t.size());
      for (size_t i = 0; i < t.size(); ++i) us[i] = int32_t(t[i] / 1000);
      check("updateGyroData", kavex_Quarnel_updateGyroData(h, v[0].data(), v[1].data(), v[2].data(), us.data(), n));
    } else if (form == 2) {
      for (int32_t i = 0; i < n; ++i)
        check("addGyroData", kavex_Quarnel_addGyroData(h, v[0][size_t(i)], v[1][size_t(i)], v[2][size_t(i)], t[size_t(i)]));
    } else {  // null arrays
      check("updateGyroData64", kavex_Quarnel_updateGyroData64(h, nullptr, nullptr, nullptr, nullptr, n));
    }
  }

  void accelerometer(Bytes& b) {
    const int32_t n = count(b);
    std::vector<double> v[3];
    reals(b, v, n);
    const std::vector<int64_t> t = sampleTimes(b, n);
    QuarnelHandle* h = &handle_;
    if (b.u8() & 1) {
      check("updateAccelerometerData", kavex_Quarnel_updateAccelerometerData(h, v[0].data(), v[1].data(), v[2].data(), t.data(), n));
    } else {
      for (int32_t i = 0; i < n; ++i)
        check("addAccelerometerData", kavex_Quarnel_addAccelerometerData(h, v[0][size_t(i)], v[1][size_t(i)], v[2][size_t(i)], t[size_t(i)]));
    }
  }

  void hall(Bytes& b) {
    const int32_t n = count(b);
    std::vector<int32_t> ab[2];
    values(ab, 2, n, [&b] { return b.i32(); });
    const std::vector<int32_t>& a = ab[0];
    const std::vector<int32_t>& c = ab[1];
    const std::vector<int64_t> t = sampleTimes(b, n);
    QuarnelHandle* h = &handle_;
    if (b.u8() & 1) {
      check("updateHallData", kavex_Quarnel_updateHallData(h, a.data(), c.data(), t.data(), n));
    } else {
      for (int32_t i = 0; i < n; ++i)
        check("addHallData", kavex_Quarnel_addHallData(h, a[size_t(i)], c[size_t(i)], t[size_t(i)]));
    }
  }

  // A caller image: the initialise size (usually), another size, or nothing; pitches minimum,
  // wider, narrower or zero; a plane missing now and then.
  void makeImage(Bytes& b, CallerImage* img, int32_t w, int32_t h) {
    const uint8_t c = b.u8();
    if (c % 8 == 5) w = w / 2 + 1;
    if (c % 8 == 6) w = h = 0;
    if (c % 8 == 7) h = h + 2;
    const int32_t fmt = fmt_ < 4 ? fmt_ : 1;
    int32_t pitch[3];
    for (int32_t k = 0; k < 3; ++k) {
      int32_t rows;
      planeShape(fmt, w, h, k, &pitch[k], &rows);
      const int32_t minimum = pitch[k];
      if (c / 8 % 8 == 1) pitch[k] += 16;
      if (c / 8 % 8 == 2 && k == 0) pitch[k] -= 2;
      if (c / 8 % 8 == 3 && k == 0) pitch[k] = 0;
      const int32_t row = pitch[k] > minimum ? pitch[k] : minimum;
      const size_t bytes = rows > 0 ? size_t(rows - 1) * size_t(pitch[k] > 0 ? pitch[k] : 0) + size_t(row) : 0;
      img->planes[k].assign(bytes, 0);
      fillPattern(b, img->planes[k], frames_);  // a pattern byte for each of the three planes
    }
    uint8_t* p[3];
    for (int32_t k = 0; k < 3; ++k) p[k] = img->planes[k].empty() ? nullptr : img->planes[k].data();
    if (c >= 0xF0) p[1] = nullptr;
    img->ex = ImageDataEx{w, h, p[0], p[1], p[2], pitch[0], pitch[1], pitch[2]};
    img->plain = ImageData{w, h, p[0], p[1], p[2]};
    img->plainUsable = c / 8 % 8 == 0;
  }

  void frame(Bytes& b) {
    ++frames_;
    const uint8_t c = b.u8();
    CallerImage in, out, r1, r2;
    makeImage(b, &in, w_, h_);
    makeImage(b, &out, ow_ > 0 ? ow_ : 0, oh_ > 0 ? oh_ : 0);
    const bool withOut = (c & 1) == 0, withR1 = (c & 6) == 2 || (c & 6) == 6,
               withR2 = (c & 6) == 4 || (c & 6) == 6;
    if (withR1) makeImage(b, &r1, w_, h_);
    if (withR2) makeImage(b, &r2, w_, h_);
    const bool aliasOut = (c & 0x18) == 0x18;  // the output is the input (or reference 1)
    const bool ex = (c & 0x20) != 0 || !in.plainUsable || !out.plainUsable ||
                    (withR1 && !r1.plainUsable) || (withR2 && !r2.plainUsable);
    QuarnelHandle* h = &handle_;
    uint32_t r;
    if (ex) {
      const ImageDataEx* o = withOut ? (aliasOut ? (withR1 ? &r1.ex : &in.ex) : &out.ex) : nullptr;
      r = steadrix_ && !withR2 ? kavex_Steadrix5_processEx(h, o, &in.ex, withR1 ? &r1.ex : nullptr)
                               : kavex_Quarnel_processEx(h, o, &in.ex, withR1 ? &r1.ex : nullptr,
                                                         withR2 ? &r2.ex : nullptr);
    } else {
      const ImageData* o = withOut ? (aliasOut ? (withR1 ? &r1.plain : &in.plain) : &out.plain) : nullptr;
      r = steadrix_ && !withR2 ? kavex_Steadrix5_process(h, o, &in.plain, withR1 ? &r1.plain : nullptr)
                               : kavex_Quarnel_process(h, o, &in.plain, withR1 ? &r1.plain : nullptr,
                                                       withR2 ? &r2.plain : nullptr);
    }
    check("process", r);
    if (r == 0) ++stats_.frames;
    if (c & 0x40) {
      uint32_t index = 0;
      const ImageData* probe = withOut ? &out.plain : &in.plain;
      check("readFrameIndex", kavex_Quarnel_readFrameIndex(h, probe->width > 0 ? probe : nullptr, &index));
    }
  }

  void queries(Bytes& b) {
    QuarnelHandle* h = &handle_;
    uint32_t u;
    int32_t q[8], i;
    double d;
    struct Pel* pel;
    switch (b.u8() % 6) {
      case 0: check("getFcode", kavex_Quarnel_getFcode(h, &u)); break;
      case 1: check("getClippingQuadr", kavex_Quarnel_getClippingQuadr(h, q)); break;
      case 2: check("getEstimatedOffset", kavex_Quarnel_getEstimatedOffset(h, &i, (b.u8() & 1) ? &d : nullptr)); break;
      case 3: check("getPel", kavex_Quarnel_getPel(h, &pel)); break;
      case 4: check("getCurrentFrameIndex", uint32_t(kavex_Quarnel_getCurrentFrameIndex(h)) & 0x80000000u ?
                                            uint32_t(kavex_Quarnel_getCurrentFrameIndex(h)) : 0u);
              break;
      default: check("getFcode(null)", kavex_Quarnel_getFcode(h, nullptr)); break;
    }
  }

  // 0, or failure codes built from the documented bits only.
  void check(const char* call, uint32_t r) {
    ++stats_.calls;
    if (r != 0) ++stats_.refused;
    const char* trace = getenv("KVX_FUZZ_TRACE");  // 1: refused calls, 2: every call
    if (trace != nullptr && (r != 0 || trace[0] == '2')) fprintf(stderr, "  %s -> %08x\n", call, r);
    const uint32_t known = 0xC0000000u | 0x1u | 0x2u | 0x4u | 0x10u | 0x80u;
    if (r != 0 && (!(r & 0x80000000u) || (r & ~known) != 0))
      fail(std::string(call) + " returned the undocumented code " + hex(r));
  }
  static std::string hex(uint32_t r) {
    char s[16];
    snprintf(s, sizeof(s), "0x%08x", r);
    return s;
  }
  void fail(const std::string& what) { fail_(what); }

  FailFn fail_;
  Stats stats_;
  QuarnelHandle handle_ = nullptr;
  std::vector<std::vector<uint8_t>> buffers_;
  int32_t w_ = 0, h_ = 0, ow_ = 0, oh_ = 0, fmt_ = 0, engineMode_ = 0, quality_ = 0, pm_ = 0;
  uint8_t sizeCode_ = 0;
  bool steadrix_ = false;
  int64_t last_ = 0;
  int32_t frames_ = 0;
};

}  // namespace kvx_fuzz

#endif
