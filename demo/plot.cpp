/*
 * Draws the demo's pictures as 8-bit BGR OpenCV images and saves them as PNG. plotPath lays out a
 * title, a legend and three angle panels; panel fits both curves to one value axis, so raw and
 * smoothed paths compare by eye. sideBySide makes one strip from two frames, and stackRows piles
 * such strips up under captions. The drawing functions return a new image and share only the
 * colour and font constants, while writePng turns a failed save into Error.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "yuv.h"

namespace demo {

namespace {

const cv::Scalar kWhite(255, 255, 255), kGrid(225, 225, 225), kAxis(90, 90, 90), kText(40, 40, 40);
// Scalars are in blue, green, red order, so the raw curve is red and the smoothed one blue. The
// picture test searches the plot for these two colours; change both places together.
const cv::Scalar kRaw(60, 80, 230), kSmooth(180, 90, 20);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

// A step of 1, 2 or 5 times a power of ten giving about n ticks over span.
double niceStep(double span, int n) {
  // Needs a positive span, as the logarithm is not finite otherwise. A span of 2.32 with n = 5
  // gives raw 0.464 and p 0.1, so the step is 0.5.
  const double raw = span / n, p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

std::string format(double v, double step) {
  char b[32];
  std::snprintf(b, sizeof b, step >= 1 ? "%.0f" : step >= 0.1 ? "%.1f" : "%.2f", v);
  return b;
}

void panel(cv::Mat& img, cv::Rect area, const std::vector<double>& t, const std::vector<double>& raw,
           const std::vector<double>& smooth, const std::string& name) {
  double lo = INFINITY, hi = -INFINITY;
  for (const auto* s : {&raw, &smooth})
    for (double v : *s)
      if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  if (!std::isfinite(lo)) lo = -1, hi = 1;
  // A nearly flat curve gets half a degree of range around its middle, which keeps tiny wobbles
  // from filling the panel and Y from dividing by zero.
  if (hi - lo < 0.5) {
    const double m = (hi + lo) / 2;
    lo = m - 0.25, hi = m + 0.25;
  }
  const double pad = (hi - lo) * 0.08;
  lo -= pad, hi += pad;
  // No times, or times that do not advance, get a one-second axis so that X has a nonzero divisor.
  const double t0 = t.empty() ? 0 : t.front(), t1 = t.empty() || t.back() <= t0 ? t0 + 1 : t.back();
  const int left = area.x + 60, right = area.x + area.width - 15, top = area.y + 28, bottom = area.y + area.height - 30;
  auto X = [&](double v) { return left + (v - t0) / (t1 - t0) * (right - left); };
  auto Y = [&](double v) { return bottom - (v - lo) / (hi - lo) * (bottom - top); };
  const double ys = niceStep(hi - lo, 5), xs = niceStep(t1 - t0, 10);
  // Ticks start at the lowest multiple of the step inside the range: lo = -1.16 with a step of 0.5
  // starts at -1.
  for (double v = std::ceil(lo / ys) * ys; v <= hi; v += ys) {
    cv::line(img, {left, int(Y(v))}, {right, int(Y(v))}, kGrid, 1);
    cv::putText(img, format(v, ys), {area.x + 5, int(Y(v)) + 5}, kFont, 0.42, kText, 1, cv::LINE_AA);
  }
  // The small tolerance keeps the last tick when repeated addition lands just above t1.
  for (double v = std::ceil(t0 / xs) * xs; v <= t1 + 1e-9; v += xs) {
    cv::line(img, {int(X(v)), top}, {int(X(v)), bottom}, kGrid, 1);
    cv::putText(img, format(v, xs), {int(X(v)) - 8, bottom + 18}, kFont, 0.42, kText, 1, cv::LINE_AA);
  }
  cv::rectangle(img, {left, top}, {right, bottom}, kAxis, 1);
  cv::putText(img, name + " (degrees)", {left, top - 9}, kFont, 0.55, kText, 1, cv::LINE_AA);
  auto curve = [&](const std::vector<double>& v, const cv::Scalar& c, int width) {
    std::vector<cv::Point> run;
    auto flush = [&] {
      if (run.size() > 1) cv::polylines(img, run, false, c, width, cv::LINE_AA);
      run.clear();
    };
    for (size_t i = 0; i < v.size() && i < t.size(); ++i) {
      // A NaN ends the current run, so the line breaks there instead of bridging the gap.
      if (!std::isfinite(v[i])) {
        flush();
        continue;
      }
      run.emplace_back(int(std::lround(X(t[i]))), int(std::lround(Y(v[i]))));
    }
    flush();
  };
  curve(raw, kRaw, 1);
  curve(smooth, kSmooth, 2);
}

}  // namespace

cv::Mat plotPath(const PathSeries& s, const std::string& title) {
  const int w = 1100, ph = 250, head = 70;
  cv::Mat img(head + 3 * ph + 20, w, CV_8UC3, kWhite);
  cv::putText(img, title, {60, 28}, kFont, 0.65, kText, 1, cv::LINE_AA);
  const int lx = w - 320, ly = 52;
  cv::line(img, {lx, ly - 5}, {lx + 30, ly - 5}, kRaw, 2, cv::LINE_AA);
  cv::putText(img, "raw", {lx + 38, ly}, kFont, 0.5, kText, 1, cv::LINE_AA);
  cv::line(img, {lx + 110, ly - 5}, {lx + 140, ly - 5}, kSmooth, 2, cv::LINE_AA);
  cv::putText(img, "smoothed (output)", {lx + 148, ly}, kFont, 0.5, kText, 1, cv::LINE_AA);
  const char* names[3] = {"yaw (right +)", "pitch (up +)", "roll (clockwise +)"};
  for (int a = 0; a < 3; ++a) panel(img, cv::Rect(0, head + a * ph, w, ph), s.t, s.raw[a], s.smooth[a], names[a]);
  cv::putText(img, "time (s)", {w / 2 - 30, img.rows - 6}, kFont, 0.45, kText, 1, cv::LINE_AA);
  return img;
}

cv::Mat sideBySide(const cv::Mat& before, const cv::Mat& after, const std::string& leftCaption,
                   const std::string& rightCaption) {
  const int gap = 8;
  cv::Mat out(before.rows, before.cols + gap + after.cols, CV_8UC3, cv::Scalar(0, 0, 0));
  before.copyTo(out(cv::Rect(0, 0, before.cols, before.rows)));
  after.copyTo(out(cv::Rect(before.cols + gap, 0, after.cols, after.rows)));
  // Captions scale with the picture down to a floor: 1280 pixels wide gives 0.91, anything under
  // 630 gives 0.45.
  const double scale = std::max(0.45, before.cols / 1400.0);
  for (int k = 0; k < 2; ++k) {
    const std::string& c = k ? rightCaption : leftCaption;
    const cv::Point at(k ? before.cols + gap + 10 : 10, int(30 * scale / 0.7));
    // The thick black pass goes first and leaves an outline round the white text, readable on
    // bright and dark pictures.
    cv::putText(out, c, at, kFont, scale, cv::Scalar(0, 0, 0), 4, cv::LINE_AA);
    cv::putText(out, c, at, kFont, scale, cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
  }
  return out;
}

cv::Mat stackRows(const std::vector<cv::Mat>& rows, const std::vector<std::string>& captions) {
  const int head = 28;
  int w = 0, h = 0;
  for (const cv::Mat& r : rows) w = std::max(w, r.cols), h += r.rows + head;
  // An empty list still yields a valid 1 x 1 image.
  cv::Mat out(std::max(1, h), std::max(1, w), CV_8UC3, kWhite);
  int y = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    cv::putText(out, i < captions.size() ? captions[i] : "", {8, y + 20}, kFont, 0.55, kText, 1, cv::LINE_AA);
    rows[i].copyTo(out(cv::Rect(0, y + head, rows[i].cols, rows[i].rows)));
    y += rows[i].rows + head;
  }
  return out;
}

void writePng(const std::string& path, const cv::Mat& img) {
  bool ok = false;
  try {
    // imwrite can fail by returning false or by throwing; both end in the same Error.
    ok = cv::imwrite(path, img);
  } catch (const cv::Exception&) {
    ok = false;
  }
  if (!ok) throw Error("cannot write '" + path + "'");
}

}  // namespace demo
