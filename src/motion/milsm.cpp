/*
 * Puts one set of calls in front of three least-squares solvers with different records.
 * Initialising a front drops any earlier solver, allocates a record for the requested type, fills
 * a table of function pointers and hands the record to the solver. Later calls check the front and
 * the solver pointer, and pass their arguments on unchanged. The solver pointer tells whether a
 * front is live, since the table can still be filled after the record was freed. The front owns
 * the record and returns it to the heap given at construction.
 */
#include "motion/milsm.h"

#include <string.h>

#include "motion/milsm8.h"
#include "motion/milsm8r.h"
#include "motion/milsm8st.h"

namespace {

// The table holds the solvers' own functions; their first parameter is the solver record, passed
// as the untyped pointer the front keeps.
template <typename To, typename From>
To slot(From f) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

// The typed parameters are the check: each function must match its signature for record type T
// here, before slot erases T. A function of another solver, or one with a wrong argument list,
// stops the build.
template <typename T>
void fill(MILsm* m, KvxResult (*construct)(T*, Env*), KvxResult (*destruct)(T*),
          KvxResult (*init)(T*, int32_t), KvxResult (*clear)(T*),
          KvxResult (*changeImageNum)(T*, int32_t), KvxResult (*copy)(T*, const T*),
          KvxResult (*add)(T*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t),
          KvxResult (*addF32)(T*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t),
          KvxResult (*addReal)(T*, int32_t, double, double, int32_t, double, double, double),
          KvxResult (*solve)(T*), KvxResult (*outputMvec)(const T*, Mvec8F32*, int32_t),
          KvxResult (*outputMvecReal)(const T*, Mvec8Real*, int32_t),
          KvxResult (*setInitialMvec)(T*, const Mvec8F32*, int32_t),
          KvxResult (*setInitialMvecReal)(T*, const Mvec8Real*, int32_t),
          KvxResult (*getFailureCode)(const T*, int32_t*),
          KvxResult (*clearBlock)(T*, int32_t, int32_t)) {
  m->construct = slot<decltype(m->construct)>(construct);
  m->destruct = slot<decltype(m->destruct)>(destruct);
  m->init = slot<decltype(m->init)>(init);
  m->clear = slot<decltype(m->clear)>(clear);
  m->changeImageNum = slot<decltype(m->changeImageNum)>(changeImageNum);
  m->copy = slot<decltype(m->copy)>(copy);
  m->add = slot<decltype(m->add)>(add);
  m->addF32 = slot<decltype(m->addF32)>(addF32);
  m->addReal = slot<decltype(m->addReal)>(addReal);
  m->solve = slot<decltype(m->solve)>(solve);
  m->outputMvec = slot<decltype(m->outputMvec)>(outputMvec);
  m->outputMvecReal = slot<decltype(m->outputMvecReal)>(outputMvecReal);
  m->setInitialMvec = slot<decltype(m->setInitialMvec)>(setInitialMvec);
  m->setInitialMvecReal = slot<decltype(m->setInitialMvecReal)>(setInitialMvecReal);
  // Null unless fillSlots sets it afterwards, so that assignment has to follow this call.
  m->setCameraParam = nullptr;
  m->getFailureCode = slot<decltype(m->getFailureCode)>(getFailureCode);
  m->clearBlock = slot<decltype(m->clearBlock)>(clearBlock);
}

// Record size of a type; 0 for a type this library does not build.
uint32_t solverSize(int32_t type) {
  // 0 covers unbuilt types and numbers that name no type. init tells them apart by testing the
  // range first: 5 is unsupported, 6 is a bad argument.
  switch (type) {
    case 2: return sizeof(MILsm8);
    case 3: return sizeof(MILsm8St);
    case 4: return sizeof(MILsm8R);
    default: return 0;
  }
}

// The cases must match those of solverSize: a type with a size but no case would leave construct
// null, and init calls it without a test.
void fillSlots(MILsm* m, int32_t type) {
  switch (type) {
    case 2:
      fill<MILsm8>(m, kvx_qnl_construct_MILsm8, kvx_qnl_destruct_MILsm8, kvx_qnl_MILsm8_init,
                   kvx_qnl_MILsm8_clear, kvx_qnl_MILsm8_changeImageNum, kvx_qnl_MILsm8_copy,
                   kvx_qnl_MILsm8_add, kvx_qnl_MILsm8_addF32, kvx_qnl_MILsm8_addReal,
                   kvx_qnl_MILsm8_solve, kvx_qnl_MILsm8_outputMvec, kvx_qnl_MILsm8_outputMvecReal,
                   kvx_qnl_MILsm8_setInitialMvec, kvx_qnl_MILsm8_setInitialMvecReal,
                   kvx_qnl_MILsm8_getFailureCode, kvx_qnl_MILsm8_clearBlock);
      break;
    case 3:
      fill<MILsm8St>(m, kvx_qnl_construct_MILsm8St, kvx_qnl_destruct_MILsm8St,
                     kvx_qnl_MILsm8St_init, kvx_qnl_MILsm8St_clear, kvx_qnl_MILsm8St_changeImageNum,
                     kvx_qnl_MILsm8St_copy, kvx_qnl_MILsm8St_add, kvx_qnl_MILsm8St_addF32,
                     kvx_qnl_MILsm8St_addReal, kvx_qnl_MILsm8St_solve, kvx_qnl_MILsm8St_outputMvec,
                     kvx_qnl_MILsm8St_outputMvecReal, kvx_qnl_MILsm8St_setInitialMvec,
                     kvx_qnl_MILsm8St_setInitialMvecReal, kvx_qnl_MILsm8St_getFailureCode,
                     kvx_qnl_MILsm8St_clearBlock);
      break;
    case 4:
      fill<MILsm8R>(m, kvx_qnl_construct_MILsm8R, kvx_qnl_destruct_MILsm8R, kvx_qnl_MILsm8R_init,
                    kvx_qnl_MILsm8R_clear, kvx_qnl_MILsm8R_changeImageNum, kvx_qnl_MILsm8R_copy,
                    kvx_qnl_MILsm8R_add, kvx_qnl_MILsm8R_addF32, kvx_qnl_MILsm8R_addReal,
                    kvx_qnl_MILsm8R_solve, kvx_qnl_MILsm8R_outputMvec,
                    kvx_qnl_MILsm8R_outputMvecReal, kvx_qnl_MILsm8R_setInitialMvec,
                    kvx_qnl_MILsm8R_setInitialMvecReal, kvx_qnl_MILsm8R_getFailureCode,
                    kvx_qnl_MILsm8R_clearBlock);
      m->setCameraParam = slot<decltype(m->setCameraParam)>(kvx_qnl_MILsm8R_setCameraParam);
      break;
    default:
      break;
  }
}

// Empties the table by zeroing the whole front and putting back the four fields that are not
// slots. A new slot is cleared with no change here; a new data field has to be saved and restored
// like these.
void clearSlots(MILsm* m) {
  void* s = m->solver;
  int32_t type = m->type, n = m->nImages;
  Env* heap = m->heap;
  memset(m, 0, sizeof *m);
  m->solver = s;
  m->type = type;
  m->nImages = n;
  m->heap = heap;
}

}  // namespace

// Overwrites the front without reading it, so one that already holds a solver must go through
// destruct first or the record is lost.
KvxResult kvx_qnl_construct_MILsm(MILsm* m, Env* heap) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(m, 0, sizeof *m);
  m->heap = heap;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_MILsm(MILsm* m) { return kvx_qnl_MILsm_memClear(m); }

// Runs the solver's destruct before freeing, because the record holds the pointers to the solver's
// own arrays. The result is OK even if the heap refuses the record; a solver pointer that is still
// set shows it.
KvxResult kvx_qnl_MILsm_memClear(MILsm* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver != nullptr) {
    if (m->destruct != nullptr) m->destruct(m->solver);
    if (static_cast<int32_t>(kvx_qnl_Heap2_free(m->heap, m->solver)) >= 0) m->solver = nullptr;
  }
  return KVX_QNL_OK;
}

// The old solver goes first, and a failed init does not bring it back. type and nImages are
// recorded before they are checked, so a refused type still shows in the front, with a null solver
// and an empty table. If the solver's own init refuses nImages, the record stays until the next
// init or destruct.
KvxResult kvx_qnl_MILsm_init(MILsm* m, int32_t type, int32_t nImages) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  kvx_qnl_MILsm_memClear(m);
  if (m->solver != nullptr) return KVX_QNL_ERROR_STATE;  // the heap refused the old record
  m->type = type;
  m->nImages = nImages;
  clearSlots(m);
  if (type < 0 || type > 5) return KVX_QNL_ERROR_ARGUMENT;
  uint32_t size = solverSize(type);
  if (size == 0) return KVX_QNL_ERROR_UNSUPPORTED;
  m->solver = kvx_qnl_Heap2_malloc(m->heap, size);
  if (m->solver == nullptr) return KVX_QNL_ERROR_MEMORY;
  fillSlots(m, type);
  return m->construct(m->solver, m->heap) | m->init(m->solver, nImages);
}

// The front's count changes only on success. Type 2 accepts a single image, type 4 needs two, so
// there a request for 1 fails and the old count stays.
KvxResult kvx_qnl_MILsm_changeImageNum(MILsm* m, int32_t nImages) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->changeImageNum == nullptr) return KVX_QNL_ERROR_STATE;
  KvxResult r = m->changeImageNum(m->solver, nImages);
  if (r == KVX_QNL_OK) m->nImages = nImages;
  return r;
}

KvxResult kvx_qnl_MILsm_clear(MILsm* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->clear == nullptr) return KVX_QNL_ERROR_STATE;
  return m->clear(m->solver);
}

// The types must be compared before the call: the slot takes untyped pointers, and dst's function
// would read src's record with its own layout.
KvxResult kvx_qnl_MILsm_copy(MILsm* dst, const MILsm* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (dst->solver == nullptr || src->solver == nullptr || dst->copy == nullptr)
    return KVX_QNL_ERROR_STATE;
  if (dst->type != src->type) return KVX_QNL_ERROR_ARGUMENT;  // different records
  KvxResult r = dst->copy(dst->solver, src->solver);
  // MILsm8 resizes dst to fit, so a front of 3 images copied from one of 5 must now say 5. MILsm8R
  // refuses unequal counts instead.
  if (r == KVX_QNL_OK) dst->nImages = src->nImages;
  return r;
}

// The scale of the integers is left to the solver. MILsm8R takes 160 as 160.0 here, but as 160 /
// 32768 through addF32.
KvxResult kvx_qnl_MILsm_add(MILsm* m, int32_t a, int32_t xA, int32_t yA, int32_t b, int32_t xB,
                            int32_t yB, int32_t w) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->add == nullptr) return KVX_QNL_ERROR_STATE;
  return m->add(m->solver, a, xA, yA, b, xB, yB, w);
}

KvxResult kvx_qnl_MILsm_addF32(MILsm* m, int32_t a, int32_t xA, int32_t yA, int32_t b,
                               int32_t xB, int32_t yB, int32_t w) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->addF32 == nullptr) return KVX_QNL_ERROR_STATE;
  return m->addF32(m->solver, a, xA, yA, b, xB, yB, w);
}

KvxResult kvx_qnl_MILsm_addReal(MILsm* m, int32_t a, double xA, double yA, int32_t b, double xB,
                                double yB, double w) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->addReal == nullptr) return KVX_QNL_ERROR_STATE;
  return m->addReal(m->solver, a, xA, yA, b, xB, yB, w);
}

// For MILsm8 and MILsm8R, OK means only that the solve ran: a singular system or a lack of
// convergence also returns OK and shows in getFailureCode alone.
KvxResult kvx_qnl_MILsm_solve(MILsm* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->solve == nullptr) return KVX_QNL_ERROR_STATE;
  return m->solve(m->solver);
}

KvxResult kvx_qnl_MILsm_outputMvec(const MILsm* m, Mvec8F32* H, int32_t i) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->outputMvec == nullptr) return KVX_QNL_ERROR_STATE;
  return m->outputMvec(m->solver, H, i);
}

KvxResult kvx_qnl_MILsm_outputMvecReal(const MILsm* m, Mvec8Real* H, int32_t i) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->outputMvecReal == nullptr) return KVX_QNL_ERROR_STATE;
  return m->outputMvecReal(m->solver, H, i);
}

// A null slot counts as success, unlike in the forwarders above, so a caller can offer an estimate
// without asking which solver is behind the front.
KvxResult kvx_qnl_MILsm_setInitialMvec(MILsm* m, const Mvec8F32* H, int32_t i) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr) return KVX_QNL_ERROR_STATE;
  return m->setInitialMvec != nullptr ? m->setInitialMvec(m->solver, H, i) : KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm_setInitialMvecReal(MILsm* m, const Mvec8Real* H, int32_t i) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr) return KVX_QNL_ERROR_STATE;
  return m->setInitialMvecReal != nullptr ? m->setInitialMvecReal(m->solver, H, i) : KVX_QNL_OK;
}

// fillSlots fills this slot for type 4 only; types 2 and 3 drop the values. With type 4 the call
// belongs before the first add, as MILsm8R turns points into rays with the camera it has at that
// moment.
KvxResult kvx_qnl_MILsm_setCameraParam(MILsm* m, int32_t w, int32_t h, double fovDeg) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr) return KVX_QNL_ERROR_STATE;
  return m->setCameraParam != nullptr ? m->setCameraParam(m->solver, w, h, fovDeg) : KVX_QNL_OK;
}

KvxResult kvx_qnl_MILsm_getFailureCode(const MILsm* m, int32_t* code) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->getFailureCode == nullptr) return KVX_QNL_ERROR_STATE;
  return m->getFailureCode(m->solver, code);
}

// The effect depends on the type: MILsm8 hands i and j to its block routine, MILsm8R ignores them
// and clears all its sums and angles.
KvxResult kvx_qnl_MILsm_clearBlock(MILsm* m, int32_t i, int32_t j) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->solver == nullptr || m->clearBlock == nullptr) return KVX_QNL_ERROR_STATE;
  return m->clearBlock(m->solver, i, j);
}
