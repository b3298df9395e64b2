// The model modules behind the detector's adapter table (internal to the adapter).
#ifndef KVX_QNL_DETECT_DETLSMMODELS_H
#define KVX_QNL_DETECT_DETLSMMODELS_H

#include "detect/detlsm6.h"
#include "detect/detlsm8.h"

// Lists the detector's models for the adapter's table, one entry per model code; the rotation
// codes 18 and 3 also pass a wrapped focal length setter, where the other codes pass nullptr.
#define KVX_DETLSM_MODEL_ENTRIES                                                         \
  KVX_DETLSM_ENTRY(6, Lsm6, nullptr), KVX_DETLSM_ENTRY(14, Lsm4H, nullptr),             \
      KVX_DETLSM_ENTRY(24, Lsm4V, nullptr), KVX_DETLSM_ENTRY(8, Lsm8, nullptr),         \
      KVX_DETLSM_ENTRY(18, Lsm8R, Slot<kvx_qnl_MvecDetectMulti2_Lsm8R_setFocalLength>::call), \
      KVX_DETLSM_ENTRY(3, Lsm3Q, Slot<kvx_qnl_MvecDetectMulti2_Lsm3Q_setFocalLength>::call)

#endif
