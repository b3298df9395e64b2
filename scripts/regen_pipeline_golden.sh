#!/usr/bin/env bash
# Rewrites tests/api/pipeline_golden.txt from the host build, then checks the ARM build agrees.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-6}
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/host -j "$JOBS" --target test_api_pipeline_golden
KVX_REGEN_GOLDEN=1 build/host/tests/test_api_pipeline_golden
if [ -d build/arm ]; then
  cmake --build build/arm -j "$JOBS" --target test_api_pipeline_golden
  (cd build/arm && ctest -R test_api_pipeline_golden --output-on-failure)
fi
