#!/usr/bin/env bash
# ARM cost measure: runs cases of the ARM build (bench/arm_cost.cpp, one call on a 1920x1080
# frame, inline) under qemu-arm, counts the ARM instructions executed between the case's two
# markers from qemu's execution log (bench/arm_cost_count.cpp), and prints instructions per pixel
# next to memcpy of the bytes the case writes, counted the same way. The counts are exact and
# deterministic: the same build gives the same figures on any machine.
#
#   bench/arm_cost.sh              every case
#   bench/arm_cost.sh CASE...      the named cases (bench/arm_cost.sh --list names them)
#   PROFILE=N bench/arm_cost.sh CASE...   also the N functions that executed the most (to stderr)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/arm}
JOBS=${JOBS:-4}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKVX_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" --target arm_cost >/dev/null
PROG=$BUILD/bench/arm_cost
COUNT=$BUILD/bench/arm_cost_count
if [ ! -x "$COUNT" ] || [ bench/arm_cost_count.cpp -nt "$COUNT" ]; then
  c++ -O2 -std=c++17 -o "$COUNT" bench/arm_cost_count.cpp
fi
QEMU=(qemu-arm -L /usr/arm-linux-gnueabi)

if [ "${1:-}" = "--list" ]; then "${QEMU[@]}" "$PROG" --list; exit 0; fi
if [ $# -gt 0 ]; then CASES=("$@"); else mapfile -t CASES < <("${QEMU[@]}" "$PROG" --list); fi

TMP=$(mktemp -d); trap 'rm -rf "$TMP"' EXIT

# count ARGS...: runs the program under qemu with its log streamed into the counter; sets
# INSNS, PIXELS and BYTES.
count() {
  rm -f "$TMP/log"; mkfifo "$TMP/log"
  "$COUNT" arm_cost_begin arm_cost_end ${PROFILE:-} <"$TMP/log" >"$TMP/count" &
  local counter=$!
  if ! "${QEMU[@]}" -d in_asm,exec,nochain -D "$TMP/log" "$PROG" "$@" >"$TMP/out"; then
    wait "$counter" || true
    echo "arm_cost: case $* failed" >&2; return 1
  fi
  wait "$counter"
  INSNS=$(awk 'NR == 1 {print $2}' "$TMP/count")
  if [ -n "${PROFILE:-}" ] && [ "$1" != memcpy ]; then
    echo "--- $1: the functions that executed the most instructions" >&2
    awk -v t="$INSNS" 'NR > 1 {printf "  %-60s %12d %5.1f%%\n", substr($1, 1, 60), $2, 100 * $2 / t}' "$TMP/count" >&2
  fi
  PIXELS=$(awk '{print $2}' "$TMP/out")
  BYTES=$(awk '{print $4}' "$TMP/out")
}

declare -A MEMCPY  # bytes -> instructions
printf '| case | instructions | per pixel | bytes written | memcpy per pixel | x memcpy |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
for c in "${CASES[@]}"; do
  count "$c"
  insns=$INSNS pixels=$PIXELS bytes=$BYTES
  if [ "$bytes" -eq 0 ]; then  # a case that writes no frame: no yardstick
    awk -v c="$c" -v i="$insns" -v p="$pixels" 'BEGIN {
      printf "| %s | %d | %.2f | 0 | - | - |\n", c, i, i / p }'
    continue
  fi
  if [ -z "${MEMCPY[$bytes]:-}" ]; then
    count memcpy "$bytes"
    MEMCPY[$bytes]=$INSNS
  fi
  m=${MEMCPY[$bytes]}
  awk -v c="$c" -v i="$insns" -v p="$pixels" -v b="$bytes" -v m="$m" 'BEGIN {
    printf "| %s | %d | %.2f | %d | %.3f | %.1f |\n", c, i, i / p, b, m / p, i / m }'
done
