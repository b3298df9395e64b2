// Shared machinery of the projective multi-image solvers: heap arrays sized without overflow,
// the 36-moment pair blocks and their numbering, the closed-form residual products of a pair,
// and the conversions between a parameter set and the homography it stands for.
//
// A parameter set q = (q0 .. q7) stands for Q = [q0 q1 q2; q3 q4 q5; q6 q7 1]. A pair block holds
// the sums of w times every product of one of {1, a, b, a², ab, b²} with one of
// {1, c, d, c², cd, d²}, where (a, b) is the point of the lower-numbered image (the free image for
// a pair with image 0) and (c, d) the other point.
#ifndef KVX_QNL_MOTION_MILSMPAIR_H
#define KVX_QNL_MOTION_MILSMPAIR_H

#include <stdint.h>

#include "base/env.h"
#include "motion/mvec8f32.h"
#include "motion/mvec8real.h"

namespace kvx_milsm {

const int kBlockSize = 36;  // moments per pair block
const int kParams = 8;      // parameters per free image

// Heap blocks. allocArray returns null when count * elemSize does not fit 32 bits or the heap
// has no room; release clears the pointer only when the heap takes the block back.
void* allocArray(Env* env, uint64_t count, uint32_t elemSize);
void* allocZeroed(Env* env, uint64_t count, uint32_t elemSize);
template <typename T>
inline void release(Env* env, T** p) {
  if (*p != nullptr && static_cast<int32_t>(kvx_qnl_Heap2_free(env, *p)) >= 0) *p = nullptr;
}

bool isFinite(double x);
// x rounded half away from zero, saturated to the int32 range (NaN gives 0).
int32_t roundToInt32(double x);

bool allFinite(const double* x, int32_t N);
// Adds step to current; returns the largest |current - saved| afterwards.
double applyStep(double* current, const double* saved, const double* step, int32_t N);

// Numbers of blocks and of parameter slots of n images; 0 for n < 1.
uint64_t blockCount(int32_t n);
uint64_t paramCount(int32_t n);

// Block of the unordered pair {i, j} among n images, i != j, both in 0..n-1; -1 otherwise.
// With one of them 0 it is the diagonal block of the other.
int32_t pairBlock(int32_t n, int32_t i, int32_t j);

// Files a correspondence (imgA: xA, yA) - (imgB: xB, yB) with weight w under its pair, in the
// roles of the block; KVX_QNL_ERROR_ARGUMENT (nothing added) for a bad image pair or a value
// that is not finite.
KvxResult addReal(double* blocks, int32_t n, int32_t imgA, double xA, double yA, int32_t imgB,
                  double xB, double yB, double w);
// The same from integers: the products of up to three integer factors are formed exactly (the
// first product in 64 bits, the rest in double) instead of in wrapping 32-bit arithmetic.
KvxResult addInt(double* blocks, int32_t n, int32_t imgA, int32_t xA, int32_t yA, int32_t imgB,
                 int32_t xB, int32_t yB, int32_t w);
KvxResult clearBlock(double* blocks, int32_t n, int32_t i, int32_t j);

// The block with the roles of (a, b) and (c, d) exchanged.
void swapBlock(double* out, const double* block);

// Sets the eight parameters of n - 1 images to the identity.
void setIdentitySets(double* sets, int32_t n);
// Copies the blocks among the first k images from a record of n images into one of m images.
void copyBlocks(double* dst, int32_t m, const double* src, int32_t n, int32_t k);

// Pair cost C = Σ w (rx² + ry²) with P applied to (a, b) and R to (c, d).
double pairCost(const double* block, const double* P, const double* R);
// Adds Σ w (J_Pᵀ J_P) at fixed R into the upper triangle of the 8x8 block at M (row stride).
void addDiagonalProduct(double* M, const double* block, const double* R, int32_t stride);
// Subtracts the gradient of ½ C in P from out[0..7].
void subtractGradient(double* out, const double* block, const double* P, const double* R);
// Adds Σ w (J_Pᵀ J_R) into the full 8x8 block at M (row stride).
void addCrossProduct(double* M, const double* block, const double* P, const double* R,
                     int32_t stride);

// The pair with image 0 (R the identity), whose residuals are linear in P: the gradient of ½ C
// into g, and the Gauss-Newton product added into the upper triangle at M.
void linearGradient(double* g, const double* block, const double* q);
void addLinearProduct(double* M, const double* block, int32_t stride);
// Right-hand side of the one-step least-squares solve of a linear pair: minus the gradient at 0.
void linearRhs(double* rhs, const double* block);

// One Gauss-Newton pass over n images: the normal matrix (upper triangle) added into M (N x N,
// N = 8(n-1)) and the negated gradient into rhs, from every non-empty block at the estimates
// `current`. With D1 and D2 (the restraint derivatives per parameter) the restraint terms of each
// pair are added as well; with D1 null there is no restraint.
void buildNormalEquations(const double* blocks, const double* current, int32_t n, double* M,
                          double* rhs, const double* D1, const double* D2);

// M = L.Lᵀ in place: the input is read from the upper triangle, L written below and on the
// diagonal. False at the first radicand below minRadicand, or whose part above `offset` (a
// damping added to the diagonal) is at most rel times the diagonal entry's: the system is
// singular up to rounding, whatever the scale of the data.
bool factorCholesky(double* M, int32_t N, double minRadicand, double rel, double offset);
// Solves L.Lᵀ.x = b; false when a diagonal entry is below minDiagonal in magnitude.
bool solveCholesky(double* x, const double* L, const double* b, int32_t N, double minDiagonal);

// The homography that maps image 0 into the image of parameter set q (the inverse of Q, scaled so
// that its last entry is 1) into h[9]; false (h untouched) when q0 q4 - q1 q3 is below 1e-16.
bool setToHomography(double* h, const double* q);
// The parameter set of the inverse of the homography with first eight entries h[0..7] (the ninth
// taken as 1); false (q untouched) when h00 h11 - h01 h10 is below 1e-16.
bool homographyToSet(double* q, const double* h);

// The nine entries of a homography as doubles (Q15 entries divided by 32768).
void loadReal(double* h, const Mvec8Real* H);
void loadF32(double* h, const Mvec8F32* H);
// The motion of image 0 into image i of a projective solver with estimates `current`: H becomes
// the identity (with zero angles), then for i != 0 the inverse of image i's set. A null
// `current` gives KVX_QNL_ERROR_STATE, i outside 0..n-1 KVX_QNL_ERROR_ARGUMENT (H the identity).
KvxResult outputReal(const double* current, int32_t n, Mvec8Real* H, int32_t i);
// The same in Q15, each entry rounded half away from zero and saturated.
KvxResult outputF32(const double* current, int32_t n, Mvec8F32* H, int32_t i);
void storeF32(Mvec8F32* H, const double* h);

// The operations MILsm8 and MILsm8St share, on any record with the fields nImages, failureCode,
// pairBlocks and current; hasArrays tells whether the record is initialised.
template <typename T>
KvxResult recordAddReal(T* lsm, bool (*hasArrays)(const T*), int32_t imgA, double xA, double yA,
                        int32_t imgB, double xB, double yB, double w) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  return addReal(lsm->pairBlocks, lsm->nImages, imgA, xA, yA, imgB, xB, yB, w);
}
template <typename T>
KvxResult recordAddInt(T* lsm, bool (*hasArrays)(const T*), int32_t imgA, int32_t xA, int32_t yA,
                       int32_t imgB, int32_t xB, int32_t yB, int32_t w) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  return addInt(lsm->pairBlocks, lsm->nImages, imgA, xA, yA, imgB, xB, yB, w);
}
template <typename T>
KvxResult recordClearBlock(T* lsm, bool (*hasArrays)(const T*), int32_t i, int32_t j) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!hasArrays(lsm)) return KVX_QNL_ERROR_STATE;
  return clearBlock(lsm->pairBlocks, lsm->nImages, i, j);
}
template <typename T>
KvxResult recordFailureCode(const T* lsm, int32_t* code) {
  if (lsm == nullptr || code == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *code = lsm->failureCode;
  return KVX_QNL_OK;
}
template <typename T>
KvxResult recordOutputReal(const T* lsm, Mvec8Real* H, int32_t i) {
  if (lsm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return outputReal(lsm->current, lsm->nImages, H, i);
}
template <typename T>
KvxResult recordOutputF32(const T* lsm, Mvec8F32* H, int32_t i) {
  if (lsm == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return outputF32(lsm->current, lsm->nImages, H, i);
}

}  // namespace kvx_milsm

#endif
