// Helpers between the caller's image records and Image: sizes by format name, wrapping an
// ImageData or ImageDataEx into an Image and back, pitch checks, and resolution classes.
#ifndef KVX_QNL_IMAGE_IMAGEIF_H
#define KVX_QNL_IMAGE_IMAGEIF_H

#include <stdint.h>

#include "api/kavex_quarnel.h"
#include "base/result.h"
#include "image/image.h"
#include "image/imageformat.h"

// Resolution class of width x height pixels: 0 for exactly 33177600, 24 above it, 1 to 22 the
// first class whose pixel count is at most the image's, 23 below 12288 (and for a negative size).
KVX_API int32_t kvx_qnl_IF_getDisplayMode(int32_t width, int32_t height);
// Pixel count of a class 0 to 22; 0 for any other value.
KVX_API int32_t kvx_qnl_IF_getPixelSize(int32_t mode);

// Sizes of an image by format name (kvx_qnl_Image_getSize); an unknown name gives 0.
KVX_API int32_t kvx_qnl_IF_getImageSize(int32_t width, int32_t height, const char* format);
KVX_API int32_t kvx_qnl_IF_getImageSizeY(int32_t width, int32_t height, const char* format);
KVX_API int32_t kvx_qnl_IF_getImageSizeU(int32_t width, int32_t height, const char* format);
KVX_API int32_t kvx_qnl_IF_getImageSizeV(int32_t width, int32_t height, const char* format);
KVX_API int32_t kvx_qnl_IF_getImageSizeUV(int32_t width, int32_t height, const char* format);
// Rows of an image by format name.
KVX_API int32_t kvx_qnl_IF_getImageLines(int32_t height, const char* format);
KVX_API int32_t kvx_qnl_IF_getImageLinesY(int32_t height, const char* format);
KVX_API int32_t kvx_qnl_IF_getImageLinesU(int32_t height, const char* format);
KVX_API int32_t kvx_qnl_IF_getImageLinesV(int32_t height, const char* format);
KVX_API int32_t kvx_qnl_IF_getImageLinesUV(int32_t height, const char* format);

// Wraps the caller's planes at minimum pitches: img becomes external and owns nothing.
KVX_API KvxResult kvx_qnl_IF_initImage(Image* img, const ImageData* imageData, ImageFormat format);
// Wraps the caller's planes with the caller's pitches: img becomes external and owns nothing.
KVX_API KvxResult kvx_qnl_IF_initImageEx(Image* img, const ImageDataEx* imageDataEx,
                                         ImageFormat format);
// Fills width, height and the pointers of the planes img's format has; other words are kept.
KVX_API KvxResult kvx_qnl_IF_initImageData(ImageData* imageData, const Image* img);

KVX_API int32_t kvx_qnl_IF_isAvailableImage(void);
// 1 when every plane of the format has a pointer and at least the minimum pitch for the width;
// 0 otherwise, and for a null record, a negative size or an unknown format.
KVX_API int32_t kvx_qnl_IF_isAvailableImageEx(const ImageDataEx* imageDataEx, ImageFormat format);

#endif
