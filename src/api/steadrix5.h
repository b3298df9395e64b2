// The older stabiliser interface, kavex_Steadrix5_*: forwarders onto the kavex_Quarnel_
// functions of the same names (declared in the public header). The size query sizes a
// YUV422_PLANAR stabiliser-only configuration, initialisation also sets processing mode 1 and
// the frame functions pass no second reference.
#ifndef KVX_QNL_API_STEADRIX5_H
#define KVX_QNL_API_STEADRIX5_H

#include "api/kavex_quarnel.h"

#define KVX_STEADRIX5_VERSION "Kavex Calmeria 5.0 2018/03/07"

#endif
