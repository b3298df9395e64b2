// Engine context and lifecycle of the public interface: version, size query, initialise,
// start, the two restarts and finalise.
#include "api/quarnel.h"

#include <string.h>

#include "api/pipeline.h"
#include "api/quarnelconfig.h"
#include "image/imageformat.h"
#include "imageproc/resize.h"

namespace {

// Builds the whole engine inside one buffer owned by the caller, with the aligned context first
// and a private heap over the rest, and takes it through start, restart and teardown. The calls go
// in the order size query, initialise, start, frames, finalise; both restarts refuse to run before
// the workers exist, and start itself uses them to initialise the engine and the denoisers.
// Modules are constructed during initialise but get their working memory later, when delay, mode
// and levels are known. All of them share the heap, the worker pool and the parameters held in
// QuarnelContext.
const char kVersion[] = "Kavex Quarnel 1.0.0 2019/02/18 dorvo tiko - android P";

// Public engine mode -> internal engine type, and whether the mode feeds the sensors.
const int32_t kEngineType[8] = {1, 4, 0, 3, 7, 2, 2, 6};
// Runs parallel to the table above and uses the same index. Modes 5 and 6, for example, both map
// to type 2 and neither feeds the sensors.
const uint8_t kSensorFeed[8] = {0, 1, 0, 1, 1, 0, 0, 1};

// Heap bytes a request takes (8-byte header, 16-byte rounding), and what the heap itself keeps
// at its two ends.
constexpr uint64_t kHeapEnds = 48;
// Headers and rounding of the modules whose size queries count raw bytes (the denoisers'
// images and tables, the grids' node arrays).
constexpr uint64_t kModuleBlockSlack = 64 * 32;

// A request of 100 bytes becomes 108 with its header and takes 112; one of 8 bytes takes 16 and
// one of 9 takes 32. A request of nothing costs nothing.
uint64_t blockBytes(uint64_t n) { return n == 0 ? 0 : (n + 8 + 15) & ~uint64_t(15); }

bool supportedFormat(ImageFormat f) {
  return f == KVX_QNL_FORMAT_YUV422_PLANAR || f == KVX_QNL_FORMAT_YUV420_PLANAR ||
         f == KVX_QNL_FORMAT_YUV420_SEMIPLANAR || f == KVX_QNL_FORMAT_YVU420_SEMIPLANAR;
}

// The cast turns a negative mode into a huge number, so a single comparison catches both ends. The
// value 8 stands for an unknown mode and must not be used to index the tables.
uint32_t engineIndex(int32_t engineMode) {
  return static_cast<uint32_t>(engineMode) < 8u ? static_cast<uint32_t>(engineMode) : 8u;
}

// An unknown mode is not an error: it falls back to type 0, the type mode 2 has.
int32_t engineTypeOf(int32_t engineMode) {
  const uint32_t i = engineIndex(engineMode);
  return i < 8u ? kEngineType[i] : 0;
}

// Decides both whether the size query counts the denoisers' memory and whether start initialises
// them. The two must agree, or the heap runs short.
bool denoises(int32_t processingMode) {
  return processingMode == KAVEX_QUARNEL_PROCESS_FULL ||
         processingMode == KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION;
}

// Adds a part of the size query; a negative part poisons the sum.
bool addPart(uint64_t* sum, int64_t part) {
  // The size queries report failure as a negative number. Returning false ends the caller's &&
  // chain before a bad value can be added.
  if (part < 0) return false;
  *sum += static_cast<uint64_t>(part);
  return true;
}

// The context's address inside the caller's buffer.
QuarnelContext* placeContext(void* buffer) {
  // Rounds up, which works only for a power-of-two alignment: with 16, address 100 becomes 115 &
  // ~15 = 112. The size query adds alignment - 1 bytes to pay for the shift.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(buffer) + kQuarnelContextAlign - 1) &
                      ~static_cast<uintptr_t>(kQuarnelContextAlign - 1);
  return reinterpret_cast<QuarnelContext*>(a);
}

KvxResult constructImages(QuarnelContext* ctx) {
  Env* env = &ctx->env;
  KvxResult r;
  // The slots of the longest delay are constructed as well, though they may never get pixels. This
  // lets sizeRing() test each plane pointer and lets finalise destroy all slots alike.
  for (int32_t k = 0; k < kQuarnelMaxRingSlots; ++k)
    if ((r = kvx_qnl_construct_Image(kvx_quarnel_ringSlot(ctx, k), env)) != KVX_QNL_OK) return r;
  Image* wrappers[4] = {&ctx->input, &ctx->output, &ctx->reference1, &ctx->reference2};
  for (Image* w : wrappers)
    if ((r = kvx_qnl_construct_Image(w, env)) != KVX_QNL_OK) return r;
  return KVX_QNL_OK;
}

KvxResult destructImages(QuarnelContext* ctx) {
  // Goes on after a failure and collects the codes, since stopping early would leave the memory of
  // later images allocated.
  KvxResult r = 0;
  for (int32_t k = 0; k < kQuarnelMaxRingSlots; ++k)
    r |= kvx_qnl_destruct_Image(kvx_quarnel_ringSlot(ctx, k));
  r |= kvx_qnl_destruct_Image(&ctx->input);
  r |= kvx_qnl_destruct_Image(&ctx->output);
  r |= kvx_qnl_destruct_Image(&ctx->reference1);
  r |= kvx_qnl_destruct_Image(&ctx->reference2);
  return r;
}

void writeDefaults(QuarnelContext* ctx) {
  // Relies on the context having been zeroed: what is not named here, such as the enhancement
  // levels, starts at 0 and is therefore off.
  QuarnelParams& p = ctx->params;
  p.delay = 1;
  p.frameRate = 30.0;
  p.viewAngle = 45.0;
  p.viewAngleKind = 1;
  p.shutterPercent = 80;
  p.skew = -1;
  p.fixLevel = 4;
  p.spatialLumaLevel = 2;
  p.spatialChromaLevel = 2;
  p.temporalLumaLevel = 1;
  p.temporalChromaLevel = 2;
  p.lowLightExposure = 1000000000;
  ctx->windowSize = 65;
  ctx->epsilon = 10.0f;
}

// Ring images for the delay: slots beyond those a shorter delay used are allocated, those a
// longer delay used are released.
KvxResult sizeRing(QuarnelContext* ctx) {
  const QuarnelParams& p = ctx->params;
  const int32_t slots = kvx_quarnel_ringSlotsFor(p.delay);
  KvxResult r;
  for (int32_t k = 0; k < kQuarnelMaxRingSlots; ++k) {
    Image* img = kvx_quarnel_ringSlot(ctx, k);
    const bool want = k < slots;
    // A slot that already has pixels is kept as it is. This also covers the base images that start
    // allocated just before.
    if (want && img->p0 != nullptr) continue;
    if (!want && img->p0 == nullptr) continue;
    // Initialising to zero size is how a slot's memory is given back to the heap, so shortening
    // the delay makes room for other modules.
    r = want ? kvx_qnl_Image_init(img, p.width, p.height, nullptr, p.format)
             : kvx_qnl_Image_init(img, 0, 0, nullptr, 0);
    // A failure leaves ringSlots at its old value, although some slots may already have been
    // allocated or released.
    if (r != KVX_QNL_OK) return r;
  }
  ctx->ringSlots = slots;
  // The restart that calls this also sets the frame counter to 0, so the next ring frame fills
  // every slot and no old picture is shown.
  ctx->ringIndex = 0;
  return KVX_QNL_OK;
}

}  // namespace

// Joins two arrays into one index range: k equal to kQuarnelRingImages is ringExtra[0]. The caller
// keeps k from 0 up to, but not including, kQuarnelMaxRingSlots.
Image* kvx_quarnel_ringSlot(QuarnelContext* ctx, int32_t k) {
  return k < kQuarnelRingImages ? &ctx->ring[k] : &ctx->ringExtra[k - kQuarnelRingImages];
}

int32_t kvx_quarnel_ringSlotsFor(int32_t delay) {
  // The ring must reach from the current frame to the one before the delayed frame. A delay of 2
  // needs the frames 0, 1, 2 and 3 back, which is 4 slots; delays of 0 and 1 manage with the base
  // images.
  if (delay < 2) return kQuarnelRingImages;
  return delay > kQuarnelMaxDelay ? kQuarnelMaxRingSlots : delay + 2;
}

uint32_t kvx_quarnel_ringImageBytes(int32_t width, int32_t height, int32_t format) {
  const int32_t n = kvx_qnl_Image_getSize(width, height, static_cast<ImageFormat>(format), 0);
  // Counts the heap's header and rounding too, so the result can be added straight to a buffer
  // size. A result of 0 means the dimensions or format gave no image.
  return n <= 0 ? 0 : static_cast<uint32_t>(blockBytes(static_cast<uint64_t>(n)));
}

// ---- version and size ----

KVX_API const char* kavex_Quarnel_getVersion(void) { return kVersion; }

KVX_API uint32_t kavex_Quarnel_getBufferSize(int32_t width, int32_t height, const char* format,
                                             int32_t engineMode, int32_t detectorBudget,
                                             int32_t processingMode) {
  const ImageFormat f = kvx_qnl_Image_getImageFormat(format);
  if (!supportedFormat(f) || width < 2 || height < 2) return KAVEX_QUARNEL_BUFFER_SIZE_INVALID;
  // An unknown engine mode is sized as type 0, the same fallback initialise uses, so both calls
  // agree for any mode number.
  const int32_t type = engineTypeOf(engineMode);
  const uint32_t image = kvx_quarnel_ringImageBytes(width, height, static_cast<int32_t>(f));
  if (image == 0) return KAVEX_QUARNEL_BUFFER_SIZE_INVALID;
  uint64_t n = sizeof(QuarnelContext) + kQuarnelContextAlign - 1 + kHeapEnds + kModuleBlockSlack;
  // Covers the base ring images only. The delay is not a parameter here, so the extra slots of a
  // delay of 2 or more come on top of this size.
  n += 3ull * image;
  const uint32_t engine = kvx_qnl_Steadr4_getBufferSize(width, height, 3, type, detectorBudget);
  // The engine's own query signals failure with this value; adding it as a size would hide the
  // error.
  if (engine == 0xFFFFFFFFu) return KAVEX_QUARNEL_BUFFER_SIZE_INVALID;
  n += engine;
  bool ok = addPart(&n, kvx_qnl_Pel_getBufferSize()) &&
            addPart(&n, static_cast<int64_t>(blockBytes(
                            static_cast<uint64_t>(kvx_qnl_Lock_getBufferSize(KVX_QNL_LOCK_REENTRANT)))));
  // The mode passed here should be the one that is active at start, because this memory is counted
  // for the denoising modes alone.
  if (ok && denoises(processingMode)) {
    int32_t nx = 0, ny = 0;
    if (kvx_qnl_LocalMotion_calcGridNum(&nx, &ny, width, height, kQuarnelFinestGridSize) !=
        KVX_QNL_OK)
      return KAVEX_QUARNEL_BUFFER_SIZE_INVALID;
    GuidedFilterParam gp;
    kvx_qnl_GuidedFilterParam_setDefault(&gp);
    // The size of one grid; it is multiplied below in 64 bits, and a failed query is passed on as
    // -1.
    const int32_t grid = kvx_qnl_LocalMotion_getBufferSizeForCalcGrid(width, height,
                                                                      kQuarnelFinestGridSize);
    ok = addPart(&n, kvx_qnl_Hushgrain_getBufferSize()) &&
         addPart(&n, kvx_qnl_Hushgrain2_getBufferSize(width, height, nx, ny)) &&
         addPart(&n, kvx_qnl_LocalMotion_getBufferSize(width, height, f, kQuarnelFinestGridSize, 64,
                                                       8, 2, 2)) &&
         addPart(&n, grid < 0 ? -1 : int64_t(kQuarnelGrids) * grid) &&
         addPart(&n, kvx_qnl_GuidedFilter_getBufferSize(width, height, f, &gp));
  }
  if (ok && processingMode == KAVEX_QUARNEL_PROCESS_RESIZE)
    ok = addPart(&n, kvx_qnl_ImageProc2_getBufferSizeForResizeImage(width, height));
  // The largest 32-bit value is reserved for failure, so a total equal to it is refused along with
  // anything larger.
  if (!ok || n >= KAVEX_QUARNEL_BUFFER_SIZE_INVALID) return KAVEX_QUARNEL_BUFFER_SIZE_INVALID;
  return static_cast<uint32_t>(n);
}

// ---- initialise ----

KVX_API uint32_t kavex_Quarnel_initialize(QuarnelHandle* handle, void* buffer, uint32_t bufferSize,
                                          int32_t width, int32_t height, int32_t outWidth,
                                          int32_t outHeight, const char* format,
                                          int32_t engineMode, int32_t quality) {
  if (handle == nullptr || buffer == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // A slot that still holds a context: laying a new one (perhaps over the same buffer, under its
  // running workers) would lose the old one.
  if (*handle != nullptr) return KVX_QNL_ERROR_STATE;
  QuarnelContext* ctx = placeContext(buffer);
  const uintptr_t head = reinterpret_cast<uintptr_t>(ctx) - reinterpret_cast<uintptr_t>(buffer);
  // The first comparison guards the subtraction in the second: the types are unsigned, and a
  // buffer shorter than the alignment shift would wrap to a huge size.
  if (bufferSize < head || bufferSize - head < sizeof(QuarnelContext)) return KVX_QNL_ERROR_MEMORY;
  // 1. The context, and the heap over the rest of the buffer.
  memset(ctx, 0, sizeof(QuarnelContext));
  // The heap is what is left behind the context. It may be empty, in which case a null start is
  // passed below.
  const uint32_t heapSize = static_cast<uint32_t>(bufferSize - head - sizeof(QuarnelContext));
  KvxResult r = kvx_qnl_construct_Env(&ctx->env, heapSize == 0 ? nullptr : ctx + 1, heapSize);
  if (r != KVX_QNL_OK) return KVX_QNL_ERROR_MEMORY;
  // 2, 3. Sizes, format, engine type, quality.
  QuarnelParams& p = ctx->params;
  const ImageFormat f = kvx_qnl_Image_getImageFormat(format);
  if (!supportedFormat(f)) return KVX_QNL_ERROR_UNSUPPORTED;
  if (width < 2 || height < 2 || outWidth < 1 || outHeight < 1) return KVX_QNL_ERROR_ARGUMENT;
  if (quality < 0 || quality > KAVEX_QUARNEL_QUALITY_MAX) return KVX_QNL_ERROR_UNSUPPORTED;
  p.width = width;
  p.height = height;
  // The rendering size starts equal to the output size, so the output transform has a scale of 1
  // unless the configuration changes one of them before start.
  p.outWidth = p.renderWidth = outWidth;
  p.outHeight = p.renderHeight = outHeight;
  p.format = static_cast<int32_t>(f);
  ctx->processingMode = KAVEX_QUARNEL_PROCESS_FULL;
  p.engineType = engineTypeOf(engineMode);
  // An unknown mode gets no sensor feed, and the index is tested again so that 8 never reaches the
  // table.
  ctx->sensorFeed = engineIndex(engineMode) < 8u ? kSensorFeed[engineIndex(engineMode)] : 0;
  p.quality = quality;
  // 4. The local-motion grid.
  if ((r = kvx_qnl_LocalMotion_calcGridNum(&p.gridNumX, &p.gridNumY, width, height,
                                           kQuarnelFinestGridSize)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_calcGridSize(&p.gridSizeX, &p.gridSizeY, width, height,
                                            kQuarnelFinestGridSize)) != KVX_QNL_OK)
    return r;
  // 5. Pel and the defaults.
  if ((r = kvx_qnl_construct_Pel(&ctx->pel, &ctx->env)) != KVX_QNL_OK) return r;
  writeDefaults(ctx);
  // 6. The engine.
  if ((r = kvx_qnl_construct_Steadr4(&ctx->engine, &ctx->env)) != KVX_QNL_OK) return r;
  // An engine just constructed has to be in state 0, since start accepts nothing else.
  if (ctx->engine.state > 0) return KVX_QNL_ERROR_STATE;
  // The mode is set while the engine is still uninitialised; its init follows only in the restart
  // that start calls.
  if ((r = kvx_qnl_Steadr4_setMode(&ctx->engine, p.engineType)) != KVX_QNL_OK) return r;
  // 7. The denoisers, the lock, images, local motion and its grids.
  if ((r = kvx_qnl_construct_Hushgrain(&ctx->hushgrain, &ctx->env)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_Hushgrain2(&ctx->hushgrain2, &ctx->env)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_GuidedFilter(&ctx->guidedFilter, &ctx->env)) != KVX_QNL_OK ||
      (r = kvx_qnl_GuidedFilterParam_setDefault(&ctx->guidedParam)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_Lock(&ctx->lock, &ctx->env)) != KVX_QNL_OK ||
      (r = kvx_qnl_Mvec8Real_setIdentity(&ctx->interFrame)) != KVX_QNL_OK ||
      (r = constructImages(ctx)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_ImageProc2(&ctx->imageProc, &ctx->env)) != KVX_QNL_OK ||
      (r = kvx_qnl_construct_LocalMotion(&ctx->localMotion, &ctx->env)) != KVX_QNL_OK)
    return r;
  ctx->nearPlane = ctx->nextPlane = nullptr;
  ctx->ringMode = 0;
  for (LocalMotion_Grid& g : ctx->grids)
    if ((r = kvx_qnl_construct_LocalMotion_Grid(&g, &ctx->env)) != KVX_QNL_OK) return r;
  // 8.
  *handle = ctx;
  // The handle was stored as the last step, so any failure above leaves it null and a half-built
  // context is never handed out.
  return KVX_QNL_OK;
}

// ---- start and restarts ----

KVX_API uint32_t kavex_Quarnel_start(QuarnelHandle* handle) {
  QuarnelContext* ctx;
  KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK) return r;
  // A started engine is refused before anything is touched: a sensor thread may hold the lock.
  if (ctx->engine.state > 0) return KVX_QNL_ERROR_STATE;
  // 1. The lock and the workers (kept from a start that failed later on).
  if (ctx->lock.lock == nullptr && (r = kvx_qnl_Lock_init(&ctx->lock, KVX_QNL_LOCK_REENTRANT)) !=
                                       KVX_QNL_OK)
    return r;
  // Bit 0 tells that the workers are running. Testing it lets start be called again after a later
  // step failed, without setting up a second pool.
  if ((ctx->pel.flags & 1u) == 0 && (r = kvx_qnl_Pel_init(&ctx->pel)) != KVX_QNL_OK) return r;
  // 2. Every module that runs kernels gets the workers.
  Pel* pel = &ctx->pel;
  ctx->hushgrain.pel = pel;
  // Comes before the restarts below, because the modules are initialised there and should already
  // know their workers. The local motion is not in this list; its restart attaches the pool
  // itself.
  if ((r = kvx_qnl_Steadr4_setPel(&ctx->engine, pel)) != KVX_QNL_OK ||
      (r = kvx_qnl_Hushgrain2_setPel(&ctx->hushgrain2, pel)) != KVX_QNL_OK ||
      (r = kvx_qnl_GuidedFilter_setPel(&ctx->guidedFilter, pel)) != KVX_QNL_OK)
    return r;
  // 3.
  QuarnelParams& p = ctx->params;
  ctx->ringIndex = 0;
  p.renderingRect = Rectangle{0, 0, p.width, p.height};
  p.cropBox = p.renderingRect;
  // Frames are checked against these copies, so a later change of the output size does not alter
  // what processEx accepts until the copies are taken again.
  p.outWidthCopy = p.outWidth;
  p.outHeightCopy = p.outHeight;
  // Fixed from the delay at this moment; the denoiser restart reuses the stored value and does not
  // work it out again.
  ctx->gridLevels = p.delay < 1 ? 1 : 2;
  ctx->gridIndex = 0;
  // 4. The three ring images.
  for (Image& img : ctx->ring)
    if ((r = kvx_qnl_Image_init(&img, p.width, p.height, nullptr, p.format)) != KVX_QNL_OK) return r;
  // 5. The frame function of the processing mode.
  if (ctx->processingMode >= 0 && ctx->processingMode < 4)
    ctx->frameFn = kvx_quarnel_frameFunction(ctx->processingMode);
  // 6.
  if ((r = kavex_Quarnel_restartCalmeria(handle)) != KVX_QNL_OK) return r;
  // The other modes never run the noise tasks, and the size query did not count the memory for
  // them.
  if (denoises(ctx->processingMode) && (r = kavex_Quarnel_restartHushgrain(handle)) != KVX_QNL_OK)
    return r;
  // 7. Rendering size to output size.
  Mvec8Real& t = ctx->outputTransform;
  kvx_qnl_Mvec8Real_setIdentity(&t);
  // Maps output pixels to a centred window of the input. With width 1920, rendering width 1600 and
  // output width 800, the scale is 2 and the offset 160, so output 0 to 800 covers 160 to 1760.
  // Initialise requires an output size of at least 1, which keeps the divisors from being zero.
  t.h00 = static_cast<double>(p.renderWidth) / p.outWidth;
  t.h11 = static_cast<double>(p.renderHeight) / p.outHeight;
  t.h02 = (p.width - p.renderWidth) * 0.5;
  t.h12 = (p.height - p.renderHeight) * 0.5;
  // 8.
  if ((r = kvx_qnl_ImageProc2_setPel(&ctx->imageProc, pel)) != KVX_QNL_OK) return r;
  return kvx_qnl_ImageProc2_init(&ctx->imageProc);
}

namespace {
// Before start there are no workers: a restart would initialise the engine without them and
// leave start refusing the started engine for good.
bool started(const QuarnelContext* ctx) { return (ctx->pel.flags & 1u) != 0; }
}  // namespace

KVX_API uint32_t kavex_Quarnel_restartCalmeria(QuarnelHandle* handle) {
  QuarnelContext* ctx;
  KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK) return r;
  if (!started(ctx)) return KVX_QNL_ERROR_STATE;
  QuarnelParams& p = ctx->params;
  Steadr4* e = &ctx->engine;
  // The grid and exposure rings hold 32 frames: the frame `delay` back must still be there.
  if (denoises(ctx->processingMode) && p.delay > kQuarnelMaxGridDelay)
    return KVX_QNL_ERROR_UNSUPPORTED;
  if ((r = kvx_qnl_Steadr4_activateTimestampCorrector(e, p.timestampCorrector)) != KVX_QNL_OK)
    return r;
  int32_t delay = p.delay;
  if (ctx->processingMode == KAVEX_QUARNEL_PROCESS_RENDER_AGAIN) {
    // In this mode the engine runs one frame less behind than the image slots, so a delay of 2 is
    // passed on as 1. A delay of 0 would become -1 and is refused.
    if (delay == 0) return KVX_QNL_ERROR_UNSUPPORTED;
    delay -= 1;
  }
  if ((r = kvx_qnl_Steadr4_setDelayFrameNum(e, delay)) != KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_setOutputImageSize(e, p.outWidth, p.outHeight)) != KVX_QNL_OK)
    return r;
  // Any other value means no orientation was chosen, and the engine keeps the one it has.
  if (p.scanline == 0 || p.scanline == 1) {
    if (e->state > 1) return KVX_QNL_ERROR_STATE;
    if ((r = kvx_qnl_Steadr4_setScanlineOrientation(e, p.scanline)) != KVX_QNL_OK) return r;
  }
  // Repeats the test for the case where the block above was skipped, so the engine is never
  // initialised again with a frame in progress.
  if (e->state > 1) return KVX_QNL_ERROR_STATE;
  // The motion levels go in before the init, and both must succeed before the ring is resized.
  if ((r = kvx_quarnel_applyMotionLevels(ctx)) != KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_init(e, p.width, p.height, p.renderWidth, p.renderHeight, p.format, 3,
                                p.quality)) != KVX_QNL_OK)
    return r;
  // Ring images for the delay (processing modes with a frame function only).
  if (ctx->processingMode >= 0 && ctx->processingMode < 4 && (r = sizeRing(ctx)) != KVX_QNL_OK)
    return r;
  // Forgets which planes were filtered last. Otherwise a new first frame at an old address would
  // be taken as done and left unfiltered.
  ctx->nearPlane = ctx->nextPlane = nullptr;
  // Makes the next frame a first frame again, so the ring is seeded and the output transform is
  // handed over anew.
  p.frameCounter = 0;
  return KVX_QNL_OK;
}

KVX_API uint32_t kavex_Quarnel_restartHushgrain(QuarnelHandle* handle) {
  QuarnelContext* ctx;
  KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK) return r;
  if (!started(ctx)) return KVX_QNL_ERROR_STATE;
  const QuarnelParams& p = ctx->params;
  LocalMotion* lm = &ctx->localMotion;
  // The settings come before the init of the local motion, and the chain stops at the first
  // failure, so later modules are not initialised after an earlier one refused.
  if ((r = kvx_qnl_LocalMotion_setPel(lm, &ctx->pel)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setFinestSize(lm, kQuarnelFinestGridSize)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setCoarsestSize(lm, 64)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setMaxIteration(lm, 1)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setSearchResolution(lm, 32768)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setStepNum(lm, 1)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setBlockMatchSize(lm, 7)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setLinearSpringCoeff(lm, 256)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setQuadraticSpringCoeff(lm, 32)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setStickToGlobalCoeff(lm, 256)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setFrictionCoeff(lm, 512)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setSearchNum(lm, 8)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_setShrinkAccuracy(lm, 1)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_init(lm, p.width, p.height, p.format, ctx->gridLevels,
                                    ctx->gridLevels)) != KVX_QNL_OK ||
      (r = kvx_qnl_Hushgrain_init(&ctx->hushgrain)) != KVX_QNL_OK ||
      // The stored levels, through their setters: the tone flags at init pick the routine.
      (r = kvx_quarnel_applyNoiseLevels(ctx)) != KVX_QNL_OK ||
      (r = kvx_qnl_Hushgrain2_init(&ctx->hushgrain2, p.width, p.height, p.format, p.gridNumX,
                                   p.gridNumY)) != KVX_QNL_OK ||
      (r = kvx_qnl_GuidedFilterParam_setDefault(&ctx->guidedParam)) != KVX_QNL_OK ||
      (r = kvx_qnl_GuidedFilter_init(&ctx->guidedFilter, p.width, p.height, &ctx->guidedParam)) !=
          KVX_QNL_OK)
    return r;
  // All grids are prepared, not just the first. With a longer delay the temporal task looks
  // several slots back during the first frames and would otherwise meet grids that were never
  // filled.
  for (LocalMotion_Grid& g : ctx->grids)
    if ((r = kvx_qnl_LocalMotion_Grid_init(&g, p.width, p.height, p.gridSizeX, p.gridSizeY)) !=
        KVX_QNL_OK)
      return r;
  // Only the grid position is reset. The frame counter and the image ring stay, so calling this
  // alone does not begin a new sequence.
  ctx->gridIndex = 0;
  return KVX_QNL_OK;
}

// ---- finalise ----

KVX_API uint32_t kavex_Quarnel_finalize(QuarnelHandle* handle) {
  QuarnelContext* ctx;
  KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK) return r;
  // Every object is destroyed whatever an earlier one returned; the codes are OR-ed.
  r |= kvx_qnl_Pel_recycle(&ctx->pel);
  // The worker pool goes first, so no task can still be running on a module while that module is
  // destroyed.
  r |= kvx_qnl_destruct_Pel(&ctx->pel);
  r |= kvx_qnl_destruct_Steadr4(&ctx->engine);
  r |= kvx_qnl_destruct_Hushgrain(&ctx->hushgrain);
  r |= kvx_qnl_destruct_Hushgrain2(&ctx->hushgrain2);
  r |= kvx_qnl_destruct_GuidedFilter(&ctx->guidedFilter);
  r |= kvx_qnl_destruct_Lock(&ctx->lock);
  r |= destructImages(ctx);
  r |= kvx_qnl_destruct_ImageProc2(&ctx->imageProc);
  r |= kvx_qnl_destruct_LocalMotion(&ctx->localMotion);
  // The last users of the heap; after this nothing built by initialise should hold a block, which
  // the next test confirms.
  for (LocalMotion_Grid& g : ctx->grids) r |= kvx_qnl_destruct_LocalMotion_Grid(&g);
  // Blocks still held: the heap and the context stay, so the caller can release them and
  // finalise again.
  if (kvx_qnl_Heap2_getUsedSize(&ctx->env.heap) != 0) return KVX_QNL_ERROR_STATE;
  // The heap belongs to the environment that every object was constructed with, so it can only go
  // after all of them.
  const KvxResult e = kvx_qnl_destruct_Env(&ctx->env);
  if (KVX_QNL_FAILED(e)) return e;
  // Only the context is cleared. The buffer stays the caller's and is not freed here.
  memset(ctx, 0, sizeof(QuarnelContext));
  *handle = nullptr;
  // May combine the codes of several objects. The handle is already null at this point, so a
  // failure reported here does not mean the call should be repeated.
  return r;
}
