/*
 * Runs ffmpeg and ffprobe as child processes through popen and moves raw frames over the pipes.
 * Raw video has no frame headers, so both ends must agree on size and pixel format, and YV12
 * travels as I420 with its chroma planes exchanged on the way. Mp4Writer remembers its first
 * failure and reports it from close, while probeVideo and VideoReader's constructor throw.
 */
#include "ffmpeg.h"

#include <cstdlib>
#include <cstring>

namespace demo {

bool haveFfmpeg() {
  // Evaluated on the first call only, so later changes to the environment have no effect. Setting
  // the variable to any value, even an empty one, turns ffmpeg off.
  static const bool have = std::getenv("KVX_DEMO_NO_FFMPEG") == nullptr &&
                           std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
                           std::system("ffprobe -version >/dev/null 2>&1") == 0;
  return have;
}

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  // Nothing but the quote itself is special inside single quotes, so a'b becomes 'a'\''b': close,
  // escaped quote, reopen.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Mp4Writer::Mp4Writer(const std::string& path, int w, int h, double fps, Format format, bool bgr)
    : path_(path), w_(w), h_(h) {
  char geometry[96];
  std::snprintf(geometry, sizeof geometry, "-s %dx%d -r %.6g", w, h, fps);
  const std::string cmd = std::string("ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt ") +
                          (bgr ? "bgr24" : ffmpegPixFmt(format)) + " " + geometry +
                          " -i - -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p " +
                          "-movflags +faststart " + shellQuote(path);
  // popen starts a shell, so a missing or failing ffmpeg usually does not show here but in a short
  // write or in the exit status that close collects.
  pipe_ = popen(cmd.c_str(), "w");
  if (!pipe_) failed_ = true;
}

Mp4Writer::~Mp4Writer() { close(); }

void Mp4Writer::put(const void* p, size_t n) {
  if (failed_ || !pipe_) return;
  // A dead encoder gives a short count here only because main ignores SIGPIPE; otherwise the
  // signal would end the process.
  if (std::fwrite(p, 1, n, pipe_) != n) failed_ = true;
}

void Mp4Writer::write(const Frame& f) {
  // One frame of another size would shift every later frame in the stream, so it counts as a
  // failure and is not sent.
  if (f.width != w_ || f.height != h_) {
    failed_ = true;
    return;
  }
  if (f.format != Format::YV12) {
    put(f.data.data(), f.data.size());
    return;
  }
  const size_t ys = size_t(f.width) * f.height, cs = ys / 4;
  put(f.data.data(), ys);  // YV12 holds V before U: hand them over in I420 order
  put(f.data.data() + ys + cs, cs);
  put(f.data.data() + ys, cs);
}

void Mp4Writer::write(const cv::Mat& bgr) {
  if (bgr.cols != w_ || bgr.rows != h_ || bgr.type() != CV_8UC3) {
    failed_ = true;
    return;
  }
  const cv::Mat c = bgr.isContinuous() ? bgr : bgr.clone();
  put(c.data, c.total() * c.elemSize());
}

bool Mp4Writer::close() {
  if (pipe_) {
    // Blocks until ffmpeg has finished the file. Clearing pipe_ lets the destructor call close
    // again without harm; a caller who wants the outcome has to call close itself.
    const int rc = pclose(pipe_);
    pipe_ = nullptr;
    if (rc != 0) failed_ = true;
  }
  return !failed_;
}

VideoInfo probeVideo(const std::string& path) {
  const std::string cmd = "ffprobe -v error -count_packets -select_streams v:0 "
                          "-show_entries stream=width,height,avg_frame_rate,nb_read_packets -of csv=p=0 " +
                          shellQuote(path) + " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw Error("cannot run ffprobe");
  char line[256] = {0};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  const int rc = pclose(p);
  VideoInfo info;
  long num = 0, den = 1, packets = -1;
  // Only the size is required. A line "1280,720,30000/1001,300" gives 29.97 fps and 300 frames; a
  // rate of 0/0 gives fps 0, and a count that does not parse leaves frames at -1.
  if (!got || rc != 0 ||
      std::sscanf(line, "%d,%d,%ld/%ld,%ld", &info.width, &info.height, &num, &den, &packets) < 2 ||
      info.width < 2 || info.height < 2)
    throw Error("'" + path + "' is not a video ffmpeg can decode");
  info.fps = den > 0 && num > 0 ? double(num) / den : 0;
  info.frames = packets > 0 && packets < 100000000 ? int(packets) : -1;
  return info;
}

VideoReader::VideoReader(const std::string& path, const VideoInfo& info, Format format)
    : info_(info), format_(format) {
  const std::string cmd = "ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0:v:0 -f rawvideo -pix_fmt " +
                          ffmpegPixFmt(format == Format::YV12 ? Format::I420 : format) + " -";
  pipe_ = popen(cmd.c_str(), "r");
  if (!pipe_) throw Error("cannot run ffmpeg");
}

VideoReader::~VideoReader() {
  if (pipe_) pclose(pipe_);
}

bool VideoReader::read(Frame* f) {
  if (f->width != info_.width || f->height != info_.height || f->format != format_)
    *f = Frame(info_.width, info_.height, format_);
  const size_t n = std::fread(f->data.data(), 1, f->data.size(), pipe_);
  // The end of the stream, a decoder that stopped early and a cut-off last frame all return false,
  // and f may then hold part of a frame.
  if (n != f->data.size()) return false;
  if (format_ == Format::YV12) {  // decoded as I420: swap the chroma planes
    const size_t ys = size_t(f->width) * f->height, cs = ys / 4;
    std::swap_ranges(f->data.begin() + ys, f->data.begin() + ys + cs, f->data.begin() + ys + cs);
  }
  return true;
}

}  // namespace demo
