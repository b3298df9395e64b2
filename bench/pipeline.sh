#!/usr/bin/env bash
# Builds the frame-pipeline benchmark in the benchmark build (x86-64-v3, build/host-v3) and runs
# it: every processing mode at 720p and 1080p on 1, 2, 4 and 8 workers. Arguments go to the
# benchmark, e.g. --benchmark_filter='BM_Pipeline/1920/1080/[013]/(1|8)/'.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-6}
cmake -S . -B build/host-v3 -DCMAKE_BUILD_TYPE=Release -DKVX_HOST_ARCH=x86-64-v3 >/dev/null
cmake --build build/host-v3 -j "$JOBS" --target bench_pipeline >/dev/null
exec build/host-v3/bench/bench_pipeline --benchmark_repetitions=5 "$@"
