#!/bin/sh
# Fails when the library imports any function of the system heap.
nm=$1; lib=$2
undef=$("$nm" -D --undefined-only "$lib") || { echo "nm failed on $lib"; exit 1; }
bad=$(printf '%s\n' "$undef" | awk '{print $NF}' | sed 's/@.*//' | grep -E '^(malloc|calloc|realloc|free|posix_memalign|aligned_alloc|memalign|valloc|pvalloc|__cxa_allocate_exception|_Znw.*|_Zna.*|_Zdl.*|_Zda.*)$')
if [ -n "$bad" ]; then
  echo "library imports heap functions:"; printf '%s\n' "$bad"; exit 1
fi
echo "no heap imports ($(printf '%s\n' "$undef" | wc -l) undefined symbols checked)"
