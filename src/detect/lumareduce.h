// Luma helpers of the motion detector's pyramid: the 2:1 reduction that makes the next coarser
// level, and the local luminance that compares the coarsest level across brightness changes.
#ifndef KVX_QNL_DETECT_LUMAREDUCE_H
#define KVX_QNL_DETECT_LUMAREDUCE_H

#include "image/image.h"

// dst (not src) becomes UINT8 of ((W - 2) >> 1) x ((H - 2) >> 1), sides below 0 taken as 0;
// output (i, j) is the six-tap diagonal filter over source columns 2i .. 2i + 3 and rows
// 2j .. 2j + 3, mirrored in odd columns.
KVX_API KvxResult kvx_qnl_ImageUint8_shrink2ForMvecDetect(Image* dst, const Image* src);
// Every pixel minus the mean of its 5 x 5 window (clipped at the borders), plus 128, clamped
// to 0..255. dst may be src; an owned dst takes src's size.
KVX_API KvxResult kvx_qnl_ImageUint8_calcLocalY(Image* dst, const Image* src);

#endif
