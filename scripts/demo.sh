#!/usr/bin/env bash
# Sets up, builds the library and its tools, makes a sample model and runs the
# main job on it: import, auto-rig, characterize, export a kzAvatar file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${QV_DEMO_BUILD_DIR:-build/release}
export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD"
echo "demo: the host program is not built yet"
