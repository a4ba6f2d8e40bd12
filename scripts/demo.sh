#!/usr/bin/env bash
# Sets up, builds the library and its tools, makes a sample model and runs the
# main job on it: import, auto-rig, characterize, export a kzAvatar file.
# The host prints where the road stops when a step cannot run; its exit
# status is the demo's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${QV_DEMO_BUILD_DIR:-build/release}
export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD"

OUT="$BUILD/demo"
mkdir -p "$OUT"
MODEL="$OUT/figure.obj"

# A small figure made of boxes (Y up, facing +Z): torso, head, arms, legs.
box() {  # name x0 y0 z0 x1 y1 z1, vertex base
  local n=$1 x0=$2 y0=$3 z0=$4 x1=$5 y1=$6 z1=$7 b=$8
  echo "o $n"
  for x in $x0 $x1; do for y in $y0 $y1; do for z in $z0 $z1; do echo "v $x $y $z"; done; done; done
  # corners: 1 (x0 y0 z0) 2 (x0 y0 z1) 3 (x0 y1 z0) 4 (x0 y1 z1) 5..8 the same at x1
  local f
  for f in "1 3 7 5" "2 6 8 4" "1 5 6 2" "3 4 8 7" "1 2 4 3" "5 7 8 6"; do
    set -- $f
    echo "f $((b + $1)) $((b + $2)) $((b + $3))"
    echo "f $((b + $1)) $((b + $3)) $((b + $4))"
  done
}
{
  echo "# sample figure"
  box torso -0.20 0.90 -0.10 0.20 1.45 0.10 0
  box head -0.10 1.50 -0.10 0.10 1.75 0.10 8
  box arm_l 0.20 1.35 -0.05 0.80 1.45 0.05 16
  box arm_r -0.80 1.35 -0.05 -0.20 1.45 0.05 24
  box leg_l 0.03 0.00 -0.07 0.17 0.90 0.07 32
  box leg_r -0.17 0.00 -0.07 -0.03 0.90 0.07 40
} > "$MODEL"

echo "demo: rigging $MODEL"
"$BUILD/bin/qvhost" --data "$BUILD/data" --temp "$OUT" "$MODEL" "$OUT/figure.kzAvatar"
