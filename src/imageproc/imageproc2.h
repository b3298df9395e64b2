// ImageProc2: the handle of the image processing library. It names the Env whose heap supplies
// every operation's scratch and the Pel whose workers run the kernels (null: the calling thread).
// It keeps no other state; operations read `pel` at each call.
//
// The scratch-size queries report what one operation takes from the heap for a destination of
// the given size; a caller adds them to its heap budget before it initialises.
#ifndef KVX_QNL_IMAGEPROC_IMAGEPROC2_H
#define KVX_QNL_IMAGEPROC_IMAGEPROC2_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"

struct Pel;

struct ImageProc2 {
  Env* env;
  Pel* pel;
};

// Flag bits of kvx_qnl_ImageProc2_getBufferSize.
#define KVX_QNL_IMAGEPROC2_BOX_BLUR 1u
#define KVX_QNL_IMAGEPROC2_CONVOLUTION 2u
#define KVX_QNL_IMAGEPROC2_FILTER3X3 4u
#define KVX_QNL_IMAGEPROC2_GAUSS_BLUR 8u
#define KVX_QNL_IMAGEPROC2_PGAUSS_BLUR 16u
#define KVX_QNL_IMAGEPROC2_RESIZE 64u  // resizing and averaging shrink

KVX_API KvxResult kvx_qnl_construct_ImageProc2(ImageProc2* obj, Env* env);
KVX_API KvxResult kvx_qnl_destruct_ImageProc2(ImageProc2* obj);
KVX_API KvxResult kvx_qnl_ImageProc2_init(ImageProc2* obj);
KVX_API KvxResult kvx_qnl_ImageProc2_recycle(ImageProc2* obj);
KVX_API KvxResult kvx_qnl_ImageProc2_setPel(ImageProc2* obj, Pel* pel);

// The largest of the queries selected by `flags`, plus 1024.
KVX_API int32_t kvx_qnl_ImageProc2_getBufferSize(int32_t width, int32_t height, uint32_t flags);
// Bands of 2n and 3n rows, n processors, for the widest element of the 3x3 filters.
KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForFilter3x3(int32_t width, int32_t height);
KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForAverageShrink(int32_t width, int32_t height);
KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForConvolution(int32_t width, int32_t height);
KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForGaussBlur(int32_t width, int32_t height);
KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForPgaussBlur(int32_t width, int32_t height);
KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForBoxBlur(int32_t width, int32_t height);

// Size arithmetic is done in 64 bits; a query saturates instead of wrapping.
int32_t kvx_imageproc2_saturate(int64_t v);
// Processors the scratch of one operation is sized for (at least 1). Operations never split a
// pass into more items than this covers, whatever the Pel's worker count.
int32_t kvx_imageproc2_scratchWorkers(void);

#endif
