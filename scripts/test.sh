#!/usr/bin/env bash
# Builds what is missing and runs every test in four configurations: host optimised, host with
# AddressSanitizer + UndefinedBehaviorSanitizer, host with ThreadSanitizer (threaded tests only),
# and 32-bit ARM (armeabi-v7a) under qemu. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
ONLY=${1:-all}

PASSED=0; FAILED=0; LOG=$(mktemp); trap 'rm -f "$LOG"' EXIT

run() {  # name, ctest arguments..., -- cmake arguments...
  local name=$1; shift
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== configuration: $name ==="
  cmake -S . -B "build/$name" -DKVX_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" -j "$JOBS"
  local rc=0
  (cd "build/$name" && ctest -j "$JOBS" --output-on-failure "${ctest_args[@]}") 2>&1 | tee "$LOG" || rc=$?
  local line total failed
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$LOG" | tail -1 || true)
  if [ -n "$line" ]; then
    failed=$(printf '%s' "$line" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
    total=$(printf '%s' "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    PASSED=$((PASSED + total - failed)); FAILED=$((FAILED + failed))
  fi
  if [ "$rc" -ne 0 ]; then
    echo "configuration $name failed"
    echo "$PASSED passed, $((FAILED > 0 ? FAILED : 1)) failed"
    exit 1
  fi
}

want() { [ "$ONLY" = all ] || [ "$ONLY" = "$1" ]; }

want host && run host -- -DCMAKE_BUILD_TYPE=Release
want asan && ASAN_OPTIONS=detect_leaks=1 run asan -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_SANITIZE=address
want tsan && run tsan -L threads -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_SANITIZE=thread
want arm && run arm -- -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake
echo "all configurations passed"
echo "$PASSED passed, $FAILED failed"
