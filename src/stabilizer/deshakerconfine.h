// Confinement of the camera-path correction to the cropping margin. The correction maps output
// coordinates to input coordinates (both centred); it is confined when the output polygon, mapped
// by it, lies inside the input region: the current input rectangle (l <= x <= r - 1,
// t <= y <= b - 1) and the current input polygon (taken as convex: inside every edge), and in the
// multi-rectangle forms also inside every extra rectangle. A point sent to infinity or beyond is
// outside.
//
// A homography maps straight edges to straight edges, so testing the polygon's points against
// convex bounds tests the whole outline. Every bound is linear in the homogeneous image of a point,
// and that image is linear in the reduction parameter, so the least reduction is found exactly,
// bound by bound, rather than searched.
//
// Reductions, each only as far as needed:
// - confineYawPitch: the centre shift of the correction is scaled toward zero (the correction
//   keeps its roll, rolling shutter and scale). It acts only when some scaling in [0, 1] fits.
// - confine: the whole correction is blended toward the identity (the unstabilised frame),
//   I + s (C - I) with the largest s in [0, 1] that fits; when even the identity does not fit,
//   the correction becomes the identity and 0x2 is set.
// Either sets failure bit 0x1 when it changed the correction. Both end with finalizeFrame.
#ifndef KVX_QNL_STABILIZER_DESHAKERCONFINE_H
#define KVX_QNL_STABILIZER_DESHAKERCONFINE_H

#include <stdint.h>

#include "stabilizer/deshakercommon.h"

KVX_API KvxResult kvx_qnl_Deshaker_Common_confineYawPitch(Deshaker_Common* c);
KVX_API KvxResult kvx_qnl_Deshaker_Common_confine(Deshaker_Common* c);
// Both reductions against the input region and every rectangle of rects (n of them); with n = 0
// (rects may then be null), every rectangle of the input-rectangle ring: the inputs of the frames
// still inside the look-ahead. n outside 0..130, or rects null with n >= 1: KVX_QNL_ERROR_ARGUMENT.
// Every function here: null c gives KVX_QNL_ERROR_ARGUMENT, an output polygon without points
// KVX_QNL_ERROR_STATE.
KVX_API KvxResult kvx_qnl_Deshaker_Common_confineForMulti(Deshaker_Common* c,
                                                          const Rectangle* rects, int32_t n);
// *confined = 1 when the output polygon's points mapped by the correction lie inside the input
// region and the n rectangles (1e-6 px tolerance), else 0 and failure bit 0x2.
KVX_API KvxResult kvx_qnl_Deshaker_Common_isConfined(Deshaker_Common* c, const Rectangle* rects,
                                                     int32_t n, int32_t* confined);
// The same test on the outline sampled finer (the points and three more along every edge):
// *count = 1024 when all lie inside, else 1023 x the inside share (truncated), with bit 0x2.
KVX_API KvxResult kvx_qnl_Deshaker_Common_isConfinedAccurate(Deshaker_Common* c,
                                                             const Rectangle* rects, int32_t n,
                                                             int32_t* count);
// The frame's last step when no reduction is run: a correction with an entry that is not finite
// becomes the identity (bit 0x8), and without a rolling shutter the residual correction is
// realigned with the correction.
KVX_API KvxResult kvx_qnl_Deshaker_Common_finalizeFrame(Deshaker_Common* c);
// The output scale s (> 0, finite; else KVX_QNL_ERROR_ARGUMENT): the second homography becomes
// diag(s, s, 1), the output polygon and rectangle those given, scaled by s (the rectangle's sides
// truncated toward zero). With flag set, or s = 1, scale 1 and the output as given. Engines hand
// out the correction times the second homography.
KVX_API KvxResult kvx_qnl_Deshaker_Common_setScale(Deshaker_Common* c, int32_t flag, double s);

#endif
