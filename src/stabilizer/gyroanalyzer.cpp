#include "stabilizer/gyroanalyzer.h"

#include <string.h>

#include "base/rawdouble.h"

using kvx_gyro::subSat;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int64_t kEmpty = INT64_MAX;
// A frame counts with its reliability share above this (the detector's own low-reliability
// line is 30 of 256; a quarter keeps frames the detector was unsure of out of the fit).
constexpr double kMinWeight = 0.25;
// Estimates need this many reliable frame-equivalents of the window.
constexpr double kMinWeightSum = kGyroAnalyzerWindow / 3.0;
// Root-mean-square rotation per frame, in pixels at the focal length, below which the motion is
// too small to tell one offset from another.
constexpr double kMinMotionPixels = 0.5;
// Finest candidate spacing (us).
constexpr int32_t kMinStep = 100;

struct Layout {
  uint32_t frames, samples, errors, total;
};

constexpr Layout layout() {
  const uint32_t f = kGyroAnalyzerWindow * sizeof(GyroAnalyzer_Frame);
  const uint32_t s = kGyroAnalyzerSamples * sizeof(GyroAnalyzer_Sample);
  const uint32_t e = kGyroAnalyzerCandidates * sizeof(double);
  return Layout{0, f, f + s, f + s + e};
}

bool finite(double v) { return v - v == 0.0; }

KvxResult computeFocal(GyroAnalyzer* ga) {
  ga->focal = 0.0;
  if (ga->width < 1 || ga->height < 1) return KVX_QNL_OK;
  double size;
  switch (ga->viewAngleKind) {
    case 0: size = ga->width; break;
    case 1: size = ga->height; break;
    default: size = kvx_qnl_RawDouble_hypot(ga->width, ga->height); break;
  }
  ga->focal = size * 0.5 / kvx_qnl_RawDouble_tan(ga->viewAngle * kPi / 180.0 * 0.5);
  return KVX_QNL_OK;
}

// Rotation vector of a centred homography to first order; false when it is not a finite one.
bool rotationOf(const Mvec8Real& H, double f, double* v) {
  if (!(f > 0.0) || !finite(H.h22) || !(H.h22 > 1e-16 || H.h22 < -1e-16)) return false;
  const double d = H.h22;
  v[0] = -H.h12 / d / f;
  v[1] = H.h02 / d / f;
  v[2] = (H.h10 - H.h01) / d * 0.5;
  return finite(v[0]) && finite(v[1]) && finite(v[2]);
}

// The gyro samples from the newest one back past tmin (at most the table's size), ascending in
// time, with the rotation accumulated from the first of them by the trapezoid rule. Returns the
// count; samples out of time order are skipped.
int32_t collect(const Steadr4_Gyro* g, int64_t tmin, GyroAnalyzer_Sample* out) {
  const GyroSample* s = static_cast<const GyroSample*>(g->gyroRing.slots);
  const int32_t C = g->gyroRing.capacity;
  if (s == nullptr || C < 1) return 0;
  int32_t idx[kGyroAnalyzerSamples];
  int32_t n = 0;
  int64_t last = kEmpty;
  for (int32_t j = 0; j < C - 1 && n < kGyroAnalyzerSamples; ++j) {
    const int32_t k = kvx_gyro::wrap(g->gyroRing.index - j, C);
    const int64_t t = s[k].timestamp;
    if (t == kEmpty) break;
    if (t >= last) continue;  // not older than the sample after it
    idx[n++] = k;
    last = t;
    if (t < tmin) break;
  }
  for (int32_t i = 0; i < n; ++i) {
    const GyroSample& c = s[idx[n - 1 - i]];
    out[i].t = c.timestamp;
    if (i == 0) {
      out[i].v[0] = out[i].v[1] = out[i].v[2] = 0.0;
      continue;
    }
    const GyroSample& p = s[idx[n - i]];
    const double dt = static_cast<double>(c.timestamp - p.timestamp) * 1e-9;
    const double rc[3] = {c.x - g->biasX, c.y - g->biasY, c.z - g->biasZ};
    const double rp[3] = {p.x - g->biasX, p.y - g->biasY, p.z - g->biasZ};
    for (int a = 0; a < 3; ++a) {
      const double r = (rp[a] + rc[a]) * 0.5;
      out[i].v[a] = out[i - 1].v[a] - (finite(r) ? r : 0.0) * dt;
    }
  }
  return n;
}

// The accumulated rotation at time t (inside the table): the rate is linear between samples.
void at(const GyroAnalyzer_Sample* s, int32_t n, int64_t t, double* v) {
  int32_t lo = 0, hi = n - 1;  // s[lo].t <= t < s[hi].t
  while (hi - lo > 1) {
    const int32_t m = (lo + hi) / 2;
    (s[m].t <= t ? lo : hi) = m;
  }
  const double span = static_cast<double>(s[hi].t - s[lo].t) * 1e-9;
  const double tau = static_cast<double>(t - s[lo].t) * 1e-9;
  // Linear between samples: the interval's average rate (the rate's own change inside one
  // sample interval is left out).
  for (int a = 0; a < 3; ++a) {
    const double avg = span > 0.0 ? (s[lo].v[a] - s[hi].v[a]) / span : 0.0;
    v[a] = s[lo].v[a] - avg * tau;
  }
}

void estimate(GyroAnalyzer* ga, const Steadr4_Gyro* gyro) {
  ga->lastRawScore = 0.0;
  const int64_t lo = ga->rangeLo, hi = ga->rangeHi;
  int64_t tmin = INT64_MAX;
  double wsum = 0.0;
  for (int32_t i = 0; i < ga->frameCount; ++i) {
    const GyroAnalyzer_Frame& f = ga->frames[kvx_gyro::wrap(ga->frameIndex + i, kGyroAnalyzerWindow)];
    if (f.weight <= 0.0) continue;
    wsum += f.weight;
    if (subSat(f.t0, hi * 1000) < tmin) tmin = subSat(f.t0, hi * 1000);
  }
  if (wsum < kMinWeightSum || hi <= lo || gyro == nullptr) return;
  const int32_t n = collect(gyro, tmin, ga->samples);
  if (n < 2) return;
  const int64_t first = ga->samples[0].t, last = ga->samples[n - 1].t;

  int64_t count = (hi - lo) / kMinStep + 1;
  if (count > kGyroAnalyzerCandidates) count = kGyroAnalyzerCandidates;
  if (count < 3) count = 3;
  const double step = static_cast<double>(hi - lo) / static_cast<double>(count - 1);
  double used = 0.0, motion = 0.0;
  for (int32_t c = 0; c < count; ++c) ga->errors[c] = 0.0;
  for (int32_t i = 0; i < ga->frameCount; ++i) {
    const GyroAnalyzer_Frame& f = ga->frames[kvx_gyro::wrap(ga->frameIndex + i, kGyroAnalyzerWindow)];
    // Only frames every candidate can be compared on, so that the errors stay comparable.
    if (f.weight <= 0.0 || subSat(f.t0, hi * 1000) < first || subSat(f.t1, lo * 1000) > last)
      continue;
    used += f.weight;
    for (int32_t c = 0; c < count; ++c) {
      const int64_t o = static_cast<int64_t>(lo + step * c) * 1000;
      double a[3], b[3];
      at(ga->samples, n, f.t0 - o, a);
      at(ga->samples, n, f.t1 - o, b);
      double e = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double d = f.v[k] - (b[k] - a[k]);
        e += d * d;
      }
      ga->errors[c] += f.weight * e;
    }
    motion += f.weight * (f.v[0] * f.v[0] + f.v[1] * f.v[1]);
  }
  if (used < kMinWeightSum) return;
  int32_t best = 0;
  double mean = 0.0;
  for (int32_t c = 0; c < count; ++c) {
    mean += ga->errors[c];
    if (ga->errors[c] < ga->errors[best]) best = c;
  }
  mean /= static_cast<double>(count);
  double offset = lo + step * best;
  if (best > 0 && best < count - 1) {  // the parabola through the best and its neighbours
    const double em = ga->errors[best - 1], e0 = ga->errors[best], ep = ga->errors[best + 1];
    const double den = em - 2.0 * e0 + ep;
    if (den > 0.0) offset += step * 0.5 * (em - ep) / den;
  }
  ga->lastBestOffset = static_cast<int32_t>(offset < 0 ? offset - 0.5 : offset + 0.5);
  const double rms = kvx_qnl_RawDouble_sqrt(motion / used) * ga->focal;
  if (!(mean > 0.0) || !(rms >= kMinMotionPixels)) return;
  ga->lastRawScore = 1.0 - ga->errors[best] / mean;
}

}  // namespace

uint32_t kvx_qnl_GyroAnalyzer_getBufferSize(void) {
  return (layout().total + 8u + 15u) & ~15u;  // one heap block
}

KvxResult kvx_qnl_construct_GyroAnalyzer(GyroAnalyzer* ga, Env* env) {
  if (ga == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(ga, 0, sizeof(*ga));
  ga->env = env;
  ga->viewAngle = 45.0;
  ga->viewAngleKind = 1;
  ga->rangeLo = -50000;
  ga->rangeHi = 50000;
  ga->minScore = 0.3;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_GyroAnalyzer(GyroAnalyzer* ga) {
  if (ga == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (ga->frames != nullptr && !KVX_QNL_FAILED(kvx_qnl_Heap2_free(ga->env, ga->frames))) {
    ga->frames = nullptr;
    ga->samples = nullptr;
    ga->errors = nullptr;
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_GyroAnalyzer_setViewAngle(GyroAnalyzer* ga, double degrees, int32_t kind) {
  if (ga == nullptr || kind < 0 || kind > 2) return KVX_QNL_ERROR_ARGUMENT;
  const double t = kvx_qnl_RawDouble_tan(degrees * kPi / 180.0 * 0.5);
  if (!(t > 0.01 && t < 1e6)) return KVX_QNL_ERROR_ARGUMENT;
  ga->viewAngle = degrees;
  ga->viewAngleKind = kind;
  return computeFocal(ga);
}

KvxResult kvx_qnl_GyroAnalyzer_setOffsetEstimatorParameters(GyroAnalyzer* ga, int32_t lo, int32_t hi,
                                                            double minScore) {
  if (ga == nullptr || hi < lo || !(minScore >= 0.0 && minScore <= 1.0))
    return KVX_QNL_ERROR_ARGUMENT;
  ga->rangeLo = lo;
  ga->rangeHi = hi;
  ga->minScore = minScore;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_GyroAnalyzer_init(GyroAnalyzer* ga, int32_t width, int32_t height) {
  if (ga == nullptr || width < 1 || height < 1) return KVX_QNL_ERROR_ARGUMENT;
  kvx_qnl_destruct_GyroAnalyzer(ga);
  if (ga->frames != nullptr) return KVX_QNL_ERROR_MEMORY;  // the old block was not released
  ga->width = width;
  ga->height = height;
  computeFocal(ga);
  uint8_t* block = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(ga->env, layout().total));
  if (block == nullptr) return KVX_QNL_ERROR_MEMORY;
  ga->frames = reinterpret_cast<GyroAnalyzer_Frame*>(block + layout().frames);
  ga->samples = reinterpret_cast<GyroAnalyzer_Sample*>(block + layout().samples);
  ga->errors = reinterpret_cast<double*>(block + layout().errors);
  ga->frameIndex = 0;
  ga->frameCount = 0;
  ga->estimatedOffset = 0;
  ga->score = 0.0;
  ga->lastRawScore = 0.0;
  ga->lastBestOffset = 0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_GyroAnalyzer_addFrame(GyroAnalyzer* ga, const Steadr4_Gyro* gyro,
                                        const Mvec8Real* H, double reliability, int64_t t0,
                                        int64_t t1) {
  if (ga == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (ga->frames == nullptr) return KVX_QNL_ERROR_STATE;
  ga->frameIndex = kvx_gyro::wrap(ga->frameIndex - 1, kGyroAnalyzerWindow);
  if (ga->frameCount < kGyroAnalyzerWindow) ++ga->frameCount;
  GyroAnalyzer_Frame& f = ga->frames[ga->frameIndex];
  f.t0 = t0;
  f.t1 = t1;
  double w = reliability / 256.0;
  if (!(w >= kMinWeight)) w = 0.0;
  if (w > 1.0) w = 1.0;
  // Intervals beyond a second are not frame intervals (and keep the time sums far from the
  // int64 limits).
  if (!(t1 > t0 && t1 - t0 < 1000000000) || !rotationOf(*H, ga->focal, f.v)) w = 0.0;
  f.weight = w;
  if (w == 0.0) f.v[0] = f.v[1] = f.v[2] = 0.0;
  estimate(ga, gyro);
  if (ga->lastRawScore >= ga->minScore && ga->lastRawScore > 0.0) {
    ga->estimatedOffset = ga->lastBestOffset;
    ga->score = ga->lastRawScore;
  } else {
    ga->score = 0.0;
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_GyroAnalyzer_getEstimatedOffset(const GyroAnalyzer* ga, int32_t* offset,
                                                  double* score) {
  if (ga == nullptr || offset == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *offset = ga->estimatedOffset;
  if (score != nullptr) *score = ga->score;
  return KVX_QNL_OK;
}
