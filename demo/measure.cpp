/*
 * Estimates global motion between two luma images, turns a series of such motions into a jitter
 * figure, and computes PSNR. registerFrames yields one step per frame pair; measureJitter adds the
 * steps up into a path, and highPass removes the slow, intended movement so that only the shake is
 * left to average.
 */
#include "measure.h"

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace demo {

Motion registerFrames(const cv::Mat& prev, const cv::Mat& next) {
  Motion m;
  if (prev.empty() || prev.size() != next.size()) return m;
  // Corners spread over the frame: the strongest per cell of an 8 x 6 grid.
  std::vector<cv::Point2f> from;
  const int gx = 8, gy = 6;
  const int cw = prev.cols / gx, ch = prev.rows / gy;
  for (int j = 0; j < gy; ++j)
    for (int i = 0; i < gx; ++i) {
      std::vector<cv::Point2f> pts;
      const cv::Rect cell(i * cw, j * ch, cw, ch);
      // The 0.01 quality threshold is relative to the best corner of this cell, so a dull cell
      // still contributes points beside a highly textured one. For 1280x720 a cell is 160x120 and
      // its corners lie at least 20 pixels apart.
      cv::goodFeaturesToTrack(prev(cell), pts, 12, 0.01, std::max(8, cw / 8));
      for (const cv::Point2f& p : pts) from.emplace_back(p.x + cell.x, p.y + cell.y);
    }
  if (from.size() < 8) return m;
  std::vector<cv::Point2f> to;
  std::vector<uint8_t> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(prev, next, from, to, status, err, cv::Size(31, 31), 4,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
  std::vector<cv::Point2f> a, b;
  for (size_t k = 0; k < from.size(); ++k)
    if (status[k]) {
      a.push_back(from[k]);
      b.push_back(to[k]);
    }
  if (a.size() < 8) return m;
  std::vector<uint8_t> inliers;
  const cv::Mat A = cv::estimateAffinePartial2D(a, b, inliers, cv::RANSAC, 1.5, 4000, 0.995, 20);
  if (A.empty()) return m;
  const double cx = prev.cols / 2.0, cy = prev.rows / 2.0;
  const double* r0 = A.ptr<double>(0);
  const double* r1 = A.ptr<double>(1);
  // The fit's own offset refers to pixel (0, 0), so the centre is mapped and subtracted: a pure
  // turn about the centre gives dx = dy = 0. The angle below is free of the scale, which
  // multiplies both atan2 arguments.
  m.dx = r0[0] * cx + r0[1] * cy + r0[2] - cx;
  m.dy = r1[0] * cx + r1[1] * cy + r1[2] - cy;
  m.angle = std::atan2(r1[0], r0[0]);
  m.ok = true;
  return m;
}

std::vector<double> highPass(const std::vector<double>& path, double sigma) {
  const int n = int(path.size()), r = int(std::ceil(3 * sigma));
  std::vector<double> kernel(2 * r + 1);
  double sum = 0;
  for (int k = -r; k <= r; ++k) sum += kernel[k + r] = std::exp(-0.5 * k * k / (sigma * sigma));
  std::vector<double> out;
  // Keeps only samples with a full window, so out[0] belongs to path[r] and a path of 2r samples
  // or fewer gives an empty result. Sigma 3 means r = 9, turning 300 samples into 282. Dividing by
  // sum makes a constant path come out as zero.
  for (int i = r; i + r < n; ++i) {
    double s = 0;
    for (int k = -r; k <= r; ++k) s += kernel[k + r] * path[i + k];
    out.push_back(path[i] - s / sum);
  }
  return out;
}

Jitter measureJitter(const std::vector<Motion>& motions, double fps) {
  // The path starts at 0, so n motions make n + 1 samples. A motion whose fit failed holds zeros
  // and leaves the path where it was.
  std::vector<double> x{0}, y{0}, a{0};
  for (const Motion& m : motions) {
    x.push_back(x.back() + m.dx);
    y.push_back(y.back() + m.dy);
    a.push_back(a.back() + m.angle);
  }
  const double sigma = fps / 10;
  const std::vector<double> hx = highPass(x, sigma), hy = highPass(y, sigma), ha = highPass(a, sigma);
  Jitter j;
  j.frames = int(hx.size());
  if (j.frames == 0) return j;
  double st = 0, sr = 0;
  for (int i = 0; i < j.frames; ++i) {
    st += hx[i] * hx[i] + hy[i] * hy[i];
    sr += ha[i] * ha[i];
  }
  j.translation = std::sqrt(st / j.frames);
  j.rotation = std::sqrt(sr / j.frames) * 180 / M_PI;
  return j;
}

double psnr(const cv::Mat& a, const cv::Mat& b, cv::Rect region) {
  if (region.area() == 0) region = cv::Rect(0, 0, a.cols, a.rows);
  const double e = cv::norm(a(region), b(region), cv::NORM_L2SQR) / double(region.area() * a.channels());
  // Identical images would need a division by zero, so they get 99 dB.
  return e <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / e);
}

void PsnrSum::add(double db) {
  // Undoes psnr's logarithm and sums the squared errors; db divides by n. Values of 30 and 40 dB
  // therefore combine to about 32.6, not 35.
  mse += 255.0 * 255.0 / std::pow(10.0, db / 10);
  ++n;
}

double PsnrSum::db() const { return n == 0 || mse <= 0 ? 0 : 10 * std::log10(255.0 * 255.0 * n / mse); }

}  // namespace demo
