/*
 * Runs video stabilization as one engine over a motion detector, a gyro integrator, a path filter,
 * lens tables and a mesh renderer. For each frame the caller gives the image timestamp, then any
 * sensor samples, then the image, calls stabilize and finally renders. addImage settles one motion
 * per frame from detector or gyro and puts it in a ring; stabilize feeds the newest to the path
 * filter and writes the correction into one of two meshes that render draws from. The state field
 * enforces the order: 0 means not initialised, 1 ready for a frame, and higher values mark the
 * sensor data already taken. Settings are passed to the sub-objects as they are set, but rings,
 * tables and meshes are built by init.
 */
#include "stabilizer/steadr4.h"

#include <string.h>

#include "base/rawdouble.h"
#include "stabilizer/deshakerutil.h"
#include "stabilizer/steadr4gyroout.h"
#include "stabilizer/steadr4util.h"

namespace {

// Highest image format number init accepts.
constexpr int32_t kMaxFormat = 71;
constexpr int32_t kMode7 = 7;  // gyro only
constexpr int32_t kMode8 = 8;  // the detector's rotation as the gyro
// Share of the engine's size query that the gyro analyser and the gyro rings' blocks draw on.
constexpr uint32_t kGyroReserve = 45480;
constexpr uint32_t kFixedReserve = 16384;
// The lens makes the path filter mind its outline when the corner ratio exceeds this.
constexpr double kLensFactorLimit = 1.1;
// Or-ed into the path filter's mode bits by the Deshaker init below.
constexpr uint32_t kDeshakerModeLens = 32;

// This table and the next three are indexed by quality, 0 to 2, which init checks before anything
// reads them.
const int32_t kShrinkBase[3] = {640, 640, 320};
const int32_t kMaxFeatPnts[3] = {192, 128, 192};
const double kSensitivity[3] = {0.6, 0.6, 0.2};
const int32_t kMeshSpacing[3] = {32, 16, 8};
// Indexed by mode - 2; modes 0 and 1 have no entry and use 0.
const uint32_t kDeshakerModes[7] = {1, 0, 0, 1, 1, 24, 24};  // MODE 2..8

// False for infinities and NaN, whose difference with themselves is NaN.
bool finite(double v) { return v - v == 0.0; }

bool validMode(int32_t m) { return m >= 0 && m < kSteadr4Modes; }
// These modes reduce motions to affine ones and skip the rolling-shutter steps of stabilize.
bool affineMode(int32_t m) { return m == 1 || m == 2 || m == 4 || m == 5 || m == 6; }
bool gyroMode(int32_t m) { return m >= 3 && m <= 6; }
// The engine takes gyro samples.
bool gyroSensor(const Steadr4* s) { return s->gyroClass || s->mode == kMode7; }

// Sizes are summed in 64 bits and cut here, so an overlarge sum reads as the largest value instead
// of wrapping to a small one.
uint32_t saturate(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

void identity(Mvec8Real* m) { kvx_qnl_Mvec8Real_setIdentity(m); }

// Centred motion to the corner origin and back.
KvxResult toCorner(const Steadr4* s, Mvec8Real* dst, const Mvec8Real* src) {
  return kvx_qnl_Deshaker_Util_Mvec8Real_changeOrigin(dst, src, -s->centreX, -s->centreY);
}
KvxResult toCentre(const Steadr4* s, Mvec8Real* dst, const Mvec8Real* src) {
  return kvx_qnl_Deshaker_Util_Mvec8Real_changeOrigin(dst, src, s->centreX, s->centreY);
}

int32_t outImageWidth(const Steadr4* s) {
  // Falls back to the cropping size until setOutputImageSize is called; construct stores -1 for
  // that.
  return s->outImageWidth >= 1 ? s->outImageWidth : s->outWidth;
}
int32_t outImageHeight(const Steadr4* s) {
  return s->outImageHeight >= 1 ? s->outImageHeight : s->outHeight;
}

int32_t shrinkRatio(int32_t w, int32_t h, int32_t quality) {
  // A 1920 x 1080 frame gives 1920 / 640 = 3 at quality 0 and 6 at quality 2. A frame smaller than
  // the base divides to 0, hence the floor of 1 at the end.
  int32_t r = (w > h ? w : h) / kShrinkBase[quality];
  kvx_qnl_MvecDetectMulti2_getRecommendedShrinkRatio(&r, r);
  return r < 1 ? 1 : r;
}

template <typename T>
void freeBlock(Env* env, T** p) {
  // The pointer is cleared only when the free succeeded, so a caller can tell a failed free from
  // the pointer that is left; init relies on it.
  if (*p != nullptr && !KVX_QNL_FAILED(kvx_qnl_Heap2_free(env, *p))) *p = nullptr;
}

void pushMotion(Steadr4* s, const Mvec8Real& m) {
  // The index steps backward, so the newest entry is at motionIndex and older ones follow it. With
  // 3 entries it runs 0, 2, 1, 0.
  s->motionIndex = (s->motionIndex + s->motionCapacity - 1) % s->motionCapacity;
  s->motions[s->motionIndex] = m;
}
const Mvec8Real& motionBack(const Steadr4* s, int32_t k) {
  // k = 0 is the newest motion. k must stay below the capacity, because a larger one wraps round
  // to a newer frame without notice.
  return s->motions[(s->motionIndex + k) % s->motionCapacity];
}

// Valid only after init has allocated the records; the callers check that or the state first.
Steadr4_FrameRecord& record(Steadr4* s) { return s->records[s->recordIndex]; }

bool emptyRect(const Rectangle& r) { return r.left >= r.right || r.top >= r.bottom; }

// The rectangle clipped to the frame; the whole frame when nothing is left.
Rectangle frameRect(const Rectangle& r, int32_t w, int32_t h) {
  // In a 1920 x 1080 frame {-10, 0, 500, 2000} becomes {0, 0, 500, 1080}. The all-zero rectangle
  // left by construct is empty and so selects the whole frame.
  Rectangle c = {r.left > 0 ? r.left : 0, r.top > 0 ? r.top : 0, r.right < w ? r.right : w,
                 r.bottom < h ? r.bottom : h};
  return emptyRect(c) ? Rectangle{0, 0, w, h} : c;
}

Steadr4_Util_Frame utilFrame(const Steadr4* s) {
  return Steadr4_Util_Frame{s->centreX, s->centreY, s->width, s->height, s->scanline};
}

// The view angle as the sub-objects take it: a measured angle is the lens's, corrected for its
// distortion once the tables are built.
KvxResult pushViewAngle(Steadr4* s) {
  double a = s->viewAngle;
  // Without built tables the angle passes unchanged, which is why init calls this again after
  // building them.
  if (s->viewAngleMeasured && s->lensDistortion && s->lens.length > 0)
    kvx_qnl_Steadr4_Lens_correctViewAngle(&s->lens, &a, s->viewAngle, s->viewAngleKind);
  const int32_t k = s->viewAngleKind;
  KvxResult r;
  if ((r = kvx_qnl_MvecDetectMulti2_setViewAngle(&s->detector, a, k)) != KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_Gyro_setViewAngle(&s->gyro, a, k)) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_setViewAngle(&s->deshaker, a, k)) != KVX_QNL_OK)
    return r;
  return kvx_qnl_GyroAnalyzer_setViewAngle(&s->analyzer, a, k);
}

KvxResult pushShutter(Steadr4* s) {
  // The readout as a share of the frame interval: 20 ms (20000000 ns) at 30 fps is 0.6. It depends
  // on both values, so both setters come through here.
  s->shutterCoef = s->frameRate * static_cast<double>(s->readout) / 1e9;
  s->gyro.shutterCoef = s->shutterCoef;
  return kvx_qnl_Deshaker_setRollingShutterCoeff(&s->deshaker, s->shutterCoef);
}

// Focal length in pixels of the zoomed image: the gyro's own value times the pre-zoom ratio.
double focal(const Steadr4* s) { return s->gyro.focal * s->gyro.scale; }

// The gyro update of a frame, without the state checks (addImage makes an empty one for a frame
// that had no samples once gyro data was seen).
KvxResult gyroUpdate(Steadr4* s, const double* x, const double* y, const double* z,
                     const int64_t* ts, int32_t n) {
  // The integration must come first, since the three outputs below read its result for the current
  // interval.
  KvxResult r = kvx_qnl_Steadr4_Gyro_updateGyroData(&s->gyro, x, y, z, ts, n);
  if (r != KVX_QNL_OK) return r;
  Steadr4_FrameRecord& rec = record(s);
  // An interval without samples has no rotation to offer. Its two gyro motions become identities,
  // and addImage then gives the detector no starting motion.
  const int32_t valid = s->gyro.samplesInInterval != 0;
  if ((r = kvx_qnl_Steadr4_Gyro_outputMvec8Real(&s->gyro, &rec.gyroMotion)) != KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_Gyro_outputGyroMvec8Real(&s->gyro, &rec.gyroOnlyMotion)) != KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_Gyro_outputNoMovementMvec8Real(&s->gyro, &rec.noMovementMotion)) !=
          KVX_QNL_OK)
    return r;
  if (!valid) {
    identity(&rec.gyroMotion);
    identity(&rec.gyroOnlyMotion);
  } else if (s->affineClass) {
    kvx_qnl_Deshaker_Util_Mvec8Real_calcAffineMvec(&rec.gyroMotion, &rec.gyroMotion, focal(s),
                                                   s->scanline);
  }
  rec.gyroValid = valid;
  // The path filter gets a motion from every update, an identity included, so that its gyro
  // history keeps pace with the frames.
  if ((r = kvx_qnl_Deshaker_addGyroMvec8Real(&s->deshaker, &rec.gyroOnlyMotion)) != KVX_QNL_OK)
    return r;
  // Only real samples switch on the gyro paths of stabilize. The per-frame flag is set for an
  // empty update too, which keeps addImage from making another.
  if (n >= 1) s->gyroSeen = 1;
  s->gyroThisFrame = 1;
  return KVX_QNL_OK;
}

}  // namespace

int32_t kvx_qnl_Steadr4_MvecDetectMulti2_getBufferSize(int32_t width, int32_t height,
                                                       int32_t frames, int32_t budget) {
  // The finest detector of any quality: the smallest shrink ratio and the most points.
  const int32_t ratio = shrinkRatio(width, height, 0);
  // A budget below the 192 points of quality 0 is raised to that, so the size also covers an init
  // at any quality.
  const int32_t points = budget > kMaxFeatPnts[0] ? budget : kMaxFeatPnts[0];
  return kvx_qnl_MvecDetectMulti2_getBufferSize(width, height, frames, ratio, points);
}

uint32_t kvx_qnl_Steadr4_getBufferSize(int32_t width, int32_t height, int32_t frames, int32_t mode,
                                       int32_t budget) {
  // Starting from an unsigned 64-bit constant makes the whole sum 64-bit.
  uint64_t n = 3ull * static_cast<uint32_t>(kvx_qnl_Renderer2_Params_getBufferSize()) + kFixedReserve;
  if (mode != kMode7) {
    const int32_t d = kvx_qnl_Steadr4_MvecDetectMulti2_getBufferSize(width, height, frames, budget);
    // A negative detector size is passed on as the largest value, so that a failed query cannot
    // look like a small requirement.
    if (d < 0) return 0xFFFFFFFFu;
    n += static_cast<uint32_t>(d);
  }
  // The path filter and the gyro rings exist in every MODE.
  n += static_cast<uint32_t>(kvx_qnl_Deshaker_getBufferSize(kSteadr4MaxDelay));
  n += kvx_qnl_Steadr4_Gyro_getBufferSize() + kGyroReserve;
  n += kvx_qnl_Steadr4_Lens_getBufferSize(width, height);
  return saturate(n);
}

KvxResult kvx_qnl_construct_Steadr4(Steadr4* s, Env* env) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Zeroed first, so every pointer is null and state is 0 before a sub-constructor can fail.
  memset(s, 0, sizeof(*s));
  s->env = env;
  KvxResult r;
  if ((r = kvx_qnl_construct_MvecDetectMulti2(&s->detector, env)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_Steadr4_Gyro(&s->gyro, env)) != KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_Error_clear(&s->error)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_Steadr4_Lens(&s->lens, env)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_Deshaker(&s->deshaker, env)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_Renderer2(&s->renderer, env)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_Renderer2_Params(&s->meshes[0], env)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_Renderer2_Params(&s->meshes[1], env)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_GyroAnalyzer(&s->analyzer, env)) != KVX_QNL_OK)
    return r;
  s->outImageWidth = s->outImageHeight = -1;
  // Points into the record itself, so a constructed engine must not be copied or moved in memory.
  s->currentMesh = &s->meshes[0];
  s->lensCoef[0] = 1.0;
  // One coefficient of 1 is only a placeholder, as lensDistortion stays 0 until coefficients are
  // set.
  s->lensCoefCount = 1;
  identity(&s->corrected);
  identity(&s->scale);
  identity(&s->output);
  s->viewAngleKind = 1;
  s->viewAngle = 45.0;
  s->frameRate = 30.0;
  s->requestedDelay = s->delay = 1;
  s->preZoom = 1.0;
  // Needs all four objects it writes to, so it comes after their constructors.
  return pushViewAngle(s);
}

KvxResult kvx_qnl_destruct_Steadr4(Steadr4* s) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r;
  // Stops at the first failure, with the records, the ring and the state kept.
  if ((r = kvx_qnl_destruct_MvecDetectMulti2(&s->detector)) != KVX_QNL_OK ||
      (r = kvx_qnl_destruct_Steadr4_Gyro(&s->gyro)) != KVX_QNL_OK ||
      (r = kvx_qnl_destruct_Steadr4_Lens(&s->lens)) != KVX_QNL_OK ||
      (r = kvx_qnl_destruct_Deshaker(&s->deshaker)) != KVX_QNL_OK ||
      (r = kvx_qnl_destruct_Renderer2(&s->renderer)) != KVX_QNL_OK ||
      (r = kvx_qnl_destruct_Renderer2_Params(&s->meshes[0])) != KVX_QNL_OK ||
      (r = kvx_qnl_destruct_Renderer2_Params(&s->meshes[1])) != KVX_QNL_OK ||
      (r = kvx_qnl_destruct_GyroAnalyzer(&s->analyzer)) != KVX_QNL_OK)
    return r;
  freeBlock(s->env, &s->records);
  freeBlock(s->env, &s->motions);
  s->state = 0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_setPel(Steadr4* s, Pel* pel) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  s->pel = pel;
  KvxResult r;
  if ((r = kvx_qnl_MvecDetectMulti2_setPel(&s->detector, pel)) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_setPel(&s->deshaker, pel)) != KVX_QNL_OK)
    return r;
  // Before init the renderer is left alone; init starts it with the pel stored above.
  if (s->state < 1) return KVX_QNL_OK;
  if ((r = kvx_qnl_Renderer2_initWithPel(&s->renderer, pel)) != KVX_QNL_OK) return r;
  // The mode is set after each start of the renderer: mode 6 copies pixels, the others
  // interpolate.
  return kvx_qnl_Renderer2_setMode(&s->renderer, s->mode == 6 ? KVX_QNL_RENDERER2_MODE_COPY
                                                              : KVX_QNL_RENDERER2_MODE_BILINEAR);
}

KvxResult kvx_qnl_Steadr4_setMode(Steadr4* s, int32_t mode) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!validMode(mode)) return KVX_QNL_ERROR_UNSUPPORTED;
  // Set it before init. The gyro and affine classes, the detector and the path filter type are
  // derived from it there, while the frame calls also read the mode directly.
  s->mode = mode;
  return KVX_QNL_OK;
}

// The delay in force from the one requested: the gyro's frames lag one frame with the timestamp
// corrector, and a delay below 0 would leave rings of no entries.
static KvxResult applyDelay(Steadr4* s) {
  // A request of 5 gives 4 with the corrector and 5 without. The default request of 1 gives 0 with
  // it, and at 0 stabilize skips both rolling-shutter steps.
  const int32_t d = s->requestedDelay - (s->gyro.corrector ? 1 : 0);
  s->delay = d > 0 ? d : 0;
  return kvx_qnl_Deshaker_setDelayNum(&s->deshaker, s->delay);
}

KvxResult kvx_qnl_Steadr4_activateTimestampCorrector(Steadr4* s, int32_t flag) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Stored before applyDelay, which reads it.
  s->gyro.corrector = flag != 0;
  return applyDelay(s);
}

KvxResult kvx_qnl_Steadr4_setDelayFrameNum(Steadr4* s, int32_t n) {
  if (s == nullptr || n < 0) return KVX_QNL_ERROR_ARGUMENT;
  if (n > kSteadr4MaxDelay) return KVX_QNL_ERROR_UNSUPPORTED;
  // Kept apart from the delay in force, so switching the corrector on and off loses nothing. The
  // motion ring is sized from this number at init, so a changed number needs a new init.
  s->requestedDelay = n;
  return applyDelay(s);
}

KvxResult kvx_qnl_Steadr4_setOutputImageSize(Steadr4* s, int32_t w, int32_t h) {
  if (s == nullptr || w < 1 || h < 1) return KVX_QNL_ERROR_ARGUMENT;
  s->outImageWidth = w;
  s->outImageHeight = h;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_setDetectionRect(Steadr4* s, const Rectangle* rect) {
  if (s == nullptr || rect == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Stored as given; init clips it to the frame and passes it to the detector.
  s->detectionRect = *rect;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_setInputRect(Steadr4* s, const Rectangle* rect) {
  if (s == nullptr || rect == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  s->inputRect = *rect;
  // Clipped at once when the frame size is known, since render reads it directly; before init the
  // clipping waits for the size.
  if (s->state >= 1) s->inputRect = frameRect(*rect, s->width, s->height);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_setFrameRate(Steadr4* s, double fps) {
  // The negated comparison also rejects NaN.
  if (s == nullptr || !(fps > 0.0) || !finite(fps)) return KVX_QNL_ERROR_ARGUMENT;
  s->frameRate = fps;
  s->gyro.frameRate = fps;
  const KvxResult r = kvx_qnl_Deshaker_setFrameRate(&s->deshaker, fps);
  if (r != KVX_QNL_OK) return r;
  // The shutter coefficient contains the rate, so it has to be computed again.
  return pushShutter(s);
}

KvxResult kvx_qnl_Steadr4_setViewAngle(Steadr4* s, double degrees, int32_t kind, int32_t measured) {
  // Only the kind and finiteness are checked here; the sub-objects may still refuse the angle,
  // after it has been stored.
  if (s == nullptr || kind < 0 || kind > 2 || !finite(degrees)) return KVX_QNL_ERROR_ARGUMENT;
  s->viewAngle = degrees;
  s->viewAngleKind = kind;
  s->viewAngleMeasured = measured != 0;
  return pushViewAngle(s);
}

KvxResult kvx_qnl_Steadr4_setPreZoomRatio(Steadr4* s, double r) {
  if (s == nullptr || !(r >= 1.0) || !finite(r)) return KVX_QNL_ERROR_ARGUMENT;
  s->preZoom = r;
  s->gyro.scale = r;
  // The lens tables are looked up by unzoomed radius: at a zoom of 2 a point 400 pixels from the
  // centre reads the entry for 200.
  s->lens.radiusScale = 1.0 / r;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_setReadoutTime(Steadr4* s, int64_t readout) {
  if (s == nullptr || readout < 0) return KVX_QNL_ERROR_ARGUMENT;
  s->readout = readout;
  return pushShutter(s);
}

KvxResult kvx_qnl_Steadr4_setScanlineOrientation(Steadr4* s, int32_t orientation) {
  if (s == nullptr || (orientation != 0 && orientation != 1)) return KVX_QNL_ERROR_ARGUMENT;
  // The engine, the gyro and the path filter each keep their own copy, and these must agree.
  s->scanline = orientation;
  s->gyro.scanline = orientation;
  return kvx_qnl_Deshaker_setScanlineOrientation(&s->deshaker, orientation);
}

KvxResult kvx_qnl_Steadr4_setLensDistortionCoeff(Steadr4* s, const double* coef, int32_t n) {
  if (s == nullptr || n < 0 || (n > 0 && coef == nullptr)) return KVX_QNL_ERROR_ARGUMENT;
  if (n > kSteadr4LensMaxCoefficients) return KVX_QNL_ERROR_UNSUPPORTED;
  // The unused places are zeroed because init hands the whole array to the lens, not just the
  // first n.
  for (int32_t k = 0; k < kSteadr4LensMaxCoefficients; ++k) s->lensCoef[k] = k < n ? coef[k] : 0.0;
  s->lensCoefCount = n;
  // n = 0 switches the distortion off. New coefficients reach the tables at the next init.
  s->lensDistortion = n > 0;
  if (n == 0) s->lensCoef[0] = 1.0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_setImageGyroOffset(Steadr4* s, int64_t offset) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  s->gyro.offset = offset;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_setHallGyroOffset(Steadr4* s, int64_t offset) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  s->gyro.hallOffset = offset;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_setMotionCheckScales(Steadr4* s, double gyroTolerance, double stillness) {
  // Written as negated comparisons so that NaN is refused along with negative values.
  if (s == nullptr || !(gyroTolerance >= 0.0) || !(stillness >= 0.0) || !finite(gyroTolerance) ||
      !finite(stillness))
    return KVX_QNL_ERROR_ARGUMENT;
  s->error.gyroTolerance = gyroTolerance;
  s->error.stillnessScale = stillness;
  return KVX_QNL_OK;
}

// ---- Adapters ----

KvxResult kvx_qnl_Steadr4_Lens_toRay(void* ctx, int32_t* X, int32_t* Y, int32_t* Z, int32_t x,
                                     int32_t y, int32_t w, int32_t h);
KvxResult kvx_qnl_Steadr4_Lens_fromRay(void* ctx, int32_t* x, int32_t* y, int32_t X, int32_t Y,
                                       int32_t Z, int32_t w, int32_t h);

namespace {

// A level point (pixels of a w x h level) moved about the lens centre by the table's ratio at its
// radius, in input pixels; Q15 of the level out. The lookup holds radii past the table at its last
// entry and gives 1 without tables.
void lensMap(const Steadr4* s, const double* table, double px, double py, int32_t w, int32_t h,
             int32_t* ox, int32_t* oy) {
  // Input pixels per level pixel: a level 480 wide of a 1920 wide frame gives 4, so level point
  // 100 lies at input pixel 400.
  const double sx = static_cast<double>(s->width) / w, sy = static_cast<double>(s->height) / h;
  const Steadr4_Lens& L = s->lens;
  const double dx = px * sx - L.centreX, dy = py * sy - L.centreY;
  const double ratio = kvx_lens::lookup(table, L.length, kvx_qnl_RawDouble_hypot(dx, dy) * L.radiusScale);
  // Undoes the shift and the scale of the lines above. With a ratio of 1 the point comes back
  // unchanged, 100 as 100 * 32768.
  const double qx = (dx * ratio + L.centreX) / sx * 32768.0, qy = (dy * ratio + L.centreY) / sy * 32768.0;
  *ox = kvx_util::clampToInt(qx, INT32_MIN, INT32_MAX, 0);
  *oy = kvx_util::clampToInt(qy, INT32_MIN, INT32_MAX, 0);
}

}  // namespace

KvxResult kvx_qnl_Steadr4_Lens_toRay(void* ctx, int32_t* X, int32_t* Y, int32_t* Z, int32_t x,
                                     int32_t y, int32_t w, int32_t h) {
  const Steadr4* s = static_cast<const Steadr4*>(ctx);
  if (s == nullptr || X == nullptr || Y == nullptr || Z == nullptr || w < 1 || h < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  // The ray is a level position in Q15 with Z = 1.0 in Q15, and fromRay divides by Z to get level
  // pixels again.
  lensMap(s, s->lens.inverse, x / 32768.0, y / 32768.0, w, h, X, Y);
  *Z = 32768;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Lens_fromRay(void* ctx, int32_t* x, int32_t* y, int32_t X, int32_t Y,
                                       int32_t Z, int32_t w, int32_t h) {
  const Steadr4* s = static_cast<const Steadr4*>(ctx);
  if (s == nullptr || x == nullptr || y == nullptr || w < 1 || h < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  if (Z == 0) return KVX_QNL_ERROR_FAILED;  // a ray parallel to the image plane
  // The other table of the pair: inverse leads from the distorted image to the ray, distortion
  // leads back.
  lensMap(s, s->lens.distortion, static_cast<double>(X) / Z, static_cast<double>(Y) / Z, w, h, x, y);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_MvecDetectMulti2_init(Steadr4* s, int32_t frames) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  MvecDetectMulti2* det = &s->detector;
  // A fresh detector: its level count and region otherwise stay those of its first init.
  KvxResult r;
  // Reconstructing drops every setting, so all of them are made again below, the pel and the view
  // angle included.
  if ((r = kvx_qnl_destruct_MvecDetectMulti2(det)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_MvecDetectMulti2(det, s->env)) != KVX_QNL_OK)
    return r;
  const int32_t q = s->quality;
  // Affine modes ask for 6, mode 8 for 18 and the remaining detector modes for 8.
  const int32_t dof = s->affineClass ? 6 : (s->mode == kMode8 ? 18 : 8);
  if ((r = kvx_qnl_MvecDetectMulti2_setPel(det, s->pel)) != KVX_QNL_OK ||
      (r = pushViewAngle(s)) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_setShrinkRatio(det, shrinkRatio(s->width, s->height, q))) !=
          KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_setMaxFeatPntsNum(det, kMaxFeatPnts[q])) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_setReliabilitySensitivity(det, kSensitivity[q])) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_setHalfSearchSize(det, 2)) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_setHalfBlockMatchSize(det, 2)) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_setFeatPntWindowSize(det, 3)) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_setDof(det, dof)) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_setCoarsestMatchingActivated(det, !s->gyroClass)) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_setCoarsestPixsNum(det, 600)) != KVX_QNL_OK)
    return r;
  // The detector gets the engine itself as context and calls back into it, so the engine must stay
  // at the same address.
  if (s->lensDistortion &&
      (r = kvx_qnl_MvecDetectMulti2_setLensFunctions(det, s, kvx_qnl_Steadr4_Lens_toRay,
                                                     kvx_qnl_Steadr4_Lens_fromRay)) != KVX_QNL_OK)
    return r;
  const Rectangle& d = s->detectionRect;
  // The region is set only when it differs from the full frame; init has already clipped the
  // rectangle.
  if (d.left != 0 || d.top != 0 || d.right != s->width || d.bottom != s->height) {
    det->params.regionLeft = d.left;
    det->params.regionTop = d.top;
    det->params.regionRight = d.right;
    det->params.regionBottom = d.bottom;
  }
  return kvx_qnl_MvecDetectMulti2_init(det, s->width, s->height, frames);
}

KvxResult kvx_qnl_Steadr4_Deshaker_init(Steadr4* s) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The table begins at mode 2, so the test keeps the index from going negative.
  uint32_t bits = s->mode >= 2 ? kDeshakerModes[s->mode - 2] : 0u;
  if (s->lensDistortion && s->lens.length > 0) {
    // Half the diagonal, the farthest a pixel lies from the middle: about 1101 pixels for 1920 x
    // 1080. The table ratio there decides whether the lens bit is set.
    const double corner = kvx_qnl_RawDouble_hypot(s->width, s->height) * 0.5;
    if (kvx_lens::lookup(s->lens.distortion, s->lens.length, corner * s->lens.radiusScale) >
        kLensFactorLimit)
      bits |= kDeshakerModeLens;
  }
  // Chosen by the delay in force, not the requested one: a request of 9 with the timestamp
  // corrector gives 8 and still takes the short-delay filter. Mode 7 has its own filter for short
  // delays.
  const int32_t type = s->mode != kMode7 ? (s->delay < 9 ? kDeshakerMidRange : kDeshakerTrialError)
                                         : (s->delay < 9 ? kDeshakerGravity : kDeshakerTrialError);
  Deshaker* d = &s->deshaker;
  KvxResult r;
  // All settings go in before the init at the end, because the delay counts only from there.
  if ((r = kvx_qnl_Deshaker_setPel(d, s->pel)) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_setMode(d, bits)) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_setDelayNum(d, s->delay)) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_setFrameRate(d, s->frameRate)) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_setScanlineOrientation(d, s->scanline)) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_setRollingShutterCoeff(d, s->shutterCoef)) != KVX_QNL_OK)
    return r;
  return kvx_qnl_Deshaker_init(d, s->width, s->height, s->outWidth, s->outHeight, type);
}

KvxResult kvx_qnl_Steadr4_Renderer2_Params_init(Steadr4* s, Renderer2_Params* mesh) {
  if (s == nullptr || mesh == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Cell size in output image pixels: 32, 16 or 8 for quality 0, 1 or 2. The affine mesh gets the
  // square, 1024 at quality 0.
  const int32_t spacing = kMeshSpacing[s->quality];
  // The affine class has no rolling-shutter refinement: rows of one cell span the width.
  if (s->affineClass)
    return kvx_qnl_Renderer2_Params_initVertical(mesh, s, outImageWidth(s), outImageHeight(s),
                                                 spacing * spacing);
  return kvx_qnl_Renderer2_Params_init(mesh, s, outImageWidth(s), outImageHeight(s), spacing);
}

// ---- Lifecycle ----

namespace {

KvxResult initEngine(Steadr4* s, int32_t width, int32_t height, int32_t outWidth,
                     int32_t outHeight, int32_t format, int32_t frames, int32_t quality) {
  // Checked before anything is written, the mode too, because it indexes tables later.
  if (s == nullptr || width < 2 || height < 2 || outWidth < 1 || outHeight < 1 || format < 0 ||
      format > kMaxFormat || frames < 2 || quality < 0 || quality > 2 || !validMode(s->mode))
    return KVX_QNL_ERROR_ARGUMENT;
  // Set early; the wrapper below puts it back to 0 if a later step fails.
  s->state = 1;
  s->width = width;
  s->height = height;
  s->outWidth = outWidth;
  s->outHeight = outHeight;
  s->quality = quality;
  // Clipped here because the detector init further down compares the rectangle with the frame.
  s->detectionRect = frameRect(s->detectionRect, width, height);
  s->inputRect = frameRect(s->inputRect, width, height);
  s->centreX = width / 2.0;
  s->centreY = height / 2.0;
  // Derived before the sub-inits, which choose their settings by these two flags.
  s->gyroClass = gyroMode(s->mode);
  s->affineClass = affineMode(s->mode);
  const int32_t oiw = outImageWidth(s), oih = outImageHeight(s);
  KvxResult r;
  if ((r = kvx_qnl_Steadr4_Gyro_init(&s->gyro, width, height)) != KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_Error_init(&s->error, width, height)) != KVX_QNL_OK)
    return r;
  // The tables come before the view angle, the output polygon and the path filter, since all three
  // read them.
  if (s->lensDistortion) {
    r = kvx_qnl_Steadr4_Lens_init(&s->lens, width, height, (width - 1) / 2.0, (height - 1) / 2.0,
                                  oiw, oih, (oiw - 1) / 2.0, (oih - 1) / 2.0, outWidth, outHeight,
                                  s->lensCoef, kSteadr4LensMaxCoefficients);
    if (r != KVX_QNL_OK) return r;
  } else if ((r = kvx_qnl_destruct_Steadr4_Lens(&s->lens)) != KVX_QNL_OK) {
    return r;  // tables of an earlier init with distortion
  }
  if ((r = pushViewAngle(s)) != KVX_QNL_OK || (r = pushShutter(s)) != KVX_QNL_OK) return r;
  DeshakerOutputPolygon polygon;
  if ((r = kvx_qnl_Steadr4_Lens_calcPolygon(&s->lens, &polygon, outWidth, outHeight, 16)) !=
          KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_setOutputPolygon(&s->deshaker, &polygon)) != KVX_QNL_OK)
    return r;
  if (s->mode != kMode7 && (r = kvx_qnl_Steadr4_MvecDetectMulti2_init(s, frames)) != KVX_QNL_OK)
    return r;

  // The per-frame record and the image-motion ring, freed first on a re-init.
  freeBlock(s->env, &s->records);
  freeBlock(s->env, &s->motions);
  // A pointer that survived could not be freed, and overwriting it would lose the block.
  if (s->records != nullptr || s->motions != nullptr) return KVX_QNL_ERROR_MEMORY;
  s->records = static_cast<Steadr4_FrameRecord*>(
      kvx_qnl_Heap2_malloc(s->env, sizeof(Steadr4_FrameRecord)));
  if (s->records == nullptr) return KVX_QNL_ERROR_MEMORY;
  memset(s->records, 0, sizeof(Steadr4_FrameRecord));
  identity(&s->records->gyroMotion);
  identity(&s->records->gyroOnlyMotion);
  identity(&s->records->noMovementMotion);
  s->recordIndex = 0;
  s->recordCapacity = 1;
  // Back to the frame the caller renders, the requested delay: the timestamp corrector takes
  // its frame off the path filter's delay only, the images still run that many frames behind.
  const int32_t cap = s->requestedDelay + 1;
  // One entry more than the delay: a request of 5 needs the newest motion and the five before it.
  s->motions = static_cast<Mvec8Real*>(kvx_qnl_Heap2_malloc(s->env, cap * sizeof(Mvec8Real)));
  if (s->motions == nullptr) return KVX_QNL_ERROR_MEMORY;
  // Until enough frames have arrived, a look back finds no motion instead of unset memory.
  for (int32_t i = 0; i < cap; ++i) identity(&s->motions[i]);
  s->motionIndex = 0;
  s->motionCapacity = cap;

  // The second mesh is a copy of the first, so both have the same grid and stabilize can alternate
  // between them.
  if ((r = kvx_qnl_Steadr4_Deshaker_init(s)) != KVX_QNL_OK ||
      (r = kvx_qnl_Renderer2_initWithPel(&s->renderer, s->pel)) != KVX_QNL_OK ||
      (r = kvx_qnl_Renderer2_setMode(&s->renderer, s->mode == 6 ? KVX_QNL_RENDERER2_MODE_COPY
                                                                 : KVX_QNL_RENDERER2_MODE_BILINEAR)) !=
          KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_Renderer2_Params_init(s, &s->meshes[0])) != KVX_QNL_OK ||
      (r = kvx_qnl_Renderer2_Params_copy(&s->meshes[1], &s->meshes[0])) != KVX_QNL_OK ||
      (r = kvx_qnl_GyroAnalyzer_init(&s->analyzer, width, height)) != KVX_QNL_OK)
    return r;
  s->currentMesh = &s->meshes[0];
  identity(&s->corrected);
  identity(&s->output);
  identity(&s->scale);
  // Takes output image pixels to the centred cropping window of the input. For input width 1920,
  // cropping width 1728 and image width 864 the factor is 2 and the shift 96, so columns 0 and 864
  // land at 96 and 1824.
  s->scale.h00 = static_cast<double>(outWidth) / oiw;
  s->scale.h02 = width / 2.0 - outWidth / 2.0;
  s->scale.h11 = static_cast<double>(outHeight) / oih;
  s->scale.h12 = height / 2.0 - outHeight / 2.0;
  s->previousParams = 0;
  s->status = 0;
  // The sensor flags start again, so the gyro and gravity paths stay off until new samples arrive.
  s->gyroSeen = s->accelerometer = s->hall = s->gyroThisFrame = 0;
  s->counter = 0;
  return KVX_QNL_OK;
}

}  // namespace

// An init that fails part way leaves the engine uninitialised (state 0), so the frame calls refuse
// it instead of reaching the records and rings it did not get.
KvxResult kvx_qnl_Steadr4_init(Steadr4* s, int32_t width, int32_t height, int32_t outWidth,
                               int32_t outHeight, int32_t format, int32_t frames, int32_t quality) {
  const KvxResult r = initEngine(s, width, height, outWidth, outHeight, format, frames, quality);
  // This holds for refused arguments too: an engine that was running needs a successful init
  // before its next frame.
  if (r != KVX_QNL_OK && s != nullptr) s->state = 0;
  return r;
}

// ---- Per frame ----

KvxResult kvx_qnl_Steadr4_addImageTimestamp(Steadr4* s, int64_t ts) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // One timestamp per frame: after the first frame the state moves to 2 and a second call is
  // refused until stabilize has run.
  if (s->state != 1) return KVX_QNL_ERROR_STATE;
  // The visible rows begin (1 - 1/zoom) / 2 of the readout after the sensor's first row.
  const double shift = (1.0 - 1.0 / s->preZoom) * static_cast<double>(s->readout) / 2.0;
  // At a zoom of 2 and a readout of 20 ms the shift is (1 - 0.5) * 20 / 2 = 5 ms. The sum
  // saturates instead of wrapping near the largest time.
  const KvxResult r =
      kvx_qnl_Steadr4_Gyro_addImageTimestamp(&s->gyro, kvx_gyro::addSat(ts, static_cast<int64_t>(shift)));
  if (r != KVX_QNL_OK) return r;
  // The first frame has no earlier one to form an interval with, so the state stays at 1.
  if (s->counter >= 1) s->state = 2;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_updateGyroData(Steadr4* s, const double* x, const double* y,
                                         const double* z, const int64_t* ts, int32_t n) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (s->state < 1 || s->state > 3) return KVX_QNL_ERROR_STATE;
  // Modes without gyro accept the call, drop the samples and leave the state, so callers need not
  // know the mode.
  if (!gyroSensor(s)) return KVX_QNL_OK;
  const KvxResult r = gyroUpdate(s, x, y, z, ts, n);
  if (r != KVX_QNL_OK) return r;
  // Blocks a second gyro update and late Hall data in the same frame.
  s->state = 4;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_updateAccelerometerData(Steadr4* s, const double* x, const double* y,
                                                  const double* z, const int64_t* ts, int32_t n) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Allowed after the gyro update but not before it: once the state is 5, gyro samples are refused
  // until stabilize has run.
  if (s->state < 1 || s->state > 4) return KVX_QNL_ERROR_STATE;
  const KvxResult r = kvx_qnl_Steadr4_Gyro_updateAccelerometerData(&s->gyro, x, y, z, ts, n);
  if (r != KVX_QNL_OK) return r;
  // Stays set until the next init, so stabilize also reads gravity in later frames that bring no
  // samples.
  s->accelerometer = 1;
  s->state = 5;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_updateHallData(Steadr4* s, const int32_t* a, const int32_t* b,
                                         const int64_t* ts, int32_t n) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Hall data must arrive before the gyro samples of the frame. The state does not change, so it
  // may come in several calls.
  if (s->state < 1 || s->state > 2) return KVX_QNL_ERROR_STATE;
  const KvxResult r = kvx_qnl_Steadr4_Gyro_updateHallData(&s->gyro, &s->lens, a, b, ts, n);
  if (r != KVX_QNL_OK) return r;
  s->hall = 1;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_addImage(Steadr4* s, const Image* image) {
  if (s == nullptr || image == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (s->state < 1 || s->records == nullptr) return KVX_QNL_ERROR_STATE;
  // A larger image is accepted; only its top left width x height part is used.
  if (image->width < s->width || image->height < s->height) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r;
  // An empty update closes the gyro interval of a frame that got no samples, so the gyro frames
  // stay in step with the images.
  if (s->gyroSeen && !s->gyroThisFrame &&
      (r = gyroUpdate(s, nullptr, nullptr, nullptr, nullptr, 0)) != KVX_QNL_OK)
    return r;
  // The status starts afresh with each image, and stabilize adds its own bits later.
  s->status = 0;
  Steadr4_FrameRecord& rec = record(s);
  Mvec8Real m;
  // Only the gyro motion counts here, and the pixels are not read.
  if (s->mode == kMode7) {
    m = rec.gyroMotion;
    pushMotion(s, m);
    return KVX_QNL_OK;
  }
  MvecDetectMulti2* det = &s->detector;
  Image luma;
  if ((r = kvx_qnl_construct_Image(&luma, nullptr)) != KVX_QNL_OK ||
      (r = kvx_qnl_Image_initSubImageY(&luma, image, 0, 0, s->width, s->height)) != KVX_QNL_OK)
    return r;
  const bool prior = s->gyroClass && rec.gyroValid;
  if (prior) {
    Mvec8Real g;
    // The detector works from the corner origin and the engine from the centre, so motions are
    // converted on the way in and out.
    if ((r = toCorner(s, &g, &rec.gyroMotion)) != KVX_QNL_OK ||
        (r = kvx_qnl_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(det, &g)) != KVX_QNL_OK)
      return r;
  }
  Mvec8Real measured;
  uint32_t code = 0;
  int32_t reliability = 0;
  if ((r = kvx_qnl_MvecDetectMulti2_addImage(det, &luma)) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(det, &measured)) !=
          KVX_QNL_OK ||
      (r = toCentre(s, &m, &measured)) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_getFailureCode(det, &code)) != KVX_QNL_OK ||
      (r = kvx_qnl_MvecDetectMulti2_getReliability(det, &reliability)) != KVX_QNL_OK)
    return r;
  // Mode 8 keeps only the rotation of the measured motion, in place, so the check and the path
  // filter see nothing else.
  if (s->mode == kMode8 && (r = kvx_qnl_Deshaker_extractRotation(&s->deshaker, &m, &m)) != KVX_QNL_OK)
    return r;
  // The two low code bits mean unreliable, the higher ones a failed detection. Code 2 keeps the
  // motion, code 1 is unreliable but loses it, and code 4 is a failure and loses it.
  if (code & 3u) s->status |= kSteadr4StatusUnreliable;
  if (code & ~3u) s->status |= kSteadr4StatusDetectorFailed;
  // Low reliability alone keeps the motion (the check below weighs it); any other failure
  // leaves none.
  if (code & ~2u) identity(&m);
  // Copied before the check below, which may change m, so the offset analysis sees what the
  // detector measured.
  const Mvec8Real raw = m;
  const bool failed = (s->status & kSteadr4StatusDetectorFailed) != 0;
  // Without a usable gyro motion the check gets null and has only the detector's values to go by.
  if ((r = kvx_qnl_Steadr4_Error_process(&s->error, &m, prior ? &rec.gyroMotion : nullptr,
                                         &rec.noMovementMotion, failed ? 1 : 0, reliability)) !=
      KVX_QNL_OK)
    return r;
  s->status |= static_cast<uint32_t>(s->error.status);
  // Sent after the motion gyroUpdate passed on, so for a frame judged still the path filter last
  // hears of no rotation.
  if (s->gyroThisFrame && (s->status & kSteadr4StatusStill)) {
    Mvec8Real I;
    identity(&I);
    if ((r = kvx_qnl_Deshaker_addGyroMvec8Real(&s->deshaker, &I)) != KVX_QNL_OK) return r;
  }
  // Ring entries 1 and 0 are the times of the earlier and the later frame, the interval the
  // measured motion spans. Failed detections are left out.
  if (s->gyroClass && s->gyroSeen && !failed &&
      (r = kvx_qnl_GyroAnalyzer_addFrame(&s->analyzer, &s->gyro, &raw, reliability,
                                         kvx_gyro::frameEntry(s->gyro.rawRing, 1),
                                         kvx_gyro::frameEntry(s->gyro.rawRing, 0))) != KVX_QNL_OK)
    return r;
  pushMotion(s, m);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_setRawMvec8Real(Steadr4* s, const Mvec8Real* m) {
  if (s == nullptr || m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (s->motions == nullptr) return KVX_QNL_ERROR_STATE;
  Mvec8Real c;
  const KvxResult r = toCentre(s, &c, m);
  if (r != KVX_QNL_OK) return r;
  // Adds one ring entry just as addImage does, so it takes the place of addImage for a frame. The
  // status and the gyro data are not touched.
  pushMotion(s, c);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_stabilize(Steadr4* s) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (s->state < 1 || s->records == nullptr) return KVX_QNL_ERROR_STATE;
  Deshaker* d = &s->deshaker;
  Steadr4_FrameRecord& rec = record(s);
  KvxResult r;
  // 1. Gravity.
  if (s->accelerometer) {
    // Read for this frame before the path filter runs in step 5, which can use it only then.
    double g[3] = {0.0, 0.0, 0.0};
    if ((r = kvx_qnl_Steadr4_Gyro_outputGravitationalAcceleration(&s->gyro, g)) != KVX_QNL_OK ||
        (r = kvx_qnl_Deshaker_addGravitationalAcceleration(d, g)) != KVX_QNL_OK)
      return r;
  }
  // 2. Readout over the visible rows.
  // (A readout near the largest time rounds up to 2^63 as a double: kept at the largest.)
  const double visible = static_cast<double>(s->readout) / s->preZoom;
  // Pre-zoom shows only part of the rows: 20 ms at a zoom of 2 leaves 10 ms.
  rec.readout = visible < 9.2e18 ? static_cast<int64_t>(visible) : INT64_MAX;
  // True only once real samples have come. Until then a gyro engine uses the image-based branches.
  const bool gyroFlags = gyroSensor(s) && s->gyroSeen;
  const Steadr4_Util_Frame frame = utilFrame(s);
  Steadr4_Lens* lens = s->lensDistortion ? &s->lens : nullptr;
  // A copy of the newest motion; if none was added for this frame, the one of the previous frame
  // is used again.
  const Mvec8Real m = motionBack(s, 0);
  // 3. The previous input's usable area, through the rolling shutter.
  if (!s->affineClass && s->delay >= 1) {
    const int32_t n = s->lensDistortion ? 32 : 8;
    Rectangle rect;
    DeshakerOutputPolygon polygon;
    if (gyroFlags) {
      // With the timestamp corrector the newest integrated frame is already the previous input.
      r = kvx_qnl_Steadr4_Util_overwriteInputRectGyro(&s->gyro, s->gyro.corrector ? 0 : 1,
                                                      rec.readout, &frame, lens, n, &rect, &polygon);
    } else {
      Mvec8Real rs;
      r = kvx_qnl_Deshaker_calcRollingShutterMvecForPrevInput(d, &rs, &m);
      if (r == KVX_QNL_OK)
        r = kvx_qnl_Steadr4_Util_overwriteInputRect(&rs, s->width, s->height, lens, n, &rect,
                                                   &polygon);
    }
    if (r != KVX_QNL_OK || (r = kvx_qnl_Deshaker_setInputRectForPrevInput(d, &rect)) != KVX_QNL_OK ||
        (r = kvx_qnl_Deshaker_setInputPolygonForPrevInput(d, &polygon)) != KVX_QNL_OK)
      return r;
  }
  // 4.
  if ((r = kvx_qnl_Deshaker_changeFocalLength(d, focal(s))) != KVX_QNL_OK) return r;
  // 5. The path filter.
  if (s->affineClass) {
    Mvec6F32 a;
    kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(&a, &m);  // an unusable motion: the identity
    if ((r = kvx_qnl_Deshaker_deshake6F32(d, &a, &a)) != KVX_QNL_OK ||
        (r = kvx_qnl_Deshaker_Util_Mvec6F32_toMvec8Real(&s->corrected, &a)) != KVX_QNL_OK)
      return r;
  } else {
    // The detector's rotation plays the gyro's part here and has to be in place before the filter
    // step on the next line.
    if (s->mode == kMode8 && (r = kvx_qnl_Deshaker_addGyroMvec8Real(d, &m)) != KVX_QNL_OK) return r;
    if ((r = kvx_qnl_Deshaker_deshake(d, &s->corrected, &m)) != KVX_QNL_OK) return r;
  }
  // 6. The rolling-shutter term leaves the correction: the refinement below writes it per point.
  Mvec8Real rs;
  if ((r = kvx_qnl_Deshaker_getRollingShutterMvec(d, &rs)) != KVX_QNL_OK) return r;
  if (!gyroSensor(s)) {
    Mvec8Real inv;
    // Multiplies the inverse of the rolling-shutter motion into the correction. This branch serves
    // engines without gyro samples, affine ones included.
    if ((r = kvx_qnl_Mvec8Real_inv(&inv, &rs)) != KVX_QNL_OK ||
        (r = kvx_qnl_Mvec8Real_mult(&s->corrected, &inv, &s->corrected)) != KVX_QNL_OK)
      return r;
  } else if (s->gyroSeen) {
    r = s->mode == kMode7 ? kvx_qnl_Deshaker_extractRotation(d, &s->corrected, &s->corrected)
                          : kvx_qnl_Deshaker_extractPhysicalMotion(d, &s->corrected, &s->corrected);
    if (r != KVX_QNL_OK) return r;
  }
  // 7.
  uint32_t code = 0;
  if ((r = kvx_qnl_Deshaker_getFailureCode(d, &code)) != KVX_QNL_OK) return r;
  // Added to the bits addImage set, so the status is complete only after stabilize.
  if (code & kDeshakerFailClipped) s->status |= kSteadr4StatusClipped;
  if (code & kDeshakerFailStill) s->status |= kSteadr4StatusStill;
  // 8. The output motion into this frame's mesh.
  Renderer2_Params* mesh = &s->meshes[s->counter & 1];
  // The mesh was picked by the low bit of the counter, so the other one still holds the previous
  // frame. The scale joins here because the mesh starts from output image pixels.
  if ((r = toCorner(s, &s->output, &s->corrected)) != KVX_QNL_OK ||
      (r = kvx_qnl_Mvec8Real_mult(&s->output, &s->output, &s->scale)) != KVX_QNL_OK)
    return r;
  r = s->lensDistortion
          ? kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithDistortion(&s->lens, mesh, &s->output)
          : kvx_qnl_Renderer2_Params_setMvec8Real(mesh, &s->output);
  if (r != KVX_QNL_OK) return r;
  // 9. Rolling-shutter refinement of the mesh.
  if (!s->affineClass && s->delay >= 1) {
    if (gyroFlags) {
      r = kvx_qnl_Steadr4_Util_refineRSDistGyro(mesh, &s->gyro, s->delay, rec.readout, &frame);
    } else if (s->mode == kMode8) {
      const double coef = static_cast<double>(rec.readout) * s->frameRate / 1e9;
      // Looks back by the delay to the motion of the frame being rendered; the ring holds at least
      // that many. The coefficient uses the visible readout: 10 ms at 30 fps gives 0.3.
      r = kvx_qnl_Steadr4_Util_refineRSDistRotation(mesh, &motionBack(s, s->delay), focal(s), coef,
                                                   &frame);
      if (r == KVX_QNL_ERROR_ARGUMENT) r = KVX_QNL_OK;  // no usable rotation: nothing to follow
    } else {
      r = kvx_qnl_Steadr4_Util_refineRSDist(mesh, &rs, &frame);
    }
    if (r != KVX_QNL_OK) return r;
  }
  // 10.
  ++s->counter;
  // With previousParams set the pointer stays where usePreviousParamsForRendering put it.
  if (!s->previousParams) s->currentMesh = mesh;
  s->gyroThisFrame = 0;
  // Ready for the next timestamp. An earlier error return skips this, so the counter and state
  // stay as they were.
  s->state = 1;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_outputMvec8Real(Steadr4* s, Mvec8Real* out) {
  if (s == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *out = s->output;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(Steadr4* s, Mvec8Real* out, int32_t k) {
  if (s == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (s->motions == nullptr) return KVX_QNL_ERROR_STATE;
  // The ring holds the requested delay plus one motions, so with a delay of 5 k runs from 0, the
  // newest, to 5.
  if (k < 0 || k >= s->motionCapacity) return KVX_QNL_ERROR_ARGUMENT;
  return toCorner(s, out, &motionBack(s, k));
}

KvxResult kvx_qnl_Steadr4_render(Steadr4* s, Image* output, const Image* input,
                                 const Mvec8Real* transform) {
  if (s == nullptr || output == nullptr || input == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (s->state < 1) return KVX_QNL_ERROR_STATE;
  Renderer2_Params* mesh = s->currentMesh;
  KvxResult r;
  // A given transform overwrites the current mesh, lens and rolling-shutter terms included, and
  // stays there until the mesh is written again.
  if (transform != nullptr && (r = kvx_qnl_Renderer2_Params_setMvec8Real(mesh, transform)) != KVX_QNL_OK)
    return r;
  const Rectangle& in = s->inputRect;
  // Two pixels inside the input rectangle: for a 1920 wide frame, columns 2 to 1918. Mesh points
  // beyond that are pulled to the edge, in place, so the mesh keeps the clamped positions.
  const double l = in.left + 2.0, t = in.top + 2.0, rt = in.right - 2.0, b = in.bottom - 2.0;
  const int32_t n = mesh->nx * mesh->ny;
  for (int32_t i = 0; i < n; ++i) {
    mesh->srcX[i] = kvx_util::clampReal(mesh->srcX[i], l, rt);
    mesh->srcY[i] = kvx_util::clampReal(mesh->srcY[i], t, b);
  }
  return kvx_qnl_Renderer2_render(&s->renderer, output, input, mesh);
}

KvxResult kvx_qnl_Steadr4_getCroppingQuadr(Steadr4* s, double* quad) {
  if (s == nullptr || quad == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (s->state < 1) return KVX_QNL_ERROR_STATE;
  const Rectangle out = {0, 0, outImageWidth(s), outImageHeight(s)};
  // Describes the motion of the last stabilize; a transform passed to render does not show here.
  return kvx_qnl_Steadr4_Util_calcCroppingQuadr(&s->output, quad, &s->inputRect, &out, nullptr);
}

KvxResult kvx_qnl_Steadr4_usePreviousParamsForRendering(Steadr4* s) {
  if (s == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (s->state < 1) return KVX_QNL_ERROR_STATE;
  s->previousParams = 1;
  // Call it before stabilize. With the counter at 5 the last frame went into mesh 0, and (5 + 1) &
  // 1 picks that one; the next stabilize fills mesh 1 and render still draws the earlier frame.
  s->currentMesh = &s->meshes[(s->counter + 1) & 1];
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_getStatus(const Steadr4* s, uint32_t* status) {
  if (s == nullptr || status == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *status = s->status;
  return KVX_QNL_OK;
}
