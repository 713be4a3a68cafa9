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

# Wall seconds and CPU seconds (user + system) of one command, with the outputs cleared first so that every
# run writes new files.
timed() {
  rm -f "$work"/out/*
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

range=1000-$last
rounds=${MORIX_BENCH_ROUNDS:-3}
echo "farm_bench: $frames frames of 1920 x 1080 float RGBA (zip), $(nproc) hardware threads, $rounds rounds," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
r60_run() { timed "$morix" render "$work/in/shot.####.exr" "$work/out/r60.####.exr" --frames "$range" --radius 60 --quiet; }
mix0_run() { timed "$morix" render "$work/in/shot.####.exr" "$work/out/mix0.####.exr" --frames "$range" --mix 0 --quiet; }
copy_run() { timed oiiotool --frames "$range" "$work/in/shot.#.exr" -d float --compression zip -o "$work/out/copy.#.exr"; }

# Each round runs all three, the first two in alternating order, so that a change in the machine's load
# falls on both sides of the ratio; the table gives medians over the rounds.
: >"$work/times"
for ((round = 1; round <= rounds; ++round)); do
  if ((round % 2)); then
    r60=$(r60_run); mix0=$(mix0_run)
  else
    mix0=$(mix0_run); r60=$(r60_run)
  fi
  copy=$(copy_run)
  echo "$r60 $mix0 $copy" >>"$work/times"
  echo "farm_bench: round $round: wall R60 ${r60%% *} s, mix0 ${mix0%% *} s, oiiotool ${copy%% *} s" >&2
done

column() { awk -v c="$1" '{ print $c }' "$work/times" | median; }
fps() { awk -v n="$frames" -v s="$1" 'BEGIN { printf "%.2f", n / s }'; }
cores() { awk -v w="$1" -v c="$2" 'BEGIN { printf "%.2f", c / w }'; }
r60=$(column 1); r60cpu=$(column 2); mix0=$(column 3); mix0cpu=$(column 4); copy=$(column 5); copycpu=$(column 6)
ratio=$(awk '{ print $1 / $3 }' "$work/times" | median)
printf '%-30s %9s %8s %10s %6s\n' "(medians)" "wall s" "fps" "CPU s" "cores"
printf '%-30s %9.2f %8s %10.2f %6s\n' "morix render --radius 60" "$r60" "$(fps "$r60")" "$r60cpu" "$(cores "$r60" "$r60cpu")"
printf '%-30s %9.2f %8s %10.2f %6s\n' "morix render --mix 0" "$mix0" "$(fps "$mix0")" "$mix0cpu" "$(cores "$mix0" "$mix0cpu")"
printf '%-30s %9.2f %8s %10.2f %6s\n' "oiiotool copy" "$copy" "$(fps "$copy")" "$copycpu" "$(cores "$copy" "$copycpu")"
printf 'ratio R60 / mix0 (median of the rounds): %.3f (target 1.25 at most)\n' "$ratio"
echo "farm_bench: load average after $(cut -d' ' -f1-3 /proc/loadavg)"
