// FFmpeg through its command-line tools: encoding frames into MP4 and decoding any video into
// raw frames, both over pipes. Everything here is optional: without ffmpeg on the PATH the demo
// writes raw files only.
#ifndef KVX_DEMO_FFMPEG_H
#define KVX_DEMO_FFMPEG_H

#include <cstdio>
#include <string>

#include <opencv2/core.hpp>

#include "yuv.h"

namespace demo {

bool haveFfmpeg();
// The path quoted for a POSIX shell.
std::string shellQuote(const std::string& s);

// Encodes frames into an H.264 MP4 (yuv420p).
class Mp4Writer {
 public:
  // A YUV stream of w x h frames of the format, or BGR frames when bgr is set.
  Mp4Writer(const std::string& path, int w, int h, double fps, Format format, bool bgr = false);
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;
  void write(const Frame& f);
  void write(const cv::Mat& bgr);
  // Waits for the encoder; false when it failed.
  bool close();

 private:
  void put(const void* p, size_t n);
  std::FILE* pipe_ = nullptr;
  std::string path_;
  int w_, h_;
  bool failed_ = false;
};

struct VideoInfo {
  int width = 0, height = 0;
  double fps = 0;
  int frames = -1;  // -1: unknown
};
// Reads the first video stream's size, frame rate and frame count; throws Error when ffprobe cannot.
VideoInfo probeVideo(const std::string& path);

// Decodes a video into frames of the given format.
class VideoReader {
 public:
  VideoReader(const std::string& path, const VideoInfo& info, Format format);
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;
  bool read(Frame* f);

 private:
  std::FILE* pipe_ = nullptr;
  VideoInfo info_;
  Format format_;
};

}  // namespace demo

#endif
