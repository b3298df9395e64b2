/*
 * Turns gravity samples into a roll angle relative to an adapting reference and, once the tilt has
 * held steady, into a shift along one image axis. References and run counts persist in the handler
 * between calls, so init must come first and samples must arrive in time order. The quarter turn
 * found for a sample decides how the roll reference moves and which axis receives the shift.
 */
#include "stabilizer/deshakergravityhandler.h"

#include <string.h>

#include "base/rawdouble.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2;

bool finite(double v) { return v - v == 0.0; }
double absd(double v) { return v < 0.0 ? -v : v; }

// q counted modulo 4 with "no quadrant" (-1) as 3.
int32_t mod4(int32_t q) { return ((q % 4) + 4) % 4; }

}  // namespace

KvxResult kvx_qnl_Deshaker_GravityHandler_init(Deshaker_GravityHandler* h, double focal) {
  if (h == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(h, 0, sizeof(*h));
  h->focalLength = focal;
  h->rollThreshold = 0.2;
  h->tiltThreshold = 0.2;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_GravityHandler_process(Deshaker_GravityHandler* h, double a0, double a1,
                                                  double a2) {
  // A sample that is not a number would leave references no later sample can move.
  if (h == nullptr || !finite(a0) || !finite(a1) || !finite(a2)) return KVX_QNL_ERROR_ARGUMENT;
  const double r = kvx_qnl_RawDouble_hypot(a0, a1);
  double psi = kPi - kvx_qnl_RawDouble_atan2(a0, a1);
  const double tilt = kvx_qnl_RawDouble_atan2(a2, r);

  // Quarter-turn orientation from the direction of gravity in the image plane.
  int32_t q = -1;
  bool valid = false;
  // With 4 or less in the image plane no quadrant is chosen and valid stays false, so the roll
  // reference restarts below and the roll comes out as 0.
  if (r > 4.0) {
    h->roll = 0.0;
    const double w = kPi / 4 + 1e-6;
    // k = 4 brings angles just under a full turn back to quadrant 0: psi = 6.2 reduces to about
    // -0.083. The windows overlap by a hair so rounding leaves no gap between them.
    for (int32_t k = 0; k <= 4; ++k) {
      const double reduced = psi - k * kHalfPi;
      if (reduced >= -w && reduced < w) {
        q = k % 4;
        h->roll = reduced;
        psi = reduced;
        valid = true;
        break;
      }
    }
  }
  // A quarter turn of the device turns the reference the other way, so the roll stays continuous.
  const int32_t p = h->quadrant;
  // Passing from quadrant 0 to 1 lowers the reduced angle by pi / 2, so the reference follows;
  // mod4 makes 3 to 0 the same single step.
  if (mod4(q - p) == 1) {
    h->rollReference -= kHalfPi;
  } else if (mod4(p - q) == 1) {
    h->rollReference += kHalfPi;
  }
  h->quadrant = q;

  const double rho = h->roll;
  if (absd(h->rollReference - rho) > 0.0) {
    // A running mean over the first 32 steady samples; after that each new sample weighs 1/32.
    const int32_t n = h->rollStableCount + 1 < 32 ? h->rollStableCount + 1 : 32;
    h->rollReference += (rho - h->rollReference) / n;
  }
  if (valid && absd(rho - h->rollReference) <= h->rollThreshold) {
    if (h->rollStableCount++ == 0) h->rollReference = rho;
  } else {
    h->rollStableCount = 0;
    h->rollReference = rho;
  }
  // Reached at the 32nd steady sample in a row; one outlier starts the count again.
  h->rollValid = h->rollStableCount > 31 ? 1 : 0;
  h->x = 0.0;
  h->y = 0.0;
  h->roll = rho - h->rollReference;

  if (absd(h->tiltReference - tilt) > 0.0) {
    const int32_t n = h->tiltStableCount + 1 < 64 ? h->tiltStableCount + 1 : 64;
    h->tiltReference += (tilt - h->tiltReference) / n;
  }
  const double tw = kPi / 12;  // 0.2617993877991494
  if (tilt >= -kPi / 4 && tilt < kPi / 4 && psi >= -tw && psi < tw &&
      absd(tilt - h->tiltReference) <= h->tiltThreshold) {
    // The count before this sample decides, so the shift first appears at the 64th accepted sample
    // in a row.
    const int32_t before = h->tiltStableCount++;
    // Only the axis the quadrant selects is measured; the other shift is not vouched for.
    h->xValid = 0;
    h->yValid = 0;
    if (before <= 0) {
      h->settled = 0;
      h->tiltReference = tilt;
    } else if (before <= 62) {
      h->settled = 0;
    } else {
      h->settled = 1;
      // A deviation of 0.1 rad with a focalLength of 1000 gives a shift of about 100.3.
      const double s = kvx_qnl_RawDouble_tan(tilt - h->tiltReference) * h->focalLength;
      switch (q) {
        case 0:
          h->y = s;
          h->yValid = 1;
          break;
        case 1:
          h->x = -s;
          h->xValid = 1;
          break;
        case 2:
          h->y = -s;
          h->yValid = 1;
          break;
        case 3:
          h->x = s;
          h->xValid = 1;
          break;
        default:
          break;
      }
    }
  } else {
    h->tiltStableCount = 0;
    h->settled = 0;
    h->tiltReference = tilt;
    h->xValid = 0;
    h->yValid = 0;
  }
  return KVX_QNL_OK;
}
