#!/usr/bin/env bash
# Installs (only when missing) the Debian packages the build, the tests, the demo and the peer
# benchmark need (ffmpeg: the demo's MP4 files and bench/peers.sh, whose vid.stab filters come with
# Debian's ffmpeg), then configures and builds the host configuration.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ make clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libsimde-dev
          g++-arm-linux-gnueabi binutils-arm-linux-gnueabi qemu-user pkg-config
          libssl-dev libopencv-dev libopencv-contrib-dev libyuv-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

JOBS=${JOBS:-$(nproc)}
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release -DKVX_WERROR=ON >/dev/null
cmake --build build/host -j "$JOBS"
filters=$(ffmpeg -hide_banner -filters 2>/dev/null || true)
if ! grep -q vidstabdetect <<<"$filters"; then
  echo "note: this ffmpeg has no vid.stab filters; bench/peers.sh times deshake and hqdn3d only" >&2
fi
