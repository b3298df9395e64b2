// Camera orientation from a gyro trace, and the smoothed orientation an output frame shows.
#ifndef KVX_DEMO_PATH_H
#define KVX_DEMO_PATH_H

#include <cstdint>
#include <vector>

#include "csv.h"
#include "rotation.h"

namespace demo {

// Integrates the rates (trapezoids between samples) into the orientation relative to the first
// sample; orientation(t) interpolates between samples and holds at either end.
class GyroPath {
 public:
  explicit GyroPath(const std::vector<GyroSample>& samples);
  Mat3 orientation(int64_t t) const;
  bool empty() const { return t_.empty(); }

 private:
  std::vector<int64_t> t_;
  std::vector<Mat3> R_;
  std::vector<GyroSample> s_;
};

// The orientation of the virtual camera an output frame shows: the raw orientation turned by
// where the output's corners (top left, top right, bottom left, bottom right: x, y each) lie
// in an input of w x h pixels with focal length f.
Mat3 outputOrientation(const Mat3& raw, const int32_t quad[8], int w, int h, double f);

}  // namespace demo

#endif
