// Steadr4: the stabilisation engine the interface drives once per frame. It takes the frame's
// timestamp and sensor samples, measures the image motion with the motion detector, checks it
// against the gyro, smooths the camera path through the camera-path filter (Deshaker), removes
// the rolling-shutter term, writes the warp of the delayed output frame into a render mesh and
// renders it.
//
// MODE (internal engine type, 0..8): the affine class {1, 2, 4, 5, 6} deshakes a six-parameter
// affine motion and skips the previous input's rectangle and the rolling-shutter refinement; the
// others {0, 3, 7, 8} deshake the full homography. The gyro class {3, 4, 5, 6} and MODE 7 take
// the gyro; MODE 7 runs without the image detector; MODE 8 deshakes the rotation the detector
// measures as if it were the gyro's; MODE 6 renders by plain copy.
//
// Motions inside the engine are homographies in pixels about the image centre (width / 2,
// height / 2); the output motion, the mesh and the motions handed out are in input pixels from
// the top-left corner.
//
// State word: 0 constructed; 1 initialised or stabilised; 2 after the image timestamp (from the
// second frame on); 4 after gyro samples; 5 after accelerometer samples. Per frame: timestamp,
// hall, gyro, accelerometer samples, addImage, stabilize, render. A call out of that order gives
// KVX_QNL_ERROR_STATE.
//
// Status bits of the last frame: 1 the correction was reduced to the margin; 2 the detector's
// motion was unreliable or disagreed with the gyro; 4 the scene was judged still (or the path
// filter forced no motion); 8 the detector failed and the frame took no motion.
//
// Every function returns a result code unless stated; a null engine gives
// KVX_QNL_ERROR_ARGUMENT.
#ifndef KVX_QNL_STABILIZER_STEADR4_H
#define KVX_QNL_STABILIZER_STEADR4_H

#include <stdint.h>

#include "base/env.h"
#include "base/pel.h"
#include "base/result.h"
#include "detect/detector.h"
#include "image/image.h"
#include "motion/mvec8real.h"
#include "render/renderer2.h"
#include "render/renderer2params.h"
#include "stabilizer/deshaker.h"
#include "stabilizer/gyroanalyzer.h"
#include "stabilizer/steadr4error.h"
#include "stabilizer/steadr4gyro.h"
#include "stabilizer/steadr4lens.h"

enum {
  kSteadr4Modes = 9,
  kSteadr4MaxDelay = 128,
  kSteadr4StatusClipped = 1,
  kSteadr4StatusUnreliable = 2,
  kSteadr4StatusStill = 4,
  kSteadr4StatusDetectorFailed = 8,
};

// What the engine keeps of the frame's sensors.
struct Steadr4_FrameRecord {
  Mvec8Real gyroMotion;        // frame motion with lens shift and rolling shutter
  Mvec8Real gyroOnlyMotion;    // the rotation alone
  Mvec8Real noMovementMotion;  // the lens movement alone
  int32_t reserved[7];
  int32_t gyroValid;  // the gyro had samples inside the frame interval
  int64_t readout;    // ns, over the visible rows
};

#if defined(__arm__)
static_assert(sizeof(Steadr4_FrameRecord) == 328, "the per-frame record is a 328-byte block");
#endif

struct Steadr4 {
  Env* env;
  Pel* pel;
  int32_t width, height;              // input
  int32_t outWidth, outHeight;        // rendering size
  int32_t outImageWidth, outImageHeight;  // output image; -1 = the rendering size
  Rectangle detectionRect;            // empty = the whole input
  Rectangle inputRect;                // empty = the whole input
  int32_t mode;                       // MODE 0..8
  int32_t quality;                    // 0..2
  MvecDetectMulti2 detector;
  Steadr4_Gyro gyro;
  Steadr4_Error error;
  Steadr4_Lens lens;
  Deshaker deshaker;
  Renderer2 renderer;
  Renderer2_Params* currentMesh;
  Renderer2_Params meshes[2];  // by frame parity
  GyroAnalyzer analyzer;
  int32_t previousParams;
  double lensCoef[kSteadr4LensMaxCoefficients];  // {1.0}
  int32_t lensCoefCount;                         // 1
  int32_t lensDistortion;
  Steadr4_FrameRecord* records;  // one record
  int32_t recordIndex, recordCapacity;
  Mvec8Real* motions;  // image-motion ring of the requested delay + 1, newest at motionIndex,
                       // older above
  int32_t motionIndex, motionCapacity;
  double centreX, centreY;
  Mvec8Real corrected;  // the path filter's correction of the output frame (centred)
  Mvec8Real scale;      // output image pixels to input pixels of the centred rendering area
  Mvec8Real output;     // the output motion (corner origin), as written into the mesh
  int32_t viewAngleKind;  // 1
  double viewAngle;       // 45.0
  int32_t viewAngleMeasured;
  int32_t scanline;
  double shutterCoef;  // frame rate * readout / 1e9
  int64_t readout;     // ns
  double frameRate;    // 30.0
  int32_t delay;       // in force: the requested delay less one with the timestamp corrector
  double preZoom;      // 1.0
  uint32_t status;
  int32_t gyroSeen, accelerometer, hall, gyroThisFrame;
  int32_t gyroClass, affineClass;
  int64_t counter;
  int32_t state;
  int32_t requestedDelay;  // as set, before the corrector's frame is taken off
};

// Heap bytes init takes for the configuration (quality and delay free, blocks included).
KVX_API uint32_t kvx_qnl_Steadr4_getBufferSize(int32_t width, int32_t height, int32_t frames,
                                              int32_t mode, int32_t budget);
KVX_API KvxResult kvx_qnl_construct_Steadr4(Steadr4* s, Env* env);
KVX_API KvxResult kvx_qnl_destruct_Steadr4(Steadr4* s);

// Setters. Sizes and modes take effect at the next init; the camera settings also reach the
// sub-objects at once.
KVX_API KvxResult kvx_qnl_Steadr4_setPel(Steadr4* s, Pel* pel);
// 0..8, else KVX_QNL_ERROR_UNSUPPORTED.
KVX_API KvxResult kvx_qnl_Steadr4_setMode(Steadr4* s, int32_t mode);
KVX_API KvxResult kvx_qnl_Steadr4_activateTimestampCorrector(Steadr4* s, int32_t flag);
// n < 0: KVX_QNL_ERROR_ARGUMENT; n > 128: KVX_QNL_ERROR_UNSUPPORTED. In force: n, less one with
// the timestamp corrector (the gyro's frames lag one frame then), never below 0.
KVX_API KvxResult kvx_qnl_Steadr4_setDelayFrameNum(Steadr4* s, int32_t n);
// Both at least 1.
KVX_API KvxResult kvx_qnl_Steadr4_setOutputImageSize(Steadr4* s, int32_t w, int32_t h);
KVX_API KvxResult kvx_qnl_Steadr4_setDetectionRect(Steadr4* s, const Rectangle* rect);
KVX_API KvxResult kvx_qnl_Steadr4_setInputRect(Steadr4* s, const Rectangle* rect);
// Above 0 and finite; to the gyro and the path filter, with the rolling-shutter coefficient.
KVX_API KvxResult kvx_qnl_Steadr4_setFrameRate(Steadr4* s, double fps);
// Kind 0 width, 1 height, 2 diagonal. measured 1: the angle of the lens as it stands, corrected
// for its distortion once the lens is known (at init and after). To detector, gyro, path filter
// and analyser; their refusals are returned.
KVX_API KvxResult kvx_qnl_Steadr4_setViewAngle(Steadr4* s, double degrees, int32_t kind,
                                              int32_t measured);
// r >= 1 (KVX_QNL_ERROR_ARGUMENT otherwise): the share of the sensor the frame shows.
KVX_API KvxResult kvx_qnl_Steadr4_setPreZoomRatio(Steadr4* s, double r);
// Readout time of a frame (ns, 0 or more); the rolling-shutter coefficient follows.
KVX_API KvxResult kvx_qnl_Steadr4_setReadoutTime(Steadr4* s, int64_t readout);
// 0 rows, 1 columns; to the gyro and the path filter.
KVX_API KvxResult kvx_qnl_Steadr4_setScanlineOrientation(Steadr4* s, int32_t orientation);
// Radial distortion polynomial (n <= 16, else KVX_QNL_ERROR_UNSUPPORTED), taking effect at init;
// n = 0 switches the distortion off.
KVX_API KvxResult kvx_qnl_Steadr4_setLensDistortionCoeff(Steadr4* s, const double* coef, int32_t n);
// The gyro's image-to-gyro offset (ns): corrected time = image time - offset.
KVX_API KvxResult kvx_qnl_Steadr4_setImageGyroOffset(Steadr4* s, int64_t offset);
// The gyro's hall-to-gyro offset (ns): a lens position is looked up at the gyro time less it.
KVX_API KvxResult kvx_qnl_Steadr4_setHallGyroOffset(Steadr4* s, int64_t offset);
// The motion check's gyro tolerance and stillness scales (0 switches a test off).
KVX_API KvxResult kvx_qnl_Steadr4_setMotionCheckScales(Steadr4* s, double gyroTolerance,
                                                      double stillness);

// width x height input, outWidth x outHeight rendering size, format <= 71, frames >= 2 for the
// detector, quality 0..2 (KVX_QNL_ERROR_ARGUMENT otherwise). Rebuilds every sub-object; a
// re-init frees what the previous one allocated first.
KVX_API KvxResult kvx_qnl_Steadr4_init(Steadr4* s, int32_t width, int32_t height, int32_t outWidth,
                                      int32_t outHeight, int32_t format, int32_t frames,
                                      int32_t quality);
KVX_API KvxResult kvx_qnl_Steadr4_addImageTimestamp(Steadr4* s, int64_t ts);
KVX_API KvxResult kvx_qnl_Steadr4_updateGyroData(Steadr4* s, const double* x, const double* y,
                                                const double* z, const int64_t* ts, int32_t n);
KVX_API KvxResult kvx_qnl_Steadr4_updateAccelerometerData(Steadr4* s, const double* x,
                                                         const double* y, const double* z,
                                                         const int64_t* ts, int32_t n);
KVX_API KvxResult kvx_qnl_Steadr4_updateHallData(Steadr4* s, const int32_t* a, const int32_t* b,
                                                const int64_t* ts, int32_t n);
// The frame (of the init's format and size): its image motion against the previous frame.
KVX_API KvxResult kvx_qnl_Steadr4_addImage(Steadr4* s, const Image* image);
// Pushes a motion (corner origin) into the image-motion ring as the newest.
KVX_API KvxResult kvx_qnl_Steadr4_setRawMvec8Real(Steadr4* s, const Mvec8Real* m);
KVX_API KvxResult kvx_qnl_Steadr4_stabilize(Steadr4* s);
// The output motion of the last stabilised frame.
KVX_API KvxResult kvx_qnl_Steadr4_outputMvec8Real(Steadr4* s, Mvec8Real* out);
// The image motion k frames back (0 = the newest), corner origin; k outside the ring:
// KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Steadr4_outputMvec8RealBetweenFrames(Steadr4* s, Mvec8Real* out, int32_t k);
// Draws output from input through the current mesh (transform, when given, replaces the mesh's
// sources first). Every source point is held inside the input rectangle shrunk by 2 pixels; a
// point that is no number takes the left or top bound.
KVX_API KvxResult kvx_qnl_Steadr4_render(Steadr4* s, Image* output, const Image* input,
                                        const Mvec8Real* transform);
// The output image's corners through the output motion (eight doubles).
KVX_API KvxResult kvx_qnl_Steadr4_getCroppingQuadr(Steadr4* s, double* quad);
// Render again with the mesh of the last frame from now on.
KVX_API KvxResult kvx_qnl_Steadr4_usePreviousParamsForRendering(Steadr4* s);
KVX_API KvxResult kvx_qnl_Steadr4_getStatus(const Steadr4* s, uint32_t* status);

// Adapters: the detector's settings and init for the engine's configuration, the path filter's
// mode and engine type, the first render mesh.
KVX_API int32_t kvx_qnl_Steadr4_MvecDetectMulti2_getBufferSize(int32_t width, int32_t height,
                                                              int32_t frames, int32_t budget);
KVX_API KvxResult kvx_qnl_Steadr4_MvecDetectMulti2_init(Steadr4* s, int32_t frames);
KVX_API KvxResult kvx_qnl_Steadr4_Deshaker_init(Steadr4* s);
KVX_API KvxResult kvx_qnl_Steadr4_Renderer2_Params_init(Steadr4* s, Renderer2_Params* mesh);
// The detector's lens mappings (Q15 pixels of a w x h level to Q15 rays and back); ctx is the
// engine.
KVX_API KvxResult kvx_qnl_Steadr4_Lens_toRay(void* ctx, int32_t* X, int32_t* Y, int32_t* Z,
                                            int32_t x, int32_t y, int32_t w, int32_t h);
KVX_API KvxResult kvx_qnl_Steadr4_Lens_fromRay(void* ctx, int32_t* x, int32_t* y, int32_t X,
                                              int32_t Y, int32_t Z, int32_t w, int32_t h);

#endif
