/*
 * Takes a clip from a synthetic camera, a raw file or a decoded video, pushes it frame by frame
 * through the engine and writes the results and their measurements to a folder. openInput settles
 * the source, the gyro samples and the frame times before run configures the engine. Output lags
 * input by the delay d, so run keeps the last d + 1 frames in deques and compares each output with
 * the front entry. Motion, PSNR and camera path build up inside the loop; the pictures and summary
 * are made from them after it.
 */
#include "app.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "csv.h"
#include "engine.h"
#include "ffmpeg.h"
#include "measure.h"
#include "path.h"
#include "plot.h"
#include "synth.h"
#include "yuv.h"

namespace demo {

namespace {

constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Frames in order from the synthetic clip, a raw file or a decoded video.
struct Source {
  virtual ~Source() = default;
  // The next noisy frame, and the clean one where the source knows it; false at the end.
  virtual bool next(Frame* noisy, Frame* clean) = 0;
  // VideoSource leaves this at -1 until openInput copies in the probed count.
  int frames = -1;  // -1: unknown
};

struct SynthSource : Source {
  // Only a reference is held, so the clip must outlive the source. Input owns the clip through a
  // unique_ptr, which keeps its address when the Input is moved, and declares it before the source
  // so that it is destroyed after it.
  const SynthClip& clip;
  int n = 0;
  SynthSource(const SynthClip& c, int count) : clip(c) { frames = count; }
  bool next(Frame* noisy, Frame* clean) override {
    if (n >= frames) return false;
    clip.render(n++, clean, noisy);
    return true;
  }
};

struct RawSource : Source {
  RawReader reader;
  RawSource(const std::string& path, int w, int h, Format f) : reader(path, w, h, f) { frames = reader.frames(); }
  bool next(Frame* noisy, Frame*) override { return reader.read(noisy); }
};

struct VideoSource : Source {
  VideoReader reader;
  VideoSource(const std::string& path, const VideoInfo& info, Format f) : reader(path, info, f) {}
  bool next(Frame* noisy, Frame*) override { return reader.read(noisy); }
};

bool isRawName(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // tolower is undefined for negative values other than EOF, so the lambda takes unsigned char.
  // Lowering the case lets "CLIP.NV21" match.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".yuv" || ext == ".raw" || ext == ".nv21" || ext == ".nv12" || ext == ".i420" || ext == ".yv12";
}

// Rounds to the nearest even number, at least 2. even(867) computes lround(433.5) = 434 and
// returns 868.
int even(double v) { return std::max(2, int(std::lround(v / 2)) * 2); }

// Sorts its own copy, so the caller's order survives. With an even count it takes the upper of the
// two middle values: {1, 2, 3, 4} gives 3. Empty input gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Nearest rank, without interpolation: 300 values at p = 0.95 give 0.95 * 299 + 0.5 = 284.55, so
  // index 284. The min keeps the index inside the vector.
  return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

// The format must consume exactly one double. Text beyond 63 characters is cut off by snprintf.
std::string fmt(const char* f, double a) {
  char b[64];
  std::snprintf(b, sizeof b, f, a);
  return b;
}

// A progress line on the terminal: frames done, a bar and the rate.
class Progress {
 public:
  // The line redraws itself with a carriage return, which would clutter a redirected log, so it
  // also needs stderr to be a terminal.
  Progress(int total, bool on) : total_(total), on_(on && isatty(2)) {}
  void update(int done, double seconds) {
    if (!on_) return;
    // Integer arithmetic rounds the bar down: 45 of 300 frames fill 45 * 30 / 300 = 4 cells. A
    // total of 0 or less skips the division.
    const int width = 30, filled = total_ > 0 ? std::min(width, done * width / total_) : 0;
    std::string bar(size_t(filled), '#');
    bar.resize(width, '.');
    const double rate = seconds > 0 ? done / seconds : 0;
    if (total_ > 0)
      std::fprintf(stderr, "\r  frame %d/%d [%s] %.1f fps ", done, total_, bar.c_str(), rate);
    else
      std::fprintf(stderr, "\r  frame %d %.1f fps ", done, rate);
    std::fflush(stderr);
  }
  void finish() {
    if (on_) std::fputc('\n', stderr);
  }

 private:
  int total_;
  bool on_;
};

// The central region every output frame's source covers: the input less twice the margin.
cv::Rect commonRegion(int w, int h, int ow, int oh) {
  // For 1920x1080 in and 1536x864 out, mx = 192 and my = 108, which leaves 1152x648 at (384, 216).
  // A strong crop would make the size negative (ow = 480 gives 1920 - 4 * 720), so 16 is the
  // floor.
  const int mx = (w - ow) / 2, my = (h - oh) / 2;
  const int rw = std::max(16, w - 4 * mx), rh = std::max(16, h - 4 * my);
  return cv::Rect((w - rw) / 2, (h - rh) / 2, rw, rh);
}

cv::Mat half(const cv::Mat& bgr) {
  cv::Mat s;
  cv::resize(bgr, s, cv::Size(bgr.cols / 2, bgr.rows / 2), 0, 0, cv::INTER_AREA);
  return s;
}

// A detail of the frame centre, enlarged 2x without smoothing so the noise shows.
cv::Mat detail(const cv::Mat& bgr) {
  // A quarter of each dimension doubled has about the size that half() returns: 1536x864 yields a
  // 384x216 cut shown at 768x432.
  const cv::Rect r(bgr.cols * 3 / 8, bgr.rows * 3 / 8, bgr.cols / 4, bgr.rows / 4);
  cv::Mat s;
  cv::resize(bgr(r), s, cv::Size(bgr.cols / 2, bgr.rows / 2), 0, 0, cv::INTER_NEAREST);
  return s;
}

}  // namespace

namespace {

struct Input {
  std::unique_ptr<SynthClip> clip;
  std::unique_ptr<Source> source;
  std::vector<GyroSample> gyro;
  std::vector<FrameTime> times;
  int width = 0, height = 0, frames = 0;
  // Zero in fps or hfov and -1 in readoutMs or exposure mean "not known yet"; openInput tests
  // these values to decide what to fill in.
  double fps = 0, hfov = 0, readoutMs = -1;
  int64_t exposure = -1;
};

// Values are settled in order of precedence: an option given by the user wins, then what the video
// probe or the timestamp file says, then a default. Each later step fills a field only while it
// still holds its "unknown" value, so the steps cannot be reordered freely.
Input openInput(const Options& o, Format format) {
  Input in;
  in.width = o.width;
  in.height = o.height;
  in.fps = o.fps;
  in.readoutMs = o.readoutMs;
  if (o.input.empty()) {
    SynthParams p;
    p.width = in.width;
    p.height = in.height;
    // Without an option the clip's own default angle is used, and it is copied to in.hfov so that
    // the engine and the renderer agree.
    p.hfov = in.hfov = o.hfov > 0 ? o.hfov : p.hfov;
    if (in.fps > 0) p.fps = in.fps;
    if (in.readoutMs >= 0) p.readoutMs = in.readoutMs;
    in.fps = p.fps;
    in.readoutMs = p.readoutMs;
    in.clip = std::make_unique<SynthClip>(p, format);
    in.frames = o.frames > 0 ? o.frames : 300;
    in.source = std::make_unique<SynthSource>(*in.clip, in.frames);
    in.gyro = in.clip->gyro(in.frames);
    for (int k = 0; k < in.frames; ++k) in.times.push_back(in.clip->frameTime(k));
    return in;
  }
  in.hfov = o.hfov > 0 ? o.hfov : 65.0;
  if (!std::filesystem::is_regular_file(o.input)) throw Error("cannot open '" + o.input + "': no such file");
  // Raw YUV when --size is given or the name says so; any other file goes through ffmpeg.
  if (o.sizeGiven || isRawName(o.input)) {
    if (!o.sizeGiven) throw Error("raw input '" + o.input + "' needs --size WxH");
    in.source = std::make_unique<RawSource>(o.input, in.width, in.height, format);
  } else {
    if (!haveFfmpeg()) throw Error("cannot decode '" + o.input + "' without ffmpeg (give --size for raw YUV)");
    const VideoInfo info = probeVideo(o.input);
    if (info.width % 2 || info.height % 2)
      throw Error("'" + o.input + "' is " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                  ": the demo needs even frame sizes");
    in.width = info.width;
    in.height = info.height;
    if (in.fps <= 0) in.fps = info.fps;
    in.source = std::make_unique<VideoSource>(o.input, info, format);
    in.source->frames = info.frames;
  }
  if (!o.gyro.empty()) {
    in.gyro = readGyroCsv(o.gyro);
    const AxisMap axes = parseAxisMap(o.gyroAxes);
    // Milliseconds to nanoseconds: an offset of 2.5 becomes 2500000, added to each sample's time.
    const int64_t shift = int64_t(std::llround(o.gyroOffsetMs * 1e6));
    for (GyroSample& s : in.gyro) {
      axes.apply(s.w);
      s.t += shift;
    }
  }
  if (!o.timestamps.empty()) {
    in.times = readFrameCsv(o.timestamps);
    // Medians are taken below so that a dropped frame or one odd scan does not shift the estimate.
    // Periods are collected in seconds, readouts in milliseconds and exposures in nanoseconds.
    std::vector<double> period, readout, exposure;
    for (size_t k = 0; k < in.times.size(); ++k) {
      if (k > 0) period.push_back((in.times[k].start - in.times[k - 1].start) * 1e-9);
      readout.push_back((in.times[k].end - in.times[k].start) * 1e-6);
      // A row without an exposure carries -1 and is left out, so in.exposure stays -1 if no row
      // has one.
      if (in.times[k].exposure >= 0) exposure.push_back(double(in.times[k].exposure));
    }
    if (in.fps <= 0 && !period.empty()) in.fps = 1.0 / median(period);
    if (in.readoutMs < 0) in.readoutMs = median(readout);
    if (!exposure.empty()) in.exposure = int64_t(median(exposure));
  }
  if (in.fps <= 0) in.fps = 30;
  in.frames = in.source->frames;
  // The option can only shorten a clip of known length; for an unknown length it becomes the count
  // itself.
  if (o.frames > 0) in.frames = in.frames > 0 ? std::min(in.frames, o.frames) : o.frames;
  if (!o.timestamps.empty()) {
    // Every processed frame needs its own timestamp, because run indexes in.times by frame number.
    // The count is therefore cut to the rows available, or taken from them when the source's
    // length is unknown.
    if (in.frames < 0 || int(in.times.size()) < in.frames) {
      if (in.frames > 0)
        std::fprintf(stderr, "kvx_demo: note: '%s' times %zu frames: processing those\n", o.timestamps.c_str(),
                     in.times.size());
      in.frames = int(in.times.size());
    }
  } else {
    // Frames start at the first gyro sample, one period apart.
    if (in.frames < 0) in.frames = 1000000;
    const int64_t t0 = in.gyro.empty() ? 0 : in.gyro.front().t;
    const int64_t scan = in.readoutMs >= 0 ? int64_t(std::llround(in.readoutMs * 1e6)) : 0;
    in.times.resize(size_t(std::min(in.frames, 1000000)));
    for (size_t k = 0; k < in.times.size(); ++k) {
      // Each start is computed from k and not by adding up a rounded period, so rounding errors do
      // not accumulate: at 30 fps frame 1 starts at 33333333 ns and frame 3 at exactly 100000000
      // ns.
      const int64_t s = t0 + int64_t(std::llround(k * 1e9 / in.fps));
      in.times[k] = FrameTime{s, s + scan, -1};
    }
  }
  // Partial overlap is accepted; only a trace that ends before the first frame or begins after the
  // last one is refused.
  if (!in.gyro.empty() && (in.gyro.back().t < in.times.front().start || in.gyro.front().t > in.times.back().end))
    throw Error("the gyro trace does not overlap the frames' timestamps (see --gyro-offset-ms)");
  if (in.width < 64 || in.height < 64) throw Error("the frames are too small (at least 64x64)");
  return in;
}

}  // namespace

void run(const Options& o) {
  const Format format = parseFormat(o.format);
  const bool synthetic = o.input.empty();
  const bool ffmpeg = !o.noFfmpeg && haveFfmpeg();
  Input in = openInput(o, format);
  const int width = in.width, height = in.height;
  const double fps = in.fps;
  // Output m appears when input m + delay goes in, so a clip of exactly delay frames would give
  // nothing. With a delay of 10, 11 frames give one output.
  if (in.frames <= o.delay)
    throw Error("the clip has " + std::to_string(in.frames) + " frames: more than the delay of " +
                std::to_string(o.delay) + " are needed");

  // ---- engine --------------------------------------------------------------------------------
  EngineConfig cfg;
  cfg.width = width;
  cfg.height = height;
  // Noise reduction alone hands back the frame itself: its output has the input's size.
  const double crop = o.processing == 3 ? 1.0 : o.crop;
  // even() may round up past the input size, so min caps the result.
  cfg.outWidth = std::min(width, even(width * crop));
  cfg.outHeight = std::min(height, even(height * crop));
  cfg.format = format;
  cfg.engineMode = o.engineMode;
  cfg.processing = o.processing;
  cfg.quality = o.quality;
  cfg.delay = o.delay;
  cfg.workers = o.workers;
  cfg.fixLevel = o.fixLevel;
  std::copy(o.nr, o.nr + 4, cfg.nr);
  cfg.fps = fps;
  cfg.hfov = in.hfov;
  // A negative readout stays -1 for the engine instead of being scaled to nanoseconds.
  cfg.readoutNs = in.readoutMs >= 0 ? int64_t(std::llround(in.readoutMs * 1e6)) : -1;
  cfg.exposureNs = in.exposure;
  cfg.ring = o.ring;
  const int ow = cfg.outWidth, oh = cfg.outHeight, d = o.delay;
  Engine engine(cfg);

  // ---- output folder -------------------------------------------------------------------------
  std::error_code ec;
  // The folder is made only after openInput has accepted the input, so a rejected input leaves
  // nothing on disk. An existing folder is no error for create_directories, hence the separate
  // check of ec and is_directory.
  std::filesystem::create_directories(o.out, ec);
  if (ec || !std::filesystem::is_directory(o.out)) throw Error("cannot create the folder '" + o.out + "'");
  const std::string dir = o.out + "/";
  std::vector<std::string> written;
  // Returns the full path and also records the name for the "wrote" line of the summary, so it
  // should be called once per file.
  auto name = [&](const std::string& n) {
    written.push_back(n);
    return dir + n;
  };
  const std::string geometry = std::to_string(ow) + "x" + std::to_string(oh) + "_" + formatName(format);
  RawWriter stabilisedRaw(name("stabilised_" + geometry + ".yuv"));
  std::unique_ptr<RawWriter> inputRaw;
  if (o.saveInput)
    inputRaw = std::make_unique<RawWriter>(
        name("input_" + std::to_string(width) + "x" + std::to_string(height) + "_" + formatName(format) + ".yuv"));
  if (synthetic) {
    writeGyroCsv(name("gyro.csv"), in.gyro);
    writeFrameCsv(name("frames.csv"), in.times);
  }
  std::unique_ptr<Mp4Writer> stabilisedMp4, inputMp4, sideMp4;
  if (ffmpeg) {
    stabilisedMp4 = std::make_unique<Mp4Writer>(name("stabilised.mp4"), ow, oh, fps, format);
    if (synthetic) inputMp4 = std::make_unique<Mp4Writer>(name("input.mp4"), width, height, fps, format);
    sideMp4 = std::make_unique<Mp4Writer>(name("side_by_side.mp4"), 2 * ow + 8, oh, fps, format, true);
  }
  if (!o.quiet) {
    std::printf("kvx_demo: %s, %dx%d %s, %d frames at %.4g fps -> %dx%d; engine mode %d, processing mode %d, "
                "delay %d, quality %d, %zu gyro samples\n",
                synthetic ? "synthetic clip" : ("'" + o.input + "'").c_str(), width, height, formatName(format),
                in.frames, fps, ow, oh, o.engineMode, o.processing, d, o.quality, in.gyro.size());
    std::fflush(stdout);
  }

  // ---- frames --------------------------------------------------------------------------------
  const Camera cam = Camera::withHfov(width, height, in.hfov);
  const GyroPath gyroPath(in.gyro);
  const cv::Rect region = commonRegion(width, height, ow, oh);
  // Chroma planes are half the size in both directions, so the same central area has halved
  // coordinates there.
  const cv::Rect regionC(region.x / 2, region.y / 2, region.width / 2, region.height / 2);
  std::deque<Frame> crops, noisies, cleans;  // the last delay + 1 frames
  std::vector<Motion> inMotion, outMotion;
  cv::Mat prevIn, prevOut;
  PsnrSum noisyY, denoisedY, noisyC, denoisedC;
  PathSeries series;
  const int outputsExpected = in.frames - d;
  // With 300 frames and a delay of 10 there are 290 outputs, and the strips show frames 58, 145
  // and 232.
  const int stripAt[3] = {outputsExpected / 5, outputsExpected / 2, outputsExpected * 4 / 5};
  std::vector<cv::Mat> stripRows;
  std::vector<std::string> stripCaptions;
  // The average starts at frame 30 and spans 16 frames when the clip allows, here 30 to 45. With
  // 12 outputs it starts at 3 and covers the remaining 9.
  const int meanStart = std::min(30, outputsExpected / 4);
  const int meanCount = std::max(1, std::min(16, outputsExpected - meanStart));
  cv::Mat meanBefore, meanAfter, detailBefore, detailAfter;
  Frame noisy, clean, out;
  // Index of the next gyro sample to hand over. It only moves forward, so no sample reaches the
  // engine twice.
  size_t g = 0;
  int done = 0, outputs = 0, limited = 0, unreliable = 0;
  Progress progress(in.frames, !o.quiet && in.frames > 30);
  const auto started = std::chrono::steady_clock::now();
  for (int n = 0; n < in.frames; ++n) {
    if (!in.source->next(&noisy, synthetic ? &clean : nullptr)) {
      // Without more than d frames there is no output to report. A later early end is accepted,
      // and the files are finished with what was processed.
      if (n <= d) throw Error("the input ended after " + std::to_string(n) + " frames");
      break;
    }
    if (noisy.width != width || noisy.height != height) throw Error("the input changed its frame size");
    if (inputRaw) inputRaw->write(noisy);
    if (inputMp4) inputMp4->write(noisy);
    // The gyro samples that arrive before the next frame starts.
    const int64_t cut = n + 1 < int(in.times.size()) ? in.times[n + 1].start : INT64_MAX;
    std::vector<GyroSample> batch;
    while (g < in.gyro.size() && in.gyro[g].t < cut) batch.push_back(in.gyro[g++]);
    // Stays null if the engine sets no denoised frame, and the PSNR step below is then skipped.
    const Frame* denoised = nullptr;
    const bool produced = engine.process(noisy, in.times[n].start, batch, &out, &denoised);
    ++done;

    crops.push_back(noisy.centreCrop(ow, oh));
    // The clone gives prevIn pixels of its own, independent of the deque entry that is popped
    // later.
    const cv::Mat cropLuma = crops.back().luma().clone();
    // Input pairs stop at the last frame that can still have an output: with 300 frames and d = 10
    // that is n = 289, the same frame as the last m.
    if (!prevIn.empty() && n <= in.frames - 1 - d) inMotion.push_back(registerFrames(prevIn, cropLuma));
    prevIn = cropLuma;
    if (synthetic) {
      noisies.push_back(noisy);
      cleans.push_back(clean);
    }
    // Keeping d + 1 entries puts frame n - d at the front: at n = 10 with d = 10 the deque holds
    // frames 0 to 10. For file input the noisy and clean deques stay empty.
    for (auto* q : {&crops, &noisies, &cleans})
      while (int(q->size()) > d + 1) q->pop_front();
    if (!produced) {
      progress.update(done, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
      continue;
    }
    // The output is frame m; the deques start at it.
    const int m = n - d;
    ++outputs;
    const uint32_t fcode = engine.fcode();
    limited += fcode & 1;
    // Comparing with 0 counts a frame once, however many of the three masked bits are set.
    unreliable += (fcode & 0x1C) != 0;
    stabilisedRaw.write(out);
    if (stabilisedMp4) stabilisedMp4->write(out);
    const cv::Mat outLuma = out.luma().clone();
    if (!prevOut.empty()) outMotion.push_back(registerFrames(prevOut, outLuma));
    prevOut = outLuma;
    const cv::Mat b = crops.front().toBgr(), a = out.toBgr();
    if (sideMp4) sideMp4->write(sideBySide(b, a, "input (centre crop)", "stabilised and denoised"));
    for (int k = 0; k < 3; ++k)
      if (m == stripAt[k]) {
        stripRows.push_back(sideBySide(half(b), half(a), "input", "output"));
        stripCaptions.push_back("frame " + std::to_string(m) + fmt(" (%.2f s): input centre | output", m / fps));
      }
    // The enlarged detail uses the middle strip's frame, so both show the same moment.
    if (m == stripAt[1]) {
      detailBefore = detail(b);
      detailAfter = detail(a);
    }
    if (m >= meanStart && m < meanStart + meanCount) {
      if (meanBefore.empty()) {
        // Sums need a float type: 16 frames of value 255 add up to 4080, beyond 8 bits. They are
        // divided by meanCount after the loop.
        meanBefore = cv::Mat::zeros(b.size(), CV_32FC3);
        meanAfter = meanBefore.clone();
      }
      cv::accumulate(b, meanBefore);
      cv::accumulate(a, meanAfter);
    }
    // PSNR against the clean frame, before and after the library's noise reduction.
    if (synthetic && denoised) {
      // Both fronts are frame m, the frame that the denoised image belongs to. Comparing with the
      // newest frame instead would measure camera motion as noise.
      const Frame &c = cleans.front(), &raw = noisies.front();
      noisyY.add(psnr(raw.luma(), c.luma(), region));
      denoisedY.add(psnr(denoised->luma(), c.luma(), region));
      cv::Mat nu, nv, du, dv, cu, cv_;
      raw.chroma(&nu, &nv);
      denoised->chroma(&du, &dv);
      c.chroma(&cu, &cv_);
      // U and V go into one sum, so the summary gives a single chroma figure.
      noisyC.add(psnr(nu, cu, regionC));
      noisyC.add(psnr(nv, cv_, regionC));
      denoisedC.add(psnr(du, cu, regionC));
      denoisedC.add(psnr(dv, cv_, regionC));
    }
    // The path: the raw orientation at the frame's middle row (the synthetic camera's own, else
    // the gyro's), and the one its output shows.
    if (!gyroPath.empty()) {
      int32_t quad[8];
      const int64_t mid = (in.times[m].start + in.times[m].end) / 2;
      // The transpose of a rotation is its inverse, so the synthetic orientation is expressed
      // relative to the one half a readout into the clip, and the plotted angles start from there.
      const Mat3 raw = in.clip ? mul(transpose(in.clip->path().orientation(0.5 * in.clip->params().readoutMs * 1e-3)),
                                     in.clip->path().orientation((mid - SynthClip::kT0) * 1e-9))
                               : gyroPath.orientation(mid);
      // NaN marks a frame without a smoothed orientation. It is still pushed, so that raw, smooth
      // and t keep equal lengths.
      double r[3], s[3] = {NAN, NAN, NAN};
      toYawPitchRoll(raw, &r[0], &r[1], &r[2]);
      if (o.processing <= 2 && engine.clippingQuad(quad))
        toYawPitchRoll(outputOrientation(raw, quad, width, height, cam.f), &s[0], &s[1], &s[2]);
      series.t.push_back((in.times[m].start - in.times[0].start) * 1e-9);
      for (int k = 0; k < 3; ++k) {
        series.raw[k].push_back(r[k] * kRadToDeg);
        series.smooth[k].push_back(s[k] * kRadToDeg);
      }
    }
    progress.update(done, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  progress.finish();
  if (outputs == 0) throw Error("the engine gave no output frame");
  // The lists differ when a source of unknown length ends: 100 frames with d = 10 give 99 input
  // pairs but only 89 output pairs.
  inMotion.resize(std::min(inMotion.size(), outMotion.size()));  // the same frames on both sides

  // ---- files ---------------------------------------------------------------------------------
  stabilisedRaw.close();
  if (inputRaw) inputRaw->close();
  // A writer is null when ffmpeg is missing or the file is not wanted. A failed MP4 gives only a
  // note, and the run goes on to the pictures and the summary.
  for (auto* w : {&stabilisedMp4, &inputMp4, &sideMp4})
    if (*w && !(*w)->close()) std::fprintf(stderr, "kvx_demo: note: ffmpeg could not write an MP4\n");
  if (!series.t.empty())
    writePng(name("camera_path.png"),
             plotPath(series, synthetic ? "camera path: raw (the synthetic camera's) and smoothed (output frames)"
                                        : "camera path: raw (gyro) and smoothed (output frames)"));
  if (!meanBefore.empty()) {
    cv::Mat mb, ma;
    meanBefore.convertTo(mb, CV_8UC3, 1.0 / meanCount);
    meanAfter.convertTo(ma, CV_8UC3, 1.0 / meanCount);
    stripRows.push_back(sideBySide(half(mb), half(ma), "input", "output"));
    stripCaptions.push_back("mean of frames " + std::to_string(meanStart) + ".." +
                            std::to_string(meanStart + meanCount - 1) + ": a steady view stays sharp");
  }
  if (!detailBefore.empty()) {
    stripRows.push_back(sideBySide(detailBefore, detailAfter, "input", "output"));
    stripCaptions.push_back("frame " + std::to_string(stripAt[1]) + ", centre enlarged 2x: noise");
  }
  writePng(name("comparison.png"), stackRows(stripRows, stripCaptions));

  // ---- figures -------------------------------------------------------------------------------
  const Jitter ji = measureJitter(inMotion, fps), jo = measureJitter(outMotion, fps);
  int failed = 0;
  // Pairs from both lists are counted, so one difficult spot in the clip can add to the figure
  // twice.
  for (const auto* v : {&inMotion, &outMotion})
    for (const Motion& m : *v) failed += !m.ok;
  std::ostringstream s;
  s << "frames: " << done << " in, " << outputs << " out (" << width << "x" << height << " -> " << ow << "x" << oh
    << ", delay " << d << ")\n";
  s << "residual jitter (motion above ~2 Hz, " << ji.frames << " frames): input "
    << fmt("%.2f px", ji.translation) << fmt(", %.3f deg", ji.rotation) << " -> output "
    << fmt("%.2f px", jo.translation) << fmt(", %.3f deg", jo.rotation);
  // An output without measurable jitter would divide by zero, so the ratio is then left out.
  if (jo.translation > 0) s << fmt(" (%.1fx less)", ji.translation / jo.translation);
  s << "\n";
  if (failed) s << "  (" << failed << " frame pairs could not be registered)\n";
  s << "engine status: correction held by the crop margin on " << limited << " frames, image motion unreliable on "
    << unreliable << "\n";
  if (noisyY.n > 0)
    s << "PSNR against the clean frames (central " << region.width << "x" << region.height << "): luma "
      << fmt("%.2f dB", noisyY.db()) << " noisy -> " << fmt("%.2f dB", denoisedY.db()) << " denoised; chroma "
      << fmt("%.2f dB", noisyC.db()) << " -> " << fmt("%.2f dB", denoisedC.db()) << "\n";
  else if (synthetic)
    s << "PSNR: not measured (the library keeps the frames with --ring, or processing mode "
      << o.processing << " does not denoise)\n";
  const std::vector<double>& t = engine.frameSeconds();
  double total = 0;
  for (double x : t) total += x;
  s << "time per frame in the library: " << fmt("%.2f ms mean", 1e3 * total / t.size()) << ", "
    << fmt("%.2f ms median", 1e3 * median(t)) << ", " << fmt("%.2f ms p95", 1e3 * percentile(t, 0.95)) << " ("
    << fmt("%.1f fps", t.size() / total) << ", " << (o.workers > 0 ? std::to_string(o.workers) : "default")
    << " workers)\n";
  s << "wrote " << o.out << "/:";
  for (const std::string& w : written) s << " " << w;
  // summary.txt is added by hand because this text is composed before that file is opened and does
  // not pass through name().
  s << " summary.txt\n";
  std::ofstream summary(dir + "summary.txt");
  summary << s.str();
  if (!summary) throw Error("cannot write '" + dir + "summary.txt'");
  if (!o.quiet) std::fputs(s.str().c_str(), stdout);
}

}  // namespace demo
