// Affine (code 6) and four-parameter (codes 14 and 24) models of the detector's adapter. Each
// image i >= 1 gets parameters that map its points, relative to the image centre and in pixels,
// onto the reference image 0:
//   Lsm6:  x0 = a x + b y + c,  y0 = d x + e y + f
//   Lsm4H: x0 = x + p0 y + p1,  y0 = p2 y + p3
//   Lsm4V: x0 = p0 x + p1,      y0 = p2 x + y + p3
// fitted jointly over the integer moments of every pair of images (fifteen sums per pair, the
// lower image first). The slots follow the adapter's contract (detect/detlsm.h).
#ifndef KVX_QNL_DETECT_DETLSM6_H
#define KVX_QNL_DETECT_DETLSM6_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "detect/detlsm.h"
#include "detect/detmvec.h"

// The record of the moment models (detect/detlsm.h): fifteen sums per block, six (Lsm6) or four
// parameters per image.
typedef MvecDetectMulti2_LsmMoments MvecDetectMulti2_Lsm6;
typedef MvecDetectMulti2_Lsm6 MvecDetectMulti2_Lsm4H;
typedef MvecDetectMulti2_Lsm6 MvecDetectMulti2_Lsm4V;

KVX_DETLSM_DECLARE_MODEL(Lsm6)
KVX_DETLSM_DECLARE_MODEL(Lsm4H)
KVX_DETLSM_DECLARE_MODEL(Lsm4V)


#if defined(__arm__)
static_assert(sizeof(MvecDetectMulti2_Lsm6) == 36, "affine model record is nine words");
#endif

#endif
