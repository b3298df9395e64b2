#!/bin/sh
# Fails when the shipped library holds any part of the allocation-failure countdown, or when the
# test library lacks it (the check would then prove nothing).
nm=$1; lib=$2; testlib=$3
syms=$("$nm" -a "$lib" 2>/dev/null; "$nm" -D "$lib") || { echo "nm failed on $lib"; exit 1; }
bad=$(printf '%s\n' "$syms" | grep -E 'HeapFault|gFault')
if [ -n "$bad" ]; then
  echo "shipped library holds the failure countdown:"; printf '%s\n' "$bad"; exit 1
fi
"$nm" "$testlib" 2>/dev/null | grep -q 'kvx_qnl_HeapFault_arm' ||
  { echo "test library has no failure countdown: $testlib"; exit 1; }
echo "no failure countdown in $(basename "$lib"); the test library has it"
