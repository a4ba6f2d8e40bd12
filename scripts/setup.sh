#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the tools, the fuzz
# run and the benchmarks need.
# Idempotent: prints nothing and touches nothing when every package is present.
# The package lists are refreshed first when they are missing or too old to
# hold a package that is to be installed; a package that cannot be installed
# is named.
set -euo pipefail

PACKAGES=(
  # the build
  cmake ninja-build g++ ccache pkg-config binutils
  libtbb-dev libeigen3-dev libsimpleini-dev libicu-dev rapidjson-dev
  lzma-dev libassimp-dev python3 libosd-dev
  libprotobuf-dev protobuf-compiler
  libpng-dev libjpeg-dev libtiff-dev libgif-dev libopenexr-dev libstb-dev
  liblua5.1-0-dev
  # the tests and the benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  coreutils xz-utils assimp-utils python3-pil
  # ImageMagick with the extra coders (OpenEXR among them)
  imagemagick libmagickcore-6.q16-6-extra
  # ffmpeg's command line: AAC fixtures of another encoder, and a second decoder
  ffmpeg
  # the fuzz run: clang with libFuzzer and the sanitizer run-times
  clang libclang-rt-14-dev
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# A package the lists know has a candidate version.
known() {
  local candidate
  candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
  [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

update() {
  local out
  if ! out=$("${SUDO[@]}" apt-get update -qq 2>&1); then
    printf '%s\n' "$out" >&2
    echo "setup: apt-get update failed" >&2
    exit 1
  fi
}

# apt-get's own messages are shown only when the install fails.
install() {
  local out
  if ! out=$("${SUDO[@]}" apt-get install -y -qq --no-install-recommends "$@" 2>&1); then
    printf '%s\n' "$out" >&2
    return 1
  fi
}

echo "setup: installing ${missing[*]}"
updated=0
for p in "${missing[@]}"; do
  if ! known "$p"; then
    update
    updated=1
    break
  fi
done
for p in "${missing[@]}"; do
  if ! known "$p"; then
    echo "setup: no Debian package $p in the package lists" >&2
    exit 1
  fi
done

if ! install "${missing[@]}"; then
  # Lists older than the mirror name files it no longer has: refresh once.
  if [ $updated -eq 0 ]; then
    update
    install "${missing[@]}" && exit 0
  fi
  for p in "${missing[@]}"; do
    installed "$p" || install "$p" || { echo "setup: could not install $p" >&2; exit 1; }
  done
fi
