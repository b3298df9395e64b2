#include "path.h"

#include <algorithm>
#include <cmath>

namespace demo {

GyroPath::GyroPath(const std::vector<GyroSample>& samples) : s_(samples) {
  Mat3 R = identity3();
  for (size_t k = 0; k < samples.size(); ++k) {
    if (k > 0) {
      const double dt = (samples[k].t - samples[k - 1].t) * 1e-9;
      double v[3];
      for (int a = 0; a < 3; ++a) v[a] = 0.5 * (samples[k].w[a] + samples[k - 1].w[a]) * dt;
      R = mul(R, expMap(v));  // rates about the camera's own axes turn on the right
    }
    t_.push_back(samples[k].t);
    R_.push_back(R);
  }
}

Mat3 GyroPath::orientation(int64_t t) const {
  if (t_.empty()) return identity3();
  if (t <= t_.front()) return R_.front();
  if (t >= t_.back()) return R_.back();
  const size_t k = size_t(std::upper_bound(t_.begin(), t_.end(), t) - t_.begin()) - 1;
  const double dt = (t - t_[k]) * 1e-9, span = (t_[k + 1] - t_[k]) * 1e-9;
  double v[3];
  for (int a = 0; a < 3; ++a) {
    // The rate interpolated linearly over the interval, integrated up to t.
    const double w0 = s_[k].w[a], w1 = s_[k + 1].w[a];
    v[a] = span > 0 ? (w0 * dt + 0.5 * (w1 - w0) * dt * dt / span) : 0;
  }
  return mul(R_[k], expMap(v));
}

Mat3 outputOrientation(const Mat3& raw, const int32_t quad[8], int w, int h, double f) {
  double cx = 0, cy = 0;
  for (int i = 0; i < 4; ++i) cx += quad[2 * i] / 4.0, cy += quad[2 * i + 1] / 4.0;
  // The output's x axis in the input: along the top and bottom edges.
  const double ax = (quad[2] - quad[0]) + (quad[6] - quad[4]), ay = (quad[3] - quad[1]) + (quad[7] - quad[5]);
  const double yaw = std::atan((cx - w / 2.0) / f), pitch = -std::atan((cy - h / 2.0) / f);
  const double roll = std::atan2(ay, ax);
  return mul(raw, fromYawPitchRoll(yaw, pitch, roll));
}

}  // namespace demo
