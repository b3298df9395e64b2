/*
 * Handles 4:2:0 frames as one contiguous buffer, luma first and chroma after it, and moves them
 * between raw files, separate Y, U and V planes, and BGR. The layouts differ only in how the
 * chroma part is arranged; p1 and p2 locate it, and chroma and setPlanes build on them, so
 * centreCrop works on plain U and V whatever the layout. RawReader and RawWriter transfer the
 * whole buffer in a single call, without looking at the layout. Bad text and file failures surface
 * as Error.
 */
#include "yuv.h"

#include <cerrno>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace demo {

// Matching is exact and case-sensitive. formatName is the inverse, so the two must list the same
// names.
Format parseFormat(const std::string& name) {
  if (name == "nv21") return Format::NV21;
  if (name == "nv12") return Format::NV12;
  if (name == "i420") return Format::I420;
  if (name == "yv12") return Format::YV12;
  throw Error("unknown format '" + name + "' (nv21, nv12, i420 or yv12)");
}

const char* formatName(Format f) {
  switch (f) {
    case Format::NV21: return "nv21";
    case Format::NV12: return "nv12";
    case Format::I420: return "i420";
    case Format::YV12: return "yv12";
  }
  return "?";
}

const char* libraryFormatName(Format f) {
  switch (f) {
    case Format::NV21: return "YVU420_SEMIPLANAR";
    case Format::NV12: return "YUV420_SEMIPLANAR";
    case Format::I420:
    case Format::YV12: return "YUV420_PLANAR";  // the planes are handed over one by one
  }
  return "?";
}

const char* ffmpegPixFmt(Format f) {
  switch (f) {
    case Format::NV21: return "nv21";
    case Format::NV12: return "nv12";
    case Format::I420: return "yuv420p";
    case Format::YV12: return "yuv420p";  // fed with the chroma planes swapped into I420 order
  }
  return "?";
}

Frame::Frame(int w, int h, Format f) : width(w), height(h), format(f), data(bytes(w, h), 0) {
  // 128 is neutral chroma, so with luma at 0 a new frame is black. A 4x2 frame gets 8 bytes of 0,
  // then 4 of 128.
  std::memset(data.data() + size_t(w) * h, 128, data.size() - size_t(w) * h);
}

uint8_t* Frame::p1() {
  // At 1280x720 ys is 921600 and cs 230400, so YV12 has V at 921600 and U at 1152000.
  const size_t ys = size_t(width) * height, cs = ys / 4;
  switch (format) {
    case Format::NV21:
    case Format::NV12:
    case Format::I420: return data.data() + ys;
    case Format::YV12: return data.data() + ys + cs;  // U follows V in this layout
  }
  return nullptr;
}

uint8_t* Frame::p2() {
  const size_t ys = size_t(width) * height, cs = ys / 4;
  switch (format) {
    case Format::NV21:
    // The interleaved plane at p1 already holds both components.
    case Format::NV12: return nullptr;
    case Format::I420: return data.data() + ys + cs;
    case Format::YV12: return data.data() + ys;
  }
  return nullptr;
}

void Frame::chroma(cv::Mat* u, cv::Mat* v) const {
  const int cw = width / 2, ch = height / 2;
  Frame& self = const_cast<Frame&>(*this);
  if (format == Format::NV21 || format == Format::NV12) {
    cv::Mat uv(ch, cw, CV_8UC2, self.p1());
    cv::Mat planes[2];
    // Plane 0 receives the first byte of each pair, which is U for NV12 and V for NV21. Like the
    // clones below, the results don't point into this frame.
    cv::split(uv, planes);
    *u = format == Format::NV12 ? planes[0] : planes[1];
    *v = format == Format::NV12 ? planes[1] : planes[0];
  } else {
    *u = cv::Mat(ch, cw, CV_8UC1, self.p1()).clone();
    *v = cv::Mat(ch, cw, CV_8UC1, self.p2()).clone();
  }
}

void Frame::setPlanes(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v) {
  // Sizes and types must match the frame's planes: copyTo writes through the temporary header only
  // then, and otherwise allocates a new matrix, leaving the frame unchanged.
  y.copyTo(luma());
  const int cw = width / 2, ch = height / 2;
  if (format == Format::NV21 || format == Format::NV12) {
    cv::Mat uv(ch, cw, CV_8UC2, p1());
    const cv::Mat planes[2] = {format == Format::NV12 ? u : v, format == Format::NV12 ? v : u};
    cv::merge(planes, 2, uv);
  } else {
    u.copyTo(cv::Mat(ch, cw, CV_8UC1, p1()));
    v.copyTo(cv::Mat(ch, cw, CV_8UC1, p2()));
  }
}

cv::Mat Frame::toBgr() const {
  // OpenCV takes 4:2:0 input as one single-channel image of 3/2 height, so 1280x720 becomes 1080
  // rows.
  cv::Mat yuv(height * 3 / 2, width, CV_8UC1, const_cast<uint8_t*>(data.data())), bgr;
  int code = cv::COLOR_YUV2BGR_NV21;
  switch (format) {
    case Format::NV21: code = cv::COLOR_YUV2BGR_NV21; break;
    case Format::NV12: code = cv::COLOR_YUV2BGR_NV12; break;
    case Format::I420: code = cv::COLOR_YUV2BGR_I420; break;
    case Format::YV12: code = cv::COLOR_YUV2BGR_YV12; break;
  }
  cv::cvtColor(yuv, bgr, code);
  return bgr;
}

Frame Frame::centreCrop(int w, int h) const {
  Frame out(w, h, format);
  // Rounding down to even keeps luma and chroma aligned: a margin of 6 gives 3, then 2, and chroma
  // starts at 1.
  const int x0 = (width - w) / 2 & ~1, y0 = (height - h) / 2 & ~1;
  cv::Mat u, v;
  chroma(&u, &v);
  const cv::Rect r(x0, y0, w, h), rc(x0 / 2, y0 / 2, w / 2, h / 2);
  out.setPlanes(luma()(r), u(rc), v(rc));
  return out;
}

RawReader::RawReader(const std::string& path, int w, int h, Format f)
    : path_(path), w_(w), h_(h), format_(f) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) throw Error("cannot open '" + path + "': " + std::strerror(errno));
  // Stays -1 if seeking fails, the same value ftell returns on failure, so one test covers both.
  long long size = -1;
  if (std::fseek(file_, 0, SEEK_END) == 0) size = std::ftell(file_);
  std::rewind(file_);
  const long long frame = (long long)Frame::bytes(w, h);
  if (size < 0) throw Error("cannot read the size of '" + path + "'");
  if (size == 0 || size % frame != 0)
    throw Error("'" + path + "' has " + std::to_string(size) + " bytes, not a whole number of " +
                std::to_string(w) + "x" + std::to_string(h) + " " + formatName(f) + " frames (" +
                std::to_string(frame) + " bytes each)");
  frames_ = int(size / frame);
}

RawReader::~RawReader() {
  if (file_) std::fclose(file_);
}

bool RawReader::read(Frame* f) {
  if (f->width != w_ || f->height != h_ || f->format != format_) *f = Frame(w_, h_, format_);
  const size_t n = std::fread(f->data.data(), 1, f->data.size(), file_);
  // End of file shows only once a read finds no bytes, so false comes on the call after the last
  // frame; a partial frame throws.
  if (n == 0 && std::feof(file_)) return false;
  if (n != f->data.size()) throw Error("short read from '" + path_ + "'");
  return true;
}

RawWriter::RawWriter(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) throw Error("cannot create '" + path + "': " + std::strerror(errno));
}

RawWriter::~RawWriter() {
  if (file_) std::fclose(file_);
}

void RawWriter::write(const Frame& f) {
  if (std::fwrite(f.data.data(), 1, f.data.size(), file_) != f.data.size())
    throw Error("cannot write '" + path_ + "': " + std::strerror(errno));
}

// Closing flushes buffered data, so a write failure may appear only here; the destructor ignores
// it. Clearing file_ before throwing prevents a second fclose.
void RawWriter::close() {
  if (file_ && std::fclose(file_) != 0) {
    file_ = nullptr;
    throw Error("cannot write '" + path_ + "'");
  }
  file_ = nullptr;
}

void parseSize(const std::string& text, int* w, int* h) {
  const size_t x = text.find('x');
  try {
    if (x == std::string::npos) throw std::invalid_argument("x");
    size_t a = 0, b = 0;
    const long W = std::stol(text.substr(0, x), &a), H = std::stol(text.substr(x + 1), &b);
    // Both numbers must use up their whole text: "1280x720p" fails because b is 3 of 4 characters.
    if (a != x || b != text.size() - x - 1 || W < 1 || H < 1 || W > 16384 || H > 16384)
      throw std::invalid_argument("range");
    *w = int(W);
    *h = int(H);
  } catch (const std::logic_error&) {
    // stol's invalid_argument and out_of_range are both logic_error, so they end here too, with *w
    // and *h untouched.
    throw Error("bad size '" + text + "' (expected WxH, e.g. 1280x720)");
  }
}

}  // namespace demo
