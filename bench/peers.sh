#!/usr/bin/env bash
# Times FFmpeg's general-purpose peers of the engine on the demo's synthetic clip (a hand-held
# camera with a rolling shutter and sensor noise), raw YUV 4:2:0 in and out, at 1280x720 and
# 1920x1080: vid.stab (vidstabdetect, then vidstabtransform), deshake and hqdn3d, plus ffmpeg's
# raw I/O alone (the null filter) so the filters' own cost can be read off. The library's figure
# is that of kvx_demo on the same clip (full mode: stabilise, denoise, render; frames in memory).
#
#   bench/peers.sh [frames]      (default 150; needs ffmpeg and a host build, scripts/setup.sh)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
FRAMES=${1:-150}
DEMO=$ROOT/build/host/demo/kvx_demo
command -v ffmpeg >/dev/null || { echo "peers.sh: ffmpeg is needed (scripts/setup.sh installs it)" >&2; exit 1; }
if [ ! -x "$DEMO" ]; then
  cmake -S "$ROOT" -B "$ROOT/build/host" -DCMAKE_BUILD_TYPE=Release -DKVX_WERROR=ON >/dev/null
  cmake --build "$ROOT/build/host" -j "${JOBS:-8}" --target kvx_demo >/dev/null
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
filters=$(ffmpeg -hide_banner -filters 2>/dev/null || true)
have_vidstab=0
grep -q vidstabdetect <<<"$filters" && have_vidstab=1

# Wall time of one ffmpeg run in ms per frame, from its -benchmark line (rtime).
time_ffmpeg() {  # size, filter, output...
  local size=$1 filter=$2; shift 2
  local line
  line=$(ffmpeg -hide_banner -nostdin -benchmark -f rawvideo -pix_fmt yuv420p -s "$size" -r 30 \
           -i "$WORK/in.yuv" -vf "$filter" "$@" 2>&1 | grep -o 'rtime=[0-9.]*s' | tail -1) ||
    { echo "n/a"; return; }
  awk -v t="${line#rtime=}" -v n="$FRAMES" 'BEGIN { sub(/s$/, "", t); printf "%.1f", 1000 * t / n }'
}

printf '%-11s %8s %10s %12s %10s %8s %8s %10s\n' size "raw I/O" "vs-detect" "vs-transform" \
  "vid.stab" deshake hqdn3d "kvx full"
for size in 1280x720 1920x1080; do
  # The clip, saved by the demo, which also reports the library's own time per frame on it.
  "$DEMO" --size "$size" --frames "$FRAMES" --format i420 --save-input --no-ffmpeg --quiet \
    --out "$WORK/demo" >/dev/null
  mv "$WORK/demo/input_${size}_i420.yuv" "$WORK/in.yuv"
  kvx=$(sed -n 's/^time per frame in the library: \([0-9.]*\) ms mean.*/\1/p' "$WORK/demo/summary.txt")
  raw=$(out="$WORK/out.yuv"; time_ffmpeg "$size" null -f rawvideo -y "$out")
  detect=n/a transform=n/a stab=n/a
  if [ "$have_vidstab" = 1 ]; then
    detect=$(time_ffmpeg "$size" "vidstabdetect=result=$WORK/t.trf" -f null -)
    transform=$(time_ffmpeg "$size" "vidstabtransform=input=$WORK/t.trf" -f rawvideo -y "$WORK/out.yuv")
    stab=$(awk -v a="$detect" -v b="$transform" 'BEGIN { printf "%.1f", a + b }')
  fi
  deshake=$(time_ffmpeg "$size" deshake -f rawvideo -y "$WORK/out.yuv")
  hqdn3d=$(time_ffmpeg "$size" hqdn3d -f rawvideo -y "$WORK/out.yuv")
  printf '%-11s %8s %10s %12s %10s %8s %8s %10s\n' "$size" "$raw" "$detect" "$transform" "$stab" \
    "$deshake" "$hqdn3d" "$kvx"
  rm -f "$WORK/in.yuv" "$WORK/out.yuv" "$WORK/t.trf"
  rm -rf "$WORK/demo"
done
echo "ms per frame, $FRAMES frames, wall time on $(nproc) processors; ffmpeg columns include its raw"
echo "file I/O (the 'raw I/O' column is that alone); kvx full = the library's frame calls in kvx_demo."
