// Resizing: resamples a source Image to the size of a destination Image of the same format,
// plane by plane, on the Pel workers. A destination of half the source in both directions is
// made of 2x2 means (the halving rule); every other size is interpolated separably in Q15 fixed
// point. Results are bit-exact.
#ifndef KVX_QNL_IMAGEPROC_RESIZE_H
#define KVX_QNL_IMAGEPROC_RESIZE_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "imageproc/imageproc2.h"

// dst keeps its size and format; its planes are overwritten. Formats: YUV420_PLANAR,
// YUV420_SEMIPLANAR, YVU420_SEMIPLANAR, YUV10B420_SEMIPLANAR, YVU10B420_SEMIPLANAR, UINT8,
// INT32, UINT16, UINT88 and UINT1616. Equal sizes copy.
KVX_API KvxResult kvx_qnl_ImageProc2_resizeImage(ImageProc2* obj, Image* dst, const Image* src);

// Heap bytes of one resize to a destination `width` wide (height is not used).
KVX_API int32_t kvx_qnl_ImageProc2_getBufferSizeForResizeImage(int32_t width, int32_t height);

// Whether a destination extent d takes the halving rule from a source extent s.
bool kvx_resize_halves(int32_t d, int32_t s);

#endif
