// The demo's parts: command line, sensor files, raw frames, the synthetic camera and its gyro,
// and the measurements the demo prints.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "csv.h"
#include "measure.h"
#include "options.h"
#include "path.h"
#include "plot.h"
#include "rotation.h"
#include "synth.h"
#include "yuv.h"

namespace demo {
namespace {

constexpr double kDeg = M_PI / 180;

std::string tempFile(const std::string& name, const std::string& text) {
  // The path depends on the name alone, so a second call with the same name overwrites the first
  // file.
  const std::string path = (std::filesystem::temp_directory_path() / ("kvx_demo_test_" + name)).string();
  // The temporary stream is closed at the end of this statement, so the text is on disk before a
  // reader opens it. Binary mode keeps CRLF line ends as given.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The message of the Error that f throws (empty when it throws none).
template <typename F>
std::string errorOf(F f) {
  // Only Error is caught. Another exception type escapes and fails the test, which also checks
  // that the parsers report through Error.
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// ---- command line ----

TEST(DemoOptions, DefaultsAndBothValueForms) {
  const Options d = parseOptions({});
  EXPECT_TRUE(d.input.empty());
  // Options itself starts with a size of 0, so 1280 x 720 shows that the parser fills in the
  // synthetic clip's size.
  EXPECT_EQ(d.width, 1280);
  EXPECT_EQ(d.height, 720);
  EXPECT_EQ(d.engineMode, 3);
  EXPECT_EQ(d.processing, 0);
  // Mixes --name=value with --name value and includes a value that starts with a minus sign, which
  // must not be taken for an option.
  const Options o = parseOptions({"--delay=4", "--mode", "1", "--gyro-axes=-y,x,z", "--nr-off", "--size", "640x360",
                                  "--input", "a.mp4", "--gyro", "g.csv", "--frames", "60", "--crop", "0.9"});
  EXPECT_EQ(o.delay, 4);
  EXPECT_EQ(o.engineMode, 1);
  EXPECT_EQ(o.gyroAxes, "-y,x,z");
  // The defaults add up to 7, so a sum of 0 shows that --nr-off cleared them.
  EXPECT_EQ(o.nr[0] + o.nr[1] + o.nr[2] + o.nr[3], 0);
  EXPECT_TRUE(o.sizeGiven);
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.frames, 60);
  EXPECT_DOUBLE_EQ(o.crop, 0.9);
  EXPECT_TRUE(parseOptions({"--help"}).help);
  EXPECT_FALSE(helpText().empty());
}

TEST(DemoOptions, BadCommandLinesNameTheirFault) {
  // Each case pairs a command line with a fragment its message must contain. The last one fails
  // because the default engine mode is 3, which needs a gyro file that is not given.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"stray"}, "unexpected argument"},
      {{"--delay"}, "needs a value"},
      {{"--delay", "40"}, "--delay"},
      {{"--delay", "3x"}, "--delay"},
      {{"--mode", "8"}, "--mode"},
      {{"--quality", "-1"}, "--quality"},
      {{"--fps", "nan"}, "--fps"},
      {{"--crop", "0.2"}, "--crop"},
      {{"--nr-temporal-chroma", "9"}, "--nr-temporal-chroma"},
      {{"--size", "1280"}, "bad size"},
      {{"--size", "0x720"}, "bad size"},
      {{"--size", "641x360"}, "even"},
      {{"--format", "rgb"}, "unknown format"},
      {{"--gyro-axes", "x,x,z"}, "--gyro-axes"},
      {{"--ring=1"}, "takes no value"},
      {{"--gyro", "g.csv"}, "go with --input"},
      {{"--input", "a.yuv", "--save-input"}, "synthetic clip only"},
      {{"--input", "a.mp4"}, "uses the gyro"},
  };
  for (const auto& c : cases) {
    const std::string e = errorOf([&] { parseOptions(c.args); });
    EXPECT_NE(e.find(c.says), std::string::npos) << c.args[0] << ": '" << e << "'";
    // Callers print the message as one line, as parseOptions promises.
    EXPECT_EQ(e.find('\n'), std::string::npos);
  }
  // An image-only engine mode needs no gyro.
  EXPECT_NO_THROW(parseOptions({"--input", "a.mp4", "--mode", "2"}));
}

TEST(DemoOptions, AxisMapsRemapAndRefuseNonPermutations) {
  // Entry i names the source axis for output i, so with -y,x,z the new x is minus the old y. The
  // swap also shows that apply reads the old values before it overwrites them.
  double w[3] = {1, 2, 3};
  parseAxisMap("-y,x,z").apply(w);
  EXPECT_EQ(w[0], -2);
  EXPECT_EQ(w[1], 1);
  EXPECT_EQ(w[2], 3);
  double v[3] = {1, 2, 3};
  // An explicit plus sign is accepted, and the map is a full cycle in which no axis keeps its
  // place.
  parseAxisMap("z,+x,-y").apply(v);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[2], -2);
  // Covers too few and too many entries, a repeated axis, unknown letters, a misplaced comma, a
  // double sign and the empty string.
  for (const char* bad : {"x,y", "x,y,z,x", "x,y,y", "a,b,c", "xy,z,", "--x,y,z", ""})
    EXPECT_FALSE(errorOf([&] { parseAxisMap(bad); }).empty()) << bad;
}

// ---- sensor files ----

TEST(DemoCsv, GyroTraceWithCommentsHeaderAndCrlf) {
  const std::string p = tempFile("gyro_ok.csv",
                                 "# a phone's gyro\r\ntimestamp_ns,wx,wy,wz\r\n\r\n100,0.1,-0.2,3e-1\r\n"
                                 "  # mid-file comment\n200, 0.5 ,0,0\n");
  // Three data lines would mean that the header or a comment was read as a sample. The rows also
  // carry CRLF, padding blanks and an exponent.
  const std::vector<GyroSample> g = readGyroCsv(p);
  // Stops the test here on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].t, 100);
  EXPECT_DOUBLE_EQ(g[0].w[2], 0.3);
  EXPECT_DOUBLE_EQ(g[1].w[0], 0.5);
}

TEST(DemoCsv, MalformedFilesNameTheLine) {
  const struct {
    const char* text;
    const char* says;
  } gyro[] = {
      {"100,1,2,3\n200,1,2\n", ":2: expected timestamp_ns,wx,wy,wz"},
      {"100,1,2,3\n200,1,x,3\n", ":2:"},
      {"100,1,2,3\n200,1,2,3,4\n", ":2:"},
      {"100,1,2,3\n50,1,2,3\n", ":2: timestamp goes backwards"},
      {"100.5,1,2,3\n200,1,2,3\n", ":1:"},
      {"100,1,2,3,\n200,1,2,3\n", ":1:"},
      {"# nothing\n", "holds no samples"},
      {"100,1,2,3\n", "fewer than two"},
      {"100,1,2,3\nheader,after,data,x\n", ":2:"},
  };
  for (const auto& c : gyro) {
    // The same file is rewritten for every case, which works because readGyroCsv has finished with
    // it before the next one.
    const std::string e = errorOf([&] { readGyroCsv(tempFile("gyro_bad.csv", c.text)); });
    EXPECT_NE(e.find(c.says), std::string::npos) << c.text << " -> '" << e << "'";
  }
  EXPECT_NE(errorOf([] { readGyroCsv("/nonexistent/gyro.csv"); }).find("cannot open"), std::string::npos);
  // Frame numbers must run without a gap or a repeat, and every frame has to start later than the
  // one before; an equal start time is refused as well.
  const struct {
    const char* text;
    const char* says;
  } frames[] = {
      {"0,100,200\n2,300,400\n", "no timestamps for frame 1"},
      {"0,100,200\n0,300,400\n", "listed twice"},
      {"0,100,50\n", "ends before it starts"},
      {"0,100,200\n1,100,200\n", "does not start after"},
      {"0,100,200,-5\n", "negative exposure"},
      {"0,100\n", ":1: expected frame,start_ns,end_ns"},
  };
  for (const auto& c : frames) {
    const std::string e = errorOf([&] { readFrameCsv(tempFile("frames_bad.csv", c.text)); });
    EXPECT_NE(e.find(c.says), std::string::npos) << c.text << " -> '" << e << "'";
  }
}

TEST(DemoCsv, FrameTimesInAnyOrderWithOptionalExposure) {
  // Frame 1 is listed before frame 0, so the checks below prove that rows are placed by frame
  // number and not by their order in the file.
  const std::vector<FrameTime> f = readFrameCsv(tempFile("frames_ok.csv", "frame,start_ns,end_ns,exposure_ns\n"
                                                                         "1,1033,1050\n0,1000,1020,8\n"));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].start, 1000);
  EXPECT_EQ(f[0].exposure, 8);
  EXPECT_EQ(f[1].end, 1050);
  // A row without the fourth column reads back as -1, the same value that SynthClip::frameTime
  // gives.
  EXPECT_EQ(f[1].exposure, -1);
  // What the demo writes it reads back.
  const std::string p = tempFile("frames_rt.csv", "");
  // The empty file only supplied a path; writeFrameCsv replaces its content. Frame 1 has no
  // exposure, so this also covers writing the -1 case.
  writeFrameCsv(p, f);
  EXPECT_EQ(readFrameCsv(p)[1].start, 1033);
  // The tiny rate checks that writing as text keeps enough digits for values near zero.
  std::vector<GyroSample> g{{5, {0.25, -1, 2}}, {9, {0, 0, 1e-6}}};
  writeGyroCsv(p, g);
  const std::vector<GyroSample> back = readGyroCsv(p);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_DOUBLE_EQ(back[0].w[1], -1);
  EXPECT_NEAR(back[1].w[2], 1e-6, 1e-12);
}

// ---- frames ----

TEST(DemoFrames, PlanesRoundTripInEveryLayout) {
  cv::Mat y(8, 12, CV_8UC1), u(4, 6, CV_8UC1), v(4, 6, CV_8UC1);
  // Independent random planes make a swap of U and V or a shifted row show up, which flat planes
  // would hide. The upper bound 256 is exclusive.
  cv::randu(y, 0, 256);
  cv::randu(u, 0, 256);
  cv::randu(v, 0, 256);
  for (Format f : {Format::NV21, Format::NV12, Format::I420, Format::YV12}) {
    Frame fr(12, 8, f);
    fr.setPlanes(y, u, v);
    cv::Mat u2, v2;
    fr.chroma(&u2, &v2);
    // A maximum difference of 0 means that every sample matches.
    EXPECT_EQ(cv::norm(fr.luma(), y, cv::NORM_INF), 0) << formatName(f);
    EXPECT_EQ(cv::norm(u2, u, cv::NORM_INF), 0) << formatName(f);
    EXPECT_EQ(cv::norm(v2, v, cv::NORM_INF), 0) << formatName(f);
    // Where the planes lie: NV21 interleaves V first; YV12 stores V before U.
    const uint8_t* base = fr.y() + 96;
    // Luma takes 12 * 8 = 96 bytes, so base points at the first chroma byte, which tells the
    // layouts apart.
    const bool vFirst = f == Format::NV21 || f == Format::YV12;
    EXPECT_EQ(base[0], (vFirst ? v : u).at<uint8_t>(0, 0)) << formatName(f);
    // The interleaved formats have a single chroma plane, so they must report no third one.
    EXPECT_EQ(fr.p2() == nullptr, f == Format::NV21 || f == Format::NV12);
    // OpenCV's conversion of the layout agrees with the planes (mid-grey stays grey).
    Frame grey(12, 8, f);
    grey.setPlanes(cv::Mat(8, 12, CV_8UC1, cv::Scalar(128)), cv::Mat(4, 6, CV_8UC1, cv::Scalar(128)),
                   cv::Mat(4, 6, CV_8UC1, cv::Scalar(128)));
    const cv::Mat bgr = grey.toBgr();
    // Video-range luma expands on conversion: (128 - 16) * 1.164 is about 130, hence not 128.
    EXPECT_NEAR(bgr.at<cv::Vec3b>(3, 3)[0], 130, 3);
    // The centre crop takes the middle.
    const Frame c = fr.centreCrop(4, 4);
    // The crop starts at ((12 - 4) / 2, (8 - 4) / 2) = (4, 2); at() takes the row first.
    EXPECT_EQ(c.luma().at<uint8_t>(0, 0), y.at<uint8_t>(2, 4));
  }
}

TEST(DemoFrames, RawFilesMustHoldWholeFrames) {
  // A 64 x 48 frame has 64 * 48 * 3 / 2 = 4608 bytes, so the file of 9216 bytes holds exactly two.
  const std::string two = tempFile("two.yuv", std::string(2 * 64 * 48 * 3 / 2, '\x10'));
  RawReader r(two, 64, 48, Format::I420);
  EXPECT_EQ(r.frames(), 2);
  Frame f;
  EXPECT_TRUE(r.read(&f));
  EXPECT_TRUE(r.read(&f));
  // The end of the file is an ordinary false and not an Error.
  EXPECT_FALSE(r.read(&f));
  EXPECT_EQ(f.luma().at<uint8_t>(5, 5), 0x10);
  // Read as 64 x 64, a frame needs 6144 bytes and the file would hold one and a half.
  const std::string e = errorOf([&] { RawReader bad(two, 64, 64, Format::NV21); });
  EXPECT_NE(e.find("not a whole number of 64x64 nv21 frames"), std::string::npos) << e;
  EXPECT_NE(errorOf([&] { RawReader empty(tempFile("empty.yuv", ""), 64, 48, Format::NV21); }).find("0 bytes"),
            std::string::npos);
  EXPECT_NE(errorOf([] { RawReader none("/nonexistent/x.yuv", 64, 48, Format::NV21); }).find("cannot open"),
            std::string::npos);
}

// ---- rotations and the synthetic camera ----

TEST(DemoCamera, AnglesRoundTripWithTheirSigns) {
  // The pitch values stay within 90 degrees either way, the range in which asin gives back a
  // unique angle.
  const double angles[2][3] = {{0.3, -0.2, 0.1}, {-1.0, 0.5, -0.7}};
  for (const double* a : angles) {
    double y, p, r;
    toYawPitchRoll(fromYawPitchRoll(a[0], a[1], a[2]), &y, &p, &r);
    EXPECT_NEAR(y, a[0], 1e-12);
    EXPECT_NEAR(p, a[1], 1e-12);
    EXPECT_NEAR(r, a[2], 1e-12);
  }
  // Yaw right turns the forward axis toward +x, pitch up toward -y (y is down), roll turns +x
  // toward +y.
  const Mat3 Y = fromYawPitchRoll(0.1, 0, 0), P = fromYawPitchRoll(0, 0.1, 0), R = fromYawPitchRoll(0, 0, 0.1);
  // Column 2 of the matrix is the forward axis in world coordinates and column 0 the right one, so
  // Y[2], P[5] and R[3] are the x, y and y components named above.
  EXPECT_GT(Y[2], 0);
  EXPECT_LT(P[5], 0);
  EXPECT_GT(R[3], 0);
  // The rotation vector form agrees with the single-axis angles.
  const double v[3] = {0, 0.1, 0};
  const Mat3 E = expMap(v);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(E[i], Y[i], 1e-12);
}

TEST(DemoCamera, GyroOfThePathIntegratesBackToThePath) {
  // The rates a gyro on the camera measures, integrated, give the orientation relative to the
  // start: an independent check of the rates and of the integration.
  const HandheldPath path(3);
  std::vector<GyroSample> g;
  for (int k = 0; k <= 2000; ++k) {  // 2000 Hz over 1 s around the pan's start
    // 500000 ns is the 2000 Hz spacing. The trace counts from 0 while the path is sampled from 3.8
    // s on.
    GyroSample s{int64_t(k) * 500000, {0, 0, 0}};
    path.rate(3.8 + k / 2000.0, s.w);
    g.push_back(s);
  }
  const GyroPath gp(g);
  const Mat3 R0 = path.orientation(3.8);
  for (double t : {0.25, 0.5, 0.75, 1.0}) {
    // GyroPath starts from the identity, so the true orientation is expressed relative to its own
    // start before the two are compared.
    const Mat3 want = mul(transpose(R0), path.orientation(3.8 + t));
    const Mat3 got = gp.orientation(int64_t(t * 1e9));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 2e-5) << t;
  }
  // The shake: a tremor of a few pixels at 1280 pixels across 62 degrees, and the pan.
  double a[3], b[3];
  // The two times lie on either side of the pan, where the deliberate yaw is 25 and 0 degrees; the
  // 4 degrees allow for drift and tremor.
  path.angles(7.5, a);
  path.angles(3.0, b);
  EXPECT_NEAR(a[0] - b[0], 25 * kDeg, 4 * kDeg);
}

TEST(DemoCamera, ClipTimesGyroAndNoise) {
  SynthParams p;
  p.width = 320;
  p.height = 240;
  const SynthClip clip(p, Format::NV21);
  // Three frames at 30 fps last 100 ms, and the default readout is 26 ms.
  EXPECT_EQ(clip.frameTime(3).start - clip.frameTime(0).start, 100000000);
  EXPECT_EQ(clip.frameTime(0).end - clip.frameTime(0).start, 26000000);
  const std::vector<GyroSample> g = clip.gyro(30);
  // One second of frames plus 0.4 s of margin; the trace must begin before the first frame and
  // outlast the last one's readout.
  EXPECT_NEAR(double(g.size()), 1.4 * p.gyroHz, 2);
  EXPECT_LT(g.front().t, clip.frameTime(0).start);
  EXPECT_GT(g.back().t, clip.frameTime(29).end);
  // The gyro's mean over a second is the path's mean rate plus the bias.
  double mean[3] = {0, 0, 0};
  for (const GyroSample& s : g)
    for (int k = 0; k < 3; ++k) mean[k] += s.w[k] / g.size();
  // The trace ends long before the pan starts at 4 s, so only drift and tremor separate the mean
  // from the bias.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], p.gyroBias[k], 0.05);
  Frame clean, noisy;
  clip.render(5, &clean, &noisy);
  // Around Y = 120 the noise variance is 18, which corresponds to about 35.6 dB; the bounds leave
  // room for darker and brighter scenes.
  const double db = psnr(noisy.luma(), clean.luma());
  EXPECT_GT(db, 30);
  EXPECT_LT(db, 40);
  // A detailed scene: plenty of texture.
  cv::Scalar mean0, sd;
  cv::meanStdDev(clean.luma(), mean0, sd);
  EXPECT_GT(sd[0], 25);
  // The same frame number renders the same bytes.
  Frame clean2, noisy2;
  clip.render(5, &clean2, &noisy2);
  // Compares whole buffers, so the noise must not depend on how many frames were rendered before.
  EXPECT_EQ(noisy.data, noisy2.data);
}

TEST(DemoCamera, RollingShutterRowsFollowThePath) {
  // One frame time rendered with and without readout: the top rows agree (captured at the same
  // time), a band near the bottom is displaced by the camera's turn over its delay.
  SynthParams p;
  p.width = 640;
  p.height = 360;
  const Camera cam = Camera::withHfov(p.width, p.height, p.hfov);
  const Scene scene(cam);
  const HandheldPath path;
  const double t = 5.0, readout = 0.1;  // mid-pan
  cv::Mat still, rolling;
  scene.render(path, t, 0.0, &still);
  scene.render(path, t, readout, &rolling);
  // Row 2 is taken only 0.7 ms late, so the top strip barely moves. The band keeps 64 pixels from
  // either side, so the scene shifted in at the edges stays out of it.
  const cv::Rect top(0, 0, 640, 3), band(64, 280, 512, 64);
  EXPECT_GT(psnr(still(top), rolling(top)), 35);
  cv::Mat a, b;
  cv::cvtColor(still(band), a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(rolling(band), b, cv::COLOR_BGR2GRAY);
  // phaseCorrelate needs single-channel floating-point input.
  a.convertTo(a, CV_64F);
  b.convertTo(b, CV_64F);
  const cv::Point2d shift = cv::phaseCorrelate(a, b);
  double y0[3], y1[3];
  path.angles(t + 0.5 / p.height * readout, y0);
  // Row 312 is the middle of the band (280 + 64 / 2) and is captured about 87 ms after the start
  // of the frame.
  path.angles(t + 312.5 / p.height * readout, y1);
  // Turning right moves the scene left; tilting up moves it down.
  EXPECT_NEAR(shift.x, -cam.f * (y1[0] - y0[0]), 0.6);
  EXPECT_NEAR(shift.y, cam.f * (y1[1] - y0[1]), 0.6);
  // The pan alone moves the band by about 9 pixels here. Without this bound the checks above could
  // pass on a frame that hardly moved.
  EXPECT_GT(std::fabs(shift.x), 5);
}

// ---- measurements ----

TEST(DemoMeasure, RegistrationFindsAKnownMotion) {
  SynthParams p;
  p.width = 640;
  p.height = 360;
  const SynthClip clip(p, Format::NV21);
  Frame clean, noisy;
  clip.render(0, &clean, &noisy);
  const cv::Mat a = noisy.luma();
  // Each entry is a shift in x and y in pixels and a turn in degrees: one pure translation and one
  // translation with a rotation.
  for (const auto& m : {std::vector<double>{3.5, -2.25, 0.0}, std::vector<double>{-6.0, 4.0, 0.6}}) {
    const cv::Point2f c(a.cols / 2.0f, a.rows / 2.0f);
    cv::Mat M = cv::getRotationMatrix2D(c, -m[2], 1.0);  // OpenCV's positive angle turns the other way
    // Added after the rotation about the centre, so the expected dx and dy are the motion of the
    // image centre.
    M.at<double>(0, 2) += m[0];
    M.at<double>(1, 2) += m[1];
    cv::Mat b;
    cv::warpAffine(a, b, M, a.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT101);
    const Motion r = registerFrames(a, b);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.dx, m[0], 0.1);
    EXPECT_NEAR(r.dy, m[1], 0.1);
    EXPECT_NEAR(r.angle / kDeg, m[2], 0.02);
  }
  // A flat picture offers nothing to align, so the result must be marked as not ok instead of
  // reporting zero motion.
  EXPECT_FALSE(registerFrames(cv::Mat(64, 64, CV_8UC1, cv::Scalar(9)), cv::Mat(64, 64, CV_8UC1, cv::Scalar(9))).ok);
}

TEST(DemoMeasure, JitterKeepsTheShakeAndDropsThePan) {
  const double fps = 30;
  // Builds the motion between consecutive frames from a position that is a sine plus a steady pan;
  // the first entry is the step from position 0.
  auto motions = [&](double amp, double hz, double pan) {
    std::vector<Motion> v;
    double prev = 0;
    for (int k = 1; k <= 300; ++k) {
      const double x = amp * std::sin(2 * M_PI * hz * k / fps) + pan * k;
      Motion m;
      // measureJitter takes differences between frames, not positions, so the previous position is
      // subtracted.
      m.dx = x - prev;
      m.ok = true;
      prev = x;
      v.push_back(m);
    }
    return v;
  };
  // A 6 Hz shake of amplitude 4 px is nearly all jitter (RMS 4 / sqrt 2); a steady or slowly
  // curving pan is none; a 0.3 Hz sway is little.
  EXPECT_NEAR(measureJitter(motions(4, 6, 0), fps).translation, 4 / std::sqrt(2.0), 0.2);
  EXPECT_LT(measureJitter(motions(0, 6, 3), fps).translation, 1e-9);
  // The sway has an RMS of about 14 pixels, of which less than 3 percent may count as jitter.
  EXPECT_LT(measureJitter(motions(20, 0.3, 0), fps).translation, 0.4);
  // A clip without motions must give an empty result and not divide by zero.
  EXPECT_EQ(measureJitter({}, fps).frames, 0);
}

TEST(DemoMeasure, PsnrOfAKnownError) {
  const cv::Mat a(40, 40, CV_8UC1, cv::Scalar(100)), b(40, 40, CV_8UC1, cv::Scalar(101));
  // A difference of 1 at every pixel is a mean squared error of 1, so the result is about 48.13
  // dB.
  EXPECT_NEAR(psnr(a, b), 10 * std::log10(255.0 * 255.0), 1e-9);
  // Identical pictures would give infinity; the function returns 99 instead.
  EXPECT_EQ(psnr(a, a), 99.0);
  cv::Mat c = a.clone();
  c(cv::Rect(0, 0, 10, 40)).setTo(120);  // outside the region
  // The change fills columns 0 to 9 and the region starts at column 10, so nothing of it may be
  // counted.
  EXPECT_NEAR(psnr(a, c, cv::Rect(10, 0, 30, 40)), 99.0, 1e-9);
  PsnrSum s;
  s.add(30);
  s.add(40);
  // 30 and 40 dB are errors of 0.001 and 0.0001; their mean gives about 32.6 dB, where averaging
  // the decibels would give 35.
  EXPECT_NEAR(s.db(), 10 * std::log10(2 / (1e-3 + 1e-4)), 1e-9);  // the mean error, not the mean dB
}

TEST(DemoMeasure, OutputOrientationFromTheCropCorners) {
  const int w = 1280, h = 720;
  const double f = 1000;
  const Mat3 raw = fromYawPitchRoll(0.2, 0.05, -0.03);
  // Builds the corners of an 80 percent crop (1024 x 576 of 1280 x 720), shifted and turned, in
  // the order outputOrientation reads: top left, top right, bottom left, bottom right.
  auto quad = [&](double dx, double dy, double roll, int32_t* q) {
    const double cx = w / 2.0 + dx, cy = h / 2.0 + dy, hw = 512, hh = 288;
    const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    for (int i = 0; i < 4; ++i) {
      // Corners are whole pixels. Half a pixel at f = 1000 is 0.0005 radians, which the tolerances
      // below have to cover.
      q[2 * i] = int32_t(std::lround(cx + std::cos(roll) * corners[i][0] - std::sin(roll) * corners[i][1]));
      q[2 * i + 1] = int32_t(std::lround(cy + std::sin(roll) * corners[i][0] + std::cos(roll) * corners[i][1]));
    }
  };
  int32_t q[8];
  double y, p, r, y0, p0, r0;
  toYawPitchRoll(raw, &y0, &p0, &r0);
  quad(0, 0, 0, q);
  toYawPitchRoll(outputOrientation(raw, q, w, h, f), &y, &p, &r);
  // A centred, unturned crop must leave the raw orientation unchanged.
  EXPECT_NEAR(y, y0, 1e-3);
  EXPECT_NEAR(p, p0, 1e-3);
  EXPECT_NEAR(r, r0, 1e-3);
  // A crop to the right looks right, a crop lower looks down, a crop turned clockwise rolls on.
  quad(f * std::tan(0.05), 0, 0, q);
  toYawPitchRoll(outputOrientation(fromYawPitchRoll(0, 0, 0), q, w, h, f), &y, &p, &r);
  // The shift of 50.04 pixels is rounded to 50, which gives 0.04996.
  EXPECT_NEAR(y, 0.05, 1e-3);
  quad(0, f * std::tan(0.04), 0, q);
  toYawPitchRoll(outputOrientation(fromYawPitchRoll(0, 0, 0), q, w, h, f), &y, &p, &r);
  // Image y grows downward while pitch is positive upward, hence the minus sign.
  EXPECT_NEAR(p, -0.04, 1e-3);
  quad(0, 0, 0.02, q);
  toYawPitchRoll(outputOrientation(fromYawPitchRoll(0, 0, 0), q, w, h, f), &y, &p, &r);
  // Rounding moves the edge directions by up to about 0.001 radians, so the roll gets a wider
  // tolerance than the shifts.
  EXPECT_NEAR(r, 0.02, 2e-3);
}

TEST(DemoPictures, PlotAndStripsHaveTheirContent) {
  PathSeries s;
  for (int k = 0; k < 100; ++k) {
    s.t.push_back(k / 30.0);
    for (int a = 0; a < 3; ++a) {
      s.raw[a].push_back(std::sin(k * 0.7 + a));
      // The first eight smoothed values are NaN, as when no output frame exists yet, so the plot
      // has to skip them and still draw the rest.
      s.smooth[a].push_back(k < 8 ? NAN : 0.1 * a);
    }
  }
  const cv::Mat plot = plotPath(s, "path");
  EXPECT_EQ(plot.cols, 1100);
  // Both curve colours are drawn.
  cv::Mat raw, smooth;
  // Both ranges are 10 either side of kRaw and kSmooth in plot.cpp and must follow a change of
  // those colours.
  cv::inRange(plot, cv::Scalar(50, 70, 220), cv::Scalar(70, 90, 240), raw);
  cv::inRange(plot, cv::Scalar(170, 80, 10), cv::Scalar(190, 100, 30), smooth);
  EXPECT_GT(cv::countNonZero(raw), 200);
  EXPECT_GT(cv::countNonZero(smooth), 500);
  const cv::Mat a(90, 160, CV_8UC3, cv::Scalar(10, 20, 30)), b(90, 160, CV_8UC3, cv::Scalar(200, 100, 0));
  const cv::Mat sbs = sideBySide(a, b, "in", "out");
  // 160 + 8 + 160: two pictures and the gap between them.
  EXPECT_EQ(sbs.cols, 328);
  // Column 300 lies in the right picture, which starts at 168, and row 80 is well below the
  // caption.
  EXPECT_EQ(sbs.at<cv::Vec3b>(80, 300), cv::Vec3b(200, 100, 0));
  const cv::Mat st = stackRows({sbs, sbs}, {"one", "two"});
  // Each row adds 28 pixels for its caption.
  EXPECT_EQ(st.rows, 2 * (90 + 28));
  const std::string png = (std::filesystem::temp_directory_path() / "kvx_demo_test_plot.png").string();
  writePng(png, plot);
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  // A missing directory must surface as Error, not as an OpenCV exception or a silent failure.
  EXPECT_FALSE(errorOf([&] { writePng("/nonexistent/dir/x.png", plot); }).empty());
}

}  // namespace
}  // namespace demo
