/* Public interface of libkavex_quarnel: video stabilisation and noise reduction for a camera
 * pipeline, driven frame by frame.
 *
 * Calling order: kavex_Quarnel_getBufferSize, kavex_Quarnel_initialize (one caller buffer holds
 * every object of the engine), setters, kavex_Quarnel_start, then per frame
 * kavex_Quarnel_addImageTimestamp / kavex_Quarnel_addEndOfScanTimestamp, the sensor samples and
 * kavex_Quarnel_process; kavex_Quarnel_finalize at the end. The library takes no memory from the
 * system heap.
 *
 * Every function takes the handle first: a pointer to the caller's QuarnelHandle slot, which
 * initialisation fills and finalisation empties. A null handle pointer gives
 * KAVEX_QUARNEL_ERROR_ARGUMENT, an empty slot KAVEX_QUARNEL_ERROR_STATE. Functions return a
 * result code (0 for success, failures have the top bit set and combine by bitwise or) unless
 * said otherwise.
 *
 * Threads: the sensor functions may be called from any thread at any time between start and
 * finalise; every other function runs on one caller thread and must not overlap another call on
 * the same handle.
 *
 * Units: timestamps are signed 64-bit nanoseconds of one clock (the 32-bit gyro call takes
 * microseconds), angles in degrees, angular rates in radians per second, sizes in pixels.
 *
 * Compiles as C99 and as C++. */
#ifndef KAVEX_QUARNEL_H
#define KAVEX_QUARNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- images ------------------------------------------------------------------------------ */

/* A caller's image without pitches: planar YUV uses all three plane pointers, semi-planar YUV
   the first two, every other format the first only. The pitches are the minimum pitches of the
   image's format for its width. */
typedef struct ImageData {
  int32_t width;
  int32_t height;
  void* p0;
  void* p1;
  void* p2;
} ImageData;

/* A caller's image with the bytes from one row of each plane to the next. */
typedef struct ImageDataEx {
  int32_t width;
  int32_t height;
  void* p0;
  void* p1;
  void* p2;
  int32_t pitch0;
  int32_t pitch1;
  int32_t pitch2;
} ImageDataEx;

/* ---- handle, codes, modes ---------------------------------------------------------------- */

/* The engine context lives at the head of the caller's buffer; the caller keeps its address in
   a QuarnelHandle, null before initialisation and after finalisation. */
typedef struct QuarnelContext* QuarnelHandle;
/* The worker pool of a handle (kavex_Quarnel_getPel). */
struct Pel;

#define KAVEX_QUARNEL_OK                0x00000000u
#define KAVEX_QUARNEL_ERROR_FAILED      0x80000000u /* failed (a task of the frame, a solver) */
#define KAVEX_QUARNEL_ERROR_ARGUMENT    0x80000001u /* null handle or pointer, value outside its range */
#define KAVEX_QUARNEL_ERROR_STATE       0x80000002u /* not initialised, not started, out of order */
#define KAVEX_QUARNEL_ERROR_MEMORY      0x80000004u /* the caller's buffer is too small */
#define KAVEX_QUARNEL_ERROR_UNSUPPORTED 0x80000010u /* unsupported format, mode or value */
#define KAVEX_QUARNEL_ERROR_TIMEOUT     0x80000080u /* a wait timed out */
#define KAVEX_QUARNEL_ERROR_SYSTEM      0xC0000000u /* a system call failed */
#define KAVEX_QUARNEL_FAILED(r) ((((uint32_t)(r)) & 0x80000000u) != 0)

/* The result of kavex_Quarnel_getBufferSize for a configuration that cannot be sized. */
#define KAVEX_QUARNEL_BUFFER_SIZE_INVALID 0xFFFFFFFFu

/* Format names of initialisation and the size query. */
#define KAVEX_QUARNEL_FORMAT_YUV422_PLANAR     "YUV422_PLANAR"     /* Y, U, V; chroma w/2 x h */
#define KAVEX_QUARNEL_FORMAT_YUV420_PLANAR     "YUV420_PLANAR"     /* Y, U, V; chroma w/2 x h/2 */
#define KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR "YUV420_SEMIPLANAR" /* Y, interleaved U V */
#define KAVEX_QUARNEL_FORMAT_YVU420_SEMIPLANAR "YVU420_SEMIPLANAR" /* Y, interleaved V U */

/* Engine modes: how the camera motion is measured and which path model is smoothed. Engine
   modes above 7 are accepted and run as KAVEX_QUARNEL_ENGINE_IMAGE_HOMOGRAPHY. */
#define KAVEX_QUARNEL_ENGINE_IMAGE_AFFINE      0 /* image motion, affine path */
#define KAVEX_QUARNEL_ENGINE_GYRO_AFFINE       1 /* gyro and image motion, affine path */
#define KAVEX_QUARNEL_ENGINE_IMAGE_HOMOGRAPHY  2 /* image motion, full homography */
#define KAVEX_QUARNEL_ENGINE_GYRO_HOMOGRAPHY   3 /* gyro and image motion, full homography */
#define KAVEX_QUARNEL_ENGINE_GYRO_ONLY         4 /* gyro alone, no image detector */
#define KAVEX_QUARNEL_ENGINE_IMAGE_AFFINE_FIT  5 /* image motion, affine path, fitted smoothing */
#define KAVEX_QUARNEL_ENGINE_IMAGE_AFFINE_FIT2 6 /* the same as 5 */
#define KAVEX_QUARNEL_ENGINE_GYRO_AFFINE_COPY  7 /* gyro and image, affine path, copy rendering */

/* Processing modes (kavex_Quarnel_setMode). */
#define KAVEX_QUARNEL_PROCESS_FULL            0 /* stabilise, denoise, render */
#define KAVEX_QUARNEL_PROCESS_STABILIZE       1 /* stabilise and render only */
#define KAVEX_QUARNEL_PROCESS_RENDER_AGAIN    2 /* render with the previous frame's warp */
#define KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION 3 /* denoise only, no warp */
#define KAVEX_QUARNEL_PROCESS_RESIZE          4 /* resize the input into the output */
#define KAVEX_QUARNEL_PROCESS_NONE            5 /* touch nothing */

/* Quality index of initialisation: 0, 1 or 2 (detector resolution and mesh density). */
#define KAVEX_QUARNEL_QUALITY_MAX 2

/* Sensor samples kept per stream between two frames: the newest 128 reach the engine, older
   ones of the same frame are dropped. */
#define KAVEX_QUARNEL_SAMPLES_PER_FRAME 128

/* ---- lifecycle --------------------------------------------------------------------------- */

/* "Kavex Quarnel 1.0.0 2019/02/18 dorvo tiko - android P". */
const char* kavex_Quarnel_getVersion(void);

/* Bytes of caller buffer for a width x height input of the named format, an engine mode, a
   detector feature-point budget and a processing mode. Covers the context, its alignment slack,
   three frame images and every module's heap for that configuration (the noise-reduction
   modules in processing modes 0 and 3 only, the resize scratch in processing mode 4).
   Returns KAVEX_QUARNEL_BUFFER_SIZE_INVALID for an unknown format name, a size that cannot be
   sized, or a total above 32 bits.
   In ring mode (kavex_Quarnel_process without references) a delay of d >= 2 frames keeps d + 2
   frame images instead of three: add (d - 1) x the frame's image size (w x h x 2 for
   YUV422_PLANAR, w x h x 3 / 2 for the 4:2:0 formats, each rounded up to 16 bytes) plus 32
   bytes per image to the result. */
uint32_t kavex_Quarnel_getBufferSize(int32_t width, int32_t height, const char* format,
                                     int32_t engineMode, int32_t detectorBudget,
                                     int32_t processingMode);

/* Lays the engine context at the head of buffer (any address; the context is aligned inside
   it) and fills *handle. width x height is the input; outWidth x outHeight the output (and
   rendering) size. format is one of the KAVEX_QUARNEL_FORMAT_ names, engineMode 0..7,
   quality 0..2. Errors: null handle or buffer -> ARGUMENT; a slot that still holds a context
   (not finalised) -> STATE, that context left as it was; a buffer too small for the context
   or for the objects -> MEMORY; an unknown format name or a quality above 2 -> UNSUPPORTED.
   On failure *handle stays null. */
uint32_t kavex_Quarnel_initialize(QuarnelHandle* handle, void* buffer, uint32_t bufferSize,
                                  int32_t width, int32_t height, int32_t outWidth,
                                  int32_t outHeight, const char* format, int32_t engineMode,
                                  int32_t quality);

/* Starts the worker threads and initialises the engine with the settings made so far. A second
   start gives STATE and changes nothing. MEMORY when the buffer is too small (ring mode with a
   delay of 2 or more needs the extra frame images of kavex_Quarnel_getBufferSize). In
   processing modes 0 and 3 a delay above 31 gives UNSUPPORTED; processing mode 2 with delay 0
   gives UNSUPPORTED. A start that failed may leave the engine half started: start again then
   gives STATE, and the handle can only be finalised. */
uint32_t kavex_Quarnel_start(QuarnelHandle* handle);

/* Re-initialises the stabiliser with the stored settings (frame counter back to 0). Refused
   with STATE before start and while a frame's timestamps and samples are being fed. After a
   restart that failed (for memory, say), frames may be refused (STATE, or ARGUMENT while the
   noise reduction is not rebuilt) until the same restart succeeds. */
uint32_t kavex_Quarnel_restartCalmeria(QuarnelHandle* handle);

/* Re-initialises the noise-reduction objects (local motion, spatial and temporal filters).
   Refused with STATE before start; after a failure, as for kavex_Quarnel_restartCalmeria. */
uint32_t kavex_Quarnel_restartHushgrain(QuarnelHandle* handle);

/* Stops the workers, destroys every object, clears the context and empties *handle. If engine
   memory is still held the context is left usable and STATE is returned. */
uint32_t kavex_Quarnel_finalize(QuarnelHandle* handle);

/* ---- configuration ----------------------------------------------------------------------- */
/* Setters store their value; the camera setters also hand it to the running stabiliser and are
   refused with STATE (after storing) while a frame's timestamps and samples are being fed.
   Getters write the stored value through their pointer (null -> ARGUMENT). */

/* Processing mode 0..5 (KAVEX_QUARNEL_PROCESS_*); others -> UNSUPPORTED. The frame function
   is chosen at start: a mode changed after start between 0..3 keeps the function of start. */
uint32_t kavex_Quarnel_setMode(QuarnelHandle* handle, int32_t mode);
uint32_t kavex_Quarnel_getMode(QuarnelHandle* handle, int32_t* mode);

/* Frames the output lags the input (default 1). Applied at start, which refuses a negative
   delay with ARGUMENT and one above 31 in processing modes 0 and 3 or above 128 in the others
   with UNSUPPORTED. */
uint32_t kavex_Quarnel_setDelayFrameNum(QuarnelHandle* handle, int32_t frames);
uint32_t kavex_Quarnel_getDelayFrameNum(QuarnelHandle* handle, int32_t* frames);

/* Size of the output image the rendering area is scaled to (default: the output size of
   initialisation). Applied at start; sizes below 1 -> ARGUMENT. */
uint32_t kavex_Quarnel_setOutputImageSize(QuarnelHandle* handle, int32_t width, int32_t height);
uint32_t kavex_Quarnel_getOutputImageSize(QuarnelHandle* handle, int32_t* width, int32_t* height);

/* Scanline orientation of the rolling shutter: 0 rows, 1 columns. Applied at start. */
uint32_t kavex_Quarnel_setScanlineOrientation(QuarnelHandle* handle, int32_t orientation);
uint32_t kavex_Quarnel_getScanlineOrientation(QuarnelHandle* handle, int32_t* orientation);

/* Moving-subject level 0..7 (tolerance of image motion that disagrees with the gyro); others
   -> ARGUMENT. Applied at start. */
uint32_t kavex_Quarnel_setMovingSubjectLevel(QuarnelHandle* handle, int32_t level);
uint32_t kavex_Quarnel_getMovingSubjectLevel(QuarnelHandle* handle, int32_t* level);

/* Repairs jittered frame timestamps (costs one frame of delay). Applied at start. */
uint32_t kavex_Quarnel_activateTimestampCorrector(QuarnelHandle* handle, int32_t on);
uint32_t kavex_Quarnel_getTimestampCorrector(QuarnelHandle* handle, int32_t* on);

/* ISO speed of the frames (stored only). */
uint32_t kavex_Quarnel_setIsoSpeed(QuarnelHandle* handle, int32_t iso);
uint32_t kavex_Quarnel_getIsoSpeed(QuarnelHandle* handle, int32_t* iso);

/* Window of the spatial luma filter in pixels (default 65; 2..101 filter, below 2 copies);
   others -> ARGUMENT. */
uint32_t kavex_Quarnel_setWindowSize(QuarnelHandle* handle, int32_t window);
uint32_t kavex_Quarnel_getWindowSize(QuarnelHandle* handle, int32_t* window);

/* Worker threads (below 1: one per processor, at most 16) and the affinity mask of the workers
   (0: the lowest processors). Applied at start. */
uint32_t kavex_Quarnel_setCoreSetting(QuarnelHandle* handle, int32_t workers, uint32_t affinityMask);
uint32_t kavex_Quarnel_getCoreSetting(QuarnelHandle* handle, int32_t* workers,
                                      uint32_t* affinityMask);

/* Frame rate in frames per second (default 30): below 1 (integer form) or not above 0 ->
   ARGUMENT. Also re-derives the readout time from the rolling-shutter percentage when no skew
   is set. */
uint32_t kavex_Quarnel_setFrameRate(QuarnelHandle* handle, int32_t fps);
uint32_t kavex_Quarnel_setFrameRateDouble(QuarnelHandle* handle, double fps);
uint32_t kavex_Quarnel_getFrameRate(QuarnelHandle* handle, float* fps);
uint32_t kavex_Quarnel_getFrameRateDouble(QuarnelHandle* handle, double* fps);

/* Field of view in degrees across kind 0 the width, 1 the height, 2 the diagonal (default 45
   across the height). Another kind is ignored (result 0). The measured form gives the angle of
   the lens as it stands, corrected for its distortion. */
uint32_t kavex_Quarnel_setViewAngle(QuarnelHandle* handle, int32_t kind, double degrees);
uint32_t kavex_Quarnel_setViewAngleMeasured(QuarnelHandle* handle, int32_t kind, double degrees);
uint32_t kavex_Quarnel_getViewAngle(QuarnelHandle* handle, int32_t* kind, double* degrees);

/* Share of the sensor the frame shows, at least 1 (else ARGUMENT). */
uint32_t kavex_Quarnel_setPreZoomRatio(QuarnelHandle* handle, double ratio);
uint32_t kavex_Quarnel_getPreZoomRatio(QuarnelHandle* handle, double* ratio);

/* Rolling shutter: readout time as a percentage of the frame period (default 80), or the skew
   (readout time) in ns, which takes precedence once set. */
uint32_t kavex_Quarnel_setRollingShutterCoeff(QuarnelHandle* handle, int32_t percent);
uint32_t kavex_Quarnel_getRollingShutterCoeff(QuarnelHandle* handle, int32_t* percent);
uint32_t kavex_Quarnel_setRollingShutterSkew(QuarnelHandle* handle, int64_t skewNs);
uint32_t kavex_Quarnel_getRollingShutterSkew(QuarnelHandle* handle, int64_t* skewNs);

/* Radial lens distortion r' = r (1 + k1 r^2 + k2 r^4 + k3 r^6 + k4 r^8); applied at start. */
uint32_t kavex_Quarnel_setLensDistortionCoeff(QuarnelHandle* handle, double k1, double k2,
                                              double k3, double k4);
uint32_t kavex_Quarnel_getLensDistortionCoeff(QuarnelHandle* handle, double* k1, double* k2,
                                              double* k3, double* k4);

/* Timestamp offsets (ns) added by the camera, the gyro and the hall sensor clocks, and the
   exposure time (ns) of the frames; the image-to-gyro offset follows from them. */
uint32_t kavex_Quarnel_setImageTimestampOffset(QuarnelHandle* handle, int64_t ns);
uint32_t kavex_Quarnel_getImageTimestampOffset(QuarnelHandle* handle, int64_t* ns);
uint32_t kavex_Quarnel_setGyroTimestampOffset(QuarnelHandle* handle, int64_t ns);
uint32_t kavex_Quarnel_getGyroTimestampOffset(QuarnelHandle* handle, int64_t* ns);
uint32_t kavex_Quarnel_setHallTimestampOffset(QuarnelHandle* handle, int64_t ns);
uint32_t kavex_Quarnel_getHallTimestampOffset(QuarnelHandle* handle, int64_t* ns);
/* Also picks the low-light shake ratio (kavex_Quarnel_setLowLightModeCondition). */
uint32_t kavex_Quarnel_setExposureTime(QuarnelHandle* handle, int64_t ns);
uint32_t kavex_Quarnel_getExposureTime(QuarnelHandle* handle, int64_t* ns);

/* Focal length and unit of the hall sensor (lens shift = unit x reading x focal length of the
   frame / focal); a focal length of 0 -> ARGUMENT. */
uint32_t kavex_Quarnel_setFocalLengthForHallSensor(QuarnelHandle* handle, double focal, double unit);
uint32_t kavex_Quarnel_getFocalLengthForHallSensor(QuarnelHandle* handle, double* focal,
                                                   double* unit);

/* Lag of the images behind the gyro in microseconds: the image-to-gyro offset becomes
   lag x 1000 ns. */
uint32_t kavex_Quarnel_setImageGyroTimeLag(QuarnelHandle* handle, int32_t us);
uint32_t kavex_Quarnel_getImageGyroTimeLag(QuarnelHandle* handle, int32_t* us);

/* Stabilisation strength 0..7 (default 4) and stillness level 0..7 (default 0); others ->
   ARGUMENT. */
uint32_t kavex_Quarnel_setFixLevel(QuarnelHandle* handle, int32_t level);
uint32_t kavex_Quarnel_getFixLevel(QuarnelHandle* handle, int32_t* level);
uint32_t kavex_Quarnel_setNoMovementLevel(QuarnelHandle* handle, int32_t level);
uint32_t kavex_Quarnel_getNoMovementLevel(QuarnelHandle* handle, int32_t* level);

/* Noise reduction levels (0 switches a filter off): spatial luma 0..4 (default 2), spatial
   chroma 0..4 (default 2), temporal luma 0..4 (default 1), temporal chroma 0..8 (default 2);
   others -> ARGUMENT. */
uint32_t kavex_Quarnel_setSpatialLumaNRLevel(QuarnelHandle* handle, int32_t level);
uint32_t kavex_Quarnel_getSpatialLumaNRLevel(QuarnelHandle* handle, int32_t* level);
uint32_t kavex_Quarnel_setSpatialChromaNRLevel(QuarnelHandle* handle, int32_t level);
uint32_t kavex_Quarnel_getSpatialChromaNRLevel(QuarnelHandle* handle, int32_t* level);
uint32_t kavex_Quarnel_setTemporalLumaNRLevel(QuarnelHandle* handle, int32_t level);
uint32_t kavex_Quarnel_getTemporalLumaNRLevel(QuarnelHandle* handle, int32_t* level);
uint32_t kavex_Quarnel_setTemporalChromaNRLevel(QuarnelHandle* handle, int32_t level);
uint32_t kavex_Quarnel_getTemporalChromaNRLevel(QuarnelHandle* handle, int32_t* level);

/* Tone enhancement 1..10 (gamma 1 / (1 + 0.05 level) on luma, saturation on chroma); below 1
   is the identity (default 0); above 10 -> ARGUMENT. */
uint32_t kavex_Quarnel_setLumaEnhanceLevel(QuarnelHandle* handle, int32_t level);
uint32_t kavex_Quarnel_getLumaEnhanceLevel(QuarnelHandle* handle, int32_t* level);
uint32_t kavex_Quarnel_setChromaEnhanceLevel(QuarnelHandle* handle, int32_t level);
uint32_t kavex_Quarnel_getChromaEnhanceLevel(QuarnelHandle* handle, int32_t* level);

/* Exposure (ns) from which frames count as low light, and the shake ratio 0..1 used then. */
uint32_t kavex_Quarnel_setLowLightModeCondition(QuarnelHandle* handle, int64_t exposureNs,
                                                double shakeRatio);
uint32_t kavex_Quarnel_getLowLightModeCondition(QuarnelHandle* handle, int64_t* exposureNs,
                                                double* shakeRatio);

/* Accepted and ignored (result 0). */
uint32_t kavex_Quarnel_setRenderingRect(QuarnelHandle* handle, int32_t left, int32_t top,
                                        int32_t right, int32_t bottom);
/* Not supported: UNSUPPORTED. */
uint32_t kavex_Quarnel_setCutOffTime(QuarnelHandle* handle, int64_t ns);
uint32_t kavex_Quarnel_setDebugInfoDirectory(QuarnelHandle* handle, const char* directory);
uint32_t kavex_Quarnel_setDeviceInfo(QuarnelHandle* handle, const char* info);

/* ---- queries ----------------------------------------------------------------------------- */

/* Status of the last frame: bit 0 the correction was limited by the margin, bit 1 the scene was
   judged still, bits 2 and 3 the image motion was unreliable, bit 4 the detector failed. */
uint32_t kavex_Quarnel_getFcode(QuarnelHandle* handle, uint32_t* fcode);
/* The output image's corners in the input, as x0, y0, x1, y1, ... (eight integers). */
uint32_t kavex_Quarnel_getClippingQuadr(QuarnelHandle* handle, int32_t quad[8]);
/* The handle's worker pool, for callers that run their own kernels on it. */
uint32_t kavex_Quarnel_getPel(QuarnelHandle* handle, struct Pel** pel);
/* Gyro-to-image offset estimation: candidates lo..hi microseconds (hi >= lo) and the least
   score 0..1 an estimate needs; the estimate in microseconds and its score (may be null). */
uint32_t kavex_Quarnel_setOffsetEstimatorParameters(QuarnelHandle* handle, int32_t lo, int32_t hi,
                                                    double minScore);
uint32_t kavex_Quarnel_getEstimatedOffset(QuarnelHandle* handle, int32_t* offsetUs, double* score);
/* Reads the frame number drawn into the top-left luma of an image as 32 blocks of 8 x 8 pixels
   along the first 8 rows, most significant bit first (a block darker than 128 is a 1).
   ARGUMENT for a null image or pointer or an image narrower than 256 or lower than 8. */
uint32_t kavex_Quarnel_readFrameIndex(QuarnelHandle* handle, const ImageData* image,
                                      uint32_t* frameIndex);

/* ---- sensor and timestamp intake ---------------------------------------------------------- */
/* Any thread. Array calls: n < 1 stores nothing (0, also with null arrays); null arrays with
   n >= 1 -> ARGUMENT. Up to 128 samples per stream are kept between two frames: when more
   arrive, the newest 128 reach the engine. Gyro rates are clamped to [-3, 3] rad/s, a rate that
   is not a number becomes -3. */

/* Frame times and samples the camera should not send, and what becomes of them:
   - A frame time not later than the previous frame's (out of order or duplicated): taken, and
     moved to 1 ns after the previous frame's; the frame gets no gyro rotation of its own.
   - A frame time more than 1 s away from the previous frame's, either way (a clock jump, a
     pause, a time far in the future, the extremes of the type): the frame timeline starts again
     there, as at the first frame, so later frames are timed by their own timestamps.
   - No frame time for a frame: the frame is processed, timed from its gyro samples (the mean
     sample time against the previous frame) or one period after the previous frame.
   - A second frame time before the frame's kavex_Quarnel_process (also the next frame's after a
     process call that was refused, as for an image of another size): STATE; the waiting time
     stays and times the next frame processed.
   - Gyro samples missing for seconds: the frames meanwhile get no gyro rotation; the engine
     takes the gyro up again with the next samples. Samples out of order, duplicated, not
     numbers or far off in time are taken as given (rates clamped as below); no call fails for
     them.
   In each case the next good frames are processed normally and the output returns to that of
   an undisturbed sequence. */

/* Start of the frame's scan (ns); the frame's samples follow, then kavex_Quarnel_process. */
uint32_t kavex_Quarnel_addImageTimestamp(QuarnelHandle* handle, int64_t ns);
/* End of the frame's scan (ns): the engine takes ns - skew - exposure time as the frame time. */
uint32_t kavex_Quarnel_addEndOfScanTimestamp(QuarnelHandle* handle, int64_t ns);

/* Timestamps in microseconds of a 32-bit clock, unwrapped against the last gyro timestamp
   (the clock wraps after 35.8 minutes). */
uint32_t kavex_Quarnel_updateGyroData(QuarnelHandle* handle, const double* x, const double* y,
                                      const double* z, const int32_t* timestampsUs, int32_t n);
uint32_t kavex_Quarnel_updateGyroData64(QuarnelHandle* handle, const double* x, const double* y,
                                        const double* z, const int64_t* timestampsNs, int32_t n);
uint32_t kavex_Quarnel_addGyroData(QuarnelHandle* handle, double x, double y, double z,
                                   int64_t timestampNs);
/* Accelerations (m/s^2) along the camera axes. */
uint32_t kavex_Quarnel_updateAccelerometerData(QuarnelHandle* handle, const double* x,
                                               const double* y, const double* z,
                                               const int64_t* timestampsNs, int32_t n);
uint32_t kavex_Quarnel_addAccelerometerData(QuarnelHandle* handle, double x, double y, double z,
                                            int64_t timestampNs);
/* Optical image stabilisation lens positions: two raw hall readings. */
uint32_t kavex_Quarnel_updateHallData(QuarnelHandle* handle, const int32_t* a, const int32_t* b,
                                      const int64_t* timestampsNs, int32_t n);
uint32_t kavex_Quarnel_addHallData(QuarnelHandle* handle, int32_t a, int32_t b,
                                   int64_t timestampNs);

/* ---- frames ------------------------------------------------------------------------------ */

/* Processes one frame: output receives the stabilised, denoised frame `delay` frames back (the
   output lags the input). input is the frame just captured. Without references the library
   keeps its own copies of the recent frames (ring mode, on for good from the first frame with
   an output); with references, reference1 and reference2 are the caller's copies of the frames
   one and two back (delay >= 1: the frames delay and delay + 1 back). Every image must have the
   size and format of initialisation (the output: the output size) with non-null planes, and in
   processing modes 0..2 the output must not share planes with the frame it is rendered from;
   else ARGUMENT. A null output runs the analysis only. reference2 without reference1 ->
   ARGUMENT. Before start -> STATE. A failing stage's code is returned and the frame counter
   does not advance. kavex_Quarnel_process takes the minimum pitches of the format. */
uint32_t kavex_Quarnel_process(QuarnelHandle* handle, const ImageData* output,
                               const ImageData* input, const ImageData* reference1,
                               const ImageData* reference2);
uint32_t kavex_Quarnel_processEx(QuarnelHandle* handle, const ImageDataEx* output,
                                 const ImageDataEx* input, const ImageDataEx* reference1,
                                 const ImageDataEx* reference2);
/* Frames processed since start; (int32_t)0x80000001 / 0x80000002 for a null handle / slot. */
int32_t kavex_Quarnel_getCurrentFrameIndex(QuarnelHandle* handle);

/* ---- the older stabiliser interface ------------------------------------------------------- */
/* Each kavex_Steadrix5_ function forwards to the kavex_Quarnel_ function of the same name,
   except: getVersion returns "Kavex Calmeria 5.0 2018/03/07"; getBufferSize sizes a
   YUV422_PLANAR stabiliser-only configuration; initialize also sets processing mode 1; process
   and processEx take no second reference. */
const char* kavex_Steadrix5_getVersion(void);
uint32_t kavex_Steadrix5_getBufferSize(int32_t width, int32_t height, int32_t engineMode,
                                       int32_t detectorBudget);
uint32_t kavex_Steadrix5_initialize(QuarnelHandle* handle, void* buffer, uint32_t bufferSize,
                                    int32_t width, int32_t height, int32_t outWidth,
                                    int32_t outHeight, const char* format, int32_t engineMode,
                                    int32_t quality);
uint32_t kavex_Steadrix5_process(QuarnelHandle* handle, const ImageData* output,
                                 const ImageData* input, const ImageData* reference1);
uint32_t kavex_Steadrix5_processEx(QuarnelHandle* handle, const ImageDataEx* output,
                                   const ImageDataEx* input, const ImageDataEx* reference1);

/* The rest forward unchanged (same arguments as their kavex_Quarnel_ names). */
#define KAVEX_STEADRIX5_FORWARDERS(X)                                                          \
  X(start, (QuarnelHandle* h), (h))                                                            \
  X(restartCalmeria, (QuarnelHandle* h), (h))                                                  \
  X(restartHushgrain, (QuarnelHandle* h), (h))                                                 \
  X(finalize, (QuarnelHandle* h), (h))                                                         \
  X(setMode, (QuarnelHandle* h, int32_t a), (h, a))                                            \
  X(getMode, (QuarnelHandle* h, int32_t* a), (h, a))                                           \
  X(setDelayFrameNum, (QuarnelHandle* h, int32_t a), (h, a))                                   \
  X(getDelayFrameNum, (QuarnelHandle* h, int32_t* a), (h, a))                                  \
  X(setOutputImageSize, (QuarnelHandle* h, int32_t a, int32_t b), (h, a, b))                   \
  X(getOutputImageSize, (QuarnelHandle* h, int32_t* a, int32_t* b), (h, a, b))                 \
  X(setScanlineOrientation, (QuarnelHandle* h, int32_t a), (h, a))                             \
  X(getScanlineOrientation, (QuarnelHandle* h, int32_t* a), (h, a))                            \
  X(setMovingSubjectLevel, (QuarnelHandle* h, int32_t a), (h, a))                              \
  X(getMovingSubjectLevel, (QuarnelHandle* h, int32_t* a), (h, a))                             \
  X(activateTimestampCorrector, (QuarnelHandle* h, int32_t a), (h, a))                         \
  X(getTimestampCorrector, (QuarnelHandle* h, int32_t* a), (h, a))                             \
  X(setIsoSpeed, (QuarnelHandle* h, int32_t a), (h, a))                                        \
  X(getIsoSpeed, (QuarnelHandle* h, int32_t* a), (h, a))                                       \
  X(setWindowSize, (QuarnelHandle* h, int32_t a), (h, a))                                      \
  X(getWindowSize, (QuarnelHandle* h, int32_t* a), (h, a))                                     \
  X(setCoreSetting, (QuarnelHandle* h, int32_t a, uint32_t b), (h, a, b))                      \
  X(getCoreSetting, (QuarnelHandle* h, int32_t* a, uint32_t* b), (h, a, b))                    \
  X(setFrameRate, (QuarnelHandle* h, int32_t a), (h, a))                                       \
  X(setFrameRateDouble, (QuarnelHandle* h, double a), (h, a))                                  \
  X(getFrameRate, (QuarnelHandle* h, float* a), (h, a))                                        \
  X(getFrameRateDouble, (QuarnelHandle* h, double* a), (h, a))                                 \
  X(setViewAngle, (QuarnelHandle* h, int32_t a, double b), (h, a, b))                          \
  X(setViewAngleMeasured, (QuarnelHandle* h, int32_t a, double b), (h, a, b))                  \
  X(getViewAngle, (QuarnelHandle* h, int32_t* a, double* b), (h, a, b))                        \
  X(setPreZoomRatio, (QuarnelHandle* h, double a), (h, a))                                     \
  X(getPreZoomRatio, (QuarnelHandle* h, double* a), (h, a))                                    \
  X(setRollingShutterCoeff, (QuarnelHandle* h, int32_t a), (h, a))                             \
  X(getRollingShutterCoeff, (QuarnelHandle* h, int32_t* a), (h, a))                            \
  X(setRollingShutterSkew, (QuarnelHandle* h, int64_t a), (h, a))                              \
  X(getRollingShutterSkew, (QuarnelHandle* h, int64_t* a), (h, a))                             \
  X(setLensDistortionCoeff, (QuarnelHandle* h, double a, double b, double c, double d),        \
    (h, a, b, c, d))                                                                           \
  X(getLensDistortionCoeff, (QuarnelHandle* h, double* a, double* b, double* c, double* d),    \
    (h, a, b, c, d))                                                                           \
  X(setImageTimestampOffset, (QuarnelHandle* h, int64_t a), (h, a))                            \
  X(getImageTimestampOffset, (QuarnelHandle* h, int64_t* a), (h, a))                           \
  X(setGyroTimestampOffset, (QuarnelHandle* h, int64_t a), (h, a))                             \
  X(getGyroTimestampOffset, (QuarnelHandle* h, int64_t* a), (h, a))                            \
  X(setHallTimestampOffset, (QuarnelHandle* h, int64_t a), (h, a))                             \
  X(getHallTimestampOffset, (QuarnelHandle* h, int64_t* a), (h, a))                            \
  X(setExposureTime, (QuarnelHandle* h, int64_t a), (h, a))                                    \
  X(getExposureTime, (QuarnelHandle* h, int64_t* a), (h, a))                                   \
  X(setFocalLengthForHallSensor, (QuarnelHandle* h, double a, double b), (h, a, b))            \
  X(getFocalLengthForHallSensor, (QuarnelHandle* h, double* a, double* b), (h, a, b))          \
  X(setImageGyroTimeLag, (QuarnelHandle* h, int32_t a), (h, a))                                \
  X(getImageGyroTimeLag, (QuarnelHandle* h, int32_t* a), (h, a))                               \
  X(setFixLevel, (QuarnelHandle* h, int32_t a), (h, a))                                        \
  X(getFixLevel, (QuarnelHandle* h, int32_t* a), (h, a))                                       \
  X(setNoMovementLevel, (QuarnelHandle* h, int32_t a), (h, a))                                 \
  X(getNoMovementLevel, (QuarnelHandle* h, int32_t* a), (h, a))                                \
  X(setSpatialLumaNRLevel, (QuarnelHandle* h, int32_t a), (h, a))                              \
  X(getSpatialLumaNRLevel, (QuarnelHandle* h, int32_t* a), (h, a))                             \
  X(setSpatialChromaNRLevel, (QuarnelHandle* h, int32_t a), (h, a))                            \
  X(getSpatialChromaNRLevel, (QuarnelHandle* h, int32_t* a), (h, a))                           \
  X(setTemporalLumaNRLevel, (QuarnelHandle* h, int32_t a), (h, a))                             \
  X(getTemporalLumaNRLevel, (QuarnelHandle* h, int32_t* a), (h, a))                            \
  X(setTemporalChromaNRLevel, (QuarnelHandle* h, int32_t a), (h, a))                           \
  X(getTemporalChromaNRLevel, (QuarnelHandle* h, int32_t* a), (h, a))                          \
  X(setLumaEnhanceLevel, (QuarnelHandle* h, int32_t a), (h, a))                                \
  X(getLumaEnhanceLevel, (QuarnelHandle* h, int32_t* a), (h, a))                               \
  X(setChromaEnhanceLevel, (QuarnelHandle* h, int32_t a), (h, a))                              \
  X(getChromaEnhanceLevel, (QuarnelHandle* h, int32_t* a), (h, a))                             \
  X(setLowLightModeCondition, (QuarnelHandle* h, int64_t a, double b), (h, a, b))              \
  X(getLowLightModeCondition, (QuarnelHandle* h, int64_t* a, double* b), (h, a, b))            \
  X(setRenderingRect, (QuarnelHandle* h, int32_t a, int32_t b, int32_t c, int32_t d),          \
    (h, a, b, c, d))                                                                           \
  X(setCutOffTime, (QuarnelHandle* h, int64_t a), (h, a))                                      \
  X(setDebugInfoDirectory, (QuarnelHandle* h, const char* a), (h, a))                          \
  X(setDeviceInfo, (QuarnelHandle* h, const char* a), (h, a))                                  \
  X(getFcode, (QuarnelHandle* h, uint32_t* a), (h, a))                                         \
  X(getClippingQuadr, (QuarnelHandle* h, int32_t* a), (h, a))                                  \
  X(getPel, (QuarnelHandle* h, struct Pel** a), (h, a))                                        \
  X(setOffsetEstimatorParameters, (QuarnelHandle* h, int32_t a, int32_t b, double c),          \
    (h, a, b, c))                                                                              \
  X(getEstimatedOffset, (QuarnelHandle* h, int32_t* a, double* b), (h, a, b))                  \
  X(readFrameIndex, (QuarnelHandle* h, const ImageData* a, uint32_t* b), (h, a, b))            \
  X(addImageTimestamp, (QuarnelHandle* h, int64_t a), (h, a))                                  \
  X(addEndOfScanTimestamp, (QuarnelHandle* h, int64_t a), (h, a))                              \
  X(updateGyroData, (QuarnelHandle* h, const double* x, const double* y, const double* z,      \
                     const int32_t* t, int32_t n), (h, x, y, z, t, n))                         \
  X(updateGyroData64, (QuarnelHandle* h, const double* x, const double* y, const double* z,    \
                       const int64_t* t, int32_t n), (h, x, y, z, t, n))                       \
  X(addGyroData, (QuarnelHandle* h, double x, double y, double z, int64_t t), (h, x, y, z, t)) \
  X(updateAccelerometerData, (QuarnelHandle* h, const double* x, const double* y,              \
                              const double* z, const int64_t* t, int32_t n),                   \
    (h, x, y, z, t, n))                                                                        \
  X(addAccelerometerData, (QuarnelHandle* h, double x, double y, double z, int64_t t),         \
    (h, x, y, z, t))                                                                           \
  X(updateHallData, (QuarnelHandle* h, const int32_t* a, const int32_t* b, const int64_t* t,   \
                     int32_t n), (h, a, b, t, n))                                              \
  X(addHallData, (QuarnelHandle* h, int32_t a, int32_t b, int64_t t), (h, a, b, t))

#define KAVEX_STEADRIX5_DECLARE_(name, params, args) uint32_t kavex_Steadrix5_##name params;
KAVEX_STEADRIX5_FORWARDERS(KAVEX_STEADRIX5_DECLARE_)
int32_t kavex_Steadrix5_getCurrentFrameIndex(QuarnelHandle* handle);

#ifdef __cplusplus
}
#endif

#endif
