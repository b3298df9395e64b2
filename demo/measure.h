// What the demo measures: the global motion between consecutive frames (feature tracking and a
// robust similarity fit), the residual jitter of a sequence of such motions, and PSNR.
#ifndef KVX_DEMO_MEASURE_H
#define KVX_DEMO_MEASURE_H

#include <vector>

#include <opencv2/core.hpp>

namespace demo {

// Motion of the scene from one frame to the next: translation of the frame centre (pixels) and
// rotation (radians, positive from x toward y).
struct Motion {
  double dx = 0, dy = 0, angle = 0;
  bool ok = false;
};

// Tracks corners of `prev` into `next` (8-bit luma of one size) and fits a similarity with RANSAC.
Motion registerFrames(const cv::Mat& prev, const cv::Mat& next);

struct Jitter {
  double translation = 0;  // RMS pixels of the high-frequency part of the path, x and y together
  double rotation = 0;     // RMS degrees of the same for the rotation
  int frames = 0;          // path samples measured
};

// Sums the motions into a path (x, y, angle) and takes its part above about 2 Hz: the path minus
// a Gaussian smoothing of sigma = fps / 10 frames (3 frames at 30 fps), RMS over the frames whose
// window lies inside the sequence.
Jitter measureJitter(const std::vector<Motion>& motions, double fps);

// High-pass part of one path by the same smoothing (the samples within 3 sigma of either end are
// left out), for the tests and the figures.
std::vector<double> highPass(const std::vector<double>& path, double sigma);

// PSNR in dB of two 8-bit images of one size over a region (the whole image when empty).
double psnr(const cv::Mat& a, const cv::Mat& b, cv::Rect region = {});

// Running mean of PSNR values by their squared errors (the PSNR of the whole sequence).
struct PsnrSum {
  double mse = 0;
  int n = 0;
  void add(double db);
  double db() const;
};

}  // namespace demo

#endif
