// The demo's pictures: the camera path plot and the before/after frames side by side.
#ifndef KVX_DEMO_PLOT_H
#define KVX_DEMO_PLOT_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace demo {

// Yaw, pitch and roll (degrees) of the raw and the smoothed path at the given times (seconds),
// one panel per angle. Smoothed values may be NaN where no output frame exists.
struct PathSeries {
  std::vector<double> t;
  std::vector<double> raw[3], smooth[3];
};
cv::Mat plotPath(const PathSeries& s, const std::string& title);

// The input and the output frame side by side (both of one size) with a caption over each.
cv::Mat sideBySide(const cv::Mat& before, const cv::Mat& after, const std::string& leftCaption,
                   const std::string& rightCaption);

// Rows of pictures, each already side by side, stacked with a caption above each row.
cv::Mat stackRows(const std::vector<cv::Mat>& rows, const std::vector<std::string>& captions);

// Writes a PNG; throws Error when it cannot.
void writePng(const std::string& path, const cv::Mat& img);

}  // namespace demo

#endif
