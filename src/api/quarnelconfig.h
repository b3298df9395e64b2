// Configuration of the public interface: setters, getters and queries over the parameter block,
// and the engine-side settings that start re-applies.
#ifndef KVX_QNL_API_QUARNELCONFIG_H
#define KVX_QNL_API_QUARNELCONFIG_H

#include "base/result.h"

struct QuarnelContext;

// Moving-subject and no-movement levels into the engine's motion check, fix and no-movement
// levels into the path filter (before the engine's init).
KvxResult kvx_quarnel_applyMotionLevels(QuarnelContext* ctx);
// The stored noise-reduction and enhancement levels through their setters (before the
// temporal denoiser's init, whose routine follows the tone flags).
KvxResult kvx_quarnel_applyNoiseLevels(QuarnelContext* ctx);

#endif
