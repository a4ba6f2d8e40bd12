#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need.
# Idempotent: prints nothing and touches nothing when every package is present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ ccache pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  lzma-dev xz-utils
  libtbb-dev libeigen3-dev libsimpleini-dev libicu-dev rapidjson-dev
  libassimp-dev assimp-utils
  libpng-dev libjpeg-dev libtiff-dev libgif-dev libopenexr-dev libstb-dev
  imagemagick python3-pil
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
