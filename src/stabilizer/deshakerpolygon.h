// The outline of a frame as the camera-path filter receives it: up to 32 points in pixels
// relative to the image centre, then the point count.
#ifndef KVX_QNL_STABILIZER_DESHAKERPOLYGON_H
#define KVX_QNL_STABILIZER_DESHAKERPOLYGON_H

#include <stdint.h>

enum { kDeshakerPolygonMaxPoints = 32 };

struct DeshakerPolygonPoint {
  double x, y;
};

struct DeshakerOutputPolygon {
  DeshakerPolygonPoint points[kDeshakerPolygonMaxPoints];
  int32_t count;
};

#endif
