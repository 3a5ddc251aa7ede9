#!/usr/bin/env bash
# Installs the Debian packages Pelmarin needs, then configures and builds it into build/.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential cmake ninja-build g++ pkg-config
  libsqlite3-dev libtomlplusplus-dev libcli11-dev nlohmann-json3-dev libfmt-dev libssl-dev
  googletest libgtest-dev libgmock-dev
  python3 python3-yaml sqlite3 openssl coreutils time strace unicode-data
  clang libclang-rt-dev
  g++-mingw-w64-x86-64-posix wine64 wine
  tmux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
