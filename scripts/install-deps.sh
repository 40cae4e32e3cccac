#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.74-dev libboost-thread1.74-dev libboost-filesystem1.74-dev libboost-system1.74-dev
  libboost-program-options1.74-dev libboost-chrono1.74-dev libboost-iostreams1.74-dev
  libssl-dev libleveldb-dev libdb5.3++-dev db5.3-util libminiupnpc-dev libsecp256k1-dev nlohmann-json3-dev
  qtbase5-dev qttools5-dev qttools5-dev-tools qt5-image-formats-plugins libqt5svg5-dev fonts-liberation
  xvfb xauth fonts-dejavu-core
  locales openssl stress-ng
  clang jq
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Run this script as root, or install them with: apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
