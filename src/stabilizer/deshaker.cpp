/*
 * Keeps the settings of the stabiliser and passes each call to one of several engines built in
 * place at the head of the same record. Init picks an operation table by type, constructs the
 * engine, replays settings into it and lets it initialise. From then on calls go through the
 * table, and where a slot is empty many of them work on the shared state that every engine begins
 * with. The initialised flag tells whether that storage holds an engine, so it decides if a setter
 * just stores its value or also hands it on. Construct must precede everything else.
 */
#include "stabilizer/deshaker.h"

#include <string.h>

#include "base/rawdouble.h"
#include "stabilizer/deshakerengine.h"
#include "stabilizer/deshakerutil.h"

using namespace kvx_deshaker;

namespace {

constexpr double kPi = 3.14159265358979323846;

bool finite(double v) { return v - v == 0.0; }

// The size pointer in the engine table takes a delay, while this engine's need does not depend on
// one; the wrapper bridges the two signatures.
int32_t accelCheckerSize(int32_t delay) {
  (void)delay;
  return kvx_qnl_Deshaker_AccelChecker_getBufferSize();
}

// The operations of an engine type and its heap need; false for a type this library does not
// build. The slots an engine leaves empty take the front's fallbacks.
bool engineOps(int32_t type, DeshakerOps* o, int32_t (**size)(int32_t)) {
  *o = DeshakerOps{};
  *size = nullptr;
  // No case fills the slots for focal length, scan line, rolling-shutter coefficient, gyro,
  // gravity, failure code or rolling-shutter motion, so for these the fallback in the front is
  // what runs. A new engine that fills one of them takes over that duty from the shared state.
  switch (type) {
    case kDeshakerMidRange:
      o->construct = kvx_qnl_construct_Deshaker_MidRange;
      o->destruct = kvx_qnl_destruct_Deshaker_MidRange;
      o->setFrameRate = kvx_qnl_Deshaker_MidRange_setFrameRate;
      o->setMode = kvx_qnl_Deshaker_MidRange_setMode;
      o->setDelayNum = kvx_qnl_Deshaker_MidRange_setDelayNum;
      o->setFixLevel = kvx_qnl_Deshaker_MidRange_setFixLevel;
      o->init = kvx_qnl_Deshaker_MidRange_init;
      o->deshake = kvx_qnl_Deshaker_MidRange_deshake;
      o->deshake6F32 = kvx_qnl_Deshaker_MidRange_deshake6F32;
      *size = kvx_qnl_Deshaker_MidRange_getBufferSize;
      return true;
    case kDeshakerAverage:
      o->construct = kvx_qnl_construct_Deshaker_Average;
      o->destruct = kvx_qnl_destruct_Deshaker_Average;
      o->setFrameRate = kvx_qnl_Deshaker_Average_setFrameRate;
      o->setMode = kvx_qnl_Deshaker_Average_setMode;
      o->setDelayNum = kvx_qnl_Deshaker_Average_setDelayNum;
      o->setFixLevel = kvx_qnl_Deshaker_Average_setFixLevel;
      o->init = kvx_qnl_Deshaker_Average_init;
      o->deshake = kvx_qnl_Deshaker_Average_deshake;
      o->deshake6F32 = kvx_qnl_Deshaker_Average_deshake6F32;
      *size = kvx_qnl_Deshaker_Average_getBufferSize;
      return true;
    // With no slot for frame rate or fix level, those settings stay in the front while this engine
    // is active, and affine motions take the detour through the homography form.
    case kDeshakerAccelChecker:
      o->construct = kvx_qnl_construct_Deshaker_AccelChecker;
      o->destruct = kvx_qnl_destruct_Deshaker_AccelChecker;
      o->setMode = kvx_qnl_Deshaker_AccelChecker_setMode;
      o->setDelayNum = kvx_qnl_Deshaker_AccelChecker_setDelayNum;
      o->init = kvx_qnl_Deshaker_AccelChecker_init;
      o->deshake = kvx_qnl_Deshaker_AccelChecker_deshake;
      *size = accelCheckerSize;
      return true;
    // The one type with its own rotation extraction and shake ratio; for the others the front's
    // general versions serve.
    case kDeshakerTrialError:
      o->construct = kvx_qnl_construct_Deshaker_TrialError;
      o->destruct = kvx_qnl_destruct_Deshaker_TrialError;
      o->setFrameRate = kvx_qnl_Deshaker_TrialError_setFrameRate;
      o->setMode = kvx_qnl_Deshaker_TrialError_setMode;
      o->setNoMovementLevel = kvx_qnl_Deshaker_TrialError_setNoMovementLevel;
      o->setDelayNum = kvx_qnl_Deshaker_TrialError_setDelayNum;
      o->setFixLevel = kvx_qnl_Deshaker_TrialError_setFixLevel;
      o->init = kvx_qnl_Deshaker_TrialError_init;
      o->deshake = kvx_qnl_Deshaker_TrialError_deshake;
      o->extractRotation = kvx_qnl_Deshaker_TrialError_extractRotation;
      o->setShakeRatio = kvx_qnl_Deshaker_TrialError_setShakeRatio;
      *size = kvx_qnl_Deshaker_TrialError_getBufferSize;
      return true;
    case kDeshakerGravity:
      o->construct = kvx_qnl_construct_Deshaker_Gravity;
      o->destruct = kvx_qnl_destruct_Deshaker_Gravity;
      o->setFrameRate = kvx_qnl_Deshaker_Gravity_setFrameRate;
      o->setMode = kvx_qnl_Deshaker_Gravity_setMode;
      o->setNoMovementLevel = kvx_qnl_Deshaker_Gravity_setNoMovementLevel;
      o->setDelayNum = kvx_qnl_Deshaker_Gravity_setDelayNum;
      o->setFixLevel = kvx_qnl_Deshaker_Gravity_setFixLevel;
      o->init = kvx_qnl_Deshaker_Gravity_init;
      o->deshake = kvx_qnl_Deshaker_Gravity_deshake;
      *size = kvx_qnl_Deshaker_Gravity_getBufferSize;
      return true;
    // Both outputs are already cleared at this point, so a caller that ignores the result finds
    // null pointers and no stale table.
    default:
      return false;
  }
}

Deshaker_Common* common(Deshaker* d) { return kvx_deshakerCommon(d); }

// Half the width, the height or the diagonal over the tangent of half the angle. An angle that
// gives no finite positive length (0, the default, among them) falls back to the shared state's
// own default, 0.8 x the larger input side.
double focalFromAngle(const Deshaker* d) {
  // A width of 1920 at 60 degrees gives 960 / tan(30), about 1663. At 0 degrees the division
  // yields infinity, which fails the test below, and the result is 0.8 x 1920 = 1536. An unknown
  // kind returns 0.0 at once and skips that fallback.
  double half;
  switch (d->viewAngleKind) {
    case 0:
      half = d->inWidth / 2;
      break;
    case 1:
      half = d->inHeight / 2;
      break;
    case 2:
      half = kvx_qnl_RawDouble_hypot(d->inWidth, d->inHeight) / 2;
      break;
    default:
      return 0.0;
  }
  const double f = half / kvx_qnl_RawDouble_tan(d->viewAngle * kPi / 180 * 0.5);
  if (f > 0.0 && finite(f)) return f;
  return 0.8 * (d->inWidth > d->inHeight ? d->inWidth : d->inHeight);
}

// The front's copy is written first and in either case, because the rotation and physical-motion
// calls read it there and not from the engine.
KvxResult handFocal(Deshaker* d, double f) {
  d->focalLength = f;
  if (d->ops.setFocalLength != nullptr) return d->ops.setFocalLength(d, f);
  common(d)->focalLength = f;
  return KVX_QNL_OK;
}

// The two flags are set and not reset here: mode 0x8 followed by mode 0 leaves rotationOnly at 1
// in the running engine. The engine still receives the full bits.
KvxResult handMode(Deshaker* d) {
  if (d->mode & kDeshakerModeRotationOnly) common(d)->rotationOnly = 1;
  if (d->mode & kDeshakerModeNoRollingShutter) common(d)->noRollingShutter = 1;
  return d->ops.setMode != nullptr ? d->ops.setMode(d, d->mode) : KVX_QNL_OK;
}

KvxResult handScanline(Deshaker* d) {
  if (d->ops.setScanlineOrientation != nullptr)
    return d->ops.setScanlineOrientation(d, d->scanline);
  common(d)->scanline = d->scanline;
  return KVX_QNL_OK;
}

KvxResult handRSCoeff(Deshaker* d) {
  if (d->ops.setRollingShutterCoeff != nullptr) return d->ops.setRollingShutterCoeff(d, d->rsCoeff);
  common(d)->rsCoeff = d->rsCoeff;
  return KVX_QNL_OK;
}

// The shared state holds two copies of the polygon, and both have to start from the caller's one.
void copyPolygon(Deshaker* d) {
  common(d)->outputPolygon = d->outputPolygon;
  common(d)->outputPolygon2 = d->outputPolygon;
}

}  // namespace

int32_t kvx_qnl_Deshaker_getBufferSize(int32_t delay) {
  if (delay < 0) delay = 0;
  int32_t best = 16384;
  // Takes the maximum over all types, as the type is not known until init and a later init may
  // switch to another.
  for (int32_t t = 0; t < kDeshakerTypes; ++t) {
    DeshakerOps o;
    int32_t (*size)(int32_t);
    // The order of the tests matters: engineOps has to run first, since it is what sets the size
    // pointer.
    if (engineOps(t, &o, &size) && size != nullptr && size(delay) > best) best = size(delay);
  }
  return best;
}

KvxResult kvx_qnl_construct_Deshaker(Deshaker* d, Env* env) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Wipes the engine storage too. On a record that is already initialised this would drop the
  // pointers to the engine's blocks without freeing them, so destruct has to come first.
  memset(d, 0, sizeof(*d));
  d->frameRate = 30.0;
  d->focalLength = 1000.0;
  d->fixLevel = 4;
  d->delay = 1;
  d->rsCoeff = 0.75;
  d->env = env;
  // A null env is reported only after the defaults are in place, so the record is in a defined
  // state even then.
  return env == nullptr ? KVX_QNL_ERROR_ARGUMENT : KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker(Deshaker* d) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Makes a second call harmless: the first one cleared the flag, and the engine's blocks are not
  // released twice.
  if (!d->initialised) return KVX_QNL_OK;
  const KvxResult r = d->ops.destruct != nullptr ? d->ops.destruct(d) : KVX_QNL_OK;
  d->initialised = 0;
  // The settings stay in the front, so an init may follow directly and will replay them.
  d->ops = DeshakerOps{};
  return r;
}

KvxResult kvx_qnl_Deshaker_setPel(Deshaker* d, Pel* pel) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  d->pel = pel;
  if (d->initialised) common(d)->pel = pel;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_setFrameRate(Deshaker* d, double fps) {
  if (d == nullptr || !rateInRange(fps)) return KVX_QNL_ERROR_ARGUMENT;
  // Stored before the engine is asked, so the value is kept for the next init even if the engine
  // returns an error.
  d->frameRate = fps;
  if (!d->initialised || d->ops.setFrameRate == nullptr) return KVX_QNL_OK;
  return d->ops.setFrameRate(d, fps);
}

KvxResult kvx_qnl_Deshaker_setMode(Deshaker* d, uint32_t bits) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  d->mode = bits;
  return d->initialised ? handMode(d) : KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_setFixLevel(Deshaker* d, int32_t level) {
  if (d == nullptr || !levelInRange(level)) return KVX_QNL_ERROR_ARGUMENT;
  d->fixLevel = level;
  if (!d->initialised || d->ops.setFixLevel == nullptr) return KVX_QNL_OK;
  return d->ops.setFixLevel(d, level);
}

KvxResult kvx_qnl_Deshaker_setNoMovementLevel(Deshaker* d, int32_t level) {
  if (d == nullptr || !levelInRange(level)) return KVX_QNL_ERROR_ARGUMENT;
  d->noMovementLevel = level;
  if (!d->initialised || d->ops.setNoMovementLevel == nullptr) return KVX_QNL_OK;
  return d->ops.setNoMovementLevel(d, level);
}

KvxResult kvx_qnl_Deshaker_setDelayNum(Deshaker* d, int32_t frames) {
  if (d == nullptr || frames < 0) return KVX_QNL_ERROR_ARGUMENT;
  // How soon a new delay counts is up to the engine: Average stores it and changes its window at
  // its next init.
  d->delay = frames;
  if (!d->initialised || d->ops.setDelayNum == nullptr) return KVX_QNL_OK;
  return d->ops.setDelayNum(d, frames);
}

KvxResult kvx_qnl_Deshaker_setScanlineOrientation(Deshaker* d, int32_t code) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  d->scanline = code;
  return d->initialised ? handScanline(d) : KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_setRollingShutterCoeff(Deshaker* d, double coeff) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  d->rsCoeff = coeff;
  return d->initialised ? handRSCoeff(d) : KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_setShakeRatio(Deshaker* d, double ratio) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  d->shakeRatio = ratio;
  if (!d->initialised) return KVX_QNL_OK;
  if (d->ops.setShakeRatio != nullptr) return d->ops.setShakeRatio(d, ratio);
  common(d)->shakeRatio = ratio;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_setViewAngle(Deshaker* d, double degrees, int32_t kind) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  d->viewAngle = degrees;
  d->viewAngleKind = kind;
  // Before init the input size is not known, so the angle is just kept; init turns it into a focal
  // length.
  return d->initialised ? handFocal(d, focalFromAngle(d)) : KVX_QNL_OK;
}

// The value lasts until the next init or setViewAngle, as both work the focal length out from the
// angle again and overwrite it.
KvxResult kvx_qnl_Deshaker_changeFocalLength(Deshaker* d, double focal) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return d->initialised ? handFocal(d, focal) : KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_setOutputPolygon(Deshaker* d, const DeshakerOutputPolygon* polygon) {
  if (d == nullptr || polygon == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Count 0 is refused, which leaves it free to mean that no polygon was given; init relies on
  // this.
  if (polygon->count < 1 || polygon->count > kDeshakerPolygonMaxPoints)
    return KVX_QNL_ERROR_ARGUMENT;
  d->outputPolygon = *polygon;
  if (d->initialised) copyPolygon(d);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_init(Deshaker* d, int32_t inWidth, int32_t inHeight, int32_t outWidth,
                                int32_t outHeight, int32_t type) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  d->inWidth = inWidth;
  d->inHeight = inHeight;
  // The type is checked before the old engine is touched, so a bad type leaves the running one
  // alive.
  if (type < 0 || type >= kDeshakerTypes) return KVX_QNL_ERROR_ARGUMENT;
  DeshakerOps ops;
  int32_t (*size)(int32_t);
  if (!engineOps(type, &ops, &size)) return KVX_QNL_ERROR_UNSUPPORTED;
  // The engine in the storage is the former one: only its own table can free what it holds.
  if (d->initialised && d->ops.destruct != nullptr) d->ops.destruct(d);
  // Cleared before construct: if that fails, the record counts as uninitialised and the old engine
  // is not destructed again.
  d->initialised = 0;
  d->ops = ops;
  KvxResult r = d->ops.construct(d, d->env);
  if (r != KVX_QNL_OK) {
    d->ops = DeshakerOps{};
    return r;
  }
  // Set before the settings are replayed, so that if one of the steps below fails, destruct still
  // reaches the new engine through its table and can free what it holds.
  d->initialised = 1;
  if (d->outputPolygon.count != 0) {
    if (d->outputPolygon.count < 1 || d->outputPolygon.count > kDeshakerPolygonMaxPoints)
      return KVX_QNL_ERROR_ARGUMENT;
    // Has to follow construct, which clears the storage the polygon is copied into.
    copyPolygon(d);
  }
  common(d)->pel = d->pel;
  if (d->ops.setFrameRate != nullptr && (r = d->ops.setFrameRate(d, d->frameRate)) != KVX_QNL_OK)
    return r;
  // Relies on the input size stored at the top of this function.
  if ((r = handFocal(d, focalFromAngle(d))) != KVX_QNL_OK) return r;
  if ((r = handMode(d)) != KVX_QNL_OK) return r;
  if (d->ops.setFixLevel != nullptr && (r = d->ops.setFixLevel(d, d->fixLevel)) != KVX_QNL_OK)
    return r;
  if (d->ops.setNoMovementLevel != nullptr &&
      (r = d->ops.setNoMovementLevel(d, d->noMovementLevel)) != KVX_QNL_OK)
    return r;
  // The delay must arrive before the engine's own init, where Average sizes its rings from it.
  if (d->ops.setDelayNum != nullptr && (r = d->ops.setDelayNum(d, d->delay)) != KVX_QNL_OK)
    return r;
  if ((r = handScanline(d)) != KVX_QNL_OK) return r;
  if ((r = handRSCoeff(d)) != KVX_QNL_OK) return r;
  // Comes last because the engine reads the replayed values here; Average, for one, takes its
  // margin from the mode and its spring width from the focal length.
  return d->ops.init(d, inWidth, inHeight, outWidth, outHeight);
}

KvxResult kvx_qnl_Deshaker_addGyroMvec8Real(Deshaker* d, const Mvec8Real* G) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!d->initialised) return KVX_QNL_ERROR_STATE;
  if (d->ops.addGyroMvec8Real != nullptr) return d->ops.addGyroMvec8Real(d, G);
  return kvx_qnl_Deshaker_Common_addGyroMvec8Real(common(d), G);
}

KvxResult kvx_qnl_Deshaker_addGravitationalAcceleration(Deshaker* d, const double* g) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!d->initialised) return KVX_QNL_ERROR_STATE;
  if (d->ops.addGravitationalAcceleration != nullptr)
    return d->ops.addGravitationalAcceleration(d, g);
  return kvx_qnl_Deshaker_Common_addGravitationalAcceleration(common(d), g);
}

KvxResult kvx_qnl_Deshaker_deshake(Deshaker* d, Mvec8Real* out, const Mvec8Real* in) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!d->initialised || d->ops.deshake == nullptr) return KVX_QNL_ERROR_STATE;
  // The motion and the output pointer go on unchecked. A null motion has a meaning of its own, and
  // a null output is left to the engine, which Average answers with an argument error.
  return d->ops.deshake(d, out, in);
}

KvxResult kvx_qnl_Deshaker_deshake6F32(Deshaker* d, Mvec6F32* out, const Mvec6F32* in) {
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!d->initialised || d->ops.deshake == nullptr) return KVX_QNL_ERROR_STATE;
  if (d->ops.deshake6F32 != nullptr) return d->ops.deshake6F32(d, out, in);
  // An engine without its own Q15 form: the homography path, reduced to an affine correction.
  if (out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  Mvec8Real H, C;
  KvxResult r;
  // The motion is converted into a local before anything is written to out. With no new frame H
  // stays unset, so the engine is given null and not its address.
  if (in != nullptr && (r = kvx_qnl_Deshaker_Util_Mvec6F32_toMvec8Real(&H, in)) != KVX_QNL_OK)
    return r;
  if ((r = d->ops.deshake(d, &C, in != nullptr ? &H : nullptr)) != KVX_QNL_OK) return r;
  const Deshaker_Common* c = common(d);
  // Uses the focal length and scan line of the shared state, the values the engine works with, and
  // reduces the matrix in place before the change to Q15.
  kvx_qnl_Deshaker_Util_Mvec8Real_calcAffineMvec(&C, &C, c->focalLength, c->scanline);
  return kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(out, &C);
}

KvxResult kvx_qnl_Deshaker_extractRotation(Deshaker* d, Mvec8Real* out, const Mvec8Real* in) {
  if (d == nullptr || out == nullptr || in == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (d->initialised && d->ops.extractRotation != nullptr)
    return d->ops.extractRotation(d, out, in);
  return kvx_qnl_Deshaker_Util_Mvec8Real_extractRotation(out, in, d->focalLength, d->scanline);
}

KvxResult kvx_qnl_Deshaker_extractPhysicalMotion(Deshaker* d, Mvec8Real* out, const Mvec8Real* in) {
  if (d == nullptr || out == nullptr || in == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double yaw, pitch, roll, x, y, z;
  const double f = d->focalLength;
  // The two null arguments leave out the parts that are not to be carried over. The same focal
  // length serves here and in the rebuild, so angles and translations convert back on the scale
  // they were taken with.
  const KvxResult r = kvx_qnl_Deshaker_Util_Mvec8Real_decompose(
      in, &yaw, &pitch, &roll, nullptr, &x, &y, &z, nullptr, f, d->scanline);
  if (r != KVX_QNL_OK) return r;
  kvx_qnl_Deshaker_Util_Mvec8Real_setPhysicalMotion(out, yaw, pitch, roll, x, y, z, f);
  out->angle0 = yaw;
  out->angle1 = pitch;
  out->angle2 = roll;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_getFailureCode(Deshaker* d, uint32_t* code) {
  if (d == nullptr || code == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Valid before init as well: construct zeroed the storage, so the code read below is then 0.
  if (d->initialised && d->ops.getFailureCode != nullptr) return d->ops.getFailureCode(d, code);
  *code = common(d)->failure;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_calcRollingShutterMvecForPrevInput(Deshaker* d, Mvec8Real* out,
                                                              const Mvec8Real* in) {
  if (d == nullptr || out == nullptr || in == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!d->initialised) return KVX_QNL_ERROR_STATE;
  Deshaker_Common* live = common(d);
  // The ring may be absent even with an engine in place, if its init failed; the index arithmetic
  // below needs the ring and its length.
  if (live->history.entries == nullptr) return KVX_QNL_ERROR_STATE;
  // The copy shares the history ring, and adding a frame writes the coming record: that record
  // is put back afterwards, so the live filter sees nothing of this.
  Deshaker_Common_Record* recs = static_cast<Deshaker_Common_Record*>(live->history.entries);
  // The slot after the current one, wrapping at the end: index 63 in a ring of 64 leads to slot 0.
  Deshaker_Common_Record* next = &recs[(live->history.index + 1) % live->history.length];
  const Deshaker_Common_Record saved = *next;
  // A copy by value protects the counters and matrices, but its entries pointer still leads to the
  // live ring. For the length of this call that ring is altered, so no other thread may use the
  // filter meanwhile.
  Deshaker_Common copy = *live;
  KvxResult r = kvx_qnl_Deshaker_Common_addMvec8Real(&copy, in);
  // Skipped if adding failed. Either way control reaches the restore below, so an early return
  // must not be put between here and there.
  if (r == KVX_QNL_OK) r = kvx_qnl_Deshaker_Common_calcSimpleRS(&copy, out, copy.activeDelay - 1);
  *next = saved;
  return r;
}

KvxResult kvx_qnl_Deshaker_setInputRectForPrevInput(Deshaker* d, const Rectangle* rect) {
  if (d == nullptr || rect == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!d->initialised) return KVX_QNL_ERROR_STATE;
  return kvx_qnl_Deshaker_Common_setInputRectForPrevInput(common(d), rect);
}

KvxResult kvx_qnl_Deshaker_setInputPolygonForPrevInput(Deshaker* d,
                                                       const DeshakerOutputPolygon* polygon) {
  // The polygon is not tested for null here, unlike the rectangle above; the shared state receives
  // it as given.
  if (d == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!d->initialised) return KVX_QNL_ERROR_STATE;
  return kvx_qnl_Deshaker_Common_setInputPolygonForPrevInput(common(d), polygon);
}

KvxResult kvx_qnl_Deshaker_getRollingShutterMvec(Deshaker* d, Mvec8Real* out) {
  if (d == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!d->initialised) return KVX_QNL_ERROR_STATE;
  // Without a slot the caller gets a copy of the estimate now held in the shared state; nothing is
  // computed here.
  if (d->ops.getRollingShutterMvec != nullptr) return d->ops.getRollingShutterMvec(d, out);
  *out = common(d)->rs;
  return KVX_QNL_OK;
}
