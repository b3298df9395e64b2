// Setters, getters and queries of the public interface.
#include "api/quarnelconfig.h"

#include "api/quarnel.h"
#include "stabilizer/deshaker.h"
#include "stabilizer/gyroanalyzer.h"
#include "stabilizer/steadr4.h"
#include "stabilizer/steadr4gyro.h"

namespace {

// Level tables: a level indexes its table, anything outside is refused.
const double kMovingSubject[8] = {0, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1.0};
// A row of multipliers handed to the engine's motion check through kvx_quarnel_applyMotionLevels;
// level 4 gives 1 and level 7 gives 30. The same level also goes to the deshaker as a plain
// number, without this table.
const double kNoMovement[8] = {0, 0.4, 0.6, 0.8, 1, 3, 10, 30};
// The entry becomes ctx->epsilon as it stands: level 2 sets 3, and level 0 sets 0. The count of
// five is repeated as a literal in applySpatialLuma, so a longer table needs both changed.
const float kSpatialLumaEps[5] = {0, 2, 3, 4, 5};
const int32_t kTemporalLuma[5] = {0, 8, 11, 16, 32};
// The first five entries equal the luma table's; levels 5 to 8 go on to 256, so a chroma level may
// be valid where the same luma level is refused.
const int32_t kTemporalChroma[9] = {0, 8, 11, 16, 32, 48, 64, 128, 256};
// Also the bound for the moving-subject level, so it must stay equal to the length of
// kMovingSubject and kNoMovement; a larger value would let a level read past both tables.
constexpr int32_t kPathLevels = 8;         // fix and no-movement levels 0..7
// There is no table behind this bound: the level itself, 0..4, is written into the denoiser.
constexpr int32_t kSpatialChromaLevels = 5;  // the chroma denoiser's four pass patterns
// Inclusive, and the only bound on an enhancement level; there is no lower one, because everything
// below 1 selects the identity.
constexpr int32_t kMaxEnhanceLevel = 10;
constexpr int32_t kMaxWindow = 101;

// The upper end is exclusive, so passing a table's element count admits exactly its indexes: size
// 5 accepts 0 to 4. The test on the sign has to stay, since levels are signed and come straight
// from the caller.
inline bool inTable(int32_t level, int32_t size) { return level >= 0 && level < size; }

// The camera setters: refused once a frame's intake has begun (after the value is stored).
inline KvxResult stateCheck(const QuarnelContext* ctx) {
  // States 0 and 1 pass. As callers store their value before asking, a STATE result does not mean
  // nothing changed: the getter already reports the new setting while the engine has not been
  // given it.
  return ctx->engine.state > 1 ? KVX_QNL_ERROR_STATE : KVX_QNL_OK;
}

// Image-to-gyro offset from the timestamp offsets, the exposure and the skew (saturating: the
// caller's offsets may be any 64-bit values).
KvxResult pushImageGyroOffset(QuarnelContext* ctx) {
  // Every term is read from the stored parameters, so the setter of any one of them must store its
  // value, halves included, before calling this.
  const QuarnelParams& p = ctx->params;
  using kvx_gyro::subSat;
  // Gyro offset minus image offset, half the exposure and half the skew. With 5 ms, 1 ms, an
  // exposure of 10 ms and a skew of 20 ms this is 5 - 1 - 5 - 10 = -11 ms, passed as -11000000 ns.
  const int64_t offset =
      subSat(subSat(subSat(p.gyroTsOffset, p.imageTsOffset), p.exposureHalf), p.skewHalf);
  // setImageGyroTimeLag calls this same engine setter with its lag alone, without the terms above,
  // so the order in which a caller uses the two kinds of setter matters.
  return kvx_qnl_Steadr4_setImageGyroOffset(&ctx->engine, offset);
}

// Depends on two settings, so both the hall and the gyro offset setter call it. It makes no state
// check of its own, and setGyroTimestampOffset calls it ahead of its check, so the hall offset is
// pushed even when the image offset is then refused.
KvxResult pushHallGyroOffset(QuarnelContext* ctx) {
  // Hall minus gyro: a hall offset of 3 ms and a gyro offset of 5 ms give -2 ms.
  return kvx_qnl_Steadr4_setHallGyroOffset(
      &ctx->engine, kvx_gyro::subSat(ctx->params.hallTsOffset, ctx->params.gyroTsOffset));
}

// Readout time from the rolling-shutter percentage of the frame period.
KvxResult pushShutterPercent(QuarnelContext* ctx) {
  // Only the engine's readout time is updated here; params.skew and skewHalf keep their values, so
  // the image-to-gyro offset does not follow the percentage.
  const QuarnelParams& p = ctx->params;
  // percent / 100 of a period of 1e9 / rate nanoseconds, folded into one factor of 1e7. The
  // initial 80 percent at 30.0 frames per second gives 8e8 / 30, truncated below to 26666666 ns.
  const double readout = p.shutterPercent * 1e7 / p.frameRate;
  // Written as a negation so that NaN is refused too. The upper limit also catches infinity and
  // keeps the value below the int64_t maximum of about 9.22e18, beyond which the cast would be
  // undefined.
  if (!(readout >= 0.0) || readout > 9.0e18) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_Steadr4_setReadoutTime(&ctx->engine, static_cast<int64_t>(readout));
}

// Expects a positive rate that is not NaN; both public setters check this before calling, since
// the rate is later used as a divisor.
KvxResult applyFrameRate(QuarnelContext* ctx, double fps) {
  // Stored first because pushShutterPercent reads the rate back from the parameters; storing it
  // later would derive the readout time from the old rate.
  ctx->params.frameRate = fps;
  KvxResult r = stateCheck(ctx);
  // The engine takes the rate before the readout time, and a refusal at either step ends the call
  // with the new rate still stored.
  if (r != KVX_QNL_OK || (r = kvx_qnl_Steadr4_setFrameRate(&ctx->engine, fps)) != KVX_QNL_OK)
    return r;
  // The percentage is relative to the frame period, so a new rate changes the readout time it
  // stands for. A skew set explicitly is an absolute time and stays valid, hence nothing is pushed
  // once skew is 0 or more.
  return ctx->params.skew < 0 ? pushShutterPercent(ctx) : KVX_QNL_OK;
}

// Common body of the two view angle setters, which differ only in the measured flag passed on to
// the engine. It applies the handle rules itself because those setters are not built from the
// setter macro.
KvxResult applyViewAngle(QuarnelHandle* handle, int32_t kind, double degrees, int32_t measured) {
  QuarnelContext* ctx;
  KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK || kind < 0 || kind > 2) return r;
  // The angle is not range-checked here. It is kept together with its kind even if the state check
  // or the engine then refuses, so getViewAngle can return a pair the engine did not take.
  ctx->params.viewAngle = degrees;
  ctx->params.viewAngleKind = kind;
  if ((r = stateCheck(ctx)) != KVX_QNL_OK) return r;
  return kvx_qnl_Steadr4_setViewAngle(&ctx->engine, degrees, kind, measured);
}

// Touches only context fields: there is no engine call and no state check, so the level can be
// changed in any state. A level outside the table leaves both the stored level and epsilon as they
// were.
KvxResult applySpatialLuma(QuarnelContext* ctx, int32_t level) {
  if (!inTable(level, 5)) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.spatialLumaLevel = level;
  ctx->epsilon = kSpatialLumaEps[level];
  return KVX_QNL_OK;
}

KvxResult applySpatialChroma(QuarnelContext* ctx, int32_t level) {
  if (!inTable(level, kSpatialChromaLevels)) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.spatialChromaLevel = level;
  // The level is written directly into the denoiser's field, so the range check above is the only
  // one made on this path.
  ctx->hushgrain.level = level;
  return KVX_QNL_OK;
}

KvxResult applyTemporalLuma(QuarnelContext* ctx, int32_t level) {
  if (!inTable(level, 5)) return KVX_QNL_ERROR_ARGUMENT;
  // Stored before the denoiser is called, so the getter returns this level even if the call below
  // fails.
  ctx->params.temporalLumaLevel = level;
  return kvx_qnl_Hushgrain2_setDenoiseLevelY(&ctx->hushgrain2, kTemporalLuma[level]);
}

KvxResult applyTemporalChroma(QuarnelContext* ctx, int32_t level) {
  if (!inTable(level, 9)) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.temporalChromaLevel = level;
  // The denoiser receives the table value, not the level: level 2 passes 11 and level 8 passes
  // 256.
  return kvx_qnl_Hushgrain2_setDenoiseLevelUV(&ctx->hushgrain2, kTemporalChroma[level]);
}

// Enhancement: below 1 the identity, 1..10 the gamma 1 / (1 + 0.05 level).
KvxResult applyEnhance(QuarnelContext* ctx, int32_t level, bool luma) {
  // Tested before the store, so a level above 10 leaves the previous one in place. A negative
  // level is accepted, and the getter returns it unchanged.
  if (level > kMaxEnhanceLevel) return KVX_QNL_ERROR_ARGUMENT;
  (luma ? ctx->params.lumaEnhanceLevel : ctx->params.chromaEnhanceLevel) = level;
  Hushgrain2* hg = &ctx->hushgrain2;
  // A null table stands for the identity. Going through this branch is also what removes a gamma
  // left by an earlier, higher level.
  if (level < 1)
    return luma ? kvx_qnl_Hushgrain2_setNormalizeTableY(hg, nullptr)
                : kvx_qnl_Hushgrain2_setNormalizeTableUV(hg, nullptr);
  // Level 4 gives 1.2 and so a gamma of about 0.833; level 10 gives 1.5 and about 0.667. As level
  // is at least 1 here, the divisor is above 1 and the gamma below 1.
  const double g = 1.0 + 0.05 * level;
  return luma ? kvx_qnl_Hushgrain2_setNormalizeGammaY(hg, 1.0 / g)
              : kvx_qnl_Hushgrain2_setNormalizeGammaUV(hg, 1.0 / g);
}

// A double to an int, truncated; a value that is no number or beyond the range is held at the
// range's ends (NaN as 0).
int32_t truncToInt(double v) {
  // NaN is the only value that differs from itself. It has to be sorted out first, because both
  // range comparisons below are false for it and it would reach the cast.
  if (!(v == v)) return 0;
  // Both limits are exact as doubles. They are tested before the cast because converting a double
  // outside the int32_t range is undefined in C++.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  // Truncation is toward zero, so 3.7 becomes 3 and -3.7 becomes -3.
  return static_cast<int32_t>(v);
}

}  // namespace

// Pushes the three stored motion levels into the engine in one go. setMovingSubjectLevel only
// stores its level, so this is the step that turns it into an engine setting.
KvxResult kvx_quarnel_applyMotionLevels(QuarnelContext* ctx) {
  const QuarnelParams& p = ctx->params;
  // All three levels are checked before anything is pushed, so a bad one leaves the engine
  // untouched; the check also protects the two table lookups below.
  if (!inTable(p.movingSubjectLevel, kPathLevels) || !inTable(p.noMovementLevel, kPathLevels) ||
      !inTable(p.fixLevel, kPathLevels))
    return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r;
  // Moving-subject level 3 and no-movement level 4 are passed as the scales 0.5 and 1. The chain
  // stops at the first failure, and steps already done are not undone.
  if ((r = kvx_qnl_Steadr4_setMotionCheckScales(&ctx->engine, kMovingSubject[p.movingSubjectLevel],
                                                kNoMovement[p.noMovementLevel])) != KVX_QNL_OK ||
      (r = kvx_qnl_Deshaker_setFixLevel(&ctx->engine.deshaker, p.fixLevel)) != KVX_QNL_OK)
    return r;
  // The second use of the no-movement level, this time as the plain number. The setter
  // setNoMovementLevel repeats only this part, so the motion check keeps its old scale until this
  // function runs again.
  return kvx_qnl_Deshaker_setNoMovementLevel(&ctx->engine.deshaker, p.noMovementLevel);
}

// Runs the stored noise levels through the same helpers as the setters, so a level has the same
// effect whichever way it arrives. The helpers write each level back to the field it was read
// from, which changes nothing.
KvxResult kvx_quarnel_applyNoiseLevels(QuarnelContext* ctx) {
  const QuarnelParams& p = ctx->params;
  KvxResult r;
  // Evaluation stops at the first failure and returns that code; the levels before it stay applied
  // and those after it are not attempted.
  if ((r = applySpatialLuma(ctx, p.spatialLumaLevel)) != KVX_QNL_OK ||
      (r = applySpatialChroma(ctx, p.spatialChromaLevel)) != KVX_QNL_OK ||
      (r = applyTemporalLuma(ctx, p.temporalLumaLevel)) != KVX_QNL_OK ||
      (r = applyTemporalChroma(ctx, p.temporalChromaLevel)) != KVX_QNL_OK ||
      (r = applyEnhance(ctx, p.lumaEnhanceLevel, true)) != KVX_QNL_OK)
    return r;
  return applyEnhance(ctx, p.chromaEnhanceLevel, false);
}

// ---- getters: one per stored setting ----

// The getter bodies: the handle rules, a null result pointer, then the stored values.
#define KVX_QUARNEL_GETTER(name, params, check, ...)            \
  KVX_API uint32_t kavex_Quarnel_##name params {                \
    QuarnelContext* ctx;                                        \
    const KvxResult r = kvx_quarnel_context(handle, &ctx);      \
    if (r != KVX_QNL_OK) return r;                              \
    if (!(check)) return KVX_QNL_ERROR_ARGUMENT;                \
    __VA_ARGS__;                                                \
    return KVX_QNL_OK;                                          \
  }
// For a single result. The expression may use ctx, which the outer macro declares, and is
// evaluated only after the handle and the result pointer have been checked; on an error *out is
// not written.
#define KVX_QUARNEL_GETTER1(name, T, expr) \
  KVX_QUARNEL_GETTER(name, (QuarnelHandle * handle, T * out), out != nullptr, *out = (expr))

// Returns the processing mode that setMode writes, not params.engineType. Getters that read params
// report what was stored, which the engine may have refused; those that read ctx->engine, such as
// getPreZoomRatio, report the engine's own value.
KVX_QUARNEL_GETTER1(getMode, int32_t, ctx->processingMode)
KVX_QUARNEL_GETTER1(getDelayFrameNum, int32_t, ctx->params.delay)
KVX_QUARNEL_GETTER(getOutputImageSize, (QuarnelHandle * handle, int32_t* w, int32_t* h),
                   w != nullptr && h != nullptr,
                   (*w = ctx->params.outWidth, *h = ctx->params.outHeight))
KVX_QUARNEL_GETTER1(getScanlineOrientation, int32_t, ctx->params.scanline)
KVX_QUARNEL_GETTER1(getMovingSubjectLevel, int32_t, ctx->params.movingSubjectLevel)
KVX_QUARNEL_GETTER1(getTimestampCorrector, int32_t, ctx->params.timestampCorrector)
KVX_QUARNEL_GETTER1(getIsoSpeed, int32_t, ctx->params.isoSpeed)
KVX_QUARNEL_GETTER1(getWindowSize, int32_t, ctx->windowSize)
KVX_QUARNEL_GETTER(getCoreSetting, (QuarnelHandle * handle, int32_t* workers, uint32_t* mask),
                   workers != nullptr && mask != nullptr,
                   (*workers = ctx->pel.params.numWorkers, *mask = ctx->pel.params.affinityMask))
KVX_QUARNEL_GETTER1(getFrameRate, float, static_cast<float>(ctx->params.frameRate))
KVX_QUARNEL_GETTER1(getFrameRateDouble, double, ctx->params.frameRate)
KVX_QUARNEL_GETTER(getViewAngle, (QuarnelHandle * handle, int32_t* kind, double* degrees),
                   kind != nullptr && degrees != nullptr,
                   (*kind = ctx->params.viewAngleKind, *degrees = ctx->params.viewAngle))
KVX_QUARNEL_GETTER1(getPreZoomRatio, double, ctx->engine.preZoom)
KVX_QUARNEL_GETTER1(getRollingShutterCoeff, int32_t, ctx->params.shutterPercent)
KVX_QUARNEL_GETTER1(getRollingShutterSkew, int64_t, ctx->params.skew)
KVX_QUARNEL_GETTER(getLensDistortionCoeff,
                   (QuarnelHandle * handle, double* k1, double* k2, double* k3, double* k4),
                   k1 != nullptr && k2 != nullptr && k3 != nullptr && k4 != nullptr,
                   (*k1 = ctx->engine.lensCoef[2], *k2 = ctx->engine.lensCoef[4],
                    *k3 = ctx->engine.lensCoef[6], *k4 = ctx->engine.lensCoef[8]))
KVX_QUARNEL_GETTER1(getImageTimestampOffset, int64_t, ctx->params.imageTsOffset)
KVX_QUARNEL_GETTER1(getGyroTimestampOffset, int64_t, ctx->params.gyroTsOffset)
KVX_QUARNEL_GETTER1(getHallTimestampOffset, int64_t, ctx->params.hallTsOffset)
KVX_QUARNEL_GETTER1(getExposureTime, int64_t, ctx->params.exposure)
KVX_QUARNEL_GETTER(getFocalLengthForHallSensor, (QuarnelHandle * handle, double* f, double* u),
                   f != nullptr && u != nullptr,
                   (*f = ctx->engine.gyro.hallFocal, *u = ctx->engine.gyro.hallUnit))
KVX_QUARNEL_GETTER1(getImageGyroTimeLag, int32_t, ctx->params.imageGyroLagUs)
KVX_QUARNEL_GETTER1(getFixLevel, int32_t, ctx->params.fixLevel)
KVX_QUARNEL_GETTER1(getNoMovementLevel, int32_t, ctx->params.noMovementLevel)
KVX_QUARNEL_GETTER1(getSpatialLumaNRLevel, int32_t, ctx->params.spatialLumaLevel)
KVX_QUARNEL_GETTER1(getSpatialChromaNRLevel, int32_t, ctx->params.spatialChromaLevel)
KVX_QUARNEL_GETTER1(getTemporalLumaNRLevel, int32_t, ctx->params.temporalLumaLevel)
KVX_QUARNEL_GETTER1(getTemporalChromaNRLevel, int32_t, ctx->params.temporalChromaLevel)
KVX_QUARNEL_GETTER1(getLumaEnhanceLevel, int32_t, ctx->params.lumaEnhanceLevel)
KVX_QUARNEL_GETTER1(getChromaEnhanceLevel, int32_t, ctx->params.chromaEnhanceLevel)
KVX_QUARNEL_GETTER(getLowLightModeCondition, (QuarnelHandle * handle, int64_t* e, double* ratio),
                   e != nullptr && ratio != nullptr,
                   (*e = ctx->params.lowLightExposure, *ratio = ctx->params.lowLightShakeRatio))
KVX_QUARNEL_GETTER(getPel, (QuarnelHandle * handle, Pel** pel), pel != nullptr, *pel = &ctx->pel)

// ---- setters ----

// A setter body after the handle rules.
#define KVX_QUARNEL_SETTER(name, params, ...)                   \
  KVX_API uint32_t kavex_Quarnel_##name params {                \
    QuarnelContext* ctx;                                        \
    const KvxResult rc = kvx_quarnel_context(handle, &ctx);     \
    if (rc != KVX_QNL_OK) return rc;                            \
    __VA_ARGS__                                                 \
  }

KVX_QUARNEL_SETTER(setMode, (QuarnelHandle * handle, int32_t mode), {
  if (mode < KAVEX_QUARNEL_PROCESS_FULL || mode > KAVEX_QUARNEL_PROCESS_NONE)
    return KVX_QNL_ERROR_UNSUPPORTED;
  ctx->processingMode = mode;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setDelayFrameNum, (QuarnelHandle * handle, int32_t frames), {
  ctx->params.delay = frames;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setOutputImageSize, (QuarnelHandle * handle, int32_t w, int32_t h), {
  if (w < 1 || h < 1) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.outWidth = w;
  ctx->params.outHeight = h;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setScanlineOrientation, (QuarnelHandle * handle, int32_t orientation), {
  ctx->params.scanline = orientation;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setMovingSubjectLevel, (QuarnelHandle * handle, int32_t level), {
  if (!inTable(level, kPathLevels)) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.movingSubjectLevel = level;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(activateTimestampCorrector, (QuarnelHandle * handle, int32_t on), {
  ctx->params.timestampCorrector = on != 0;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setIsoSpeed, (QuarnelHandle * handle, int32_t iso), {
  ctx->params.isoSpeed = iso;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setWindowSize, (QuarnelHandle * handle, int32_t window), {
  // The spatial filter refuses a window above 101 on every frame.
  if (window < 0 || window > kMaxWindow) return KVX_QNL_ERROR_ARGUMENT;
  ctx->windowSize = window;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setCoreSetting, (QuarnelHandle * handle, int32_t workers, uint32_t mask), {
  ctx->pel.params.numWorkers = workers;
  ctx->pel.params.affinityMask = mask;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setFrameRate, (QuarnelHandle * handle, int32_t fps), {
  if (fps < 1) return KVX_QNL_ERROR_ARGUMENT;
  return applyFrameRate(ctx, fps);
})

KVX_QUARNEL_SETTER(setFrameRateDouble, (QuarnelHandle * handle, double fps), {
  if (!(fps > 0.0) || fps > 1e9) return KVX_QNL_ERROR_ARGUMENT;
  return applyFrameRate(ctx, fps);
})

KVX_API uint32_t kavex_Quarnel_setViewAngle(QuarnelHandle* handle, int32_t kind, double degrees) {
  return applyViewAngle(handle, kind, degrees, 0);
}

KVX_API uint32_t kavex_Quarnel_setViewAngleMeasured(QuarnelHandle* handle, int32_t kind,
                                                    double degrees) {
  return applyViewAngle(handle, kind, degrees, 1);
}

// The negated comparison refuses NaN as well as ratios below 1. No copy is kept in the parameters:
// the engine holds the only one, and getPreZoomRatio reads it from there.
KVX_QUARNEL_SETTER(setPreZoomRatio, (QuarnelHandle * handle, double ratio), {
  if (!(ratio >= 1.0)) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_Steadr4_setPreZoomRatio(&ctx->engine, ratio);
})

KVX_QUARNEL_SETTER(setRollingShutterCoeff, (QuarnelHandle * handle, int32_t percent), {
  if (percent < 0) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.shutterPercent = percent;
  const KvxResult r = stateCheck(ctx);
  return r != KVX_QNL_OK ? r : pushShutterPercent(ctx);
})

KVX_QUARNEL_SETTER(setRollingShutterSkew, (QuarnelHandle * handle, int64_t skew), {
  if (skew < 0) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.skew = skew;
  ctx->params.skewHalf = skew / 2;
  KvxResult r = stateCheck(ctx);
  if (r != KVX_QNL_OK || (r = kvx_qnl_Steadr4_setReadoutTime(&ctx->engine, skew)) != KVX_QNL_OK)
    return r;
  return pushImageGyroOffset(ctx);
})

KVX_QUARNEL_SETTER(setLensDistortionCoeff,
                   (QuarnelHandle * handle, double k1, double k2, double k3, double k4), {
  const double coef[9] = {1, 0, k1, 0, k2, 0, k3, 0, k4};
  return kvx_qnl_Steadr4_setLensDistortionCoeff(&ctx->engine, coef, 9);
})

KVX_QUARNEL_SETTER(setImageTimestampOffset, (QuarnelHandle * handle, int64_t ns), {
  ctx->params.imageTsOffset = ns;
  const KvxResult r = stateCheck(ctx);
  return r != KVX_QNL_OK ? r : pushImageGyroOffset(ctx);
})

KVX_QUARNEL_SETTER(setGyroTimestampOffset, (QuarnelHandle * handle, int64_t ns), {
  ctx->params.gyroTsOffset = ns;
  KvxResult r = pushHallGyroOffset(ctx);
  if (r == KVX_QNL_OK) r = stateCheck(ctx);
  return r != KVX_QNL_OK ? r : pushImageGyroOffset(ctx);
})

KVX_QUARNEL_SETTER(setHallTimestampOffset, (QuarnelHandle * handle, int64_t ns), {
  ctx->params.hallTsOffset = ns;
  return pushHallGyroOffset(ctx);
})

KVX_QUARNEL_SETTER(setExposureTime, (QuarnelHandle * handle, int64_t ns), {
  QuarnelParams& p = ctx->params;
  p.exposure = ns;
  p.exposureHalf = ns / 2;
  p.exposureRing[static_cast<uint32_t>(p.frameCounter) % kQuarnelGrids] = ns;
  KvxResult r = stateCheck(ctx);
  if (r != KVX_QNL_OK || (r = pushImageGyroOffset(ctx)) != KVX_QNL_OK) return r;
  // Low light: the configured share of the raw path; otherwise the smoothed path alone.
  double ratio = 0.0;
  if (p.lowLightExposure < ns) {
    // Reached only when the exposure is strictly longer than the limit: with the initial 1e9 ns,
    // an exposure of exactly 1000000000 keeps the ratio at 0. A new low-light condition takes
    // effect at the next setExposureTime, as its setter only stores.
    ratio = p.lowLightShakeRatio;
    // Checks the stored ratio again before use, NaN included. By now the exposure is stored and
    // the offset pushed, so a refusal here leaves only the deshaker's ratio unchanged.
    if (!(ratio >= 0.0 && ratio <= 1.0)) return KVX_QNL_ERROR_ARGUMENT;
  }
  return kvx_qnl_Deshaker_setShakeRatio(&ctx->engine.deshaker, ratio);
})

KVX_QUARNEL_SETTER(setFocalLengthForHallSensor, (QuarnelHandle * handle, double focal, double unit),
                   { return kvx_qnl_Steadr4_Gyro_setFocalLengthForHallSensor(&ctx->engine.gyro, focal,
                                                                             unit); })

KVX_QUARNEL_SETTER(setImageGyroTimeLag, (QuarnelHandle * handle, int32_t us), {
  ctx->params.imageGyroLagUs = us;
  const KvxResult r = stateCheck(ctx);
  return r != KVX_QNL_OK ? r
                         : kvx_qnl_Steadr4_setImageGyroOffset(&ctx->engine, int64_t(us) * 1000);
})

KVX_QUARNEL_SETTER(setFixLevel, (QuarnelHandle * handle, int32_t level), {
  if (!inTable(level, kPathLevels)) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.fixLevel = level;
  const KvxResult r = stateCheck(ctx);
  return r != KVX_QNL_OK ? r : kvx_qnl_Deshaker_setFixLevel(&ctx->engine.deshaker, level);
})

KVX_QUARNEL_SETTER(setNoMovementLevel, (QuarnelHandle * handle, int32_t level), {
  if (!inTable(level, kPathLevels)) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.noMovementLevel = level;
  const KvxResult r = stateCheck(ctx);
  return r != KVX_QNL_OK ? r : kvx_qnl_Deshaker_setNoMovementLevel(&ctx->engine.deshaker, level);
})

KVX_QUARNEL_SETTER(setSpatialLumaNRLevel, (QuarnelHandle * handle, int32_t level),
                   { return applySpatialLuma(ctx, level); })
KVX_QUARNEL_SETTER(setSpatialChromaNRLevel, (QuarnelHandle * handle, int32_t level),
                   { return applySpatialChroma(ctx, level); })
KVX_QUARNEL_SETTER(setTemporalLumaNRLevel, (QuarnelHandle * handle, int32_t level),
                   { return applyTemporalLuma(ctx, level); })
KVX_QUARNEL_SETTER(setTemporalChromaNRLevel, (QuarnelHandle * handle, int32_t level),
                   { return applyTemporalChroma(ctx, level); })
KVX_QUARNEL_SETTER(setLumaEnhanceLevel, (QuarnelHandle * handle, int32_t level),
                   { return applyEnhance(ctx, level, true); })
KVX_QUARNEL_SETTER(setChromaEnhanceLevel, (QuarnelHandle * handle, int32_t level),
                   { return applyEnhance(ctx, level, false); })

KVX_QUARNEL_SETTER(setLowLightModeCondition, (QuarnelHandle * handle, int64_t exposure, double ratio), {
  if (!(ratio >= 0.0 && ratio <= 1.0)) return KVX_QNL_ERROR_ARGUMENT;
  ctx->params.lowLightExposure = exposure;
  ctx->params.lowLightShakeRatio = ratio;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setRenderingRect,
                   (QuarnelHandle * handle, int32_t left, int32_t top, int32_t right, int32_t bottom), {
  (void)ctx, (void)left, (void)top, (void)right, (void)bottom;
  return KVX_QNL_OK;
})

KVX_QUARNEL_SETTER(setCutOffTime, (QuarnelHandle * handle, int64_t ns), {
  (void)ctx, (void)ns;
  return KVX_QNL_ERROR_UNSUPPORTED;
})
KVX_QUARNEL_SETTER(setDebugInfoDirectory, (QuarnelHandle * handle, const char* dir), {
  (void)ctx, (void)dir;
  return KVX_QNL_ERROR_UNSUPPORTED;
})
KVX_QUARNEL_SETTER(setDeviceInfo, (QuarnelHandle * handle, const char* info), {
  (void)ctx, (void)info;
  return KVX_QNL_ERROR_UNSUPPORTED;
})

// ---- queries ----

KVX_QUARNEL_GETTER(getFcode, (QuarnelHandle * handle, uint32_t* fcode), fcode != nullptr, {
  const uint32_t s = ctx->engine.status;
  *fcode = ((s & kSteadr4StatusClipped) ? 1u : 0u) | ((s & kSteadr4StatusStill) ? 2u : 0u) |
           ((s & kSteadr4StatusUnreliable) ? 12u : 0u) |
           ((s & kSteadr4StatusDetectorFailed) ? 16u : 0u);
})

KVX_API uint32_t kavex_Quarnel_getClippingQuadr(QuarnelHandle* handle, int32_t quad[8]) {
  QuarnelContext* ctx;
  KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK) return r;
  if (quad == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Filled by the engine as doubles and converted afterwards, so the caller's array is not touched
  // when the engine call fails.
  double q[8];
  if ((r = kvx_qnl_Steadr4_getCroppingQuadr(&ctx->engine, q)) != KVX_QNL_OK) return r;
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t v = truncToInt(q[i]);
    // These four entries are raised by one after truncation, whether or not there was a fraction:
    // 12.0 and 12.7 both give 13, while in the other four entries 12.7 gives 12.
    const bool bump = i == 0 || i == 1 || i == 3 || i == 4;
    // An entry held at INT32_MAX by truncToInt is left as it is, since adding one would overflow.
    quad[i] = bump && v < INT32_MAX ? v + 1 : v;
  }
  return KVX_QNL_OK;
}

// The arguments go to the analyzer unchecked. This and getEstimatedOffset use the setter macro
// because they return the analyzer's own status, where the getter macro would end in OK.
KVX_QUARNEL_SETTER(setOffsetEstimatorParameters,
                   (QuarnelHandle * handle, int32_t lo, int32_t hi, double minScore), {
  return kvx_qnl_GyroAnalyzer_setOffsetEstimatorParameters(&ctx->engine.analyzer, lo, hi, minScore);
})

KVX_QUARNEL_SETTER(getEstimatedOffset, (QuarnelHandle * handle, int32_t* offset, double* score), {
  if (offset == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_qnl_GyroAnalyzer_getEstimatedOffset(&ctx->engine.analyzer, offset, score);
})

// The frame number drawn as 32 blocks of 8 x 8 luma pixels along the top rows, most significant
// bit first; a block whose mean is below 128 is a 1.
KVX_QUARNEL_SETTER(readFrameIndex, (QuarnelHandle * handle, const ImageData* image, uint32_t* index), {
  (void)ctx;
  if (image == nullptr || index == nullptr || image->p0 == nullptr || image->width < 256 ||
      image->height < 8)
    return KVX_QNL_ERROR_ARGUMENT;
  const uint8_t* y = static_cast<const uint8_t*>(image->p0);
  uint32_t v = 0;
  for (int32_t bit = 0; bit < 32; ++bit) {
    // Cannot overflow: 64 pixels of at most 255 add up to 16320.
    uint32_t sum = 0;
    // Rows are stepped by the image width, so the luma plane must be packed, with no padding
    // between rows. The width of at least 256 checked above is what 32 blocks of 8 pixels need.
    for (int32_t row = 0; row < 8; ++row)
      for (int32_t col = 0; col < 8; ++col) sum += y[row * image->width + bit * 8 + col];
    // Compares the sum with 128 * 64 = 8192 instead of dividing, so a mean of exactly 128 counts
    // as 0. Shifting before adding puts the leftmost block in bit 31: if only blocks 29 and 31 are
    // dark, the index is 5.
    v = (v << 1) | (sum < 128u * 64u ? 1u : 0u);
  }
  *index = v;
  return KVX_QNL_OK;
})
