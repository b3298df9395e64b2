// Deshaker: the camera-path filter that the stabilisation engine talks to. Every frame's camera
// motion goes in as an Mvec8Real; the path is smoothed with a look-ahead of `delay` frames, the
// rolling-shutter term removed and the correction confined to the cropping margin, and the
// correction for the delayed output frame comes out.
//
// The front does no filtering itself: it keeps the settings, builds one of five interchangeable
// engines in place at the head of its own record at init and forwards every call through a table
// of 21 operation slots. Every engine record begins with the shared state Deshaker_Common, so
// the front reaches it at the head of the record whatever the engine. An empty slot falls back to
// the shared state where one exists; the two reserved slots are never filled or called.
//
// Engine types: 0 MidRange, 1 Average, 2 TrialError, 3 Gravity, 4 AccelChecker.
//
// Mode bits: 0x8 sets the shared state's rotation-only flag, 0x10 its no-rolling-shutter flag
// (never cleared by the front); all bits also reach the engine's setMode (0x1 four degrees of
// freedom in deshake6F32, 0x4 multi-rectangle confinement).
//
// Every function returns a result code unless stated; a null record gives KVX_QNL_ERROR_ARGUMENT.
// Levels are 0..7, the delay 0 or more, the frame rate above 0 and finite
// (KVX_QNL_ERROR_ARGUMENT otherwise, nothing stored).
#ifndef KVX_QNL_STABILIZER_DESHAKER_H
#define KVX_QNL_STABILIZER_DESHAKER_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "image/image.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"
#include "stabilizer/accelchecker.h"
#include "stabilizer/average.h"
#include "stabilizer/deshakercommon.h"
#include "stabilizer/deshakerpolygon.h"
#include "stabilizer/gravity.h"
#include "stabilizer/midrange.h"
#include "stabilizer/trialerror.h"

struct Pel;
struct Deshaker;

enum {
  kDeshakerMidRange = 0,
  kDeshakerAverage = 1,
  kDeshakerTrialError = 2,
  kDeshakerGravity = 3,
  kDeshakerAccelChecker = 4,
  kDeshakerTypes = 5
};

enum {
  kDeshakerMode4Dof = 0x1,
  kDeshakerModeMulti = 0x4,
  kDeshakerModeRotationOnly = 0x8,
  kDeshakerModeNoRollingShutter = 0x10
};

// The operation table, one slot each in this order.
struct DeshakerOps {
  KvxResult (*construct)(Deshaker* d, Env* env);
  KvxResult (*destruct)(Deshaker* d);
  KvxResult (*setFrameRate)(Deshaker* d, double fps);
  KvxResult (*setFocalLength)(Deshaker* d, double focal);
  KvxResult (*setMode)(Deshaker* d, uint32_t bits);
  KvxResult (*setNoMovementLevel)(Deshaker* d, int32_t level);
  KvxResult (*setDelayNum)(Deshaker* d, int32_t frames);
  KvxResult (*setScanlineOrientation)(Deshaker* d, int32_t code);
  KvxResult (*setRollingShutterCoeff)(Deshaker* d, double coeff);
  void* reserved9;
  KvxResult (*setFixLevel)(Deshaker* d, int32_t level);
  KvxResult (*init)(Deshaker* d, int32_t inWidth, int32_t inHeight, int32_t outWidth,
                    int32_t outHeight);
  KvxResult (*addGravitationalAcceleration)(Deshaker* d, const double* g);
  KvxResult (*addGyroMvec8Real)(Deshaker* d, const Mvec8Real* G);
  KvxResult (*deshake)(Deshaker* d, Mvec8Real* out, const Mvec8Real* in);
  KvxResult (*deshake6F32)(Deshaker* d, Mvec6F32* out, const Mvec6F32* in);
  void* reserved16;
  KvxResult (*getFailureCode)(Deshaker* d, uint32_t* code);
  KvxResult (*getRollingShutterMvec)(Deshaker* d, Mvec8Real* out);
  KvxResult (*extractRotation)(Deshaker* d, Mvec8Real* out, const Mvec8Real* in);
  KvxResult (*setShakeRatio)(Deshaker* d, double ratio);
};

// Room for the largest engine; every member begins with the shared state.
union DeshakerEngine {
  Deshaker_Common common;
  Deshaker_MidRange midRange;
  Deshaker_Average average;
  Deshaker_TrialError trialError;
  Deshaker_Gravity gravity;
  Deshaker_AccelChecker accelChecker;
};

struct Deshaker {
  DeshakerEngine engine;  // first: the engines see the record from its start
  int32_t initialised;
  int32_t inWidth, inHeight;
  DeshakerOutputPolygon outputPolygon;  // the last one given
  double frameRate;                     // 30.0
  double focalLength;                   // 1000.0; from the view angle at init
  double viewAngle;                     // degrees, 0.0
  int32_t viewAngleKind;                // 0 width, 1 height, 2 diagonal
  uint32_t mode;
  int32_t fixLevel;         // 4
  int32_t noMovementLevel;  // 0
  int32_t delay;            // 1
  int32_t scanline;         // 0
  double rsCoeff;           // 0.75
  double shakeRatio;        // 0.0
  DeshakerOps ops;
  Env* env;
  Pel* pel;
};

// The shared state at the head of the record.
inline Deshaker_Common* kvx_deshakerCommon(Deshaker* d) { return &d->engine.common; }

// The largest of 16384 and the heap each engine may take for that delay (below 0 counts as 0).
KVX_API int32_t kvx_qnl_Deshaker_getBufferSize(int32_t delay);
KVX_API KvxResult kvx_qnl_construct_Deshaker(Deshaker* d, Env* env);
// The engine's destruct once initialised; 0 before.
KVX_API KvxResult kvx_qnl_destruct_Deshaker(Deshaker* d);
KVX_API KvxResult kvx_qnl_Deshaker_setPel(Deshaker* d, Pel* pel);

// Setters: each stores its value in the front; before init that is all (0). After init the
// matching slot is called and its code returned; with the slot empty, scan-line orientation,
// rolling-shutter coefficient and shake ratio go into the shared state, the others do nothing.
KVX_API KvxResult kvx_qnl_Deshaker_setFrameRate(Deshaker* d, double fps);
KVX_API KvxResult kvx_qnl_Deshaker_setMode(Deshaker* d, uint32_t bits);
KVX_API KvxResult kvx_qnl_Deshaker_setFixLevel(Deshaker* d, int32_t level);
KVX_API KvxResult kvx_qnl_Deshaker_setNoMovementLevel(Deshaker* d, int32_t level);
KVX_API KvxResult kvx_qnl_Deshaker_setDelayNum(Deshaker* d, int32_t frames);
KVX_API KvxResult kvx_qnl_Deshaker_setScanlineOrientation(Deshaker* d, int32_t code);
KVX_API KvxResult kvx_qnl_Deshaker_setRollingShutterCoeff(Deshaker* d, double coeff);
KVX_API KvxResult kvx_qnl_Deshaker_setShakeRatio(Deshaker* d, double ratio);
// Stores angle and kind; after init the focal length from them (half width, half height or half
// diagonal over tan(angle / 2); kind other than 0..2 gives 0.0; an angle with no finite positive
// focal length gives 0.8 x the larger input side) goes to the front and the engine.
KVX_API KvxResult kvx_qnl_Deshaker_setViewAngle(Deshaker* d, double degrees, int32_t kind);
// After init: stores the focal length and hands it on; before init nothing at all (0).
KVX_API KvxResult kvx_qnl_Deshaker_changeFocalLength(Deshaker* d, double focal);
// A null polygon or a count outside 1..32: KVX_QNL_ERROR_ARGUMENT. Stored, and once initialised
// copied into the shared state's output polygon and its second copy.
KVX_API KvxResult kvx_qnl_Deshaker_setOutputPolygon(Deshaker* d,
                                                    const DeshakerOutputPolygon* polygon);
// Builds the engine of `type` (above 4: KVX_QNL_ERROR_ARGUMENT; an engine not built into this
// library: KVX_QNL_ERROR_UNSUPPORTED; either leaves the engine in place), replays the stored
// settings and initialises it. A former engine is destructed through its own table first.
KVX_API KvxResult kvx_qnl_Deshaker_init(Deshaker* d, int32_t inWidth, int32_t inHeight,
                                        int32_t outWidth, int32_t outHeight, int32_t type);
// Before init: KVX_QNL_ERROR_STATE for the per-frame calls below.
KVX_API KvxResult kvx_qnl_Deshaker_addGyroMvec8Real(Deshaker* d, const Mvec8Real* G);
KVX_API KvxResult kvx_qnl_Deshaker_addGravitationalAcceleration(Deshaker* d, const double* g);
// out = the correction for the delayed output frame; in = this frame's motion, or null (no new
// frame: the present correction again). out may be in. Coordinates are centred pixels: in maps a
// point of the previous frame to where the content is in this frame, and out maps a point of the
// output frame to the input position of the delayed frame it is drawn from.
KVX_API KvxResult kvx_qnl_Deshaker_deshake(Deshaker* d, Mvec8Real* out, const Mvec8Real* in);
// The same on Q15 affine motions. An engine without its own form runs deshake on the motion as a
// homography, reduces the correction to an affine one and converts it back.
KVX_API KvxResult kvx_qnl_Deshaker_deshake6F32(Deshaker* d, Mvec6F32* out, const Mvec6F32* in);
// The rotation of in with the front's focal length and scan-line orientation (null in:
// KVX_QNL_ERROR_ARGUMENT).
KVX_API KvxResult kvx_qnl_Deshaker_extractRotation(Deshaker* d, Mvec8Real* out,
                                                   const Mvec8Real* in);
// in rebuilt from its yaw, pitch, roll and translations: without its rolling-shutter part and
// scale.
KVX_API KvxResult kvx_qnl_Deshaker_extractPhysicalMotion(Deshaker* d, Mvec8Real* out,
                                                         const Mvec8Real* in);
KVX_API KvxResult kvx_qnl_Deshaker_getFailureCode(Deshaker* d, uint32_t* code);
// The rolling-shutter estimate of the previous input once in is added, worked out on a copy of
// the shared state: the live filter is not changed.
KVX_API KvxResult kvx_qnl_Deshaker_calcRollingShutterMvecForPrevInput(Deshaker* d, Mvec8Real* out,
                                                                      const Mvec8Real* in);
KVX_API KvxResult kvx_qnl_Deshaker_setInputRectForPrevInput(Deshaker* d, const Rectangle* rect);
KVX_API KvxResult
kvx_qnl_Deshaker_setInputPolygonForPrevInput(Deshaker* d, const DeshakerOutputPolygon* polygon);
KVX_API KvxResult kvx_qnl_Deshaker_getRollingShutterMvec(Deshaker* d, Mvec8Real* out);

#endif
