#!/usr/bin/env bash
# Fuzzes the public interface: builds the libFuzzer target with clang (AddressSanitizer +
# UndefinedBehaviorSanitizer) in build/fuzz and runs it for SECONDS on JOBS processes, starting
# from the committed corpus. New inputs go to build/fuzz/corpus (copy the interesting ones into
# fuzz/corpus/api); a crash leaves its input as build/fuzz/crash-*.
# Usage: scripts/fuzz.sh [SECONDS (default 600)] [JOBS (default 4)]
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-600}
JOBS=${2:-4}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKVX_SANITIZE=fuzz -DKVX_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$JOBS" --target api_fuzz
mkdir -p build/fuzz/corpus
cd build/fuzz
exec ./fuzz/api_fuzz -fork="$JOBS" -max_total_time="$SECS" -timeout=60 -rss_limit_mb=4096 \
  -print_final_stats=1 corpus ../../fuzz/corpus/api
