/* Public interface of libkavex_quarnel. */
#ifndef KAVEX_QUARNEL_H
#define KAVEX_QUARNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A caller's image without pitches: planar YUV uses all three plane pointers, semi-planar YUV
   the first two, every other format the first only. The pitches are the minimum pitches of the
   image's format for its width. */
typedef struct ImageData {
  int32_t width;
  int32_t height;
  void* p0;
  void* p1;
  void* p2;
} ImageData;

/* A caller's image with the bytes from one row of each plane to the next. */
typedef struct ImageDataEx {
  int32_t width;
  int32_t height;
  void* p0;
  void* p1;
  void* p2;
  int32_t pitch0;
  int32_t pitch1;
  int32_t pitch2;
} ImageDataEx;

#ifdef __cplusplus
}
#endif

#endif
