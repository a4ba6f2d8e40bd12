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
# The sample model: the procedural mannequin, written Y up like the OBJ files of
# common modelling tools (the importer turns it Z up), with its true joints as JSON.
"$BUILD/tools/mannequin/mannequin" --yup "$OUT/mannequin" >/dev/null
MODEL="$OUT/mannequin.obj"

echo "demo: rigging $MODEL"
"$BUILD/bin/qvhost" --data "$BUILD/data" --temp "$OUT" "$MODEL" "$OUT/mannequin.kzAvatar"
echo "demo: checking $OUT/mannequin.kzAvatar"
"$BUILD/tools/kzdump/kzdump" "$OUT/mannequin.kzAvatar" | tail -n 1
"$BUILD/tools/kzdump/kzdump" --members "$OUT/mannequin.kzAvatar" > "$OUT/mannequin.members.txt" && echo "demo: member dump in $OUT/mannequin.members.txt"
