/*
 * Turns the command line into an Options value, or throws an Error that explains the first problem
 * found. Two tables map option names to small setters, one for options with a value and one for
 * plain flags. The loop applies them in argument order, so a later option overrides an earlier
 * one. Checks that involve several options wait until the loop is done, because they must not
 * depend on the order in which the options were given.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "csv.h"
#include "yuv.h"

namespace demo {

namespace {

// Accepts v only if all of it is a decimal integer within lo..hi; opt is used just for the
// message.
int toInt(const std::string& opt, const std::string& v, int lo, int hi) {
  char* end = nullptr;
  errno = 0;
  const long x = std::strtol(v.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "12x" leaves end at 'x' and is refused.
  // An empty string also leaves end at a terminator, which is why it needs its own test. The range
  // is compared as long, before the narrowing to int could change the value.
  if (v.empty() || *end != '\0' || errno == ERANGE || x < lo || x > hi)
    throw Error("bad value '" + v + "' for " + opt + " (an integer " + std::to_string(lo) + ".." +
                std::to_string(hi) + ")");
  return int(x);
}

double toDouble(const std::string& opt, const std::string& v, double lo, double hi) {
  char* end = nullptr;
  errno = 0;
  const double x = std::strtod(v.c_str(), &end);
  // strtod also reads "nan" and "inf". A NaN would pass both range comparisons, since each is
  // false for it, so isfinite has to catch it.
  if (v.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(x) || x < lo || x > hi) {
    char range[64];
    std::snprintf(range, sizeof range, " (a number %g..%g)", lo, hi);
    throw Error("bad value '" + v + "' for " + opt + range);
  }
  return x;
}

}  // namespace

std::string helpText() {
  return R"(Usage: kvx_demo [options]

Runs the libkavex_quarnel engine on a clip and writes the stabilised, denoised clip, a
before/after comparison and the camera path into one folder, and prints the residual jitter
before and after, the PSNR before and after noise reduction (synthetic clip) and the time per
frame.

Without --input the demo makes its own clip: a hand-held camera (tremor, drift and a pan) over
a detailed scene, a rolling shutter, sensor noise and the matching gyro trace.

Input:
  --input FILE            raw YUV (needs --size) or any video ffmpeg can decode
  --size WxH              size of a raw input (or of the synthetic clip; default 1280x720)
  --format F              nv21 | nv12 | i420 | yv12 (raw input and the engine; default nv21)
  --gyro FILE             gyro CSV: timestamp_ns,wx,wy,wz in rad/s about the camera axes
                          x right, y down, z forward; '#' lines are comments
  --timestamps FILE       frame CSV: frame,start_ns,end_ns[,exposure_ns] (start and end of the
                          scan); without it frames start at the first gyro sample, 1/fps apart
  --fps N                 frame rate (default: from the timestamps or the video, else 30)
  --readout-ms N          rolling-shutter readout time (default: from the timestamps)
  --gyro-axes A,B,C       camera axes from the sensor's, e.g. -y,x,z (default x,y,z)
  --gyro-offset-ms N      added to every gyro timestamp
  --hfov DEG              horizontal field of view (default 62 synthetic, 65 otherwise)
  --frames N              process the first N frames only (default: all; synthetic 300)

Engine:
  --mode N                engine mode 0..7 (default 3: gyro and image motion, homography;
                          0 image affine, 1 gyro affine, 2 image homography, 4 gyro only,
                          5 and 6 image affine fitted, 7 gyro affine)
  --processing N          processing mode 0..5 (default 0: stabilise, denoise and render;
                          1 stabilise only, 3 noise reduction only, 4 resize, 5 nothing)
  --delay N               frames of look-ahead the output lags by, 0..31 (default 12)
  --quality N             0..2 (default 1)
  --fix-level N           stabilisation strength 0..7 (default: the library's, 4)
  --crop R                share of the input the output keeps, 0.5..1 (default 0.8; 1 in
                          processing mode 3)
  --nr-spatial-luma N     0..4 (default 2)
  --nr-spatial-chroma N   0..4 (default 2)
  --nr-temporal-luma N    0..4 (default 1)
  --nr-temporal-chroma N  0..8 (default 2)
  --nr-off                all four noise-reduction levels 0
  --workers N             worker threads, 0 = one per processor (default 0)
  --ring                  let the library keep its own frame copies (no PSNR then)

Output:
  --out DIR               output folder (default demo-out)
  --save-input            also write the synthetic input as raw YUV with its gyro and frame CSVs
  --no-ffmpeg             write no MP4 even when ffmpeg is present
  --quiet                 no progress bar
  --help                  this text
)";
}

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  using Setter = std::function<void(const std::string&, const std::string&)>;
  // Each setter receives the option name, for error messages, and the value text. The setters hold
  // references to the local o, so the tables must not outlive this call. For --format and
  // --gyro-axes the parsed result is dropped: the parser runs only to check the value now, and the
  // text itself is stored.
  const std::map<std::string, Setter> valued = {
      {"--input", [&](auto&, auto& v) { o.input = v; }},
      {"--size", [&](auto&, auto& v) { parseSize(v, &o.width, &o.height); o.sizeGiven = true; }},
      {"--format", [&](auto&, auto& v) { parseFormat(v); o.format = v; }},
      {"--gyro", [&](auto&, auto& v) { o.gyro = v; }},
      {"--timestamps", [&](auto&, auto& v) { o.timestamps = v; }},
      {"--fps", [&](auto& k, auto& v) { o.fps = toDouble(k, v, 1, 1000); }},
      {"--readout-ms", [&](auto& k, auto& v) { o.readoutMs = toDouble(k, v, 0, 1000); }},
      {"--gyro-axes", [&](auto&, auto& v) { parseAxisMap(v); o.gyroAxes = v; }},
      {"--gyro-offset-ms", [&](auto& k, auto& v) { o.gyroOffsetMs = toDouble(k, v, -10000, 10000); }},
      {"--hfov", [&](auto& k, auto& v) { o.hfov = toDouble(k, v, 1, 170); }},
      {"--frames", [&](auto& k, auto& v) { o.frames = toInt(k, v, 1, 10000000); }},
      {"--mode", [&](auto& k, auto& v) { o.engineMode = toInt(k, v, 0, 7); }},
      {"--processing", [&](auto& k, auto& v) { o.processing = toInt(k, v, 0, 5); }},
      {"--delay", [&](auto& k, auto& v) { o.delay = toInt(k, v, 0, 31); }},
      {"--quality", [&](auto& k, auto& v) { o.quality = toInt(k, v, 0, 2); }},
      {"--fix-level", [&](auto& k, auto& v) { o.fixLevel = toInt(k, v, 0, 7); }},
      {"--crop", [&](auto& k, auto& v) { o.crop = toDouble(k, v, 0.5, 1); }},
      {"--nr-spatial-luma", [&](auto& k, auto& v) { o.nr[0] = toInt(k, v, 0, 4); }},
      {"--nr-spatial-chroma", [&](auto& k, auto& v) { o.nr[1] = toInt(k, v, 0, 4); }},
      {"--nr-temporal-luma", [&](auto& k, auto& v) { o.nr[2] = toInt(k, v, 0, 4); }},
      {"--nr-temporal-chroma", [&](auto& k, auto& v) { o.nr[3] = toInt(k, v, 0, 8); }},
      {"--workers", [&](auto& k, auto& v) { o.workers = toInt(k, v, 0, 16); }},
      {"--out", [&](auto&, auto& v) { o.out = v; }},
  };
  // Order matters for --nr-off: followed by --nr-temporal-luma 2 it leaves that one level at 2,
  // while given last it sets all four to 0.
  const std::map<std::string, std::function<void()>> flags = {
      {"--nr-off", [&] { o.nr[0] = o.nr[1] = o.nr[2] = o.nr[3] = 0; }},
      {"--ring", [&] { o.ring = true; }},
      {"--save-input", [&] { o.saveInput = true; }},
      {"--no-ffmpeg", [&] { o.noFfmpeg = true; }},
      {"--quiet", [&] { o.quiet = true; }},
      {"--help", [&] { o.help = true; }},
      {"-h", [&] { o.help = true; }},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string key = args[i], value;
    bool inline_ = false;
    const size_t eq = key.find('=');
    // Splits at the first '=' only, so --input=a=b.yuv keeps a=b.yuv as its value. Arguments with
    // a single dash are not split.
    if (key.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
      inline_ = true;
    }
    if (auto f = flags.find(key); f != flags.end()) {
      if (inline_) throw Error("option " + key + " takes no value");
      f->second();
      continue;
    }
    const auto v = valued.find(key);
    if (v == valued.end()) {
      if (key.rfind("-", 0) == 0) throw Error("unknown option '" + key + "' (see --help)");
      throw Error("unexpected argument '" + key + "' (see --help)");
    }
    // Depends on inline_ rather than on an empty value, so "--out=" passes an empty string and
    // does not swallow the next argument.
    if (!inline_) {
      if (i + 1 >= args.size()) throw Error("option " + key + " needs a value");
      // The next argument is taken whatever it looks like, which lets values begin with a dash, as
      // in --gyro-axes -y,x,z or --gyro-offset-ms -5.
      value = args[++i];
    }
    v->second(key, value);
  }
  // Help skips the checks below, so --help works beside options that do not fit together. A
  // malformed option has already thrown in the loop, even when it comes after --help.
  if (o.help) return o;
  // sizeGiven stays false here, so the default can still be told apart from a size the user asked
  // for.
  if (!o.sizeGiven) o.width = 1280, o.height = 720;
  // The 4:2:0 formats store chroma at half the width and half the height, which needs even
  // numbers.
  if (o.width % 2 || o.height % 2) throw Error("the frame size must be even in both directions");
  if (o.input.empty()) {
    // An empty input means the synthetic clip, and "--input=" counts as empty too.
    if (!o.gyro.empty() || !o.timestamps.empty())
      throw Error("--gyro and --timestamps go with --input (the synthetic clip makes its own)");
    if (o.width < 320 || o.height < 240) throw Error("the synthetic clip needs at least 320x240");
  } else {
    if (o.saveInput) throw Error("--save-input is for the synthetic clip only");
    const bool gyroMode = o.engineMode == 1 || o.engineMode == 3 || o.engineMode == 4 || o.engineMode == 7;
    // Since the default mode is 3, a plain --input without --gyro ends here. Processing modes 3 to
    // 5 do not stabilise, so they are let through without a gyro file, as are engine modes 0, 2, 5
    // and 6.
    if (gyroMode && o.gyro.empty() && o.processing <= 2)
      throw Error("engine mode " + std::to_string(o.engineMode) + " uses the gyro: give --gyro FILE (or --mode 0 or 2)");
  }
  return o;
}

}  // namespace demo
