// MvecDetectMulti2_Mvec: the motion detector's model-independent motion record. A 128-byte payload
// (an Mvec6F32, an Mvec8Real, or a quaternion with its rotation matrix) and a table of operations
// chosen by the model code, so the detector composes, inverts and applies motions of every model
// alike. Detector coordinates are Q15 pixels of a pyramid level (1.0 = 32768).
//
// Model codes: 2, 6, 14, 24 carry an Mvec6F32; 8, 18 an Mvec8Real; 3 a quaternion.
//
// Every function returns a result code; a null record gives KVX_QNL_ERROR_ARGUMENT.
#ifndef KVX_QNL_DETECT_DETMVEC_H
#define KVX_QNL_DETECT_DETMVEC_H

#include <stdint.h>

#include "base/result.h"
#include "motion/mvec6f32.h"
#include "motion/mvec8real.h"

// Unit quaternion (x, y, z, w), w the scalar part, and the same rotation as a matrix.
struct MvecDetectMulti2_Quat {
  double q[4];
  Mvec8Real R;
};

struct MvecDetectMulti2_Mvec;

// Lens mappings of the detector: an image point (Q15 pixels of a w x h image) to a Q15 ray, and
// back.
typedef KvxResult (*MvecDetectMulti2_ToRay)(void* ctx, int32_t* X, int32_t* Y, int32_t* Z,
                                            int32_t x, int32_t y, int32_t w, int32_t h);
typedef KvxResult (*MvecDetectMulti2_FromRay)(void* ctx, int32_t* x, int32_t* y, int32_t X,
                                              int32_t Y, int32_t Z, int32_t w, int32_t h);

typedef KvxResult (*MvecDetectMulti2_MvecSetIdentity)(MvecDetectMulti2_Mvec* m);
typedef KvxResult (*MvecDetectMulti2_MvecInv)(MvecDetectMulti2_Mvec* dst,
                                              const MvecDetectMulti2_Mvec* src);
typedef KvxResult (*MvecDetectMulti2_MvecMult)(MvecDetectMulti2_Mvec* dst,
                                               const MvecDetectMulti2_Mvec* A,
                                               const MvecDetectMulti2_Mvec* B);
// trans maps a whole-pixel point, transF32 a Q15 point.
typedef KvxResult (*MvecDetectMulti2_MvecTrans)(const MvecDetectMulti2_Mvec* m, int32_t* x2,
                                                int32_t* y2, int32_t x, int32_t y);
typedef KvxResult (*MvecDetectMulti2_MvecTrans3D)(const MvecDetectMulti2_Mvec* m, int32_t* X2,
                                                  int32_t* Y2, int32_t* Z2, int32_t X, int32_t Y,
                                                  int32_t Z);

struct MvecDetectMulti2_Mvec {
  union {
    Mvec6F32 affine;
    Mvec8Real homography;
    MvecDetectMulti2_Quat quat;
    uint8_t bytes[128];
  } payload;
  int32_t dof;
  MvecDetectMulti2_MvecSetIdentity setIdentity;
  MvecDetectMulti2_MvecInv inv;
  MvecDetectMulti2_MvecMult mult;
  MvecDetectMulti2_MvecTrans trans;
  MvecDetectMulti2_MvecTrans transF32;
  MvecDetectMulti2_MvecTrans3D trans3DF32;
  void* lensContext;
  MvecDetectMulti2_ToRay toRay;
  MvecDetectMulti2_FromRay fromRay;
  // Image size handed to the lens mappings (0 x 0 until set).
  int32_t lensWidth;
  int32_t lensHeight;
};

// Zeroes the record and selects the operations of the model code; any code outside the table
// gives KVX_QNL_ERROR_ARGUMENT with the record left zeroed.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_init(MvecDetectMulti2_Mvec* m, int32_t dof);
// With either mapping set, trans and transF32 go through the lens; both null restores the plain
// operations.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_setLensFunctions(MvecDetectMulti2_Mvec* m,
                                                                 void* ctx,
                                                                 MvecDetectMulti2_ToRay toRay,
                                                                 MvecDetectMulti2_FromRay fromRay);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_setLensImageSize(MvecDetectMulti2_Mvec* m,
                                                                 int32_t w, int32_t h);
// Loads a caller's record: an Mvec6F32, an Mvec8Real, or four doubles (x, y, z, w) of a
// quaternion (normalised; a zero one gives the identity and KVX_QNL_ERROR_ARGUMENT). get writes
// the same kinds back. A null source or destination gives KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_set(MvecDetectMulti2_Mvec* m, const void* src);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_get(const MvecDetectMulti2_Mvec* m, void* dst);
// Loads a homography: dropped to its affine part for the Mvec6F32 models, turned into a
// quaternion for code 3.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_convertFrom8Real(MvecDetectMulti2_Mvec* m,
                                                                 const Mvec8Real* H);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_copy(MvecDetectMulti2_Mvec* dst,
                                                     const MvecDetectMulti2_Mvec* src);

// Scale changes. output: detector scale to input scale for the integer shrink ratio r >= 1 and
// the detector window's offset (ox, oy) in the input; input: the reverse. upscale: one pyramid
// level finer; setBase: `level` levels finer. shiftF32 adds a Q15 translation after the motion;
// changeOriginF32 gives the motion about the Q15 origin o: dst(p) = src(p + o) - o. A rotation
// (code 3) is the same at every scale: these copy it. dst may be src.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_output(MvecDetectMulti2_Mvec* dst,
                                                       const MvecDetectMulti2_Mvec* src, int32_t r,
                                                       int32_t ox, int32_t oy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_input(MvecDetectMulti2_Mvec* dst,
                                                      const MvecDetectMulti2_Mvec* src, int32_t r,
                                                      int32_t ox, int32_t oy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_upscale(MvecDetectMulti2_Mvec* dst,
                                                        const MvecDetectMulti2_Mvec* src);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_setBase(MvecDetectMulti2_Mvec* dst,
                                                        const MvecDetectMulti2_Mvec* src,
                                                        int32_t level);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_shiftF32(MvecDetectMulti2_Mvec* dst,
                                                         const MvecDetectMulti2_Mvec* src,
                                                         int32_t dx, int32_t dy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_changeOriginF32(MvecDetectMulti2_Mvec* dst,
                                                                const MvecDetectMulti2_Mvec* src,
                                                                int32_t ox, int32_t oy);

// The reverse of setBase: a motion of level 0 carried `levels` pyramid levels coarser,
// dst = D.src.U with D(p) = 0.5 p - 0.75 and U(q) = 2 q + 1.5.
KvxResult kvx_detmvec_toCoarser(MvecDetectMulti2_Mvec* dst, const MvecDetectMulti2_Mvec* src,
                                int32_t levels);

// The lens-aware point mappings installed by setLensFunctions.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_transLens(const MvecDetectMulti2_Mvec* m,
                                                          int32_t* x2, int32_t* y2, int32_t x,
                                                          int32_t y);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_transF32Lens(const MvecDetectMulti2_Mvec* m,
                                                             int32_t* x2, int32_t* y2, int32_t x,
                                                             int32_t y);
// Ray mappings of the affine and projective models (Q15 rays). A ray with Z = 0 cannot be
// projected: KVX_QNL_ERROR_ARGUMENT, outputs not written.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_trans3DF32Affine(const MvecDetectMulti2_Mvec* m,
                                                                 int32_t* X2, int32_t* Y2,
                                                                 int32_t* Z2, int32_t X, int32_t Y,
                                                                 int32_t Z);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec_trans3DF32Real(const MvecDetectMulti2_Mvec* m,
                                                               int32_t* X2, int32_t* Y2,
                                                               int32_t* Z2, int32_t X, int32_t Y,
                                                               int32_t Z);

// Affine payload operations, 64-bit products: x' = ((a x + b y) >> 15) + c.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_transF32(const Mvec6F32* m, int32_t* x2,
                                                             int32_t* y2, int32_t x, int32_t y);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_mult(Mvec6F32* dst, const Mvec6F32* A,
                                                         const Mvec6F32* B);
// A zero determinant makes dst the identity and gives KVX_QNL_ERROR_ARGUMENT.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_inv(Mvec6F32* dst, const Mvec6F32* src);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_changeOrigin(Mvec6F32* dst,
                                                                 const Mvec6F32* src, int32_t ox,
                                                                 int32_t oy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_upscale(Mvec6F32* dst, const Mvec6F32* src);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_setBase(Mvec6F32* dst, const Mvec6F32* src,
                                                            int32_t level);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_output(Mvec6F32* dst, const Mvec6F32* src,
                                                           int32_t r, int32_t ox, int32_t oy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_input(Mvec6F32* dst, const Mvec6F32* src,
                                                          int32_t r, int32_t ox, int32_t oy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_shiftF32(Mvec6F32* dst, const Mvec6F32* src,
                                                             int32_t dx, int32_t dy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec6F32_toMvec8Real(Mvec8Real* dst,
                                                                const Mvec6F32* src);

// Projective payload operations (doubles).
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_changeOrigin(Mvec8Real* dst,
                                                                  const Mvec8Real* src, double ox,
                                                                  double oy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_upscale(Mvec8Real* dst, const Mvec8Real* src);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_setBase(Mvec8Real* dst, const Mvec8Real* src,
                                                             int32_t level);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_output(Mvec8Real* dst, const Mvec8Real* src,
                                                            int32_t r, int32_t ox, int32_t oy);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_input(Mvec8Real* dst, const Mvec8Real* src,
                                                           int32_t r, int32_t ox, int32_t oy);
// Adds the Q15 translation (dx, dy) after the motion: dst = T(d).src.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_shiftF32(Mvec8Real* dst, const Mvec8Real* src,
                                                              int32_t dx, int32_t dy);
// Divides the nine entries by h22; h22 = 0 gives KVX_QNL_ERROR_FAILED with dst a copy of src.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_normalize(Mvec8Real* dst,
                                                               const Mvec8Real* src);
// The affine part in Q15 (perspective row dropped); h22 = 0 gives the identity and
// KVX_QNL_ERROR_FAILED.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Mvec8Real_toMvec6F32(Mvec6F32* dst,
                                                                const Mvec8Real* src);

// Quaternion payload operations; the matrix is rebuilt after every change.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Quat_setIdentity(MvecDetectMulti2_Quat* q);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Quat_set(MvecDetectMulti2_Quat* q, const double* src);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Quat_setFromMvec8Real(MvecDetectMulti2_Quat* q,
                                                                 const Mvec8Real* H);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Quat_inv(MvecDetectMulti2_Quat* dst,
                                                    const MvecDetectMulti2_Quat* src);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Quat_mult(MvecDetectMulti2_Quat* dst,
                                                     const MvecDetectMulti2_Quat* A,
                                                     const MvecDetectMulti2_Quat* B);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Quat_trans3DF32(const MvecDetectMulti2_Quat* q,
                                                           int32_t* X2, int32_t* Y2, int32_t* Z2,
                                                           int32_t X, int32_t Y, int32_t Z);

// Without a lens a rotation does not map image points: both do nothing and give
// KVX_QNL_ERROR_UNSUPPORTED.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Quat_trans(const MvecDetectMulti2_Quat* q, int32_t* x2,
                                                      int32_t* y2, int32_t x, int32_t y);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Quat_transF32(const MvecDetectMulti2_Quat* q,
                                                         int32_t* x2, int32_t* y2, int32_t x,
                                                         int32_t y);

#if defined(__arm__)
static_assert(sizeof(MvecDetectMulti2_Quat) == 128, "a quaternion payload fills 128 bytes");
#endif

#endif
