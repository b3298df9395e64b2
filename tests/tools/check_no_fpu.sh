#!/bin/sh
# Fails when an object file holds any VFP or NEON instruction (UAL mnemonics starting with "v").
objdump=$1; obj=$2
[ -f "$obj" ] || { echo "no object file '$obj'"; exit 1; }
dis=$("$objdump" -d "$obj") || { echo "objdump failed on $obj"; exit 1; }
count=$(printf '%s\n' "$dis" | awk -F'\t' 'NF >= 3' | wc -l)
[ "$count" -gt 100 ] || { echo "too little code in $obj ($count instructions)"; exit 1; }
bad=$(printf '%s\n' "$dis" | awk -F'\t' 'NF >= 3 && $3 ~ /^v[a-z]/')
if [ -n "$bad" ]; then
  echo "VFP/NEON instructions in $obj:"; printf '%s\n' "$bad" | head -20; exit 1
fi
echo "$count instructions in $obj, none of VFP or NEON"
