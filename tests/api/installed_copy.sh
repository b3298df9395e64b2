#!/bin/sh
# Installs the build into a scratch prefix, then builds and runs the C lifecycle program against
# the installed copy twice: through find_package(KavexQuarnel) and through pkg-config.
# Arguments: build directory, source directory.
set -eu
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/kavex_quarnel.h"
lib=$(ls "$work/prefix"/lib*/libkavex_quarnel.so | head -n 1)
libdir=$(dirname "$lib")
cmake -S "$src/tests/api/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DLIFECYCLE_SOURCE="$src/tests/api/lifecycle.c" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/consumer/consumer"
PKG_CONFIG_PATH="$libdir/pkgconfig" cc -std=c99 -pedantic-errors "$src/tests/api/lifecycle.c" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs kavex_quarnel) -o "$work/pc"
LD_LIBRARY_PATH="$libdir" "$work/pc"
