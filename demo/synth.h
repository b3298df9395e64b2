// The demo's own input: a detailed city scene around a hand-held camera that shakes (tremor of a
// few hertz, slow drift, a deliberate pan), frames captured by a rolling shutter (every row at its
// own time along the path) with sensor noise, and the gyro trace of the same path with noise and
// bias.
#ifndef KVX_DEMO_SYNTH_H
#define KVX_DEMO_SYNTH_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "csv.h"
#include "rotation.h"
#include "yuv.h"

namespace demo {

// The camera orientation over time: for each axis a deliberate motion, a slow drift (a few
// sines below 1 Hz) and a tremor (sines between 3.5 and 9 Hz, slowly modulated).
class HandheldPath {
 public:
  explicit HandheldPath(uint32_t seed = 1);
  // Yaw, pitch, roll in radians at t seconds from the clip's start.
  void angles(double t, double* ypr) const;
  // The deliberate part alone: a pan of 25 degrees right (and 2 down) between 4 and 7 seconds.
  static void intended(double t, double* ypr);
  Mat3 orientation(double t) const;
  // Angular rate about the camera's own axes (rad/s), what a gyro on the camera measures.
  void rate(double t, double* w) const;

 private:
  struct Sine {
    double amplitude, hz, phase;
  };
  std::vector<Sine> drift_[3], tremor_[3];
  double modulationPhase_[3];
};

// A camera of the clip: pinhole with focal length f pixels, principal point at the centre.
struct Camera {
  int width, height;
  double f;
  static Camera withHfov(int w, int h, double hfovDegrees);
};

// A cylindrical panorama around the camera: canvas x = f * azimuth, y = f * elevation slope.
class Scene {
 public:
  Scene(const Camera& cam, uint32_t seed = 7);
  // Renders the frame whose row y is captured at start + (y + 0.5) / height * readout seconds.
  void render(const HandheldPath& path, double start, double readout, cv::Mat* bgr) const;
  const cv::Mat& canvas() const { return canvas_; }

 private:
  Camera cam_;
  cv::Mat canvas_;
  double u0_, v0_;  // canvas point straight ahead of the camera at rest
};

struct SynthParams {
  int width = 1280, height = 720;
  double fps = 30.0;
  double hfov = 62.0;            // degrees across the width
  double readoutMs = 26.0;       // scan time from the first row to the last
  double gyroHz = 200.0;         // gyro sample rate
  double gyroNoise = 0.003;      // rad/s white noise per sample
  double gyroBias[3] = {0.002, -0.0015, 0.001};  // rad/s
  double lumaNoiseA = 0.10, lumaNoiseB = 6.0;   // luma noise variance a * Y + b
  double chromaNoise = 2.0;      // chroma noise sigma: white
  double chromaBlotch = 3.0;     // and blotchy (smooth over a few chroma samples)
  uint32_t seed = 1;
};

class SynthClip {
 public:
  SynthClip(const SynthParams& p, Format format);
  static constexpr int64_t kT0 = 1000000000;  // timestamp of the first frame (ns)
  const SynthParams& params() const { return p_; }
  const Camera& camera() const { return cam_; }
  const HandheldPath& path() const { return path_; }
  FrameTime frameTime(int n) const;
  // The clean frame n and the same frame with sensor noise.
  void render(int n, Frame* clean, Frame* noisy) const;
  // Gyro samples of the whole clip of `frames` frames, from a little before its first frame to a
  // little after its last.
  std::vector<GyroSample> gyro(int frames) const;

 private:
  SynthParams p_;
  Format format_;
  Camera cam_;
  HandheldPath path_;
  Scene scene_;
};

}  // namespace demo

#endif
