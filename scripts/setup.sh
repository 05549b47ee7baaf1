#!/usr/bin/env bash
# Installs the build tools and every library the project links, from the OS package manager.
# Idempotent: packages already present are left alone, so both README commands can call it.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang libclang-rt-14-dev llvm
  liblua5.3-dev lua5.3
  rapidjson-dev
  libprotobuf-dev protobuf-compiler
  libcurl4-openssl-dev
  libboost-dev libboost-system-dev libssl-dev
  libzip-dev zipcmp
  libfmt-dev
  libglm-dev
  libtweeny-dev
  libre2-dev
  libqrencode-dev zbar-tools
  libsodium-dev
  libimgui-dev
  libsdl2-dev xvfb xauth
  libstb-dev
  libspng-dev
  libfreetype-dev libharfbuzz-dev
  fonts-dejavu-core fonts-droid-fallback
  libcli11-dev
  libcpp-httplib-dev
  nginx-light
  curl
  python3-websockets
  libgtest-dev libgmock-dev googletest libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
