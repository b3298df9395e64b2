/*
 * Fits, by weighted least squares, the motion of images 1..n-1 against the fixed image 0, and puts
 * models of different kinds behind one table of untyped functions. Constructing the adapter looks
 * up the code, allocates a private record and copies the entry's functions into the adapter. In
 * the translation model, added points accumulate as 64-bit sums in one block per image pair, solve
 * turns the blocks into a linear system, and outputMvec converts the stored solution into a motion
 * record. A model must be constructed and initialised before points are added, and output reflects
 * the last solve, not points added since.
 */
#include "detect/detlsm.h"

#include <string.h>

#include "base/intmath.h"
#include "detect/detlsmmodels.h"
#include "motion/fixedpoint.h"

namespace {

// Distance in 64-bit words between pair blocks of the translation model. Init, clear, update, add
// and build must agree on it, or they would address different words for the same pair.
constexpr int32_t kSums = 5;


// One image is legal: it is the reference and leaves nothing to solve. The upper limit keeps the
// int32_t size formulas in range; at 1024 images the translation blocks take 40 * 1023 * 1023 =
// 41861160 bytes.
bool validCount(int32_t n) { return n >= 1 && n <= KVX_QNL_DETLSM_MAX_IMAGES; }

// Clears the pointer only when the heap accepts the release. A pointer still set afterwards
// therefore means the block was not given back, which destructModel and initModel test for.
void freeBlock(Env* env, void** p) {
  if (*p != nullptr && static_cast<int32_t>(kvx_qnl_Heap2_free(env, *p)) >= 0) *p = nullptr;
}

// Slot thunks: the typed model functions behind the adapter's untyped table.
template <auto F>
struct Slot;
// Deduces the model type and argument list from the function itself and generates a real function
// taking void*. Calling a typed function through a cast pointer type would be undefined behaviour;
// here only the object pointer is cast, and a signature that differs from the slot's typedef fails
// to compile.
template <typename M, typename... A, KvxResult (*F)(M*, A...)>
struct Slot<F> {
  static KvxResult call(void* m, A... a) { return F(static_cast<M*>(m), a...); }
};

// The entry macro fills these fields by position, so their order and the macro's must change
// together. recordSize lets the adapter allocate a record whose type it does not know.
struct ModelEntry {
  int32_t code;
  uint32_t recordSize;
  int32_t (*size)(int32_t);
  int32_t (*temporal)(int32_t);
  MvecDetectMulti2_LsmConstruct construct;
  MvecDetectMulti2_LsmDestruct destruct;
  MvecDetectMulti2_LsmSetFocalLength setFocalLength;
  MvecDetectMulti2_LsmInit init;
  MvecDetectMulti2_LsmClear clear;
  MvecDetectMulti2_LsmAddF32 addF32;
  MvecDetectMulti2_LsmAdd3DF32 add3DF32;
  MvecDetectMulti2_LsmSetInitialMvec setInitialMvec;
  MvecDetectMulti2_LsmSolve solve;
  MvecDetectMulti2_LsmGetFailureCode getFailureCode;
  MvecDetectMulti2_LsmOutputMvec outputMvec;
  MvecDetectMulti2_LsmUpdate update;
};

#define KVX_DETLSM_ENTRY(code, M, focal)                                                        \
  {                                                                                             \
    code, sizeof(MvecDetectMulti2_##M), kvx_qnl_MvecDetectMulti2_##M##_getBufferSize,           \
        kvx_qnl_MvecDetectMulti2_##M##_getBufferSizeTemporal,                                   \
        Slot<kvx_qnl_construct_MvecDetectMulti2_##M>::call,                                     \
        Slot<kvx_qnl_destruct_MvecDetectMulti2_##M>::call, focal,                               \
        Slot<kvx_qnl_MvecDetectMulti2_##M##_init>::call,                                        \
        Slot<kvx_qnl_MvecDetectMulti2_##M##_clear>::call,                                       \
        Slot<kvx_qnl_MvecDetectMulti2_##M##_addF32>::call,                                      \
        Slot<kvx_qnl_MvecDetectMulti2_##M##_add3DF32>::call,                                    \
        Slot<kvx_qnl_MvecDetectMulti2_##M##_setInitialMvec>::call,                              \
        Slot<kvx_qnl_MvecDetectMulti2_##M##_solve>::call,                                       \
        Slot<kvx_qnl_MvecDetectMulti2_##M##_getFailureCode>::call,                              \
        Slot<kvx_qnl_MvecDetectMulti2_##M##_outputMvec>::call,                                  \
        Slot<kvx_qnl_MvecDetectMulti2_##M##_update>::call                                       \
  }

const ModelEntry kModels[] = {
    KVX_DETLSM_ENTRY(2, Lsm2, nullptr),
    KVX_DETLSM_MODEL_ENTRIES
};

#undef KVX_DETLSM_ENTRY

// The table has static storage, so the returned entry stays valid. Callers must handle null, the
// answer for a code not in the table.
const ModelEntry* findModel(int32_t code) {
  for (const ModelEntry& e : kModels) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

}  // namespace

// ---- shared helpers ----

bool kvx_detlsm::solveLdl(double* A, const double* r, double* x, int32_t m) {
  // Row by row: column k of L below the diagonal, and D on the diagonal.
  for (int32_t k = 0; k < m; ++k) {
    // Earlier columns are already final in row k, so the pivot is the diagonal less the sum of L²
    // * D over them. With A = [4 2; 2 3], the first pivot is 4, L is 2 / 4 = 0.5 and the second
    // pivot is 3 - 0.25 * 4 = 2. Only the diagonal and lower triangle are read.
    double d = A[k * m + k];
    for (int32_t j = 0; j < k; ++j) d -= A[k * m + j] * A[k * m + j] * A[j * m + j];
    // Written as a negated range test so that a NaN pivot is refused too. Negative pivots pass,
    // since the method needs only non-zero ones.
    if (!(d >= 1e-8 || d <= -1e-8)) return false;
    A[k * m + k] = d;
    for (int32_t i = k + 1; i < m; ++i) {
      double s = A[i * m + k];
      for (int32_t j = 0; j < k; ++j) s -= A[i * m + j] * A[k * m + j] * A[j * m + j];
      A[i * m + k] = s / d;
    }
  }
  // Forward substitution with the unit lower triangle; for r = [8 7] and L = 0.5 it gives [8 3].
  // The diagonal holds D, not L, so the division waits for the next loop.
  for (int32_t i = 0; i < m; ++i) {
    double s = r[i];
    for (int32_t j = 0; j < i; ++j) s -= A[i * m + j] * x[j];
    x[i] = s;
  }
  for (int32_t i = 0; i < m; ++i) x[i] /= A[i * m + i];
  // Back substitution with the transpose, read from the same lower triangle by swapping the
  // indices. The example goes from [2 1.5] after the division to x = [1.25 1.5].
  for (int32_t i = m - 1; i >= 0; --i) {
    double s = x[i];
    for (int32_t j = i + 1; j < m; ++j) s -= A[j * m + i] * x[j];
    x[i] = s;
  }
  return true;
}

bool kvx_detlsm::projectRay(int32_t X, int32_t Y, int32_t Z, int32_t* x, int32_t* y) {
  if (Z == 0) return false;
  const double z = Z;
  // The product is formed in double because X * 32768 can exceed 32 bits. The limits are tested
  // before the cast, as converting an out-of-range double to int32_t is undefined. X = 16384 with
  // Z = 32768 gives 16384, half a unit in Q15.
  const double px = X * 32768.0 / z, py = Y * 32768.0 / z;
  *x = px >= 2147483647.0 ? INT32_MAX : px <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(px);
  *y = py >= 2147483647.0 ? INT32_MAX : py <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(py);
  return true;
}

KvxResult kvx_detlsm::outputCentred(const MvecDetectMulti2_LsmMoments* model,
                                    MvecDetectMulti2_Mvec* mvec, int32_t i,
                                    Mvec6F32 (*centred)(const MvecDetectMulti2_LsmMoments*,
                                                        int32_t),
                                    bool invert) {
  KvxResult r = checkModel(model);
  if (r != KVX_QNL_OK) return r;
  if (!holdsAffine(mvec) || i < 0 || i >= model->nImages) return KVX_QNL_ERROR_ARGUMENT;
  // The reference has no parameters in the solution, so this must return before `centred`, which
  // indexes from i - 1.
  if (i == 0) return mvec->setIdentity(mvec);
  const Mvec6F32 t = centred(model, i);
  r = kvx_qnl_MvecDetectMulti2_Mvec_set(mvec, &t);
  if (r == KVX_QNL_OK && invert) r = mvec->inv(mvec, mvec);
  if (r == KVX_QNL_OK) {
    r = kvx_qnl_MvecDetectMulti2_Mvec_changeOriginF32(mvec, mvec, kvx_q15::neg(model->centreX),
                                                      kvx_q15::neg(model->centreY));
  }
  // A failed step is not passed to the caller: the motion becomes the identity and the result is
  // still KVX_QNL_OK.
  if (r != KVX_QNL_OK) mvec->setIdentity(mvec);
  return KVX_QNL_OK;
}

// ---- adapter ----

int32_t kvx_qnl_MvecDetectMulti2_Lsm_getBufferSize(int32_t n, int32_t code) {
  const ModelEntry* e = findModel(code);
  if (e == nullptr || !validCount(n)) return -1;
  const int32_t s = e->size(n);
  // The model's own -1 is tested before the record size and the 128 bytes of overhead are added,
  // otherwise a refusal would come out as a plausible size.
  return s < 0 ? -1 : s + static_cast<int32_t>(e->recordSize) + 128;
}

int32_t kvx_qnl_MvecDetectMulti2_Lsm_getBufferSizeTemporal(int32_t n, int32_t code) {
  const ModelEntry* e = findModel(code);
  if (e == nullptr || !validCount(n)) return -1;
  return e->temporal(n);
}

// Must not be called on a live adapter, since the clearing overwrites its pointer to the private
// record.
KvxResult kvx_qnl_construct_MvecDetectMulti2_Lsm(MvecDetectMulti2_Lsm* lsm, Env* env,
                                                 int32_t code) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Cleared ahead of the remaining checks, so that after any later failure destruct finds either
  // no model or a usable one.
  memset(lsm, 0, sizeof(*lsm));
  if (env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  lsm->env = env;
  const ModelEntry* e = findModel(code);
  if (e == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  void* model = kvx_qnl_Heap2_malloc(env, e->recordSize);
  if (model == nullptr) return KVX_QNL_ERROR_MEMORY;
  memset(model, 0, e->recordSize);
  // The record and its slots are stored before the model's constructor runs, so destruct can
  // release them if that constructor fails.
  lsm->model = model;
  lsm->construct = e->construct;
  lsm->destruct = e->destruct;
  lsm->setFocalLength = e->setFocalLength;
  lsm->init = e->init;
  lsm->clear = e->clear;
  lsm->addF32 = e->addF32;
  lsm->add3DF32 = e->add3DF32;
  lsm->setInitialMvec = e->setInitialMvec;
  lsm->solve = e->solve;
  lsm->getFailureCode = e->getFailureCode;
  lsm->outputMvec = e->outputMvec;
  lsm->update = e->update;
  return e->construct(model, env);
}

KvxResult kvx_qnl_destruct_MvecDetectMulti2_Lsm(MvecDetectMulti2_Lsm* lsm) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Makes destruct harmless on an adapter whose construction got no record, and on a second call
  // once the record was released.
  if (lsm->model == nullptr) return KVX_QNL_OK;
  const KvxResult r = lsm->destruct(lsm->model);
  freeBlock(lsm->env, &lsm->model);
  return r;
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm_init(MvecDetectMulti2_Lsm* lsm, int32_t w, int32_t h,
                                            int32_t n) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (lsm->model == nullptr) return KVX_QNL_ERROR_STATE;
  lsm->width = w;
  lsm->height = h;
  return lsm->init(lsm->model, w, h, n);
}

// Needs no model and is unaffected by init, but construct zeroes the whole adapter, so the lens
// has to be set after it.
KvxResult kvx_qnl_MvecDetectMulti2_Lsm_setLensFunctions(MvecDetectMulti2_Lsm* lsm, void* ctx,
                                                        MvecDetectMulti2_ToRay toRay) {
  if (lsm == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  lsm->lensContext = ctx;
  lsm->lensToRay = toRay;
  return KVX_QNL_OK;
}

// ---- moment models ----

KvxResult kvx_detlsm::checkModel(const MvecDetectMulti2_LsmMoments* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The two blocks are usable only as a pair, so one missing block counts as not initialised.
  return m->pairBlocks == nullptr || m->solution == nullptr ? KVX_QNL_ERROR_STATE : KVX_QNL_OK;
}

namespace {

void releaseModel(MvecDetectMulti2_LsmMoments* m) {
  freeBlock(m->env, reinterpret_cast<void**>(&m->pairBlocks));
  freeBlock(m->env, reinterpret_cast<void**>(&m->solution));
}

}  // namespace

KvxResult kvx_detlsm::constructModel(MvecDetectMulti2_LsmMoments* m, Env* env) {
  if (m == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(m, 0, sizeof(*m));
  m->env = env;
  return KVX_QNL_OK;
}

KvxResult kvx_detlsm::destructModel(MvecDetectMulti2_LsmMoments* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  releaseModel(m);
  return m->pairBlocks == nullptr && m->solution == nullptr ? KVX_QNL_OK : KVX_QNL_ERROR_STATE;
}

// May be called again on a live model to change its size; all earlier sums and the solution are
// then lost. Arguments are checked before anything is released, so a refused call leaves the old
// model working.
KvxResult kvx_detlsm::initModel(MvecDetectMulti2_LsmMoments* m, int32_t w, int32_t h, int32_t n,
                                int32_t sums, int32_t params) {
  if (m == nullptr || w < 0 || h < 0 || !validCount(n)) return KVX_QNL_ERROR_ARGUMENT;
  releaseModel(m);
  // A block the heap would not take back is still owned, and allocating over its pointer would
  // lose it.
  if (m->pairBlocks != nullptr || m->solution != nullptr) return KVX_QNL_ERROR_STATE;
  m->nImages = n;
  m->width = w;
  m->height = h;
  // Half the width in Q15, as w * 32768 / 2 = w << 14: a width of 640 gives 10485760, which is 320
  // pixels.
  m->centreX = kvx_q15::shl(w, 14);
  m->centreY = kvx_q15::shl(h, 14);
  m->failureCode = 0;
  // For four images with five sums and two parameters this is 8 * 5 * 9 = 360 bytes of blocks and
  // 8 * 2 * 3 = 48 of solution. With one image both are zero.
  const uint32_t blockBytes = sizeof(int64_t) * sums * (n - 1) * (n - 1);
  const uint32_t solBytes = sizeof(double) * params * (n - 1);
  // Never the heap's empty block, so that an initialised model always holds real storage.
  m->pairBlocks = static_cast<int64_t*>(kvx_qnl_Heap2_malloc(m->env, blockBytes + 8));
  m->solution = static_cast<double*>(kvx_qnl_Heap2_malloc(m->env, solBytes + 8));
  if (m->pairBlocks == nullptr || m->solution == nullptr) {
    // Drops whichever block was obtained, so that checkModel reports the model as uninitialised
    // instead of half built.
    releaseModel(m);
    return KVX_QNL_ERROR_MEMORY;
  }
  memset(m->pairBlocks, 0, blockBytes);
  for (int32_t i = 0; i < params * (n - 1); ++i) m->solution[i] = 0.0;
  return KVX_QNL_OK;
}

KvxResult kvx_detlsm::clearModel(MvecDetectMulti2_LsmMoments* m, int32_t k, int32_t sums) {
  const KvxResult r = checkModel(m);
  if (r != KVX_QNL_OK) return r;
  if (k < 0 || k >= m->nImages) return KVX_QNL_ERROR_ARGUMENT;
  clearPairs(m->pairBlocks, m->nImages, k, sums);
  return KVX_QNL_OK;
}

// For n = 4 and k = 1, pair (0,1) takes (0,2), (0,2) takes (0,3) and (1,2) takes (2,3). Pairs of
// image 3 keep their old sums, so clear that number before it is used for a new image. The
// solution is not renumbered and keeps the old numbering until the next solve.
KvxResult kvx_detlsm::updateModel(MvecDetectMulti2_LsmMoments* m, int32_t k, int32_t sums) {
  const KvxResult r = checkModel(m);
  if (r != KVX_QNL_OK) return r;
  if (k < 0 || k >= m->nImages) return KVX_QNL_ERROR_ARGUMENT;
  updatePairs(m->pairBlocks, m->nImages, k, sums);
  return KVX_QNL_OK;
}

// Skips the initialised check, so the code can be read at any time after construction.
KvxResult kvx_detlsm::getFailureCode(const MvecDetectMulti2_LsmMoments* m, uint32_t* code) {
  if (m == nullptr || code == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  *code = m->failureCode;
  return KVX_QNL_OK;
}

// A singular system still returns KVX_QNL_OK, so callers must read the failure code to tell a fit
// from a zero solution.
KvxResult kvx_detlsm::solveModel(MvecDetectMulti2_LsmMoments* model, int32_t params,
                                 BuildSystem build) {
  const KvxResult r = checkModel(model);
  if (r != KVX_QNL_OK) return r;
  model->failureCode = 0;
  const int32_t m = params * (model->nImages - 1);
  // Zeroed first because solveLdl writes its result only on success; a failed solve thus leaves
  // zero motion, not the previous answer.
  for (int32_t i = 0; i < m; ++i) model->solution[i] = 0.0;
  if (m == 0) return KVX_QNL_OK;
  double* A = static_cast<double*>(kvx_qnl_Heap2_malloc(model->env, sizeof(double) * m * m));
  double* rhs = static_cast<double*>(kvx_qnl_Heap2_malloc(model->env, sizeof(double) * m));
  if (A == nullptr || rhs == nullptr) {
    kvx_qnl_Heap2_free(model->env, A);
    kvx_qnl_Heap2_free(model->env, rhs);
    model->failureCode = 4;
    return KVX_QNL_ERROR_MEMORY;
  }
  // The builder adds into some entries and leaves others untouched, so it relies on a zeroed
  // matrix and right-hand side.
  for (int32_t i = 0; i < m * m; ++i) A[i] = 0.0;
  for (int32_t i = 0; i < m; ++i) rhs[i] = 0.0;
  build(model, A, rhs, m);
  if (!solveLdl(A, rhs, model->solution, m)) model->failureCode |= 4;
  kvx_qnl_Heap2_free(model->env, A);
  kvx_qnl_Heap2_free(model->env, rhs);
  return KVX_QNL_OK;
}

// The result is set on every path and null is returned only with an error, so callers need to test
// just the pointer.
int64_t* kvx_detlsm::pairBlockFor(MvecDetectMulti2_LsmMoments* m, int32_t a, int32_t xA,
                                  int32_t yA, int32_t b, int32_t xB, int32_t yB, int32_t sums,
                                  int64_t* c, KvxResult* result) {
  *result = checkModel(m);
  if (*result != KVX_QNL_OK) return nullptr;
  const int32_t n = m->nImages;
  if (a < 0 || b < 0 || a >= n || b >= n || a == b) {
    *result = KVX_QNL_ERROR_ARGUMENT;
    return nullptr;
  }
  // Image numbers and points are swapped together, so c[0] and c[1] belong to the lower image
  // whatever order the caller used. For n = 4, pair (3,1) becomes (1,3), block 2, which starts at
  // word 10 with five sums.
  if (a > b) {
    int32_t t = a; a = b; b = t;
    t = xA; xA = xB; xB = t;
    t = yA; yA = yB; yB = t;
  }
  // Widened before subtracting, because a coordinate near the int32_t limit less the centre may
  // not fit in 32 bits.
  c[0] = static_cast<int64_t>(xA) - m->centreX;
  c[1] = static_cast<int64_t>(yA) - m->centreY;
  c[2] = static_cast<int64_t>(xB) - m->centreX;
  c[3] = static_cast<int64_t>(yB) - m->centreY;
  return m->pairBlocks + static_cast<int64_t>(pairIndex(n, a, b)) * sums;
}

// ---- translation model ----

namespace {

// Normal equations of the sum of w * ((pa + ta) - (pb + tb))² with the reference's translation
// fixed at zero. An image with no chain of weighted pairs back to image 0 leaves the matrix
// singular.
void buildLsm2(const MvecDetectMulti2_LsmMoments* model, double* A, double* rhs, int32_t m) {
  const int32_t n = model->nImages;
  for (int32_t i = 1; i < n; ++i) {
    const int64_t* s = model->pairBlocks + kvx_detlsm::pairIndex(n, 0, i) * kSums;
    const int32_t u = 2 * (i - 1);
    const double sw = static_cast<double>(s[0]);
    // Plain assignment is enough here because each image has one pair with the reference, but this
    // loop must then run before the one that adds to the same entries.
    A[u * m + u] = sw;
    A[(u + 1) * m + u + 1] = sw;
    rhs[u] = static_cast<double>(s[1] - s[3]);
    rhs[u + 1] = static_cast<double>(s[2] - s[4]);
  }
  for (int32_t a = 1; a < n; ++a) {
    for (int32_t b = a + 1; b < n; ++b) {
      const int64_t* s = model->pairBlocks + kvx_detlsm::pairIndex(n, a, b) * kSums;
      const double sw = static_cast<double>(s[0]);
      const int32_t ua = 2 * (a - 1), ub = 2 * (b - 1);
      for (int c = 0; c < 2; ++c) {
        // Each pair between two moving images constrains only their difference: its weight goes on
        // both diagonals and, negated, on the coupling entries, and the right-hand side gets
        // opposite signs. x and y never mix, so c picks one axis at a time.
        A[(ua + c) * m + ua + c] += sw;
        A[(ub + c) * m + ub + c] += sw;
        A[(ua + c) * m + ub + c] -= sw;
        A[(ub + c) * m + ua + c] -= sw;
        const double d = static_cast<double>(s[3 + c] - s[1 + c]);
        rhs[ua + c] += d;
        rhs[ub + c] -= d;
      }
    }
  }
}

}  // namespace

int32_t kvx_qnl_MvecDetectMulti2_Lsm2_getBufferSize(int32_t n) {
  if (!validCount(n)) return -1;
  // Five 8-byte sums per block, two doubles per moving image and 128 bytes of overhead; four
  // images give 360 + 48 + 128 = 536.
  return 40 * (n - 1) * (n - 1) + 16 * (n - 1) + 128;
}

int32_t kvx_qnl_MvecDetectMulti2_Lsm2_getBufferSizeTemporal(int32_t n) {
  return validCount(n) ? kvx_detlsm::systemBytes(n, 2) : -1;
}

KvxResult kvx_qnl_construct_MvecDetectMulti2_Lsm2(MvecDetectMulti2_Lsm2* model, Env* env) {
  return kvx_detlsm::constructModel(model, env);
}

KvxResult kvx_qnl_destruct_MvecDetectMulti2_Lsm2(MvecDetectMulti2_Lsm2* model) {
  return kvx_detlsm::destructModel(model);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm2_init(MvecDetectMulti2_Lsm2* model, int32_t w, int32_t h,
                                             int32_t n) {
  return kvx_detlsm::initModel(model, w, h, n, kSums, 2);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm2_clear(MvecDetectMulti2_Lsm2* model, int32_t k) {
  return kvx_detlsm::clearModel(model, k, kSums);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm2_addF32(MvecDetectMulti2_Lsm2* model, int32_t a,
                                               int32_t xA, int32_t yA, int32_t b, int32_t xB,
                                               int32_t yB, int32_t w) {
  KvxResult r;
  int64_t c[4];
  int64_t* s = kvx_detlsm::pairBlockFor(model, a, xA, yA, b, xB, yB, kSums, c, &r);
  if (s == nullptr) return r;
  s[0] += w;
  // Q15 times Q15 is Q30, and the shift by 15 brings it back to Q15. A point 2 pixels from the
  // centre (65536) with weight 0.5 (16384) adds 32768. Since s[0] is Q15 as well, dividing the
  // sums in solve yields pixels.
  for (int i = 0; i < 4; ++i) s[1 + i] += kvx_floorShift64(kvx_q15::mul64(c[i], w), 15);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm2_add3DF32(MvecDetectMulti2_Lsm2* model, int32_t a,
                                                 int32_t XA, int32_t YA, int32_t ZA, int32_t b,
                                                 int32_t XB, int32_t YB, int32_t ZB, int32_t w) {
  int32_t xA, yA, xB, yB;
  // Both rays are projected before any sum is touched, so a refused ray leaves the model
  // unchanged.
  if (!kvx_detlsm::projectRay(XA, YA, ZA, &xA, &yA) ||
      !kvx_detlsm::projectRay(XB, YB, ZB, &xB, &yB)) {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  return kvx_qnl_MvecDetectMulti2_Lsm2_addF32(model, a, xA, yA, b, xB, yB, w);
}

// The fit is linear and is solved in one step without a starting motion, so the motion and image
// number are ignored.
KvxResult kvx_qnl_MvecDetectMulti2_Lsm2_setInitialMvec(MvecDetectMulti2_Lsm2* model,
                                                       const MvecDetectMulti2_Mvec*, int32_t) {
  return model == nullptr ? KVX_QNL_ERROR_ARGUMENT : KVX_QNL_OK;
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm2_solve(MvecDetectMulti2_Lsm2* model) {
  return kvx_detlsm::solveModel(model, 2, buildLsm2);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm2_getFailureCode(MvecDetectMulti2_Lsm2* model,
                                                       uint32_t* code) {
  return kvx_detlsm::getFailureCode(model, code);
}

namespace {

// The translation moves image i's points onto the reference: the motion into image i is its
// negation.
Mvec6F32 translationOf(const MvecDetectMulti2_LsmMoments* model, int32_t i) {
  Mvec6F32 t;
  kvx_qnl_Mvec6F32_setIdentity(&t);
  // The solution is in pixels and the record in Q15: a solved shift of 1.5 becomes 49152 and is
  // stored as -49152.
  t.c = kvx_q15::neg(kvx_q15::roundToInt32(model->solution[2 * (i - 1)] * 32768.0));
  t.f = kvx_q15::neg(kvx_q15::roundToInt32(model->solution[2 * (i - 1) + 1] * 32768.0));
  return t;
}

}  // namespace

KvxResult kvx_qnl_MvecDetectMulti2_Lsm2_outputMvec(MvecDetectMulti2_Lsm2* model,
                                                   MvecDetectMulti2_Mvec* mvec, int32_t i) {
  // No inversion is requested, because translationOf has already negated the shift; asking for it
  // would reverse the motion.
  return kvx_detlsm::outputCentred(model, mvec, i, translationOf, false);
}

KvxResult kvx_qnl_MvecDetectMulti2_Lsm2_update(MvecDetectMulti2_Lsm2* model, int32_t k) {
  return kvx_detlsm::updateModel(model, k, kSums);
}
