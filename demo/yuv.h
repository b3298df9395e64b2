// YUV 4:2:0 frames of the demo: the four layouts a camera or a raw file uses, contiguous planes at
// their minimum pitches, raw file reading and writing, and conversion to BGR for pictures.
#ifndef KVX_DEMO_YUV_H
#define KVX_DEMO_YUV_H

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace demo {

// A failure the demo reports in one line and exits on.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Format { NV21, NV12, I420, YV12 };

// "nv21" -> Format::NV21 and so on; throws Error for another name.
Format parseFormat(const std::string& name);
const char* formatName(Format f);
// The library's format name for the layout ("YVU420_SEMIPLANAR", ...).
const char* libraryFormatName(Format f);
// ffmpeg's -pix_fmt of the layout.
const char* ffmpegPixFmt(Format f);

struct Frame {
  int width = 0, height = 0;
  Format format = Format::NV21;
  std::vector<uint8_t> data;

  Frame() = default;
  Frame(int w, int h, Format f);
  static size_t bytes(int w, int h) { return size_t(w) * h * 3 / 2; }
  size_t bytes() const { return data.size(); }
  uint8_t* y() { return data.data(); }
  const uint8_t* y() const { return data.data(); }
  // Plane pointers in the library's order: luma; U (or the interleaved chroma); V (planar only).
  uint8_t* p1();
  uint8_t* p2();
  cv::Mat luma() { return cv::Mat(height, width, CV_8UC1, data.data()); }
  cv::Mat luma() const { return cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(data.data())); }
  // The chroma planes at half size (copied out of an interleaved plane).
  void chroma(cv::Mat* u, cv::Mat* v) const;
  // Fills the frame from luma and half-size U and V planes of 8-bit samples.
  void setPlanes(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v);
  cv::Mat toBgr() const;
  // The centre crop w x h (both even) as a frame of the same format.
  Frame centreCrop(int w, int h) const;
};

// Reads w x h frames of one layout from a raw file; the file must hold a whole number of frames.
class RawReader {
 public:
  RawReader(const std::string& path, int w, int h, Format f);
  ~RawReader();
  RawReader(const RawReader&) = delete;
  RawReader& operator=(const RawReader&) = delete;
  int frames() const { return frames_; }
  // False at the end of the file.
  bool read(Frame* f);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int w_, h_, frames_ = 0;
  Format format_;
};

// Writes frames to a raw file.
class RawWriter {
 public:
  explicit RawWriter(const std::string& path);
  ~RawWriter();
  RawWriter(const RawWriter&) = delete;
  RawWriter& operator=(const RawWriter&) = delete;
  void write(const Frame& f);
  void close();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
};

// "1280x720" -> 1280, 720; throws Error unless both are positive.
void parseSize(const std::string& text, int* w, int* h);

}  // namespace demo

#endif
