// The model modules behind the detector's adapter table (internal to the adapter).
#ifndef KVX_QNL_DETECT_DETLSMMODELS_H
#define KVX_QNL_DETECT_DETLSMMODELS_H

#define KVX_DETLSM_MODEL_ENTRIES

#endif
