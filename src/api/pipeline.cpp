// Frame processing of the public interface.
#include "api/pipeline.h"

#include "api/sensorbank.h"
#include "base/pelkernel.h"
#include "detect/detector.h"
#include "image/imageif.h"
#include "imageproc/resize.h"
#include "motion/mvec6f32.h"
#include "stabilizer/deshakerutil.h"
#include "stabilizer/steadr4util.h"

namespace {

// Takes one frame per call through checking, slot binding and the function of the processing mode,
// with all working state kept in the QuarnelContext. The caller's images are checked first, then
// wrapped, then bound to three slots (current, previous, before) that come from the caller's
// references or from an internal ring of copies. Three of the four frame functions build a
// TaskGraph, whose wait lists are what keeps two tasks off the same picture or parameter; the
// plain stabilising one calls the engine directly. The frame counter moves on success alone, so
// first-frame work is repeated after a failed first frame. T0 to T7 index the task table, the
// events and the timing arrays alike.
enum { T0, T1, T2, T3, T4, T5, T6, T7 };

// ---- images ----

bool semiPlanar(int32_t format) {
  // Both chroma orders count. Any other format is handled as three separate planes, including the
  // 4:2:2 planar one that the initialise call accepts.
  return format == KVX_QNL_FORMAT_YUV420_SEMIPLANAR || format == KVX_QNL_FORMAT_YVU420_SEMIPLANAR;
}

// An ImageData with the minimum pitches of the format.
ImageDataEx withPitches(const ImageData& d, int32_t format) {
  // The chroma pitches start at 0 and are set by layout: a width of 640 gives 640, 320, 320 for
  // three planes and 640, 640, 0 for two.
  ImageDataEx e = {d.width, d.height, d.p0, d.p1, d.p2, d.width, 0, 0};
  if (semiPlanar(format)) {
    e.pitch1 = d.width;
  } else {
    e.pitch1 = e.pitch2 = d.width / 2;
  }
  return e;
}

// A zero-sized image is how the context says "no output" or "no earlier frame"; the tasks test for
// this and not for a null pointer.
bool isEmpty(const Image* img) { return img->width < 1 || img->height < 1; }
// Pitches are left out on purpose of the comparison: two frames of one shape may still differ in
// pitch.
bool sameShape(const Image* a, const Image* b) {
  return a->width == b->width && a->height == b->height && a->format == b->format;
}

// Byte range [begin, end) of plane k of a caller image.
void planeRange(const ImageDataEx& d, int32_t format, int32_t k, uintptr_t* begin, uintptr_t* end) {
  // First row for three planes, second for luma plus one interleaved chroma plane. A zero entry
  // marks a plane the layout does not have.
  static const uint32_t kLines[2][3] = {{KVX_QNL_SIZE_LINES_Y, KVX_QNL_SIZE_LINES_U, KVX_QNL_SIZE_LINES_V},
                                        {KVX_QNL_SIZE_LINES_Y, KVX_QNL_SIZE_LINES_UV, 0}};
  static const uint32_t kPitch[2][3] = {{KVX_QNL_SIZE_PITCH_Y, KVX_QNL_SIZE_PITCH_U, KVX_QNL_SIZE_PITCH_V},
                                        {KVX_QNL_SIZE_PITCH_Y, KVX_QNL_SIZE_PITCH_UV, 0}};
  const int32_t s = semiPlanar(format) ? 1 : 0;
  void* const planes[3] = {d.p0, d.p1, d.p2};
  const int32_t pitches[3] = {d.pitch0, d.pitch1, d.pitch2};
  *begin = *end = 0;
  // A missing plane keeps the empty range 0, 0, which overlaps() recognises by its equal ends and
  // skips.
  if (kLines[s][k] == 0 || planes[k] == nullptr) return;
  const ImageFormat f = static_cast<ImageFormat>(format);
  const int64_t rows = kvx_qnl_Image_getSize(1, d.height, f, kLines[s][k]);
  const int64_t bytes = kvx_qnl_Image_getSize(d.width, 1, f, kPitch[s][k]);
  // No rows leave the range empty. Otherwise the last row adds only its own bytes and not a full
  // pitch: 4 rows of 64 bytes at pitch 100 span 3 * 100 + 64 = 364 bytes. The padding between rows
  // lies inside the range.
  if (rows < 1) return;
  *begin = reinterpret_cast<uintptr_t>(planes[k]);
  *end = *begin + static_cast<uintptr_t>((rows - 1) * pitches[k] + bytes);
}

// Whether any plane of a shares a byte with any plane of b.
bool overlaps(const ImageDataEx& a, const ImageDataEx& b, int32_t format) {
  for (int32_t i = 0; i < 3; ++i) {
    uintptr_t ab, ae;
    planeRange(a, format, i, &ab, &ae);
    if (ab == ae) continue;
    for (int32_t j = 0; j < 3; ++j) {
      uintptr_t bb, be;
      planeRange(b, format, j, &bb, &be);
      // The ranges are half open, so planes that merely touch do not overlap: [0, 100) and [100,
      // 200) fail the second test because 100 < 100 is false.
      if (bb != be && ab < be && bb < ae) return true;
    }
  }
  return false;
}

// A caller image of exactly width x height with every plane present at its minimum pitch.
bool validImage(const ImageDataEx* d, int32_t width, int32_t height, int32_t format) {
  return d->width == width && d->height == height &&
         kvx_qnl_IF_isAvailableImageEx(d, static_cast<ImageFormat>(format)) == 1;
}

KvxResult wrap(Image* img, const ImageDataEx* d, int32_t format) {
  return kvx_qnl_IF_initImageEx(img, d, static_cast<ImageFormat>(format));
}

// Gives the image zero width and height, so isEmpty() holds for it and the tasks that would use it
// return early.
KvxResult empty(Image* img) { return kvx_qnl_Image_init(img, 0, 0, nullptr, 0); }

// ---- tasks ----

struct TaskTimer {
  QuarnelContext* ctx;
  int32_t task;
  // A task creates this object as its first statement, so the start tick is taken before any work
  // or early return.
  TaskTimer(QuarnelContext* c, int32_t t) : ctx(c), task(t) {
    ctx->taskStart[t] = kvx_qnl_Env_getTick(&ctx->env);
  }
  // Runs on each return path, so a task that skips its work or fails still records an end tick.
  ~TaskTimer() { ctx->taskEnd[task] = kvx_qnl_Env_getTick(&ctx->env); }
};

// The counter is raised only after a frame succeeds and goes back to 0 in a restart, so the
// transform is passed again after a failed first frame and after a restart.
const Mvec8Real* firstFrameTransform(QuarnelContext* ctx) {
  // The engine keeps the output transform it was given on the first frame.
  return ctx->params.frameCounter == 0 ? &ctx->outputTransform : nullptr;
}

// Both levels must be below 1. The local motion, grid and temporal tasks share this test, so they
// agree on whether real motion data exists for a frame.
bool temporalOff(const QuarnelParams& p) {
  return p.temporalLumaLevel < 1 && p.temporalChromaLevel < 1;
}

uint32_t taskAddImage(QuarnelContext* ctx, PelContext*) {
  TaskTimer t(ctx, T0);
  return kvx_qnl_Steadr4_addImage(&ctx->engine, ctx->current);
}

uint32_t taskStabilize(QuarnelContext* ctx, PelContext*) {
  TaskTimer t(ctx, T1);
  return kvx_qnl_Steadr4_stabilize(&ctx->engine);
}

// Writes the box that the spatial and temporal tasks read, so those must wait for it, directly or
// through another task. The noise-reduction mode does not enqueue it and turns the box off
// instead.
uint32_t taskCropBox(QuarnelContext* ctx, PelContext*) {
  TaskTimer t(ctx, T2);
  ctx->params.cropBox = kvx_quarnel_cropBox(ctx->engine.currentMesh, ctx->params.renderingRect);
  return KVX_QNL_OK;
}

uint32_t taskLocalMotion(QuarnelContext* ctx, PelContext*) {
  TaskTimer t(ctx, T3);
  const QuarnelParams& p = ctx->params;
  // The plane address was stored after the last frame that succeeded. Meeting the same address
  // again is taken to mean that the frame has already been filtered, so the motion search is
  // skipped too.
  if (temporalOff(p) || ctx->nextFrame->p0 == ctx->nextPlane) return KVX_QNL_OK;
  Mvec8Real m;
  KvxResult r;
  if ((r = kvx_qnl_LocalMotion_addImage(&ctx->localMotion, ctx->current)) != KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(&ctx->engine, &m, 0)) != KVX_QNL_OK ||
      (r = kvx_qnl_LocalMotion_addMvec8Real(&ctx->localMotion, &m)) != KVX_QNL_OK)
    return r;
  // The engine without the image detector has no reliability: its frames keep full weights.
  if (ctx->params.engineType != 7 &&
      (r = kvx_qnl_MvecDetectMulti2_getReliability(&ctx->engine.detector,
                                                   &ctx->params.reliability)) != KVX_QNL_OK)
    return r;
  // The reliability stored above does not affect this frame's blending: processEx takes its
  // snapshot before the tasks start, so the temporal weights see it one frame later.
  return kvx_qnl_LocalMotion_process(&ctx->localMotion);
}

uint32_t taskGrid(QuarnelContext* ctx, PelContext*) {
  TaskTimer t(ctx, T4);
  const QuarnelParams& p = ctx->params;
  LocalMotion_Grid* g = &ctx->grids[ctx->gridIndex];
  // With temporal filtering off, the local-motion task has added no image, so the grid is only
  // initialised. The slot still holds a valid grid, which the temporal task needs when an
  // enhancement level alone keeps it running.
  const KvxResult r = temporalOff(p)
                          ? kvx_qnl_LocalMotion_Grid_init(g, p.width, p.height, p.gridSizeX,
                                                          p.gridSizeY)
                          : kvx_qnl_LocalMotion_calcGrid(&ctx->localMotion, g);
  // Steps whenever this task runs, even when filling the grid failed. Afterwards the grid just
  // written is at gridIndex - 1, which the temporal task counts back from.
  ctx->gridIndex = (ctx->gridIndex + 1) % kQuarnelGrids;
  return r;
}

bool emptyBox(const Rectangle& b) { return b.right <= b.left || b.bottom <= b.top; }

uint32_t taskSpatial(QuarnelContext* ctx, PelContext*) {
  TaskTimer t(ctx, T5);
  const QuarnelParams& p = ctx->params;
  Image* nearImg = ctx->nearFrame;
  // The filters work on this image in place. A frame whose address was recorded by the last
  // successful frame would otherwise be smoothed a second time.
  if (isEmpty(nearImg) || nearImg->p0 == ctx->nearPlane) return KVX_QNL_OK;
  // An empty crop box leaves nothing to filter.
  if (p.cropBoxActive && emptyBox(p.cropBox)) return KVX_QNL_OK;
  KvxResult r;
  // An epsilon of 0 or less turns the guided filter off, while the chroma filter below still
  // follows its own level.
  if (ctx->epsilon > 0.0f) {
    int32_t window = ctx->windowSize;
    if (p.cropBoxActive) {
      if ((r = kvx_qnl_GuidedFilter_setRect(&ctx->guidedFilter, &p.cropBox)) != KVX_QNL_OK) return r;
      // The window never spans more than the box it filters.
      const int32_t w = p.cropBox.right - p.cropBox.left, h = p.cropBox.bottom - p.cropBox.top;
      // A window of 65 in a box of 1200 by 40 stays 65 after the width test and becomes 40 after
      // the height test. Only the local copy shrinks, so the configured size is back for the next
      // frame.
      if (window > w) window = w;
      if (window > h) window = h;
    }
    // The two steps get different strengths: an epsilon of 10 is passed as 50 and then 10.
    if ((r = kvx_qnl_GuidedFilter_execute_two_step_lite(&ctx->guidedFilter, nullptr, nearImg,
                                                        5.0f * ctx->epsilon, ctx->epsilon,
                                                        window)) != KVX_QNL_OK)
      return r;
  }
  // Needs the box set separately, because the guided filter and this one each keep a rectangle of
  // their own.
  if (p.spatialChromaLevel >= 1) {
    if (p.cropBoxActive && (r = kvx_qnl_Hushgrain_setRect(&ctx->hushgrain, &p.cropBox)) != KVX_QNL_OK)
      return r;
    if ((r = kvx_qnl_Hushgrain_reduceNoise(&ctx->hushgrain, nearImg)) != KVX_QNL_OK) return r;
  }
  return KVX_QNL_OK;
}

// The inter-frame motion of the pair the temporal pass blends: an Mvec8Real in every engine mode,
// the affine modes' motion with its last row (0, 0, 1).
KvxResult interFrameMotion(QuarnelContext* ctx, int32_t k) {
  Steadr4* e = &ctx->engine;
  Mvec8Real m;
  KvxResult r = kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(e, &m, k);
  if (r != KVX_QNL_OK) return r;
  // Going to six elements and back drops whatever the last row held, so the blend uses the same
  // class of motion as the affine engine modes.
  if (e->affineClass) {
    Mvec6F32 a;
    if ((r = kvx_qnl_Deshaker_Util_Mvec8Real_toMvec6F32(&a, &m)) != KVX_QNL_OK ||
        (r = kvx_qnl_Deshaker_Util_Mvec6F32_toMvec8Real(&m, &a)) != KVX_QNL_OK)
      return r;
  }
  // The motion is stored in the context before its address is handed on. The local m ends with
  // this function, while the context outlives the processing that follows.
  ctx->interFrame = m;
  return kvx_qnl_Hushgrain2_setMvec8Real(&ctx->hushgrain2, &ctx->interFrame);
}

uint32_t taskTemporal(QuarnelContext* ctx, PelContext*) {
  TaskTimer t(ctx, T6);
  QuarnelParams& p = ctx->params;
  Image* next = ctx->nextFrame;
  Image* far = ctx->farFrame;
  // Same test as in the local-motion task: an address recorded after the last good frame means
  // this picture has already been blended.
  if (next->p0 == ctx->nextPlane) return KVX_QNL_OK;
  // All four levels must be off to skip. An enhancement level alone still runs the pass, and then
  // the grid is one that was only initialised.
  if (temporalOff(p) && p.lumaEnhanceLevel < 1 && p.chromaEnhanceLevel < 1) return KVX_QNL_OK;
  // Nothing to blend with: no previous frame yet (an empty second reference) or one of another
  // shape.
  if (isEmpty(next) || isEmpty(far) || !sameShape(next, far)) return KVX_QNL_OK;
  Hushgrain2* hg = &ctx->hushgrain2;
  KvxResult r;
  if (p.cropBoxActive) {
    if (emptyBox(p.cropBox)) return KVX_QNL_OK;
    if ((r = kvx_qnl_Hushgrain2_setRect(hg, &p.cropBox)) != KVX_QNL_OK) return r;
  }
  // The weights are derived anew from the base weights for each frame. Scaling the previous weight
  // instead would let the correction pile up from frame to frame.
  hg->weightY = kvx_quarnel_temporalWeight(hg->baseWeightY, p.reliabilityStart, p.engineType);
  hg->weightUV = kvx_quarnel_temporalWeight(hg->baseWeightUV, p.reliabilityStart, p.engineType);
  const int32_t delay = p.delay;
  if ((r = interFrameMotion(ctx, delay < 1 ? 0 : delay)) != KVX_QNL_OK) return r;
  // gridIndex already points past the grid written for this frame, so at least one step back is
  // needed. Adding kQuarnelGrids before the remainder keeps the index from going negative: with
  // gridIndex 0 and back 1 the result is kQuarnelGrids - 1, the slot filled just before the index
  // wrapped.
  const int32_t back = delay < 1 ? 1 : delay;
  const LocalMotion_Grid* grid = &ctx->grids[(ctx->gridIndex + kQuarnelGrids - back) % kQuarnelGrids];
  return kvx_qnl_Hushgrain2_process(hg, next, far, grid);
}

uint32_t taskRender(QuarnelContext* ctx, PelContext*) {
  TaskTimer t(ctx, T7);
  if (isEmpty(&ctx->output)) return KVX_QNL_OK;
  const int32_t delay = ctx->params.delay;
  // A negative delay stabilises without drawing anything. That is a successful frame, not an
  // error.
  if (delay < 0) return KVX_QNL_OK;
  // In the full mode this is the frame the spatial and temporal tasks have just filtered, which is
  // why rendering waits for the temporal task there.
  Image* src = delay >= 1 ? ctx->slotPrevious : ctx->current;
  return kvx_qnl_Steadr4_render(&ctx->engine, &ctx->output, src, firstFrameTransform(ctx));
}

KVX_PEL_TASK(kTaskAddImage, QuarnelContext, taskAddImage);
KVX_PEL_TASK(kTaskStabilize, QuarnelContext, taskStabilize);
KVX_PEL_TASK(kTaskCropBox, QuarnelContext, taskCropBox);
KVX_PEL_TASK(kTaskLocalMotion, QuarnelContext, taskLocalMotion);
KVX_PEL_TASK(kTaskGrid, QuarnelContext, taskGrid);
KVX_PEL_TASK(kTaskSpatial, QuarnelContext, taskSpatial);
KVX_PEL_TASK(kTaskTemporal, QuarnelContext, taskTemporal);
KVX_PEL_TASK(kTaskRender, QuarnelContext, taskRender);

// The order must match T0 to T7, since TaskGraph::add() picks the kernel by that number and each
// task stamps its timer under the same one.
const PelKernel* const kTasks[kQuarnelTasks] = {&kTaskAddImage, &kTaskStabilize, &kTaskCropBox,
                                                &kTaskLocalMotion, &kTaskGrid, &kTaskSpatial,
                                                &kTaskTemporal, &kTaskRender};

// The tasks of one frame: enqueued with their wait lists, then all waited for, their results
// read and their events released, whatever failed on the way.
struct TaskGraph {
  QuarnelContext* ctx;
  // An entry is meaningful only where queued is set; finish() neither waits for nor releases the
  // others.
  uint32_t events[kQuarnelTasks];
  uint8_t queued[kQuarnelTasks];
  KvxResult failure;  // the first enqueue failure

  // Clearing the ticks first means that a task left out of this frame's graph, or skipped, reads 0
  // and not the time of an earlier frame.
  explicit TaskGraph(QuarnelContext* c) : ctx(c), events(), queued(), failure(KVX_QNL_OK) {
    for (int32_t i = 0; i < kQuarnelTasks; ++i) ctx->taskStart[i] = ctx->taskEnd[i] = 0;
  }

  // Enqueues task `t` after the listed tasks (each must have been enqueued).
  void add(int32_t t, int32_t nWait = 0, int32_t w0 = 0, int32_t w1 = 0) {
    // After one failed enqueue the rest are dropped, because a later task might wait for an event
    // that was never created.
    if (failure != KVX_QNL_OK) return;
    // Room for two dependencies, so nWait must be 0, 1 or 2.
    const int32_t deps[2] = {w0, w1};
    uint32_t list[2];
    for (int32_t i = 0; i < nWait; ++i) list[i] = events[deps[i]];
    const KvxResult r = kvx_qnl_Pel_enqueueTask(&ctx->pel, kTasks[t], ctx, nWait,
                                                nWait > 0 ? list : nullptr, &events[t]);
    if (r != KVX_QNL_OK) {
      failure = r;
      return;
    }
    // Set only after the enqueue succeeded, so finish() touches no event that does not exist.
    queued[t] = 1;
  }

  // Waits for every queued task; the first failure in task order (a task's own code, never
  // the skip of its dependants), else the first wait or release failure.
  KvxResult finish() {
    uint32_t list[kQuarnelTasks];
    int32_t n = 0;
    for (int32_t i = 0; i < kQuarnelTasks; ++i)
      if (queued[i]) list[n++] = events[i];
    // The wait happens even after an enqueue failure. Tasks already queued still use the context
    // and its images, and the caller may reuse both once the frame function returns.
    KvxResult waitCode = n > 0 ? kvx_qnl_Pel_waitForEvents(&ctx->pel, n, list) : KVX_QNL_OK;
    KvxResult taskCode = KVX_QNL_OK, releaseCode = KVX_QNL_OK;
    for (int32_t i = 0; i < kQuarnelTasks; ++i) {
      if (!queued[i]) continue;
      uint32_t result = 0;
      const KvxResult info = kvx_qnl_Pel_getEventInfo(&ctx->pel, events[i], 0, &result);
      if (info != KVX_QNL_OK && waitCode == KVX_QNL_OK) waitCode = info;
      // Every dependency in the graphs here has a lower number than its dependants, so a scan in
      // index order meets the failed task before those skipped because of it. The skip flag is
      // masked out of the code that is returned.
      if (info == KVX_QNL_OK && taskCode == KVX_QNL_OK && KVX_QNL_FAILED(result))
        taskCode = result & ~KVX_QNL_PEL_SKIPPED;
      // The release comes after the result was read, and happens whatever the wait or the query
      // returned, so no event is left behind.
      const KvxResult rel = kvx_qnl_Pel_releaseEvent(&ctx->pel, events[i]);
      if (releaseCode == KVX_QNL_OK) releaseCode = rel;
    }
    // An enqueue failure goes first because it explains why tasks are absent; a release failure is
    // reported only when nothing else went wrong.
    if (failure != KVX_QNL_OK) return failure;
    if (taskCode != KVX_QNL_OK) return taskCode;
    if (waitCode != KVX_QNL_OK) return waitCode;
    return releaseCode;
  }
};

// Called only after the whole graph succeeded. Recording a failed frame would make the next call
// skip filtering a picture that was never finished.
void recordPlanes(QuarnelContext* ctx) {
  ctx->nearPlane = ctx->nearFrame->p0;
  ctx->nextPlane = ctx->nextFrame->p0;
}

// near = next = the frame the output is made of; far = the one before it.
void setFrames(QuarnelContext* ctx) {
  // Must run after bindSlots() has set the three slots and before any task is queued, since the
  // tasks read these pointers and do not choose frames themselves.
  ctx->current = ctx->slotCurrent;
  if (ctx->params.delay < 1) {
    ctx->nearFrame = ctx->nextFrame = ctx->current;
    ctx->farFrame = ctx->slotPrevious;
  } else {
    ctx->nearFrame = ctx->nextFrame = ctx->slotPrevious;
    ctx->farFrame = ctx->slotBefore;
  }
}

// ---- frame functions ----

KvxResult frameFull(QuarnelContext* ctx) {
  setFrames(ctx);
  // Restricts both noise passes to the part of the frame that the render mesh reads.
  ctx->params.cropBoxActive = 1;
  const bool noDelay = ctx->params.delay < 1;
  TaskGraph g(ctx);
  // After T0 two chains can run side by side, T1 then T2 for the crop box and T3 then T4 for the
  // motion grid. They join again at T5 and T6.
  g.add(T0);
  g.add(T1, 1, T0);
  g.add(T2, 1, T1);
  g.add(T3, 1, T0);
  g.add(T4, 1, T3);
  // With no delay near is the current frame, which the local motion reads.
  if (noDelay)
    g.add(T5, 2, T2, T3);
  else
    g.add(T5, 1, T2);
  // Needs the grid from T4 and the spatially filtered frame from T5. Through T5 it also has the
  // crop box of T2.
  g.add(T6, 2, T4, T5);
  g.add(T7, 1, T6);
  const KvxResult r = g.finish();
  if (r != KVX_QNL_OK) return r;
  recordPlanes(ctx);
  return KVX_QNL_OK;
}

// Runs the engine steps in order on the calling thread, with no task graph, so the task ticks keep
// their earlier values.
KvxResult frameStabilize(QuarnelContext* ctx) {
  setFrames(ctx);
  Steadr4* e = &ctx->engine;
  KvxResult r;
  if ((r = kvx_qnl_Steadr4_addImage(e, ctx->current)) != KVX_QNL_OK ||
      (r = kvx_qnl_Steadr4_stabilize(e)) != KVX_QNL_OK)
    return r;
  const int32_t delay = ctx->params.delay;
  // The image was added and stabilised before this test, so a call without an output still carries
  // the motion history forward.
  if (isEmpty(&ctx->output) || delay < 0) return KVX_QNL_OK;
  Image* src = delay > 0 ? ctx->slotPrevious : ctx->slotCurrent;
  return kvx_qnl_Steadr4_render(e, &ctx->output, src, firstFrameTransform(ctx));
}

KvxResult frameRenderAgain(QuarnelContext* ctx) {
  // Only the current frame is set, because none of the tasks that use near, next or far is queued
  // here.
  ctx->current = ctx->slotCurrent;
  const KvxResult r = kvx_qnl_Steadr4_usePreviousParamsForRendering(&ctx->engine);
  if (r != KVX_QNL_OK) return r;
  TaskGraph g(ctx);
  g.add(T0);
  g.add(T1, 1, T0);
  // Has no wait list: the engine was told above to render with its previous parameters, so drawing
  // need not wait for T1.
  g.add(T7);
  return g.finish();
}

KvxResult frameNoiseReduction(QuarnelContext* ctx) {
  const bool noDelay = ctx->params.delay < 1;
  // Unlike the full mode, the spatial pass takes the newest frame even with a delay, while the
  // temporal pass takes the delayed one.
  ctx->current = ctx->nearFrame = ctx->slotCurrent;
  ctx->nextFrame = noDelay ? ctx->slotCurrent : ctx->slotPrevious;
  ctx->farFrame = noDelay ? ctx->slotPrevious : ctx->slotBefore;
  ctx->params.cropBoxActive = 0;
  TaskGraph g(ctx);
  g.add(T0);
  g.add(T3, 1, T0);
  g.add(T4, 1, T3);
  // T5 changes the current frame in place and T3 reads it, so the filter may only start once the
  // motion search is done.
  g.add(T5, 1, T3);
  // Without a delay both passes change the same frame and must run in turn. With a delay they work
  // on different slots, so only the grid is waited for.
  if (noDelay)
    g.add(T6, 2, T4, T5);
  else
    g.add(T6, 1, T4);
  KvxResult r = g.finish();
  if (r != KVX_QNL_OK) return r;
  recordPlanes(ctx);
  // When the output shares its first plane address with the filtered frame, the result is already
  // in place and copying would be pointless.
  if (!ctx->inPlace && !isEmpty(ctx->nextFrame) && !isEmpty(&ctx->output) &&
      (r = kvx_qnl_Image_copy(&ctx->output, noDelay ? ctx->slotCurrent : ctx->slotPrevious)) !=
          KVX_QNL_OK)
    return r;
  // T0 added an image but no stabilising step follows in this mode, so the state is put back for
  // the next intake. On the failing returns above, processEx does it.
  ctx->engine.state = 1;
  return KVX_QNL_OK;
}

// Indexed by processing mode. checkImages() also compares entries with ctx->frameFn to recognise
// the noise-reduction mode, so order and identity both matter.
const QuarnelFrameFn kFrameFunctions[4] = {frameFull, frameStabilize, frameRenderAgain,
                                           frameNoiseReduction};

// ---- processEx steps ----

KvxResult resizeOnly(QuarnelContext* ctx, const ImageDataEx* output, const ImageDataEx* input) {
  const QuarnelParams& p = ctx->params;
  if (input == nullptr || !validImage(input, p.width, p.height, p.format)) return KVX_QNL_ERROR_ARGUMENT;
  if (output != nullptr &&
      (output->width < 1 || output->height < 1 ||
       kvx_qnl_IF_isAvailableImageEx(output, static_cast<ImageFormat>(p.format)) != 1 ||
       overlaps(*output, *input, p.format)))
    return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = wrap(&ctx->input, input, p.format);
  if (output != nullptr) {
    r |= wrap(&ctx->output, output, p.format);
    // The codes are OR-ed, so the resize runs only if both wraps gave 0. A null output makes the
    // call a mere check and wrap of the input.
    if (r == KVX_QNL_OK) r |= kvx_qnl_ImageProc2_resizeImage(&ctx->imageProc, &ctx->output, &ctx->input);
  }
  ctx->engine.state = 1;
  return r;
}

// The caller's images against the configuration, before anything is changed.
KvxResult checkImages(QuarnelContext* ctx, const ImageDataEx* output, const ImageDataEx* input,
                      const ImageDataEx* ref1, const ImageDataEx* ref2) {
  const QuarnelParams& p = ctx->params;
  if (input == nullptr || !validImage(input, p.width, p.height, p.format)) return KVX_QNL_ERROR_ARGUMENT;
  // The second reference is the frame before the first one, so it makes no sense alone.
  if (ref1 == nullptr && ref2 != nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (ref1 != nullptr && !validImage(ref1, p.width, p.height, p.format)) return KVX_QNL_ERROR_ARGUMENT;
  if (ref2 != nullptr && !validImage(ref2, p.width, p.height, p.format)) return KVX_QNL_ERROR_ARGUMENT;
  // A zero-sized output is accepted and means the same as none; processEx replaces it with null
  // after this check.
  if (output == nullptr || output->width == 0 || output->height == 0) return KVX_QNL_OK;
  const bool nr = ctx->frameFn == kFrameFunctions[KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION];
  // The noise-reduction mode copies frames of the input size; the others render the output size.
  const int32_t ow = nr ? p.width : p.outWidthCopy, oh = nr ? p.height : p.outHeightCopy;
  if (!validImage(output, ow, oh, p.format)) return KVX_QNL_ERROR_ARGUMENT;
  if (nr) return KVX_QNL_OK;
  // Rendering reads the frame it draws from: a caller's frame may not share the output's bytes.
  // The ring renders from its own copies.
  const bool ring = ctx->ringMode || (ref1 == nullptr && (ctx->processingMode != 1 || p.delay >= 1));
  // The condition above repeats the choice bindSlots() makes later. If one changes, the other must
  // follow, or a shared buffer is judged against the wrong source.
  if (ring) return KVX_QNL_OK;
  const ImageDataEx* src = p.delay >= 1 ? ref1 : input;
  if (src != nullptr && overlaps(*output, *src, p.format)) return KVX_QNL_ERROR_ARGUMENT;
  return KVX_QNL_OK;
}

// Fills the three slots from the caller's references, or switches to the ring.
KvxResult bindSlots(QuarnelContext* ctx, const ImageDataEx* output, const ImageDataEx* input,
                    const ImageDataEx* ref1, const ImageDataEx* ref2) {
  const QuarnelParams& p = ctx->params;
  KvxResult r;
  if (!ctx->ringMode) {
    if (ref1 != nullptr) {
      if ((r = wrap(&ctx->reference1, ref1, p.format)) != KVX_QNL_OK ||
          (r = ref2 != nullptr ? wrap(&ctx->reference2, ref2, p.format) : empty(&ctx->reference2)) !=
              KVX_QNL_OK)
        return r;
    } else if (output != nullptr && (ctx->processingMode != 1 || p.delay >= 1)) {
      // Entered when an output is wanted but the needed older frame was not supplied. The flag
      // stays set for later frames, and references passed from then on no longer fill the slots.
      ctx->ringMode = 1;
    } else if ((r = empty(&ctx->reference1)) != KVX_QNL_OK ||
               (r = empty(&ctx->reference2)) != KVX_QNL_OK) {
      return r;
    }
  }
  if (!ctx->ringMode) {
    ctx->inPlace = 0;
    // The frame compared is the one the output is made of: the input at delay 0, the first
    // reference at a positive delay. A negative delay leaves the flag at 0.
    if (output != nullptr && ref1 != nullptr)
      ctx->inPlace = p.delay == 0 ? output->p0 == input->p0 : (p.delay > 0 && output->p0 == ref1->p0);
    ctx->slotCurrent = &ctx->input;
    ctx->slotPrevious = &ctx->reference1;
    ctx->slotBefore = &ctx->reference2;
    return KVX_QNL_OK;
  }
  // The ring: the input is copied in; the frame `delay` back (at least one) and the one before
  // it are the older slots.
  const int32_t n = ctx->ringSlots, i = ctx->ringIndex;
  if (i < 0 || i >= n) return KVX_QNL_ERROR_STATE;
  Image* slot = kvx_quarnel_ringSlot(ctx, i);
  // Copying frees the pipeline from the caller's buffer, which may be reused before a later frame
  // needs this picture as its previous one.
  if ((r = kvx_qnl_Image_copy(slot, &ctx->input)) != KVX_QNL_OK) return r;
  // The first frame fills all the other slots too, so the delayed and previous frames are real
  // pictures from the start and not unset memory.
  if (p.frameCounter == 0)
    for (int32_t k = 0; k < n; ++k)
      if (k != i && (r = kvx_qnl_Image_copy(kvx_quarnel_ringSlot(ctx, k), slot)) != KVX_QNL_OK)
        return r;
  const int32_t back = p.delay < 1 ? 1 : p.delay;
  // The slots in use span back + 2 positions. With 3 slots and back 2, slotBefore would be (i + 3
  // - 3) % 3 = i, the current frame itself.
  if (back + 2 > n) return KVX_QNL_ERROR_STATE;
  ctx->slotCurrent = slot;
  // With 4 slots, delay 2 and i = 1, the previous slot is (1 + 4 - 2) % 4 = 3 and the one before
  // is (1 + 4 - 3) % 4 = 2.
  ctx->slotPrevious = kvx_quarnel_ringSlot(ctx, (i + n - back) % n);
  ctx->slotBefore = kvx_quarnel_ringSlot(ctx, (i + n - back - 1) % n);
  // Advances before the frame function runs, so a frame that fails later has still used up its
  // slot.
  ctx->ringIndex = (i + 1) % n;
  ctx->inPlace = 0;
  return KVX_QNL_OK;
}

}  // namespace

QuarnelFrameFn kvx_quarnel_frameFunction(int32_t processingMode) {
  return processingMode >= 0 && processingMode < 4 ? kFrameFunctions[processingMode] : nullptr;
}

Rectangle kvx_quarnel_cropBox(const Renderer2_Params* mesh, const Rectangle& rendering) {
  Rectangle box = {0, 0, 0, 0};
  // Widened before multiplying, so a large mesh cannot overflow 32 bits. A null mesh counts as
  // empty.
  const int64_t n = mesh == nullptr ? 0 : int64_t(mesh->nx) * mesh->ny;
  if (n > 0) {
    // Each point to an integer with the engine's clamp, so every conversion is defined: into the
    // rendering rectangle's range (its far side may fall short by the 2 pixels the rounding
    // adds), a point that is no number where the render takes it from, 2 pixels inside the
    // rectangle's left and top.
    using kvx_util::clampToInt;
    const Rectangle& q = rendering;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int64_t i = 0; i < n; ++i) {
      const double x = mesh->srcX[i], y = mesh->srcY[i];
      const int32_t lx = clampToInt(x, q.left, q.right, q.left + 2);
      const int32_t ly = clampToInt(y, q.top, q.bottom, q.top + 2);
      // The upper bounds may go 2 below the near edge. For a rectangle from 0 to 1920 and points
      // all at -50, hx is -2 and the right side becomes (-2 + 2) & ~1 = 0, an empty box. Clamping
      // to 0 would leave a strip 2 pixels wide.
      const int32_t hx = clampToInt(x, q.left - 2, q.right, q.left + 2);
      const int32_t hy = clampToInt(y, q.top - 2, q.bottom, q.top + 2);
      if (lx < minX) minX = lx;
      if (ly < minY) minY = ly;
      if (hx > maxX) maxX = hx;
      if (hy > maxY) maxY = hy;
    }
    // The right and bottom edges are exclusive. A smallest x of 13 gives left 12; a largest x of
    // 24 or 25 gives right 26, so the last pixel is inside.
    box.left = minX & ~1;
    box.top = minY & ~1;
    box.right = (maxX + 2) & ~1;
    box.bottom = (maxY + 2) & ~1;
  }
  // The rounding can pass the rectangle, for example 1920 becoming 1922, so each side is pulled
  // back. An empty box stays empty.
  if (box.left < rendering.left) box.left = rendering.left;
  if (box.top < rendering.top) box.top = rendering.top;
  if (box.right > rendering.right) box.right = rendering.right;
  if (box.bottom > rendering.bottom) box.bottom = rendering.bottom;
  return box;
}

uint32_t kvx_quarnel_temporalWeight(uint32_t base, int32_t reliability, int32_t engineType) {
  // The cut-off joins the formula smoothly: at 110 the divisor would be 110 - 64 = 46, which gives
  // the base back.
  if (reliability > 109 || engineType == 7) return base;
  // Lower reliability means a larger weight. With base 100, a reliability of 87 gives 100 * 46 /
  // 23 = 200, and 66 gives 2300, capped at 255. Up to 65 the divisor stays 1, so it never reaches
  // zero.
  const uint32_t d = reliability < 66 ? 1u : static_cast<uint32_t>(reliability - 64);
  const uint32_t w = base * 46u / d;
  return w > 255u ? 255u : w;
}

// ---- public functions ----

KVX_API uint32_t kavex_Quarnel_processEx(QuarnelHandle* handle, const ImageDataEx* output,
                                         const ImageDataEx* input, const ImageDataEx* reference1,
                                         const ImageDataEx* reference2) {
  QuarnelContext* ctx;
  KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK) return r;
  const int32_t mode = ctx->processingMode;
  // Tested before the engine state, so this mode succeeds even on an engine that was never
  // started.
  if (mode == KAVEX_QUARNEL_PROCESS_NONE) return KVX_QNL_OK;
  if (ctx->engine.state < 1) return KVX_QNL_ERROR_STATE;  // not started
  if (mode == KAVEX_QUARNEL_PROCESS_RESIZE) return resizeOnly(ctx, output, input);
  if (ctx->frameFn == nullptr) return KVX_QNL_ERROR_STATE;
  // Refused images leave the ring, the counter and the engine as they were, so the caller can
  // simply call again.
  if ((r = checkImages(ctx, output, input, reference1, reference2)) != KVX_QNL_OK) return r;
  if (output != nullptr && (output->width == 0 || output->height == 0)) output = nullptr;
  QuarnelParams& p = ctx->params;
  // Taken before the tasks run, as the local-motion task overwrites the live value during the
  // frame.
  p.reliabilityStart = p.reliability;
  if (ctx->sensorFeed) r = kvx_quarnel_drainBank(ctx);
  if (r == KVX_QNL_OK && (r = wrap(&ctx->input, input, p.format)) == KVX_QNL_OK)
    r = output != nullptr ? wrap(&ctx->output, output, p.format) : empty(&ctx->output);
  // Must follow the wrapping above: the slots may point at the wrapped input, and the ring copies
  // from it.
  if (r == KVX_QNL_OK) r = bindSlots(ctx, output, input, reference1, reference2);
  if (r == KVX_QNL_OK) r = ctx->frameFn(ctx);
  if (r != KVX_QNL_OK) {
    // The frame is lost; the next one starts from a clean intake.
    if (ctx->engine.state > 1) ctx->engine.state = 1;
    return r;
  }
  // Reached by successful frames only. While it is 0, the ring is seeded again and the output
  // transform is passed again.
  p.frameCounter += 1;
  return KVX_QNL_OK;
}

KVX_API uint32_t kavex_Quarnel_process(QuarnelHandle* handle, const ImageData* output,
                                       const ImageData* input, const ImageData* reference1,
                                       const ImageData* reference2) {
  QuarnelContext* ctx;
  const KvxResult r = kvx_quarnel_context(handle, &ctx);
  if (r != KVX_QNL_OK) return r;
  const int32_t f = ctx->params.format;
  // These descriptors live on the stack for the length of the nested call, which is long enough
  // because processEx wraps them anew for each frame.
  ImageDataEx ex[4];
  const ImageData* in[4] = {output, input, reference1, reference2};
  const ImageDataEx* out[4];
  for (int32_t i = 0; i < 4; ++i) {
    // A null image stays null, so leaving out the output or a reference means the same here as in
    // processEx.
    if (in[i] != nullptr) ex[i] = withPitches(*in[i], f);
    out[i] = in[i] != nullptr ? &ex[i] : nullptr;
  }
  return kavex_Quarnel_processEx(handle, out[0], out[1], out[2], out[3]);
}

KVX_API int32_t kavex_Quarnel_getCurrentFrameIndex(QuarnelHandle* handle) {
  QuarnelContext* ctx;
  const KvxResult r = kvx_quarnel_context(handle, &ctx);
  // The error code shares the return value with the index, so a caller has to tell the two apart.
  // Otherwise the value is the number of frames completed since the last engine restart.
  if (r != KVX_QNL_OK) return static_cast<int32_t>(r);
  return ctx->params.frameCounter;
}
