// Deshaker_GravityHandler: the gravity estimate of the camera-path filter. Fed with every
// accelerometer sample (the negated gravity in the camera's sensor axes, m/s^2), it finds the
// device's quarter-turn orientation, keeps roll and tilt references that settle while the device
// is held steady, and hands out the roll deviation from its reference and the vertical or
// horizontal shift the tilt implies, each with a validity flag.
#ifndef KVX_QNL_STABILIZER_DESHAKERGRAVITYHANDLER_H
#define KVX_QNL_STABILIZER_DESHAKERGRAVITYHANDLER_H

#include <stdint.h>

#include "base/result.h"

struct Deshaker_GravityHandler {
  double roll;  // roll deviation from the reference (during an update: the reduced roll angle)
  double x;     // horizontal gravity offset (pixels)
  double y;     // vertical gravity offset (pixels)
  int32_t rollValid, xValid, yValid;
  double focalLength;
  double rollReference;
  double tiltReference;
  int32_t rollStableCount;  // consecutive samples within the roll threshold
  int32_t tiltStableCount;  // consecutive samples within the tilt window
  int32_t settled;          // 1 from the 64th consecutive stable tilt sample
  int32_t quadrant;         // orientation of the last sample, 0..3, or -1 when none
  double rollThreshold;     // 0.2 rad
  double tiltThreshold;     // 0.2 rad
};

// Zeroes the record, stores the focal length, both thresholds 0.2. Null handler:
// KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Deshaker_GravityHandler_init(Deshaker_GravityHandler* h, double focal);
// One accelerometer sample (a0, a1, a2). Null handler, or a component that is not finite:
// KVX_QNL_ERROR_ARGUMENT with nothing changed. On the settled tilt path only the shift of the axis
// the quadrant selects is vouched for: the other flag is cleared.
KVX_API KvxResult kvx_qnl_Deshaker_GravityHandler_process(Deshaker_GravityHandler* h, double a0,
                                                          double a1, double a2);

#endif
