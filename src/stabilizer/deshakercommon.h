// Deshaker_Common: the state every camera-path engine shares, at the head of every engine record,
// and the machinery around the engine's per-axis filters: the ring of per-frame history records,
// the accumulated correction and its split into rolling-shutter part, roll and translation, the
// simple rolling-shutter estimate, the intake of gyroscope motions and gravity, and the rings of
// input rectangles and polygons that take effect with the look-ahead delay.
//
// Each frame an engine calls addMvec8Real, deshakeYawPitchRoll (with its axis filter and the
// three per-axis states, yaw, pitch, roll), deshakeOthers (with its rolling-shutter filter) and
// then confinement (deshakerconfine.h). The history ring advances upward: the newest record is at
// the index, the one k frames older at index - k (mod length); the delayed output frame is
// delay records back. The rectangle and polygon rings advance with it.
//
// The delay in force is taken at init: the stored delay, limited to history length - 1 so that the
// output frame is still in the ring. A delay stored after init waits for the next init.
//
// Failure bits of the frame (cleared by addMvec8Real): 0x1 the correction was reduced to fit the
// margin, 0x2 the output polygon still lay outside the input after the reduction, 0x8 the frame's
// motion (image or gyro) was not finite and was taken as no motion; engines add their own (0x4).
#ifndef KVX_QNL_STABILIZER_DESHAKERCOMMON_H
#define KVX_QNL_STABILIZER_DESHAKERCOMMON_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "image/image.h"
#include "motion/mvec8real.h"
#include "stabilizer/deshakergravityhandler.h"
#include "stabilizer/deshakerpolygon.h"

struct Pel;

enum {
  kDeshakerFailClipped = 0x1,   // the correction was reduced to fit the margin
  kDeshakerFailOutside = 0x2,   // the output polygon still lay outside the input
  kDeshakerFailStill = 0x4,     // forced to no motion (engines)
  kDeshakerFailNotFinite = 0x8  // a non-finite motion was taken as no motion
};

// Per-axis filter of an engine: (filter state, value in/out, newest frame's input on the axis,
// present position, gravity-valid flag of the output frame, present position minus the output
// frame's gravity reference). value holds the present position on entry and receives the filtered
// position.
typedef KvxResult (*DeshakerAxisFilterFn)(void* state, double* value, double input, double position,
                                          int32_t valid, double target);
// Rolling-shutter filter: (state, correction without its rotation, in/out; current
// rolling-shutter homography).
typedef KvxResult (*DeshakerRSFilterFn)(void* state, Mvec8Real* correction,
                                        const Mvec8Real* rollingShutter);

// One frame of the history.
struct Deshaker_Common_Record {
  Mvec8Real H;            // the frame's image motion (or the fused motion), normalised
  Mvec8Real G;            // gyro motion, normalised
  double shiftX, shiftY;  // centre shift of the motion without its rolling-shutter term
  double roll;            // roll amount of that motion
  double gravityRoll, gravityX, gravityY;
  int32_t gravityRollValid, gravityXValid, gravityYValid;
};

// Ring of history records, rectangles or polygons on the Env heap.
struct Deshaker_Common_Ring {
  Env* env;
  void* entries;
  int32_t index;
  int32_t length;
};

struct Deshaker_FusionFilter {
  int32_t mode;  // 0, 1: complementary blend; 2: the gyro value; other: 0
  double state;
  double gain;
  double extra[2];
};

struct Deshaker_Common {
  Env* env;
  Pel* pel;
  int32_t inWidth, inHeight, outWidth, outHeight;
  int32_t historyLength;
  DeshakerOutputPolygon outputPolygon;  // relative to the image centre, scaled by setScale
  double frameRate;                     // 30.0
  int32_t delay;                        // stored by the engine's setDelayNum
  double focalLength;                   // -1.0: none set (init takes 0.8 x max(in size))
  double rsCoeff;                       // 0.8
  double shakeRatio;                    // 0.0
  int32_t scanline;                     // 0
  int32_t gravityRoll, gravityShift;    // set by the engines that use gravity
  int32_t rotationOnly;                 // mode bit 0x8
  int32_t noRollingShutter;             // mode bit 0x10
  int32_t engineWords[4];               // 10, 0, 0, 1 at construction, for the engines
  Mvec8Real correction;                 // handed out for the delayed output frame
  Mvec8Real second;                     // the engines' second homography (output scale)
  Mvec8Real rs;                         // rolling-shutter homography of the current frame
  Mvec8Real rsInv;
  DeshakerOutputPolygon inputPolygon;  // current, from the polygon ring
  int32_t gravityAdded;
  int32_t rollValid, xValid, yValid;  // of the output frame, copied from the history
  double rollCorrection;              // roll removed this frame
  uint32_t failure;
  Rectangle inputRect, outputRect;  // current, centred
  Rectangle inputRectInit, outputRectInit;
  DeshakerOutputPolygon defaultInputPolygon;
  DeshakerOutputPolygon outputPolygon2;  // the output polygon as given (unscaled)
  Deshaker_Common_Ring rectRing;         // Rectangle, delay + 1 entries
  Deshaker_Common_Ring polygonRing;      // DeshakerOutputPolygon, delay + 1 entries
  Mvec8Real residual;                    // residual correction
  Mvec8Real pathRS;                      // rolling-shutter part of the accumulated path
  Mvec8Real path;                        // accumulated path
  Mvec8Real pathNoRS;                    // the path without its rolling-shutter part
  double pathRoll;
  Deshaker_FusionFilter fusion[5];  // yaw, pitch, roll, x, y
  Deshaker_GravityHandler gravity;
  Deshaker_Common_Ring history;  // Deshaker_Common_Record
  double frameRateAtInit;
  int32_t gyroPresent;
  // Kept beside the fields above:
  int32_t activeDelay;    // the delay the rings and indices use, taken at init
  int32_t gyroNotFinite;  // the gyro motion for the coming frame was not finite
  double scale;           // output scale set by setScale (1.0)
};

// 792 x n + 65536 bytes for a history of n records (per record a rectangle, a polygon and a
// history entry, plus fixed slack); n below 0 counts as 0.
KVX_API int32_t kvx_qnl_Deshaker_Common_getBufferSize(int32_t n);
// Zeroes, stores env (also into each ring), sets the defaults. Null c or env:
// KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_construct_Deshaker_Common(Deshaker_Common* c, Env* env);
// Frees the three rings (each pointer cleared when the heap takes it back); the other fields stay.
KVX_API KvxResult kvx_qnl_destruct_Deshaker_Common(Deshaker_Common* c);
// Sizes, rectangles, rings, identities, fusion filters, gravity handler, history of
// historyLength records (at least 1). KVX_QNL_ERROR_MEMORY when a ring cannot be allocated (the
// rings are then left freed); sizes below 1: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Deshaker_Common_init(Deshaker_Common* c, int32_t inWidth,
                                               int32_t inHeight, int32_t outWidth,
                                               int32_t outHeight, int32_t historyLength);
// One frame: advances the rings, stores the motion (null: the previous frame's motion again, with
// zero shifts; not finite: no motion, the identity, with failure bit 0x8), the rolling-shutter
// homography, the shifts and the path split. Before init: KVX_QNL_ERROR_STATE.
KVX_API KvxResult kvx_qnl_Deshaker_Common_addMvec8Real(Deshaker_Common* c, const Mvec8Real* H);
// Rolling-shutter homography of the frame k frames newer than the output frame, from the two
// motions around it (identity with the no-rolling-shutter flag or on any failure).
KVX_API KvxResult kvx_qnl_Deshaker_Common_calcSimpleRS(Deshaker_Common* c, Mvec8Real* out,
                                                       int32_t k);
// The gyro motion of the coming frame (normalised); sets the gyro-present flag. A motion that is
// not finite is stored as the identity (no motion) and marks the frame with 0x8.
KVX_API KvxResult kvx_qnl_Deshaker_Common_addGyroMvec8Real(Deshaker_Common* c, const Mvec8Real* G);
// One accelerometer vector (three doubles) for the coming frame: through the gravity handler when
// a gravity flag is set, into the coming record; sets the gravity-added flag.
KVX_API KvxResult kvx_qnl_Deshaker_Common_addGravitationalAcceleration(Deshaker_Common* c,
                                                                       const double* a);
// rect goes into the ring slot that becomes current after delay further frames; the current slot
// is reset to the full input rectangle. The polygon form does the same with the default polygon.
KVX_API KvxResult kvx_qnl_Deshaker_Common_setInputRectForPrevInput(Deshaker_Common* c,
                                                                   const Rectangle* rect);
KVX_API KvxResult kvx_qnl_Deshaker_Common_setInputPolygonForPrevInput(
    Deshaker_Common* c, const DeshakerOutputPolygon* polygon);

// The engine's axis filter on the path's horizontal shift, vertical shift and roll, and the
// residual correction built from the filtered values. The preprocess form gives every filter the
// input 0.0 and keeps the gyro-present flag.
KVX_API KvxResult kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(Deshaker_Common* c,
                                                              DeshakerAxisFilterFn filter,
                                                              void* yawState, void* pitchState,
                                                              void* rollState);
KVX_API KvxResult kvx_qnl_Deshaker_Common_deshakeYawPitchRollWithPreprocess(
    Deshaker_Common* c, DeshakerAxisFilterFn filter, void* yawState, void* pitchState,
    void* rollState);
// Completes the correction with the rolling-shutter term, the engine's rolling-shutter filter (may
// be null: none) and the smoothed translation.
KVX_API KvxResult kvx_qnl_Deshaker_Common_deshakeOthers(Deshaker_Common* c,
                                                        DeshakerRSFilterFn rsFilter, void* rsState);
// Copies from saved the correction, the residual correction, the output rectangle, the output
// polygon and the second homography.
KVX_API KvxResult kvx_qnl_Deshaker_Common_forceNoMotion(Deshaker_Common* c,
                                                        const Deshaker_Common* saved);

#endif
