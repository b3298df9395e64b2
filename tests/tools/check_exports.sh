#!/bin/sh
# Fails when the library exports any name outside kavex_* and kvx_qnl_*.
nm=$1; lib=$2
defs=$("$nm" -D --defined-only "$lib") || { echo "nm failed on $lib"; exit 1; }
names=$(printf '%s\n' "$defs" | awk 'NF>=3 {print $3}' | sed 's/@.*//')
bad=$(printf '%s\n' "$names" | grep -vE '^(kavex_|kvx_qnl_)' | grep -v '^$')
if [ -n "$bad" ]; then
  echo "foreign exported names:"; printf '%s\n' "$bad"; exit 1
fi
count=$(printf '%s\n' "$names" | grep -c -E '^(kavex_|kvx_qnl_)')
[ "$count" -gt 0 ] || { echo "library exports nothing"; exit 1; }
echo "$count exported names, all own"
