#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, coverage in every library) into build/fuzz and
# runs each for a bounded time over a seed corpus that our writer makes.
# QV_FUZZ_SECONDS sets the time per target (20 by default); QV_FUZZ_TARGETS
# lists the targets to run (by default the content reader, the object-graph
# stream's read pass with the object model's classes and with every engine
# class registered, the OBJ import, the FBX import, the image codec's
# decoders, the curve plug-in's chunk reader, the motion-capture readers and
# the layered motion loader and the AAC decoder).
# QV_WERROR=ON makes warnings in our code errors.
# QV_FUZZ_SUMMARY names a file that gets one line for the build and one for
# each target's runs, with their wall times.
#
# `bash scripts/fuzz.sh long` (or QV_FUZZ_MODE=long) is the longer local
# hunt: a random walk (QV_FUZZ_SEED 0 unless set) of QV_FUZZ_SECONDS (600 by
# default) per target with value profiling, QV_FUZZ_WORKERS (4) workers in
# libFuzzer's fork mode that go on after a finding, a corpus that is kept
# from run to run in $BUILD/fuzz-corpus-long, and every finding kept in
# $BUILD/fuzz-found/<target>/ and added to that corpus as a seed of the next
# run. It reports every target and fails at the end when any found a fault;
# QV_FUZZ_EVALUATE=1 makes the scene reader evaluate what it loaded.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QV_FUZZ_BUILD_DIR:-build/fuzz}
MODE=${QV_FUZZ_MODE:-${1:-ci}}
case $MODE in
  ci|long) ;;
  *) echo "usage: fuzz.sh [ci|long]" >&2; exit 2 ;;
esac
if [ "$MODE" = long ]; then
  SECONDS_PER_TARGET=${QV_FUZZ_SECONDS:-600}
  SEED=${QV_FUZZ_SEED:-0}
  WORKERS=${QV_FUZZ_WORKERS:-4}
else
  SECONDS_PER_TARGET=${QV_FUZZ_SECONDS:-20}
  # A fixed seed makes a bounded run walk the same inputs each time, so a run
  # that passed here passes again; set QV_FUZZ_SEED=0 for a fresh random walk.
  SEED=${QV_FUZZ_SEED:-1}
fi
TARGETS=${QV_FUZZ_TARGETS:-fuzz_content_reader fuzz_stream_reader fuzz_scene_reader fuzz_obj_reader fuzz_fbx_reader fuzz_image_decode fuzz_curve_chunks fuzz_capture_reader fuzz_protobuf_motion fuzz_aac_decode}
export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=1
SUMMARY=${QV_FUZZ_SUMMARY:-/dev/null}
started=$SECONDS
# note <name> <result>: one summary line, timed from the last mark.
note() { printf '%-26s %-60s %5ds\n' "$1" "$2" $((SECONDS - started)) >>"$SUMMARY"; started=$SECONDS; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_FUZZ=ON -DQV_WERROR="${QV_WERROR:-OFF}" >/dev/null
# shellcheck disable=SC2086
if ! cmake --build "$BUILD" --target $TARGETS fuzz_content_seeds fuzz_import_seeds fuzz_scene_seeds fuzz_curve_seeds fuzz_fbx_seeds fuzz_protobuf_motion_seeds fuzz_aac_seeds >"$BUILD/fuzz-build.log" 2>&1; then
  cat "$BUILD/fuzz-build.log"
  note "fuzz build and seeds" "FAILED"
  exit 1
fi
seeds="$BUILD/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$BUILD/tests/fuzz/fuzz_content_seeds" "$seeds"
"$BUILD/tests/fuzz/fuzz_scene_seeds" "$seeds" >/dev/null
# The import targets have seed folders of their own (their inputs have other
# layouts): OBJ and MTL pairs, and tiny images in every format.
mkdir -p "$BUILD/fuzz-seeds-obj" "$BUILD/fuzz-seeds-image"
rm -rf "$BUILD/fuzz-seeds-obj"/* "$BUILD/fuzz-seeds-image"/*
"$BUILD/tests/fuzz/fuzz_import_seeds" "$BUILD/fuzz-seeds-obj" "$BUILD/fuzz-seeds-image"
# The curve chunks have their own layout (a reader byte, then chunks or a block).
mkdir -p "$BUILD/fuzz-seeds-curve"
rm -rf "$BUILD/fuzz-seeds-curve"/*
"$BUILD/tests/fuzz/fuzz_curve_seeds" "$BUILD/fuzz-seeds-curve" >/dev/null
# Layered motion messages (a version hint byte, then the message).
mkdir -p "$BUILD/fuzz-seeds-pbmotion"
rm -rf "$BUILD/fuzz-seeds-pbmotion"/*
"$BUILD/tests/fuzz/fuzz_protobuf_motion_seeds" "$BUILD/fuzz-seeds-pbmotion"
# AAC streams of our encoder (a road byte, then the stream).
mkdir -p "$BUILD/fuzz-seeds-aac"
rm -rf "$BUILD/fuzz-seeds-aac"/*
"$BUILD/tests/fuzz/fuzz_aac_seeds" "$BUILD/fuzz-seeds-aac"
# FBX files: the generated mannequin (binary and ASCII) and hand-written ones.
mkdir -p "$BUILD/fuzz-seeds-fbx"
rm -rf "$BUILD/fuzz-seeds-fbx"/*
"$BUILD/tests/fuzz/fuzz_fbx_seeds" "$BUILD/fuzz-seeds-fbx"
# Variants that our encoders do not write (palettes, run lengths, 16-bit
# samples, progressive JPEG, tiled TIFF), made by Debian's ImageMagick (its
# path, so that no other convert on PATH stands in). Each gets its kind's hint
# byte in front.
CONVERT=/usr/bin/convert
if [ -x "$CONVERT" ]; then
  magick_seed() {  # <name> <kind byte, octal> <format> <convert options...>
    local name=$1 kind=$2 format=$3 tmp="$BUILD/fuzz-seeds-image/.tmp"
    shift 3
    if "$CONVERT" -size 7x5 gradient:red-blue "$@" "$format:$tmp" 2>/dev/null && [ -s "$tmp" ]; then
      { printf "\\$kind"; cat "$tmp"; } >"$BUILD/fuzz-seeds-image/magick-$name"
    fi
    rm -f "$tmp"
  }
  magick_seed bmp8 001 BMP3 -type Palette
  magick_seed bmp-rle 001 BMP3 -type Palette -compress RLE
  magick_seed bmp32 001 BMP -alpha on
  magick_seed jpg-progressive 002 JPEG -interlace Plane
  magick_seed jpg-grey 002 JPEG -colorspace Gray
  magick_seed png16 003 PNG48 -depth 16
  magick_seed png-palette 003 PNG8 -type Palette
  magick_seed png-interlaced 003 PNG -interlace PNG
  magick_seed tga-rle 004 TGA -compress RLE
  magick_seed tga-grey 004 TGA -colorspace Gray
  magick_seed gif-interlaced 005 GIF -interlace GIF
  magick_seed tif-tiled 006 TIFF -define tiff:tile-geometry=16x16
  magick_seed tif-lzw 006 TIFF -compress LZW -depth 16
  magick_seed hdr-rle 007 HDR
  magick_seed exr-half 010 EXR
fi
note "fuzz build and seeds" "ok"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
findings=0
for target in $TARGETS; do
  if [ "$MODE" = long ]; then
    corpus="$BUILD/fuzz-corpus-long/$target"
  else
    corpus="$BUILD/fuzz-corpus/$target"
    rm -rf "$corpus"
  fi
  mkdir -p "$corpus"
  log="$BUILD/$target.log"
  case $target in
    fuzz_obj_reader) target_seeds="$BUILD/fuzz-seeds-obj" ;;
    fuzz_fbx_reader) target_seeds="$BUILD/fuzz-seeds-fbx" ;;
    fuzz_image_decode) target_seeds="$BUILD/fuzz-seeds-image" ;;
    fuzz_curve_chunks) target_seeds="$BUILD/fuzz-seeds-curve" ;;
    fuzz_protobuf_motion) target_seeds="$BUILD/fuzz-seeds-pbmotion" ;;
    fuzz_aac_decode) target_seeds="$BUILD/fuzz-seeds-aac" ;;
    *) target_seeds="$seeds" ;;
  esac
  # Inputs that once made a reader fail are kept in the repository's corpus.
  stored=()
  [ -d "tests/fuzz/corpus/$target" ] && stored=("tests/fuzz/corpus/$target")
  if [ "$MODE" = long ]; then
    found="$BUILD/fuzz-found/$target"
    mkdir -p "$found"
    echo "fuzz: $target for ${SECONDS_PER_TARGET}s with $WORKERS workers (log $log)"
    "$BUILD/tests/fuzz/$target" -seed="$SEED" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
      -use_value_profile=1 -fork="$WORKERS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -artifact_prefix="$found/" -print_final_stats=1 "$corpus" "$target_seeds" "${stored[@]}" >"$log" 2>&1 || true
    # Findings become seeds of the next run (the corpus folder is kept).
    count=0
    for f in "$found"/crash-* "$found"/leak-* "$found"/timeout-* "$found"/oom-*; do
      [ -f "$f" ] || continue
      cp -n "$f" "$corpus/" 2>/dev/null || true
      count=$((count + 1))
    done
    if [ "$count" -gt 0 ]; then
      findings=$((findings + count))
      echo "fuzz: $target: $count finding(s) in $found"
      note "$target" "FAILED: $count finding(s) in $found"
    else
      echo "fuzz: $target ran ${SECONDS_PER_TARGET}s without a finding"
      note "$target" "ok, long run, no finding"
    fi
    continue
  fi
  if ! "$BUILD/tests/fuzz/$target" -seed="$SEED" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$BUILD/$target-" -print_final_stats=1 "$corpus" "$target_seeds" "${stored[@]}" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz: $target found a fault; the input is in $BUILD/$target-crash-* (or -leak-*, -timeout-*)"
    note "$target" "FAILED: a finding, see $BUILD/$target-crash-*"
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$log" || true
  echo "fuzz: $target ran ${SECONDS_PER_TARGET}s without a finding"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  units=$(sed -n 's/^stat::new_units_added: *//p' "$log")
  note "$target" "ok, ${runs:-?} runs, ${units:-?} new units, no finding"
done
if [ "$findings" -gt 0 ]; then
  echo "fuzz: $findings finding(s); each input is kept as a seed in $BUILD/fuzz-corpus-long/<target>"
  exit 1
fi
