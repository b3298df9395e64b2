/*
 * Blends a frame's image motion toward a reference motion by the worst of several scores. Between
 * frames Steadr4_Error holds two running corner averages, a decaying level and the last output,
 * which the next frame starts from when it brings no gyro motion. clear goes before init, because
 * it zeroes the averages that init then marks as unset with -1. After that process runs once a
 * frame and measures motions through calcCornerShift.
 */
#include "stabilizer/steadr4error.h"

#include <string.h>

#include "stabilizer/deshakerutil.h"

namespace {

// Infinity minus infinity and NaN minus NaN are both NaN, which fails the comparison.
bool finite(double v) { return v - v == 0.0; }

// NaN fails the comparison and so gets the worst score, 2.
double clampScore(double e) { return e < 2.0 ? e : 2.0; }

}  // namespace

KvxResult kvx_qnl_Steadr4_Error_clear(Steadr4_Error* err) {
  if (err == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(err, 0, sizeof(*err));
  if (kvx_qnl_Mvec8Real_setIdentity(&err->reference) != KVX_QNL_OK) return KVX_QNL_OK;
  err->reliabilityThreshold = 0.5;
  err->gyroTolerance = 0.0;
  err->stillnessScale = 1.0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Error_init(Steadr4_Error* err, int32_t width, int32_t height) {
  if (err == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  err->width = width;
  err->height = height;
  err->avgSize = -1.0;
  err->avgDiff = -1.0;
  err->level = 0.0;
  err->count = 0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Error_calcCornerShift(Steadr4_Error* err, const Mvec8Real* H, double* d) {
  if (err == nullptr || H == nullptr || d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const double hw = err->width / 2.0, hh = err->height / 2.0;
  const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
  double dx = 0.0, dy = 0.0;
  for (const auto& c : corners) {
    double x, y;
    const KvxResult r = kvx_qnl_Mvec8Real_trans2DReal(H, &x, &y, c[0], c[1]);
    if (r != KVX_QNL_OK) return r;
    const double ax = x > c[0] ? x - c[0] : c[0] - x;
    const double ay = y > c[1] ? y - c[1] : c[1] - y;
    // A corner sent to infinity or to no point at all counts as the largest shift.
    if (!(ax <= dx)) dx = ax;
    if (!(ay <= dy)) dy = ay;
  }
  double s = dx + dy;
  // The floor keeps the result above zero, as process divides by an average of such values.
  if (s < 1e-6) s = 1e-6;
  *d = s;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Error_process(Steadr4_Error* err, Mvec8Real* image,
                                        const Mvec8Real* gyro, const Mvec8Real* fallback,
                                        int32_t reset, double reliability) {
  if (err == nullptr || image == nullptr || fallback == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const double S = static_cast<double>(err->width) + err->height;
  const bool imageFinite = kvx_qnl_Deshaker_Util_Mvec8Real_isNan(image) == 0;
  KvxResult r;
  err->status = 0;
  if (reset) err->level = 2.0;
  if (!imageFinite) {
    err->status |= kSteadr4ErrorDisagrees;
    err->level = 2.0;
  }

  if (gyro != nullptr) {
    err->reference = *gyro;
    const double g = err->gyroTolerance;
    // A 1920 x 1080 frame has S = 3000, so a tolerance of 0.5 gives thr = 2. An average of 5 then
    // scores 1.5, and one above 6 sets the status bit.
    const double thr = S / (g * 3000.0);
    // A frame size of 0 (before init) gives no threshold to score against.
    if (g > 0.0 && err->count >= 1 && thr > 0.0 && finite(thr) && imageFinite) {
      Mvec8Real gi, D;
      // An error return from here on leaves image untouched and count where it was.
      if ((r = kvx_qnl_Mvec8Real_inv(&gi, gyro)) != KVX_QNL_OK) return r;
      if ((r = kvx_qnl_Mvec8Real_mult(&D, image, &gi)) != KVX_QNL_OK) return r;
      double dd;
      if ((r = kvx_qnl_Steadr4_Error_calcCornerShift(err, &D, &dd)) != KVX_QNL_OK) return r;
      if (finite(dd)) {
        double avg = err->avgDiff == -1.0 ? dd : err->avgDiff;
        // The higher the average already is, the slower it moves: a new value weighs 1/32, 1/16 or
        // 1/8. The first measurement is averaged with itself and so is taken as it is.
        if (avg > 3 * thr) avg = (31 * avg + dd) * 0.03125;
        else if (avg > 2 * thr) avg = (15 * avg + dd) * 0.0625;
        else avg = (7 * avg + dd) * 0.125;
        err->avgDiff = avg;
      }
      double e = (err->avgDiff - thr) / thr;
      if (!(e > 0.0)) e = 0.0;
      if (e > 2.0) err->status |= kSteadr4ErrorDisagrees;
      if (clampScore(e) > err->level) err->level = clampScore(e);
    }
  } else {
    kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(&err->reference, &err->reference, nullptr,
                                                      0.9);
  }

  if (err->count >= 1 && (gyro != nullptr || imageFinite)) {
    double ds;
    if ((r = kvx_qnl_Steadr4_Error_calcCornerShift(err, gyro != nullptr ? gyro : image, &ds)) !=
        KVX_QNL_OK)
      return r;
    if (finite(ds)) {
      const double m = err->avgSize == -1.0 ? ds : err->avgSize;
      err->avgSize = (7 * m + ds) * 0.125;
    }
    if (err->avgSize > 0.0) {
      // With S = 3000 and a scale of 1 this is 10 / avgSize - 0.9. An average of 5 scores 1.1;
      // below about 3.45 the score passes 2 and the output becomes the fallback.
      double e = err->stillnessScale * S / 300.0 / err->avgSize - 0.9;
      if (!(e > 0.0)) e = 0.0;
      if (e > 2.0) {
        err->reference = *fallback;
        err->status |= kSteadr4ErrorStill;
      }
      if (clampScore(e) > err->level) err->level = clampScore(e);
    }
  }

  const double R = 256.0 * err->reliabilityThreshold;
  double e;
  // With a threshold of 0.5, R is 128, and a reliability of 64 scores 2 * 64 / 128 = 1.
  if (reliability > R) e = 0.0;
  else if (!(reliability >= 0.0)) e = 2.0;  // negative, or not a number: no reliability at all
  else if (!(R > 0.0)) e = 0.0;              // no threshold: 0 is not below it
  else e = 2.0 * (R - reliability) / R;
  if (clampScore(e) > err->level) err->level = clampScore(e);

  // After a level of 2, t stays at 1 for 13 more frames without new errors. In the 14th the level
  // is 2 * 0.95^14 = 0.975 and a little of the image motion returns.
  const double t = err->level < 1.0 ? err->level : 1.0;
  if (imageFinite) {
    kvx_qnl_Deshaker_Util_Mvec8Real_interpolateLinear(image, &err->reference, image, t);
  } else {
    kvx_qnl_Deshaker_Util_Mvec8Real_normalize(image, &err->reference);
  }
  err->reference = *image;
  err->level *= 0.95;
  ++err->count;
  return KVX_QNL_OK;
}
