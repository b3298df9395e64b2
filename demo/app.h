// The demo run: input, engine, measurements and the output folder.
#ifndef KVX_DEMO_APP_H
#define KVX_DEMO_APP_H

#include "options.h"

namespace demo {

// Runs the demo; throws Error (one line) on any failure.
void run(const Options& o);

}  // namespace demo

#endif
