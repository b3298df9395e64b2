// MvecDetectMulti2_Lsm: the motion detector's per-level model adapter. A table of twelve
// operations filled by the model code, over a private model record the adapter allocates and
// owns. Every model fits, for n images (image 0 the fixed reference), the motion of each image
// i >= 1 from weighted correspondences between any two images; moments are kept per pair of
// images between frames, clear(k) drops the pairs of image k and update(k) renumbers the images
// after k when it leaves the history.
//
// Model codes: 2 translation, 3 rotation as a quaternion, 6 affine, 8 homography, 14 and 24 the
// two four-parameter models, 18 rotation as a homography. Any other code is refused.
//
// Slot contract (every model): a null model gives KVX_QNL_ERROR_ARGUMENT, a model not yet
// initialised KVX_QNL_ERROR_STATE, image numbers outside 0..n-1 (or a pair of one image with
// itself) KVX_QNL_ERROR_ARGUMENT with nothing changed, a motion record of another kind of model
// KVX_QNL_ERROR_ARGUMENT. Points in addF32 are Q15 pixels of the level with the origin at the
// top-left corner; in add3DF32 Q15 rays. Weights are Q15 (a weight of 1 is 32768). solve returns
// 0 for a singular fit and reports it as failure code 4; it returns KVX_QNL_ERROR_MEMORY when its
// scratch cannot be had (failure code 4, solution zero). outputMvec gives image i's motion from
// the reference into image i; image 0 gives the identity.
#ifndef KVX_QNL_DETECT_DETLSM_H
#define KVX_QNL_DETECT_DETLSM_H

#include <stdint.h>

#include "base/env.h"
#include "base/result.h"
#include "detect/detmvec.h"

// Largest number of images a model accepts (its sizes stay well inside 32 bits).
#define KVX_QNL_DETLSM_MAX_IMAGES 1024

typedef KvxResult (*MvecDetectMulti2_LsmConstruct)(void* model, Env* env);
typedef KvxResult (*MvecDetectMulti2_LsmDestruct)(void* model);
typedef KvxResult (*MvecDetectMulti2_LsmSetFocalLength)(void* model, double focal);
typedef KvxResult (*MvecDetectMulti2_LsmInit)(void* model, int32_t w, int32_t h, int32_t n);
typedef KvxResult (*MvecDetectMulti2_LsmClear)(void* model, int32_t k);
typedef KvxResult (*MvecDetectMulti2_LsmAddF32)(void* model, int32_t imgA, int32_t xA, int32_t yA,
                                                int32_t imgB, int32_t xB, int32_t yB, int32_t w);
typedef KvxResult (*MvecDetectMulti2_LsmAdd3DF32)(void* model, int32_t imgA, int32_t XA,
                                                  int32_t YA, int32_t ZA, int32_t imgB, int32_t XB,
                                                  int32_t YB, int32_t ZB, int32_t w);
typedef KvxResult (*MvecDetectMulti2_LsmSetInitialMvec)(void* model,
                                                        const MvecDetectMulti2_Mvec* mvec,
                                                        int32_t i);
typedef KvxResult (*MvecDetectMulti2_LsmSolve)(void* model);
typedef KvxResult (*MvecDetectMulti2_LsmGetFailureCode)(void* model, uint32_t* code);
typedef KvxResult (*MvecDetectMulti2_LsmOutputMvec)(void* model, MvecDetectMulti2_Mvec* mvec,
                                                    int32_t i);
typedef KvxResult (*MvecDetectMulti2_LsmUpdate)(void* model, int32_t k);

struct MvecDetectMulti2_Lsm {
  Env* env;
  void* model;
  MvecDetectMulti2_LsmConstruct construct;
  MvecDetectMulti2_LsmDestruct destruct;
  MvecDetectMulti2_LsmSetFocalLength setFocalLength;  // rotation models only, else null
  MvecDetectMulti2_LsmInit init;
  MvecDetectMulti2_LsmClear clear;
  MvecDetectMulti2_LsmAddF32 addF32;
  MvecDetectMulti2_LsmAdd3DF32 add3DF32;
  MvecDetectMulti2_LsmSetInitialMvec setInitialMvec;
  MvecDetectMulti2_LsmSolve solve;
  MvecDetectMulti2_LsmGetFailureCode getFailureCode;
  MvecDetectMulti2_LsmOutputMvec outputMvec;
  MvecDetectMulti2_LsmUpdate update;
  int32_t width;
  int32_t height;
  void* lensContext;
  MvecDetectMulti2_ToRay lensToRay;  // null: pinhole
};

// Heap bytes one level's adapter takes for n images (model storage, private record and block
// overheads), and the scratch its solve takes and returns; -1 for a code outside the table or n
// outside 1..KVX_QNL_DETLSM_MAX_IMAGES.
KVX_API int32_t kvx_qnl_MvecDetectMulti2_Lsm_getBufferSize(int32_t n, int32_t code);
KVX_API int32_t kvx_qnl_MvecDetectMulti2_Lsm_getBufferSizeTemporal(int32_t n, int32_t code);
// Null lsm or env, or a code outside the table: KVX_QNL_ERROR_ARGUMENT (the record zeroed when
// lsm is not null). No room for the private record: KVX_QNL_ERROR_MEMORY. A model constructor
// that fails leaves the record destructible.
KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_Lsm(MvecDetectMulti2_Lsm* lsm, Env* env,
                                                         int32_t code);
KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_Lsm(MvecDetectMulti2_Lsm* lsm);
// A record without a model (not constructed): KVX_QNL_ERROR_STATE.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Lsm_init(MvecDetectMulti2_Lsm* lsm, int32_t w,
                                                    int32_t h, int32_t n);
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Lsm_setLensFunctions(MvecDetectMulti2_Lsm* lsm,
                                                                void* ctx,
                                                                MvecDetectMulti2_ToRay toRay);

// The record of the models that fit from their own integer pair moments (translation, affine,
// four-parameter): the pair blocks, the lower image first and coordinates relative to the centre,
// and the solution of the last solve.
struct MvecDetectMulti2_LsmMoments {
  Env* env;
  int32_t nImages;
  uint32_t failureCode;  // 0, or 4 after a failed solve
  int64_t* pairBlocks;   // (n-1)² blocks of sums
  double* solution;      // parameters of images 1..n-1
  int32_t width;
  int32_t height;
  int32_t centreX;  // width << 14
  int32_t centreY;  // height << 14
};

// The functions every model module exports, for a model record MvecDetectMulti2_<M>: sizes,
// constructor, destructor and the slots of the adapter's table.
#define KVX_DETLSM_DECLARE_MODEL(M)                                                                 \
  KVX_API int32_t kvx_qnl_MvecDetectMulti2_##M##_getBufferSize(int32_t n);                      \
  KVX_API int32_t kvx_qnl_MvecDetectMulti2_##M##_getBufferSizeTemporal(int32_t n);              \
  KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_##M(MvecDetectMulti2_##M* model,         \
                                                           Env* env);                           \
  KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_##M(MvecDetectMulti2_##M* model);         \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_init(MvecDetectMulti2_##M* model, int32_t w, \
                                                        int32_t h, int32_t n);                  \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_clear(MvecDetectMulti2_##M* model,           \
                                                         int32_t k);                            \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_addF32(MvecDetectMulti2_##M* model,          \
                                                          int32_t a, int32_t xA, int32_t yA,    \
                                                          int32_t b, int32_t xB, int32_t yB,    \
                                                          int32_t w);                           \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_add3DF32(                                    \
      MvecDetectMulti2_##M* model, int32_t a, int32_t XA, int32_t YA, int32_t ZA, int32_t b,    \
      int32_t XB, int32_t YB, int32_t ZB, int32_t w);                                           \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_setInitialMvec(                              \
      MvecDetectMulti2_##M* model, const MvecDetectMulti2_Mvec* mvec, int32_t i);               \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_solve(MvecDetectMulti2_##M* model);          \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_getFailureCode(MvecDetectMulti2_##M* model,  \
                                                                  uint32_t* code);              \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_outputMvec(                                  \
      MvecDetectMulti2_##M* model, MvecDetectMulti2_Mvec* mvec, int32_t i);                     \
  KVX_API KvxResult kvx_qnl_MvecDetectMulti2_##M##_update(MvecDetectMulti2_##M* model, int32_t k);


// Translation model (code 2): one (tx, ty) per image 1..n-1, in pixels, that moves the image's
// points onto the reference. Blocks of five sums: Σw, Σw·xa, Σw·ya, Σw·xb, Σw·yb.
typedef MvecDetectMulti2_LsmMoments MvecDetectMulti2_Lsm2;

// init takes w, h >= 0 and n in 1..KVX_QNL_DETLSM_MAX_IMAGES; add3DF32 refuses a ray with Z = 0.
KVX_DETLSM_DECLARE_MODEL(Lsm2)

namespace kvx_detlsm {

// The frame shared by the moment models: the state check, (re)initialisation with `sums` words
// per block and `params` parameters per image, clear and update with their range checks,
// getFailureCode, and solve, which zeroes the solution, takes the m x m system from the heap
// (m = params x (n-1)), has `build` fill it from the blocks and solves it.
KvxResult checkModel(const MvecDetectMulti2_LsmMoments* m);
KvxResult constructModel(MvecDetectMulti2_LsmMoments* m, Env* env);
KvxResult destructModel(MvecDetectMulti2_LsmMoments* m);
KvxResult initModel(MvecDetectMulti2_LsmMoments* m, int32_t w, int32_t h, int32_t n,
                    int32_t sums, int32_t params);
KvxResult clearModel(MvecDetectMulti2_LsmMoments* m, int32_t k, int32_t sums);
KvxResult updateModel(MvecDetectMulti2_LsmMoments* m, int32_t k, int32_t sums);
KvxResult getFailureCode(const MvecDetectMulti2_LsmMoments* m, uint32_t* code);
typedef void (*BuildSystem)(const MvecDetectMulti2_LsmMoments* model, double* A, double* r,
                            int32_t m);
KvxResult solveModel(MvecDetectMulti2_LsmMoments* m, int32_t params, BuildSystem build);
// Orders a correspondence by image (lower first), checks the numbers and centres the points;
// returns the pair's block (sums words each) or null with *result set.
int64_t* pairBlockFor(MvecDetectMulti2_LsmMoments* m, int32_t a, int32_t xA, int32_t yA,
                      int32_t b, int32_t xB, int32_t yB, int32_t sums, int64_t* centred,
                      KvxResult* result);
// The system's m x m matrix and right-hand side are kept in scratch of this many bytes.
inline int32_t systemBytes(int32_t n, int32_t params) {
  const int32_t m = params * (n - 1);
  return m * (8 * m + 8) + 128;
}

// Index of the block of the pair (a, b), 0 <= a < b < n, in the (n-1)x(n-1) array.
inline int32_t pairIndex(int32_t n, int32_t a, int32_t b) {
  return a == 0 ? (b - 1) * n : (a - 1) * (n - 1) + (b - 1);
}
// Zeroes the blocks of every pair with image k (stride words each).
template <typename T>
void clearPairs(T* blocks, int32_t n, int32_t k, int32_t stride) {
  for (int32_t j = 0; j < n; ++j) {
    if (j == k) continue;
    T* d = blocks + static_cast<int64_t>(k < j ? pairIndex(n, k, j) : pairIndex(n, j, k)) * stride;
    for (int32_t e = 0; e < stride; ++e) d[e] = T(0);
  }
}
// The moves that renumber the pairs when image k leaves: for a < k the pairs (a, j) take
// (a, j + 1), j = k..n-2; then for a = k..n-3 the pairs (a, j) take (a + 1, j + 1),
// j = a+1..n-2. move(a, j, a2, j2) copies pair (a2, j2) into (a, j). The pairs of the last image
// are left as they were.
template <typename Move>
void forEachRenumbering(int32_t n, int32_t k, Move move) {
  for (int32_t a = 0; a < k; ++a)
    for (int32_t j = k; j <= n - 2; ++j) move(a, j, a, j + 1);
  for (int32_t a = k; a <= n - 3; ++a)
    for (int32_t j = a + 1; j <= n - 2; ++j) move(a, j, a + 1, j + 1);
}
// The renumbering on an (n-1)² array of blocks of `stride` elements.
template <typename T>
void updatePairs(T* blocks, int32_t n, int32_t k, int32_t stride) {
  forEachRenumbering(n, k, [&](int32_t a, int32_t j, int32_t a2, int32_t j2) {
    T* d = blocks + static_cast<int64_t>(pairIndex(n, a, j)) * stride;
    const T* s = blocks + static_cast<int64_t>(pairIndex(n, a2, j2)) * stride;
    for (int32_t e = 0; e < stride; ++e) d[e] = s[e];
  });
}
// Solves the symmetric m x m system A x = r by L.D.Lᵀ (A overwritten). false when a pivot is
// below 1e-8 in magnitude (x not written).
bool solveLdl(double* A, const double* r, double* x, int32_t m);
// A Q15 ray projected to a Q15 image position (x = X·32768/Z truncated toward zero, saturated);
// false for Z = 0.
bool projectRay(int32_t X, int32_t Y, int32_t Z, int32_t* x, int32_t* y);
// An Mvec6F32 model's record holds an affine motion.
inline bool holdsAffine(const MvecDetectMulti2_Mvec* m) {
  return m != nullptr && m->setIdentity != nullptr &&
         (m->dof == 2 || m->dof == 6 || m->dof == 14 || m->dof == 24);
}
// outputMvec of the moment models: checks, the identity for image 0, else the Q15 motion
// `centred` gives for image i (about the image centre), inverted when `invert`, stored in corner
// coordinates; the identity when a step fails.
KvxResult outputCentred(const MvecDetectMulti2_LsmMoments* m, MvecDetectMulti2_Mvec* mvec,
                        int32_t i, Mvec6F32 (*centred)(const MvecDetectMulti2_LsmMoments*, int32_t),
                        bool invert);

}  // namespace kvx_detlsm

#if defined(__arm__)
static_assert(sizeof(MvecDetectMulti2_Lsm2) == 36, "translation model record is nine words");
static_assert(sizeof(MvecDetectMulti2_Lsm) == 72, "adapter record is eighteen words");
#endif

#endif
