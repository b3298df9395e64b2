#!/bin/sh
# Fails when the library does not export (define, with default visibility) every name given.
nm=$1; lib=$2; shift 2
defs=$("$nm" -D --defined-only "$lib") || { echo "nm failed on $lib"; exit 1; }
names=$(printf '%s\n' "$defs" | awk 'NF>=3 {print $3}' | sed 's/@.*//')
missing=0
for name in "$@"; do
  printf '%s\n' "$names" | grep -qx "$name" || { echo "not exported: $name"; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1
echo "$# names exported"
