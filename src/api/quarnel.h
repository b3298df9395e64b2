// QuarnelContext: the engine context of the public interface, laid at the head of the caller's
// buffer with every object of the engine inside it by value; the rest of the buffer is the Env
// heap. Lifecycle functions (size query, initialise, start, restarts, finalise) are in
// quarnel.cpp; the setters in quarnelconfig.cpp, the sensor banks in sensorbank.cpp and the
// frame pipeline in pipeline.cpp.
#ifndef KVX_QNL_API_QUARNEL_H
#define KVX_QNL_API_QUARNEL_H

#include <stdint.h>

#include "api/kavex_quarnel.h"
#include "api/sensorbank.h"
#include "base/env.h"
#include "base/lock.h"
#include "base/pel.h"
#include "base/result.h"
#include "denoise/guidedfilter.h"
#include "denoise/hushgrain.h"
#include "denoise/hushgrain2.h"
#include "image/image.h"
#include "imageproc/imageproc2.h"
#include "motion/mvec8real.h"
#include "render/localmotion.h"
#include "render/localmotiongrid.h"
#include "stabilizer/steadr4.h"

enum {
  kQuarnelGrids = 32,           // local-motion grid ring; also the exposure ring
  kQuarnelMaxDelay = 128,       // the engine's limit
  kQuarnelMaxGridDelay = 31,    // the grid ring's limit (processing modes 0 and 3)
  kQuarnelRingImages = 3,       // the ring images every start allocates
  // Ring slots: delay + 2 for a delay of 2 or more, so the frame `delay` back and the one before
  // it are both kept.
  kQuarnelMaxRingSlots = kQuarnelMaxDelay + 2,
  kQuarnelContextAlign = 16,
  kQuarnelFinestGridSize = 240,
};

struct QuarnelContext;
typedef KvxResult (*QuarnelFrameFn)(QuarnelContext* ctx);

// The stored settings, in order.
struct QuarnelParams {
  int32_t engineType;  // the engine's MODE
  int32_t quality;
  int32_t width, height;             // input
  int32_t outWidth, outHeight;       // output image
  int32_t renderWidth, renderHeight;  // rendering size (the output size of initialisation)
  int32_t format;
  int32_t gridNumX, gridNumY;    // local-motion grid nodes
  int32_t gridSizeX, gridSizeY;  // local-motion cell size
  Rectangle renderingRect;
  Rectangle cropBox;
  int32_t spare[2];
  int32_t outWidthCopy, outHeightCopy;  // written by start
  int32_t delay;          // 1
  double frameRate;       // 30.0
  double viewAngle;       // 45.0
  int32_t viewAngleKind;  // 1
  int32_t shutterPercent;  // 80
  int64_t skew;            // ns, -1 = not set
  int32_t scanline;        // 0
  int32_t imageGyroLagUs;
  int64_t imageTsOffset, gyroTsOffset, hallTsOffset;  // ns
  int64_t exposure, exposureHalf;
  int64_t skewHalf;
  int64_t lastImageTs;
  int32_t isoSpeed;
  int32_t timestampCorrector;
  int32_t fixLevel;            // 4
  int32_t movingSubjectLevel;  // 0
  int32_t noMovementLevel;     // 0
  int32_t spatialLumaLevel;    // 2
  int32_t spatialChromaLevel;  // 2
  int32_t temporalLumaLevel;   // 1
  int32_t temporalChromaLevel;  // 2
  int32_t lumaEnhanceLevel;    // 0
  int32_t chromaEnhanceLevel;  // 0
  int32_t cropBoxActive;
  int32_t reliability;       // of the current frame
  int32_t reliabilityStart;  // at the start of the frame
  int32_t frameCounter;
  int64_t lowLightExposure;  // ns, 1e9
  double lowLightShakeRatio;
  int64_t exposureRing[kQuarnelGrids];
};

struct QuarnelContext {
  Env env;
  QuarnelFrameFn frameFn;  // null until start chose one
  Steadr4 engine;          // its state word is the interface's state
  Hushgrain hushgrain;
  Hushgrain2 hushgrain2;
  GuidedFilter guidedFilter;
  GuidedFilterParam guidedParam;
  int32_t windowSize;  // 65
  float epsilon;       // 10.0, from the spatial luma level
  Pel pel;
  Image ring[kQuarnelRingImages];
  Image input;
  Image output;
  Image reference1;
  Image reference2;
  Image* slotCurrent;
  Image* slotPrevious;  // the frame the output is made of (delay frames back, at least 1)
  Image* slotBefore;    // the frame before that
  ImageProc2 imageProc;
  Image* current;
  Image* nearFrame;  // spatial noise reduction and rendering
  Image* nextFrame;  // temporal noise reduction
  Image* farFrame;   // the frame before near
  const uint8_t* nearPlane;  // plane 0 of near and next at the end of the previous frame
  const uint8_t* nextPlane;
  int32_t ringIndex;
  int32_t ringMode;  // sticky until finalise
  int32_t inPlace;
  Mvec8Real outputTransform;
  QuarnelSensorBank banks[2];
  int32_t bankIndex;
  Lock lock;  // guards the banks and the bank index
  uint8_t sensorFeed;
  int32_t processingMode;
  QuarnelParams params;
  LocalMotion localMotion;
  LocalMotion_Grid grids[kQuarnelGrids];
  int32_t gridIndex;
  int32_t gridLevels;
  Mvec8Real interFrame;  // handed to the temporal denoiser; affine modes keep (0, 0, 1) below
  // Ring images beyond the three: slots 3 .. ringSlots - 1, allocated when the delay needs them.
  Image ringExtra[kQuarnelMaxRingSlots - kQuarnelRingImages];
  int32_t ringSlots;
  // The last gyro timestamp stored (ns), against which 32-bit microsecond stamps are unwrapped;
  // guarded by the lock.
  int64_t lastGyroTs;
  int32_t haveGyroTs;
  int64_t lastEngineTs;  // the last frame time the engine took
  // Start and end ticks (ns) of the tasks T0 .. T7 of the last frame; 0 for a task not run.
  int64_t taskStart[8];
  int64_t taskEnd[8];
};

// The context of a handle: ARGUMENT for a null handle, STATE for an empty slot.
static inline KvxResult kvx_quarnel_context(QuarnelHandle* handle, QuarnelContext** ctx) {
  if (handle == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (*handle == nullptr) return KVX_QNL_ERROR_STATE;
  *ctx = *handle;
  return KVX_QNL_OK;
}

// Ring slot k (0 .. ringSlots - 1).
Image* kvx_quarnel_ringSlot(QuarnelContext* ctx, int32_t k);
// Ring slots a delay needs: 3, or delay + 2 from a delay of 2.
int32_t kvx_quarnel_ringSlotsFor(int32_t delay);
// Heap bytes of one ring image of the configuration, block header included.
uint32_t kvx_quarnel_ringImageBytes(int32_t width, int32_t height, int32_t format);

#endif
