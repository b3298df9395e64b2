// The frame pipeline of the public interface: kavex_Quarnel_process / processEx, the input ring,
// the four per-mode frame functions and the eight tasks of the full mode on the Pel:
// T0 add image, T1 stabilise, T2 crop box, T3 local motion, T4 motion grid, T5 spatial noise
// reduction, T6 temporal noise reduction, T7 render.
#ifndef KVX_QNL_API_PIPELINE_H
#define KVX_QNL_API_PIPELINE_H

#include <stdint.h>

#include "api/quarnel.h"

enum {
  kQuarnelTasks = 8,
};

// The frame function of processing mode 0..3.
QuarnelFrameFn kvx_quarnel_frameFunction(int32_t processingMode);

// The crop box of a render mesh: the bounding box of its source points, rounded outward to even
// pixels and clamped into the rendering rectangle; a point that is no number counts where the
// render reads it, 2 pixels inside the left and top. An empty mesh gives an empty box.
Rectangle kvx_quarnel_cropBox(const Renderer2_Params* mesh, const Rectangle& rendering);

// The temporal denoiser's weight for a base weight at the reliability of the frame's start.
uint32_t kvx_quarnel_temporalWeight(uint32_t base, int32_t reliability, int32_t engineType);

#endif
