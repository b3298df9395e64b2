// Transposing passes: each input row is filtered along its length and written as a column of the
// output, so that two passes filter the rows and then the columns of an image and turn it back.
// A pass is either Gaussian (a symmetric Q15 weight table) or a box (a running sum of n samples).
// The members differ by the element types they read and write; samples past either end of a
// row repeat the end sample.
#ifndef KVX_QNL_IMAGEPROC_TRANSPASS_H
#define KVX_QNL_IMAGEPROC_TRANSPASS_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "imageproc/imageproc2.h"

enum TransMember {
  kTrans8to16 = 0,       // u8 -> u16; Gaussian keeps value x 32, box the rounded mean
  kTrans16to8 = 1,       // u16 -> u8, the inverse scale
  kTrans16to32 = 2,      // u16 -> i32
  kTrans32to16 = 3,      // i32 -> u16
  kTransPair8to32 = 4,   // two u8 channels -> both in one 32-bit element
  kTrans32toPair8 = 5,   // the inverse
  kTransPair16to32 = 6,  // two u16 channels -> both in one 32-bit element
  kTrans32toPair16 = 7,  // the inverse
  kTransRgb8to16 = 8,    // three u8 -> three u16 (box only)
  kTransRgb16to8 = 9,    // three u16 -> three u8 (box only)
  kTrans16to16 = 10,     // box only
  kTrans32to32 = 11,     // box only
  kTransFloat = 12,      // single precision, box only
  kTransMemberCount = 13,
};

// Filters one input row of `width` pixels; output x goes to out + x * outPitch. Gaussian:
// `size` is the radius R and q points at the centre of a table holding q[-R..R]. Box: q is
// null and `size` the odd box size n.
typedef void (*TransRowFn)(uint8_t* out, intptr_t outPitch, const void* in, int32_t width,
                           int32_t size, const int32_t* q);

struct TransKernels {
  TransRowFn row;
  int32_t inBytes;   // bytes of an input pixel
  int32_t outBytes;  // bytes of an output pixel
};

const TransKernels* transKernelsScalar(TransMember m);
const TransKernels* transKernelsNeon(TransMember m);

// Runs one pass on obj's Pel: input row y of `in` becomes column y of `out`, which must be
// in->height wide and in->width high. Rows of both are addressed with their own pitches.
// min(workers, input height) items, each a range of input rows.
KvxResult kvx_imgops_transposePass(ImageProc2* obj, Image* out, const Image* in, TransMember m,
                                   int32_t size, const int32_t* q);

// The 8-bit box blurs without transposing, into out of in's size: `first` kTrans8to16 (then
// kTrans16to8) or kTransPair8to32 (then kTrans32toPair8); t becomes the temporary of in's size
// (UINT16 or INT32, the transposed one's bytes). The same bytes as the two passes; 0x80000010
// (nothing done) for a road or box the direct form does not take.
KvxResult kvx_imgops_boxBlur8(ImageProc2* obj, Image* out, const Image* in, Image* t,
                              TransMember first, int32_t n);

#endif
