// Geometry helpers of the stabilisation engine.
#ifndef KVX_QNL_STABILIZER_STEADR4UTIL_H
#define KVX_QNL_STABILIZER_STEADR4UTIL_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "motion/mvec8real.h"
#include "render/renderer2params.h"
#include "stabilizer/deshakerpolygon.h"
#include "stabilizer/steadr4gyro.h"
#include "stabilizer/steadr4lens.h"

// Maps the corners of the output rectangle through H (output to input coordinates) into quad
// (eight doubles: top-left, top-right, bottom-left, bottom-right, each x then y; the last column
// and row are right - 1 and bottom - 1) and reports in *margin (when given) the smallest
// distance, truncated toward zero, from a corner to the input bounds it faces: left, top,
// right - 2, bottom - 2 of the input rectangle (all 0 without one). 2^30 when nothing is lower;
// negative when a corner lies outside; INT32_MIN when a corner is not a point (H sends it to
// infinity or gives no number). Null H, quad or output rectangle, or an empty rectangle:
// KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Steadr4_Util_calcCroppingQuadr(const Mvec8Real* H, double* quad,
                                                        const Rectangle* input,
                                                        const Rectangle* output, int32_t* margin);

// Rolling-shutter refinement of a render mesh. The mesh's source points are input pixels that
// stabilisation has written for the frame as if every row had been captured at the frame's
// centre time. A rolling-shutter sensor captures each row (scanline 0) or column (scanline 1)
// at its own time, from readout / 2 before the centre to readout / 2 after it; the refinement
// moves every source point to where the camera motion between the centre time and that
// point's own capture time carried it, so that the rendered frame shows one instant. The
// capture time depends on the refined point itself: it is found by three fixed-point steps.
// Times are clamped to 0.6 readouts either side of the centre for points outside the frame.
// (cx, cy) is the image centre in input pixels; motions are in pixels about it. Points that are
// not numbers are left as they are. A readout of 0 or less changes nothing.
struct Steadr4_Util_Frame {
  double cx, cy;       // image centre in input pixels
  int32_t width;       // input size: the extent of the rows or columns read out
  int32_t height;
  int32_t scanline;    // 0 rows are read down the height, 1 columns across the width
};

// With gyro data: the motion of frame k of the gyro (k >= 1 frames older than its newest) from
// its centre time to each point's time, by kvx_qnl_Steadr4_Gyro_calcMotionFromCenter, with the
// lens (hall) shift between the two times when hall data is present. The gyro's tables for
// frame k are rebuilt. Codes of the gyro's preparation are returned before any point moves.
KVX_API KvxResult kvx_qnl_Steadr4_Util_refineRSDistGyro(Renderer2_Params* mesh, Steadr4_Gyro* gyro,
                                                       int32_t k, int64_t readout,
                                                       const Steadr4_Util_Frame* frame);
// Without gyro data: the camera-path filter's rolling-shutter estimate of the frame, rs (the
// homography from the frame at its centre time to the frame as read out), applied at every
// source point. Its shear is exact for a steady image velocity, which is all the estimate holds.
KVX_API KvxResult kvx_qnl_Steadr4_Util_refineRSDist(Renderer2_Params* mesh, const Mvec8Real* rs,
                                                   const Steadr4_Util_Frame* frame);
// With the rotation measured between frames (K R K^-1 over one frame period, focal f): each
// point follows the same rotation at a steady rate to its own time, coef being the readout as a
// fraction of the frame period. A motion that is not a rotation homography of that focal length
// (h22 not positive, not finite) gives KVX_QNL_ERROR_ARGUMENT and changes nothing.
KVX_API KvxResult kvx_qnl_Steadr4_Util_refineRSDistRotation(Renderer2_Params* mesh,
                                                           const Mvec8Real* rotation, double f,
                                                           double coef,
                                                           const Steadr4_Util_Frame* frame);
// For frames taken from a sped-up sequence: the path filter's estimate spans several captured
// frames per output frame, ratio (0..1] of it belongs to one frame's readout; the estimate is
// brought toward the identity by that ratio before it is applied.
KVX_API KvxResult kvx_qnl_Steadr4_Util_refineRSDistForHyperlapse(Renderer2_Params* mesh,
                                                                const Mvec8Real* rs, double ratio,
                                                                const Steadr4_Util_Frame* frame);

// The previous input's usable area for the camera-path filter, in pixels about the image centre:
// the frame's outline (n points, 4 * (n / 4) around the border clockwise from the top-left
// corner, distorted by the lens when given) taken back through the rolling shutter to the frame
// at its centre time, and the largest axis-aligned rectangle inside it (right and bottom
// exclusive, within the full frame). A bound that is not a number stays at the full frame's.
// rs is the path filter's rolling-shutter motion of the previous input (a singular one gives
// KVX_QNL_ERROR_FAILED and writes nothing). n outside 4..32: KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_Steadr4_Util_overwriteInputRect(const Mvec8Real* rs, int32_t width,
                                                         int32_t height, Steadr4_Lens* lens,
                                                         int32_t n, Rectangle* rect,
                                                         DeshakerOutputPolygon* polygon);
// The same with gyro data: each outline point is taken back by the camera rotation between its
// own capture time and the centre time of frame k (0 = the newest integrated frame).
KVX_API KvxResult kvx_qnl_Steadr4_Util_overwriteInputRectGyro(Steadr4_Gyro* gyro, int32_t k,
                                                             int64_t readout,
                                                             const Steadr4_Util_Frame* frame,
                                                             Steadr4_Lens* lens, int32_t n,
                                                             Rectangle* rect,
                                                             DeshakerOutputPolygon* polygon);

namespace kvx_util {
// v truncated toward zero into [lo, hi]; a NaN gives nanValue.
int32_t clampToInt(double v, int32_t lo, int32_t hi, int32_t nanValue);
// v clamped into [lo, hi]; a NaN gives lo.
double clampReal(double v, double lo, double hi);
}  // namespace kvx_util

#endif
