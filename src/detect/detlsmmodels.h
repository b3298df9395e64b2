// The model modules behind the detector's adapter table (internal to the adapter).
#ifndef KVX_QNL_DETECT_DETLSMMODELS_H
#define KVX_QNL_DETECT_DETLSMMODELS_H

#include "detect/detlsm6.h"

#define KVX_DETLSM_MODEL_ENTRIES                                                        \
  KVX_DETLSM_ENTRY(6, Lsm6, nullptr), KVX_DETLSM_ENTRY(14, Lsm4H, nullptr),            \
      KVX_DETLSM_ENTRY(24, Lsm4V, nullptr)

#endif
