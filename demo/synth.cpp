/*
 * Produces a synthetic video clip together with the gyro trace of the very motion that shook it.
 * HandheldPath gives the camera's angles at a time as a closed formula, and both the picture and
 * the gyro sample that one path, so they agree by construction. Scene paints a panorama once in
 * its constructor and then looks up each frame's pixels in it, one camera orientation per row.
 * SynthClip ties these together: it needs its camera before its scene, works in seconds from the
 * clip's start, and adds kT0 only to the timestamps it hands out. Rendering changes no member, so
 * frames can be asked for in any order.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include <opencv2/imgproc.hpp>

namespace demo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

// Eases from 0 to 1 with zero slope at both ends, so the pan starts and stops without a jump in
// angular rate; input outside 0..1 is clamped.
double smoothstep(double x) {
  x = std::fmin(1.0, std::fmax(0.0, x));
  return x * x * (3 - 2 * x);
}

}  // namespace

// ---- camera path -------------------------------------------------------------------------------

HandheldPath::HandheldPath(uint32_t seed) {
  // Frequencies and phases come from this one generator in a fixed order. Adding a draw or moving
  // one changes the motion that a given seed stands for from there on.
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  // RMS of each part per axis (yaw, pitch, roll), degrees.
  const double driftRms[3] = {0.9, 0.7, 0.5}, tremorRms[3] = {0.35, 0.35, 0.22};
  for (int a = 0; a < 3; ++a) {
    auto fill = [&](std::vector<Sine>* s, int n, double lo, double hi, double rms) {
      // A sine of amplitude A has mean square A * A / 2, so an amplitude of 1 / hz adds 0.5 / (hz
      // * hz).
      double power = 0;
      for (int k = 0; k < n; ++k) {
        const double hz = lo + (hi - lo) * u(g);
        s->push_back({1.0 / hz, hz, 2 * kPi * u(g)});  // more amplitude at lower frequencies
        power += 0.5 / (hz * hz);
      }
      // Brings the sum of sines to the wanted RMS in radians, as measured over a long time. Two
      // sines near 0.5 Hz give a power of 4, so each amplitude of 2 becomes rms.
      const double scale = rms * kDeg / std::sqrt(power);
      for (Sine& x : *s) x.amplitude *= scale;
    };
    fill(&drift_[a], 3, 0.12, 0.7, driftRms[a]);
    fill(&tremor_[a], 7, 3.5, 9.0, tremorRms[a]);
    modulationPhase_[a] = 2 * kPi * u(g);
  }
}

void HandheldPath::intended(double t, double* ypr) {
  // Halfway through the pan, at 5.5 s, s is 0.5 and the yaw 12.5 degrees; before 4 s it is 0 and
  // after 7 s it stays at 25 degrees.
  const double s = smoothstep((t - 4.0) / 3.0);
  ypr[0] = 25 * kDeg * s;
  ypr[1] = -2 * kDeg * s;
  ypr[2] = 0;
}

void HandheldPath::angles(double t, double* ypr) const {
  intended(t, ypr);
  for (int a = 0; a < 3; ++a) {
    double d = 0, tr = 0;
    for (const Sine& s : drift_[a]) d += s.amplitude * std::sin(2 * kPi * s.hz * t + s.phase);
    for (const Sine& s : tremor_[a]) tr += s.amplitude * std::sin(2 * kPi * s.hz * t + s.phase);
    // The tremor swells and fades between 0.65 and 1.35 times its strength, once in about 3.3 s;
    // the drift is left unmodulated.
    ypr[a] += d + tr * (1 + 0.35 * std::sin(2 * kPi * 0.3 * t + modulationPhase_[a]));
  }
}

Mat3 HandheldPath::orientation(double t) const {
  double a[3];
  angles(t, a);
  return fromYawPitchRoll(a[0], a[1], a[2]);
}

void HandheldPath::rate(double t, double* w) const {
  // R^T dR/dt is the cross-product matrix of the rate about the camera's axes.
  const double h = 1e-5;
  // A central difference over 20 microseconds stands in for the derivative. It reaches slightly
  // before t, which is fine even at the clip's start because the sines are defined for negative
  // times too.
  const Mat3 R = orientation(t), A = orientation(t - h), B = orientation(t + h);
  Mat3 D;
  for (int i = 0; i < 9; ++i) D[i] = (B[i] - A[i]) / (2 * h);
  const Mat3 W = mul(transpose(R), D);
  // The entries come in pairs of opposite sign, laid out as K in expMap. Halving their difference
  // cancels the small symmetric part that the finite step leaves in W.
  w[0] = 0.5 * (W[7] - W[5]);
  w[1] = 0.5 * (W[2] - W[6]);
  w[2] = 0.5 * (W[3] - W[1]);
}

Camera Camera::withHfov(int w, int h, double hfovDegrees) {
  // Half the width is seen under half the angle: 1280 pixels across 62 degrees give a focal length
  // of about 1065 pixels.
  return Camera{w, h, w / 2.0 / std::tan(hfovDegrees * kDeg / 2)};
}

// ---- scene -------------------------------------------------------------------------------------

namespace {

// Borrows the image and the generator, so both must outlive it. The drawing helpers take their
// random numbers from this shared generator, hence the order of the calls is part of the picture.
struct Painter {
  cv::Mat& img;
  std::mt19937& g;
  double s;  // scale of details: 1 for a 1280 x 720 frame of 62 degrees
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
  int pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); }
  // Can round to 0 for thin details at a small scale, which is why line widths are wrapped in
  // std::max(1, ...).
  int px(double v) const { return int(std::lround(v * s)); }
};

const char* const kSigns[] = {"KAVEX", "QUARNEL", "CAFE", "HOTEL", "BOOKS", "24H",   "PHARMACY",
                              "BAKERY", "TAXI",   "OPEN", "CINEMA", "BANK", "METRO", "FLOWERS"};

// x0..x1 and top..base are canvas pixels, with base the row where the wall meets the pavement.
// Parts are painted over one another, so the wall comes first and the sign last.
void drawBuilding(Painter& p, int x0, int x1, int top, int base) {
  cv::Mat& img = p.img;
  const int tone = p.pick(0, 4);
  const cv::Scalar walls[] = {{170, 180, 190}, {90, 110, 150}, {120, 120, 125}, {150, 170, 200}, {70, 80, 95}};
  const cv::Scalar wall = walls[tone] + cv::Scalar(p.uniform(-15, 15), p.uniform(-15, 15), p.uniform(-15, 15));
  cv::rectangle(img, {x0, top}, {x1, base}, wall, cv::FILLED);
  cv::rectangle(img, {x0, top}, {x1, base}, wall * 0.6, std::max(1, p.px(1.5)));
  // Roof: a ledge, sometimes an antenna or a water tank.
  cv::rectangle(img, {x0 - p.px(3), top - p.px(5)}, {x1 + p.px(3), top}, wall * 0.7, cv::FILLED);
  // One roof in three gets an antenna and a third of the others a tank, which leaves four in nine
  // bare.
  if (p.pick(0, 2) == 0) {
    // The upper bound is kept above the lower one because uniform_int_distribution requires an
    // ordered range, even for a very narrow building.
    const int ax = p.pick(x0 + 5, std::max(x0 + 6, x1 - 5));
    cv::line(img, {ax, top}, {ax, top - p.px(p.uniform(30, 70))}, {40, 40, 40}, std::max(1, p.px(2)));
  } else if (p.pick(0, 2) == 0) {
    const int tx = p.pick(x0 + 5, std::max(x0 + 6, x1 - p.px(30)));
    cv::rectangle(img, {tx, top - p.px(22)}, {tx + p.px(24), top - p.px(5)}, {60, 80, 110}, cv::FILLED);
  }
  // Windows on a grid, some lit.
  const int sx = p.px(p.uniform(16, 26)), sy = p.px(p.uniform(18, 28));
  // The pane fills six tenths of its grid cell: a cell 20 pixels wide has a 12-pixel window and 8
  // pixels of wall.
  const int ww = sx * 6 / 10, wh = sy * 6 / 10;
  for (int y = top + sy / 2; y + wh < base - p.px(30); y += sy)
    for (int x = x0 + sx / 3; x + ww < x1 - sx / 3; x += sx) {
      const bool lit = p.pick(0, 5) == 0;
      const cv::Scalar glass = lit ? cv::Scalar(120, 210, 240) : cv::Scalar(p.uniform(60, 100), p.uniform(50, 70), 40);
      cv::rectangle(img, {x, y}, {x + ww, y + wh}, glass, cv::FILLED);
      cv::line(img, {x + ww / 2, y}, {x + ww / 2, y + wh}, wall * 0.8, 1);
    }
  // A shop sign over the ground floor.
  if (x1 - x0 > p.px(70) && p.pick(0, 1) == 0) {
    // The last index follows from the array's size, so words added to kSigns are used without a
    // change here.
    const std::string text = kSigns[p.pick(0, int(sizeof kSigns / sizeof *kSigns) - 1)];
    const double scale = 0.55 * p.s;
    int baseline = 0;
    // Font, scale and thickness must match the putText call below, or the board no longer fits its
    // text.
    const cv::Size ts = cv::getTextSize(text, cv::FONT_HERSHEY_DUPLEX, scale, std::max(1, p.px(1.4)), &baseline);
    const int cx = (x0 + x1) / 2, cy = base - p.px(20);
    const cv::Scalar bg = p.pick(0, 1) ? cv::Scalar(30, 30, 160) : cv::Scalar(140, 60, 20);
    cv::rectangle(img, {cx - ts.width / 2 - p.px(5), cy - ts.height - p.px(5)}, {cx + ts.width / 2 + p.px(5), cy + p.px(5)}, bg,
                  cv::FILLED);
    cv::putText(img, text, {cx - ts.width / 2, cy}, cv::FONT_HERSHEY_DUPLEX, scale, {240, 240, 240},
                std::max(1, p.px(1.4)), cv::LINE_AA);
  }
}

void drawTree(Painter& p, int x, int base) {
  const int h = p.px(p.uniform(50, 90));
  cv::line(p.img, {x, base}, {x, base - h}, {30, 50, 70}, std::max(1, p.px(4)));
  // The crown is a cluster of overlapping discs scattered round the top of the trunk, more of them
  // above it than below.
  for (int k = 0; k < 14; ++k) {
    const cv::Point c(x + p.px(p.uniform(-22, 22)), base - h + p.px(p.uniform(-22, 12)));
    cv::circle(p.img, c, p.px(p.uniform(7, 14)), cv::Scalar(p.uniform(20, 60), p.uniform(90, 150), p.uniform(30, 70)),
               cv::FILLED, cv::LINE_AA);
  }
}

void drawCar(Painter& p, int x, int base) {
  const int w = p.px(p.uniform(70, 95)), h = p.px(24);
  const cv::Scalar colours[] = {{40, 40, 200}, {200, 200, 200}, {30, 30, 30}, {180, 90, 20}, {40, 170, 220}};
  const cv::Scalar c = colours[p.pick(0, 4)];
  cv::rectangle(p.img, {x, base - h}, {x + w, base - p.px(6)}, c, cv::FILLED, cv::LINE_AA);
  cv::rectangle(p.img, {x + w / 5, base - h - p.px(14)}, {x + w * 4 / 5, base - h}, c * 0.9, cv::FILLED, cv::LINE_AA);
  cv::rectangle(p.img, {x + w / 5 + p.px(4), base - h - p.px(11)}, {x + w * 4 / 5 - p.px(4), base - h}, {90, 70, 60},
                cv::FILLED);
  for (int k : {1, 4})
    cv::circle(p.img, {x + w * k / 5, base - p.px(6)}, p.px(7), {20, 20, 20}, cv::FILLED, cv::LINE_AA);
}

// Paints from back to front: sky, hills, buildings, street, then cars and trees, with later layers
// covering earlier ones. v0 is the row at the camera's eye level, and frameH sizes the layout so
// that the street falls within view.
cv::Mat paintCity(int width, int height, double v0, double frameH, double s, uint32_t seed) {
  std::mt19937 g(seed);
  cv::Mat img(height, width, CV_8UC3);
  Painter p{img, g, s};
  // For a 720-pixel frame the horizon lies 72 pixels above eye level and the buildings' feet about
  // 115 below it.
  const int horizon = int(v0 - 0.10 * frameH), base = int(v0 + 0.16 * frameH);
  // Sky: a gradient with soft clouds.
  for (int y = 0; y < height; ++y) {
    // Runs from 0 at the top to 1 at the horizon and stays there: the colour goes from (160, 120,
    // 120) to (200, 200, 210).
    const double a = std::fmin(1.0, std::fmax(0.0, double(y) / std::max(1, horizon)));
    img.row(y).setTo(cv::Scalar(200 - 40 * (1 - a), 170 - 50 * (1 - a) + 30 * a, 120 + 90 * a));
  }
  // One random value per 40 pixels, enlarged with cubic interpolation, gives soft shapes of cloud
  // size rather than pixel noise.
  cv::Mat clouds(std::max(2, height / 40), std::max(2, width / 40), CV_32F);
  cv::randu(clouds, 0, 1);
  cv::resize(clouds, clouds, img.size(), 0, 0, cv::INTER_CUBIC);
  for (int y = 0; y < std::min(horizon, height); ++y)
    for (int x = 0; x < width; ++x) {
      // Noise below 0.55 leaves clear sky. A value of 0.8 blends 55 percent of the way towards
      // 250.
      const double c = std::fmax(0.0, clouds.at<float>(y, x) - 0.55) * 2.2;
      cv::Vec3b& px = img.at<cv::Vec3b>(y, x);
      for (int k = 0; k < 3; ++k) px[k] = cv::saturate_cast<uint8_t>(px[k] + (250 - px[k]) * std::fmin(1.0, c));
    }
  // Hills behind the city.
  std::vector<cv::Point> hill{{0, height}};
  double hy = horizon - p.px(40);
  for (int x = 0; x <= width; x += std::max(4, p.px(8))) {
    // A random walk makes the ridge; the clamp holds it between the horizon and 120 scaled units
    // above.
    hy = std::fmin(horizon, std::fmax(horizon - p.px(120), hy + p.uniform(-6, 6) * s));
    hill.emplace_back(x, int(hy));
  }
  // The outline began at the bottom left corner, so ending at the bottom right one closes it into
  // a filled area.
  hill.emplace_back(width, height);
  cv::fillPoly(img, std::vector<std::vector<cv::Point>>{hill}, {90, 120, 100}, cv::LINE_AA);
  // Buildings along the street.
  for (int x = -p.px(20); x < width;) {
    const int w = p.px(p.uniform(60, 210));
    // Dividing by s undoes the scaling in px, so buildings are 25 to 75 percent of the frame
    // height at every scale: 180 to 540 pixels for 720.
    const int top = base - p.px(p.uniform(0.25, 0.75) * frameH / s);
    drawBuilding(p, x, x + w, top, base);
    x += w + p.px(p.uniform(0, 12));
  }
  // Pavement with tiles, a kerb, the road with lane marks, cars, trees.
  const int kerb = base + p.px(40);
  cv::rectangle(img, {0, base}, {width, kerb}, {165, 170, 175}, cv::FILLED);
  for (int x = 0; x < width; x += p.px(24)) cv::line(img, {x, base}, {x - p.px(10), kerb}, {130, 135, 140}, 1);
  cv::line(img, {0, base + p.px(20)}, {width, base + p.px(20)}, {130, 135, 140}, 1);
  cv::rectangle(img, {0, kerb}, {width, kerb + p.px(6)}, {210, 210, 210}, cv::FILLED);
  cv::rectangle(img, {0, kerb + p.px(6)}, {width, height}, {70, 72, 75}, cv::FILLED);
  for (int x = 0; x < width; x += p.px(90))
    cv::rectangle(img, {x, kerb + p.px(70)}, {x + p.px(45), kerb + p.px(76)}, {235, 235, 235}, cv::FILLED);
  for (int x = p.px(20); x < width; x += p.px(p.uniform(110, 260))) drawCar(p, x, kerb + p.px(45));
  for (int x = p.px(40); x < width; x += p.px(p.uniform(120, 300))) drawTree(p, x, base + p.px(10));
  // Fine texture over every surface, then a light blur so the canvas has no aliasing.
  cv::Mat grain(img.size(), CV_16SC3);
  // The grain has a mean of zero, so it needs a signed type; 8-bit storage would drop its negative
  // half.
  cv::randn(grain, 0, 7);
  cv::GaussianBlur(grain, grain, {0, 0}, 0.8 * s);
  cv::Mat img16;
  img.convertTo(img16, CV_16SC3);
  img16 += grain;
  // Converting back to 8 bits saturates, so bright and dark spots clip instead of wrapping round.
  img16.convertTo(img, CV_8UC3);
  cv::GaussianBlur(img, img, {0, 0}, 0.5 * s);
  return img;
}

}  // namespace

Scene::Scene(const Camera& cam, uint32_t seed) : cam_(cam) {
  // Azimuths from the left edge at rest to the right edge after the pan, with room for drift.
  const double half = std::atan(cam.width / 2.0 / cam.f), margin = 10 * kDeg;
  // At 62 degrees the canvas reaches 41 degrees left and 66 right of the rest direction, 107 in
  // total.
  const double left = half + margin, right = 25 * kDeg + half + margin;
  // Half the diagonal bounds how far a corner can lie above or below the axis at whatever roll;
  // the extra 6 degrees leave room for tilt.
  const double vHalf = std::atan(std::hypot(cam.width, cam.height) / 2.0 / cam.f) + 6 * kDeg;
  u0_ = cam.f * left;
  v0_ = cam.f * std::tan(vHalf);
  const int w = int(std::ceil(cam.f * (left + right))), h = int(std::ceil(2 * v0_));
  canvas_ = paintCity(w, h, v0_, cam.height, cam.f / 1108.5, seed);
}

void Scene::render(const HandheldPath& path, double start, double readout, cv::Mat* bgr) const {
  cv::Mat mx(cam_.height, cam_.width, CV_32F), my(cam_.height, cam_.width, CV_32F);
  // Each row writes its own part of the two maps and only reads the path, so rows can run in
  // parallel without locks.
  cv::parallel_for_(cv::Range(0, cam_.height), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      // This is the rolling shutter. With 720 rows and 26 ms, the first row is taken 0.018 ms
      // after start and the last one after 25.98 ms.
      const Mat3 R = path.orientation(start + (y + 0.5) / cam_.height * readout);
      float* ux = mx.ptr<float>(y);
      float* uy = my.ptr<float>(y);
      const double ry = (y + 0.5 - cam_.height / 2.0) / cam_.f;
      for (int x = 0; x < cam_.width; ++x) {
        const double rx = (x + 0.5 - cam_.width / 2.0) / cam_.f;
        // Turns the pixel's ray (rx, ry, 1) from camera to world axes.
        const double dx = R[0] * rx + R[1] * ry + R[2], dy = R[3] * rx + R[4] * ry + R[5];
        const double dz = R[6] * rx + R[7] * ry + R[8];
        // The canvas stores height as a slope over horizontal distance, so dy is divided by the
        // length in the x-z plane and not by the whole ray.
        const double flat = std::hypot(dx, dz);
        // The half pixel converts from edge-based coordinates to those of remap, where index 0 is
        // the centre of the first pixel.
        ux[x] = float(u0_ + cam_.f * std::atan2(dx, dz) - 0.5);
        uy[x] = float(v0_ + cam_.f * dy / flat - 0.5);
      }
    }
  });
  cv::remap(canvas_, *bgr, mx, my, cv::INTER_LINEAR, cv::BORDER_REFLECT101);
}

// ---- clip ----------------------------------------------------------------------------------------

SynthClip::SynthClip(const SynthParams& p, Format format)
    : p_(p), format_(format), cam_(Camera::withHfov(p.width, p.height, p.hfov)), path_(p.seed),
      scene_(cam_, p.seed * 7 + 3) {}

FrameTime SynthClip::frameTime(int n) const {
  // Computed from n each time, so rounding does not add up: at 30 fps frame 1 starts 33333333 ns
  // after kT0 and frame 3 exactly 100000000.
  const int64_t start = kT0 + int64_t(std::llround(n * 1e9 / p_.fps));
  return FrameTime{start, start + int64_t(std::llround(p_.readoutMs * 1e6)), -1};
}

void SynthClip::render(int n, Frame* clean, Frame* noisy) const {
  cv::Mat bgr, i420;
  scene_.render(path_, n / p_.fps, p_.readoutMs * 1e-3, &bgr);
  // The result is a single plane of h * 3 / 2 rows holding Y, then U, then V at quarter size;
  // width and height must be even.
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const int w = p_.width, h = p_.height;
  const cv::Mat y = i420.rowRange(0, h);
  // u and v are views into i420 without a copy, so i420 must stay alive and unchanged while they
  // are in use.
  const cv::Mat u = cv::Mat(h / 2, w / 2, CV_8UC1, i420.ptr(h));
  const cv::Mat v = cv::Mat(h / 2, w / 2, CV_8UC1, i420.ptr(h) + size_t(w / 2) * (h / 2));
  *clean = Frame(w, h, format_);
  clean->setPlanes(y, u, v);
  // Sensor noise: luma variance grows with the signal (shot noise) over a floor (read noise).
  cv::RNG rng(0x9E3779B9u ^ (uint64_t(p_.seed) << 32) ^ uint64_t(n));
  cv::Mat yf, noise(h, w, CV_32F), sigma;
  y.convertTo(yf, CV_32F);
  // A sigma for each pixel: with the default values Y = 100 has variance 16 and so sigma 4, while
  // black has about 2.4.
  cv::sqrt(yf * p_.lumaNoiseA + p_.lumaNoiseB, sigma);
  rng.fill(noise, cv::RNG::NORMAL, 0, 1);
  cv::Mat yn;
  cv::Mat(yf + sigma.mul(noise)).convertTo(yn, CV_8U);
  // Chroma noise: white, plus blotches (noise smoothed over a few samples, scaled back to its
  // sigma) as the demosaicing and scaling of a phone's pipeline leave it.
  auto chromaNoise = [&](const cv::Mat& plane) {
    cv::Mat f, white(h / 2, w / 2, CV_32F), blotch(h / 2, w / 2, CV_32F), out;
    plane.convertTo(f, CV_32F);
    rng.fill(white, cv::RNG::NORMAL, 0, p_.chromaNoise);
    rng.fill(blotch, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(blotch, blotch, {0, 0}, 1.5);
    cv::Scalar m, sd;
    cv::meanStdDev(blotch, m, sd);
    // Blurring lowers the spread of the blotches, so they are divided by their measured deviation
    // first; the floor avoids a division by zero.
    cv::Mat(f + white + blotch * (p_.chromaBlotch / std::max(1e-6, sd[0]))).convertTo(out, CV_8U);
    return out;
  };
  // Both calls advance the same rng, so U has to come before V for the same bytes to come out
  // again.
  const cv::Mat un = chromaNoise(u), vn = chromaNoise(v);
  *noisy = Frame(w, h, format_);
  noisy->setPlanes(yn, un, vn);
}

std::vector<GyroSample> SynthClip::gyro(int frames) const {
  std::mt19937 g(p_.seed * 31 + 5);
  std::normal_distribution<double> noise(0, p_.gyroNoise);
  // At most 0.1 ms either way, far less than the 5 ms between samples at 200 Hz, so the timestamps
  // still increase.
  std::uniform_real_distribution<double> jitter(-1e-4, 1e-4);
  std::vector<GyroSample> out;
  // The extra 0.4 s is split into 0.2 s before the first frame and about 0.2 s after the end: 30
  // frames at 30 fps and 200 Hz give some 280 samples.
  const int n = int((frames / p_.fps + 0.4) * p_.gyroHz);
  for (int k = 0; k <= n; ++k) {
    const double ts = -0.2 + k / p_.gyroHz + jitter(g);
    GyroSample s{kT0 + int64_t(std::llround(ts * 1e9)), {0, 0, 0}};
    // The rate is taken at the jittered time itself, so value and timestamp belong together; only
    // bias and noise separate the trace from the true motion.
    path_.rate(ts, s.w);
    for (int a = 0; a < 3; ++a) s.w[a] += p_.gyroBias[a] + noise(g);
    out.push_back(s);
  }
  return out;
}

}  // namespace demo
