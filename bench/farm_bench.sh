#!/usr/bin/env bash
# Throughput of `morix render` on a long EXR sequence, as a render farm node runs it: the bokeh at R = 60 and
# a copy (--mix 0) over the same frames in one invocation, and oiiotool copying them, so that the ratio of the
# first two holds on a busy machine even when the absolute times do not.
#
#   bench/farm_bench.sh [MORIX] [FRAMES]
#
# MORIX defaults to build/release/tools/morix (the release preset), FRAMES to 24 (at least 20). The sequence
# is 1920 x 1080, four float channels (alpha included), zip compressed: the bundled night sample scaled up,
# with grain of its own seed on every frame, so that no two frames compress alike. The grain passes through
# half floats, as footage that was stored as half on its way does; zip then keeps about 70 % of the raw size
# (grain at full float precision would not compress at all). It is generated once into
# $MORIX_BENCH_DIR (default: a folder under the system's temporary directory, kept between runs) and every
# run writes a full sequence of outputs there.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
morix=${1:-$root/build/release/tools/morix}
frames=${2:-24}
work=${MORIX_BENCH_DIR:-${TMPDIR:-/tmp}/morix_farm_bench}
sample=$root/resources/samples/night_lights.exr

if [[ ! -x $morix ]]; then
  echo "farm_bench: no morix at $morix (cmake --preset release && cmake --build --preset release)" >&2
  exit 2
fi
if ! command -v oiiotool >/dev/null; then
  echo "farm_bench: needs oiiotool (scripts/setup installs openimageio-tools)" >&2
  exit 2
fi
if ((frames < 20)); then
  echo "farm_bench: FRAMES must be at least 20, got $frames" >&2
  exit 2
fi

last=$((1000 + frames - 1))
mkdir -p "$work/in" "$work/out"
if [[ ! -f $work/in/shot.$last.exr || ! -f $work/in/.frames.$frames.half-grain ]]; then
  echo "farm_bench: generating $frames frames in $work/in" >&2
  rm -f "$work"/in/shot.*.exr "$work"/in/.frames.*
  oiiotool "$sample" --resize 1920x1080 --ch R,G,B,A=1.0 -d float -o "$work/base.exr"
  for ((f = 1000; f <= last; ++f)); do
    oiiotool "$work/base.exr" \
      --pattern noise:type=gaussian:mean=0:sigma=0.01:seed=$f 1920x1080 4 --add -d half -o "$work/grain.exr"
    oiiotool "$work/grain.exr" -d float --compression zip -o "$work/in/shot.$f.exr"
  done
  rm -f "$work/grain.exr"
  touch "$work/in/.frames.$frames.half-grain"
fi

# Seconds of wall time of one command, with its output cleared first so that every run writes new files.
timed() {
  rm -f "$work"/out/*
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

range=1000-$last
echo "farm_bench: $frames frames of 1920 x 1080 float RGBA (zip), $(nproc) hardware threads," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
r60=$(timed "$morix" render "$work/in/shot.####.exr" "$work/out/r60.####.exr" --frames "$range" --radius 60 --quiet)
mix0=$(timed "$morix" render "$work/in/shot.####.exr" "$work/out/mix0.####.exr" --frames "$range" --mix 0 --quiet)
copy=$(timed oiiotool --frames "$range" "$work/in/shot.#.exr" -d float --compression zip -o "$work/out/copy.#.exr")

fps() { awk -v n="$frames" -v s="$1" 'BEGIN { printf "%.2f", n / s }'; }
printf '%-30s %8s %8s\n' "" "seconds" "fps"
printf '%-30s %8.2f %8s\n' "morix render --radius 60" "$r60" "$(fps "$r60")"
printf '%-30s %8.2f %8s\n' "morix render --mix 0" "$mix0" "$(fps "$mix0")"
printf '%-30s %8.2f %8s\n' "oiiotool copy" "$copy" "$(fps "$copy")"
printf 'ratio R60 / mix0: %.3f (target 1.25 at most)\n' "$(awk -v a="$r60" -v b="$mix0" 'BEGIN { print a / b }')"
echo "farm_bench: load average after $(cut -d' ' -f1-3 /proc/loadavg)"
