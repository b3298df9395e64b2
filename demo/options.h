// The demo's command line.
#ifndef KVX_DEMO_OPTIONS_H
#define KVX_DEMO_OPTIONS_H

#include <string>
#include <vector>

namespace demo {

struct Options {
  // Input: none for the synthetic clip, else a raw YUV file (with --size) or a video.
  std::string input;
  int width = 0, height = 0;  // --size: raw input size, or the synthetic clip's
  bool sizeGiven = false;
  std::string format = "nv21";
  std::string gyro, timestamps;
  double fps = 0;           // 0: from the timestamps, the video, or 30
  double readoutMs = -1;    // -1: from the timestamps, or the library's default
  std::string gyroAxes = "x,y,z";
  double gyroOffsetMs = 0;
  double hfov = 0;          // 0: 62 degrees for the synthetic clip, 65 otherwise
  int engineMode = 3;       // gyro and image motion, full homography
  int processing = 0;       // full: stabilise, denoise, render
  int delay = 12;
  int quality = 1;
  int fixLevel = -1;        // -1: the library's default
  int nr[4] = {2, 2, 1, 2}; // spatial luma, spatial chroma, temporal luma, temporal chroma
  int workers = 0;
  int frames = 0;           // 0: all (300 for the synthetic clip)
  double crop = 0.8;        // share of the input's width and height the output keeps
  std::string out = "demo-out";
  bool ring = false;        // let the library keep its own frame copies
  bool saveInput = false;   // write the synthetic input as raw YUV with its CSV files
  bool noFfmpeg = false;
  bool quiet = false;
  bool help = false;
};

// Parses argv; throws Error with a one-line message for an unknown option, a missing or bad
// value, or options that do not fit together.
Options parseOptions(const std::vector<std::string>& args);

std::string helpText();

}  // namespace demo

#endif
