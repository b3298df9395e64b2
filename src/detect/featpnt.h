// Feature point extraction: a Harris-type corner response on a coarse grid of cells of one
// 8-bit luma image, the strongest cell of every square block as a point, sorted by strength,
// at most the configured number kept; in adaptive mode blocks are then split into quarters
// until the list is full or nothing changes.
#ifndef KVX_QNL_DETECT_FEATPNT_H
#define KVX_QNL_DETECT_FEATPNT_H

#include <stdint.h>

#include "base/pel.h"
#include "detect/featpntlist.h"
#include "image/image.h"

struct FeatPntExtraction {
  FeatPntList* list;       // output, capacity at least maxFeatPntsNum
  Image* image;            // input, UINT8
  int32_t maxFeatPntsNum;  // points kept
  int32_t border;          // margin kept free of responses, at least 7
  int32_t adaptive;        // split blocks while the list has room
  int32_t sensitivity;     // Q15 scale of the strength
  int32_t window;          // response window, 3 or 4
  Image featImage;         // INT32 response per cell
  Rectangle validRect;     // cells that get a response
  int32_t blockSize;       // side of a selection block, pixels
  int32_t cellSize;        // side of a cell, pixels
  // The response image is the caller's, sized beforehand: the extraction neither constructs nor
  // destroys it, and its set-up reuses the block when the size matches.
  int32_t keepFeatImage;
};

// Images below this side give no points.
#define KVX_QNL_FEATPNT_MIN_SIDE 24

// Bytes of the response image of a width x height level; 0 for a bad argument.
KVX_API int32_t kvx_qnl_MvecDetectMulti2_getFeatImageSize(int32_t width, int32_t height,
                                                         int32_t maxFeatPntsNum);
// Block and cell sides for an image of w x h and n points.
void kvx_featpnt_gridSizes(int32_t w, int32_t h, int32_t n, int32_t* blockSize, int32_t* cellSize);

// Queues set-up, response and selection on the Pel after the waitCount events of waitEvents;
// events[0] and events[1] receive the first two jobs' events, *doneEvent the selection's (all
// 0 when nothing was queued). The caller waits for and releases them. A null Pel runs the
// three jobs at once.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_calcFeatPntListWithPel(
    FeatPntExtraction* ex, Pel* pel, int32_t waitCount, const uint32_t* waitEvents,
    uint32_t* doneEvent, uint32_t* events);
// The same extraction inline on a record of its own.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_calcFeatPntList(FeatPntList* list, Image* image,
                                                          int32_t maxFeatPntsNum, int32_t border,
                                                          int32_t adaptive, int32_t sensitivity,
                                                          int32_t window);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_initFeatImage(FeatPntExtraction* ex);
// Responses of the cells of validRect (clipped to what the image and the response image hold).
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_calcFeatImage(Image* featImage, const Image* image,
                                                        int32_t cellSize, int32_t window,
                                                        const Rectangle* validRect);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_selectFeatPnts(FeatPntExtraction* ex);

// The response of cell (i, j): rows of cells j0 .. j1-1 only (one share of the kernel).
void kvx_featpnt_responseRows(Image* featImage, const Image* image, int32_t cellSize,
                              int32_t window, const Rectangle* validRect, int32_t j0, int32_t j1);
// The response at pixel (X0 + 1, Y0 + 1) of a w x w window, saturated to 0..INT32_MAX.
int32_t kvx_featpnt_response(const uint8_t* p, int32_t pitch, int32_t window);
// The same sums in vector lanes (the same response); reads bytes p - 1 .. p + 7 of the window's
// rows and of the rows above and below them.
int32_t kvx_featpnt_responseNeon(const uint8_t* p, int32_t pitch, int32_t window);

#endif
