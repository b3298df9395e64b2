#!/usr/bin/env bash
# Builds the demo (host configuration) when needed and runs it. With no arguments it makes its own
# shaky, noisy 1280x720 clip with a gyro trace, runs the engine in full mode and writes the
# stabilised clip, a before/after comparison and the camera path into build/demo-out/; with
# arguments it runs on your own clip (scripts/demo.sh --help lists them).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT
if [ ! -f "$ROOT/build/host/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$ROOT/build/host" -DCMAKE_BUILD_TYPE=Release -DKVX_WERROR=ON >"$LOG" 2>&1 ||
    { cat "$LOG"; exit 1; }
fi
cmake --build "$ROOT/build/host" -j "$JOBS" --target kvx_demo >"$LOG" 2>&1 || { cat "$LOG"; exit 1; }
if [ ! -x "$ROOT/build/host/demo/kvx_demo" ]; then
  echo "demo.sh: kvx_demo was not built (OpenCV missing? run scripts/setup.sh)" >&2
  exit 1
fi
# A later --out on the command line takes precedence over this default.
exec "$ROOT/build/host/demo/kvx_demo" --out "$ROOT/build/demo-out" "$@"
