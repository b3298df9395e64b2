// The demo's sensor files: a gyro trace (timestamp_ns,wx,wy,wz in rad/s about the camera axes x
// right, y down, z forward) and frame timestamps (frame,start_ns,end_ns[,exposure_ns]: start and
// end of the frame's scan). Lines starting with '#' and blank lines are skipped, and so is a
// header line of names before the first sample.
#ifndef KVX_DEMO_CSV_H
#define KVX_DEMO_CSV_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct GyroSample {
  int64_t t;
  double w[3];
};

struct FrameTime {
  int64_t start, end;
  int64_t exposure;  // -1 when the file gives none
};

// Axis remap of a phone's sensor: camera axis i = sign[i] * sensor axis index[i]. Parsed from
// text such as "-y,x,z" (a permutation of x, y, z, each with an optional sign).
struct AxisMap {
  std::array<int, 3> index{0, 1, 2};
  std::array<double, 3> sign{1, 1, 1};
  void apply(double* w) const;
};
AxisMap parseAxisMap(const std::string& text);

// Both throw Error naming the file and line of the first fault: a missing file, a line that is
// not numbers, too few or too many columns, timestamps that go backwards, no samples.
std::vector<GyroSample> readGyroCsv(const std::string& path);
// Indexed by frame number; every frame from 0 to the largest listed must be present.
std::vector<FrameTime> readFrameCsv(const std::string& path);

void writeGyroCsv(const std::string& path, const std::vector<GyroSample>& samples);
void writeFrameCsv(const std::string& path, const std::vector<FrameTime>& frames);

}  // namespace demo

#endif
