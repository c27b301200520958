#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine (as root, or through sudo).
# Safe to run again: only what is missing is installed.
set -euo pipefail

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcurl4-openssl-dev
  clang libclang-rt-14-dev
  # The fuzz targets' second, 32-bit build: the biarch C and C++ runtimes and the i386 libcurl.
  gcc-multilib lib32stdc++-12-dev libcurl4-openssl-dev:i386
  python3 openssl valgrind
  dante-server tinyproxy
  # Port mappings on the router (UPnP IGD, NAT-PMP), for both Linux builds, and the router lab of
  # the tests (tests/upnplab): the daemon without its init scripts, its firewall, the clients.
  libminiupnpc-dev libnatpmp-dev libminiupnpc-dev:i386 libnatpmp-dev:i386
  miniupnpd-nftables nftables miniupnpc natpmpc iproute2
  # The Windows build (mingw-w64 with POSIX threads) and its tests under Wine, headless.
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 xvfb locales fonts-ipafont-gothic
  # Wine's own fonts: Marlett draws the dialogs' caption buttons.
  fonts-wine
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
