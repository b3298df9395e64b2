// Steadr4_Lens: the lens sub-object of the stabilisation engine. From a radial distortion
// polynomial D(u) = sum c_k u^k (u = radius / (Rd / 2), Rd = hypot(width - 0.5, height - 0.5))
// it builds three tables over the radius in pixels, one entry per pixel up to four times the
// largest distance from the lens centre to a frame corner:
//   distortion ratio D[i], derivative E[i] of r * D(r), and inverse ratio A[j] ~ r / j where
//   r * D(r) = j, solved by Newton steps.
// Lookups interpolate linearly between entries; a position at or beyond the last entry takes the
// last entry, and one that is not a number the first.
#ifndef KVX_QNL_STABILIZER_STEADR4LENS_H
#define KVX_QNL_STABILIZER_STEADR4LENS_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "motion/mvec8real.h"
#include "render/renderer2params.h"
#include "stabilizer/deshakerpolygon.h"

enum { kSteadr4LensMaxCoefficients = 16 };

struct Steadr4_Lens {
  Env* env;
  int32_t left, top, right, bottom;  // input rectangle (0, 0, width, height)
  int32_t width, height;             // input size
  double centreX, centreY;           // distortion centre in input pixels
  int32_t meshWidth, meshHeight;     // frame of the renderer mesh points
  double meshCentreX, meshCentreY;
  int32_t refWidth, refHeight;       // size mesh offsets are rescaled to before the radius
  double coef[kSteadr4LensMaxCoefficients];
  int32_t coefCount;
  double* inverse;     // A
  double* distortion;  // D
  double* derivative;  // E
  int32_t length;      // N
  double radiusScale;  // pixel radius to table position
};

// 16384 + trunc(hypot(width - 1, height - 1) * 4) * 24 bytes (saturated to the uint32 range).
KVX_API uint32_t kvx_qnl_Steadr4_Lens_getBufferSize(int32_t width, int32_t height);
KVX_API KvxResult kvx_qnl_construct_Steadr4_Lens(Steadr4_Lens* lens, Env* env);
// Frees the tables; a table whose free fails keeps its pointer (and is freed by a later call).
KVX_API KvxResult kvx_qnl_destruct_Steadr4_Lens(Steadr4_Lens* lens);
// More than 16 coefficients: KVX_QNL_ERROR_UNSUPPORTED, tables untouched. A negative count, a
// null array with a positive count, or a centre that is not finite: KVX_QNL_ERROR_ARGUMENT,
// tables untouched. A table allocation failing: KVX_QNL_ERROR_MEMORY. A polynomial whose
// r * D(r) does not rise with a positive slope over the frame's radii (and the radii that distort
// onto them) has no inverse there: KVX_QNL_ERROR_ARGUMENT, and the lens is left without tables
// (length 0: every service takes the ratio 1) until the next init.
KVX_API KvxResult kvx_qnl_Steadr4_Lens_init(Steadr4_Lens* lens, int32_t width, int32_t height,
                                           double centreX, double centreY, int32_t meshWidth,
                                           int32_t meshHeight, double meshCentreX,
                                           double meshCentreY, int32_t refWidth, int32_t refHeight,
                                           const double* coef, int32_t n);
// out = 2 atan(A(h) tan(angle / 2)) in degrees, h the half width (kind 0), height (1), diagonal
// (2) of the input, 1.0 for any other kind.
KVX_API KvxResult kvx_qnl_Steadr4_Lens_correctViewAngle(Steadr4_Lens* lens, double* out,
                                                       double degrees, int32_t kind);
// n points around a w x h frame centred on the origin, 4 * (n / 4) laid out clockwise from the
// top-left corner (any remainder at the centre), each distorted about the image centre. More
// than 32 points, or fewer than 0: KVX_QNL_ERROR_ARGUMENT, nothing written.
KVX_API KvxResult kvx_qnl_Steadr4_Lens_calcPolygon(Steadr4_Lens* lens, DeshakerOutputPolygon* poly,
                                                  int32_t w, int32_t h, int32_t n);

// Writes H into the mesh (the source of every node = H applied to its destination point), then
// undoes the distortion about the lens centre at every source point: d = source - centre,
// source = centre + A(|d| * radius scale) * d. The renderer's code is returned unchanged; with
// no tables the ratio is 1.
KVX_API KvxResult kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithCorrection(Steadr4_Lens* lens,
                                                                         Renderer2_Params* mesh,
                                                                         const Mvec8Real* H);
// Distorts every node's destination point about the mesh centre before mapping it through H:
// d = node - mesh centre, r = hypot(d.x * ref width / mesh width, d.y * ref height / mesh
// height), source = H(mesh centre + D(r * radius scale) * d). A failing point transform stops
// the walk and is returned; the nodes before it stay written.
KVX_API KvxResult kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithDistortion(Steadr4_Lens* lens,
                                                                         Renderer2_Params* mesh,
                                                                         const Mvec8Real* H);

namespace kvx_lens {
// The table interpolated at position p (see the header comment); 1.0 without a table.
double lookup(const double* table, int32_t length, double p);
}  // namespace kvx_lens

#endif
