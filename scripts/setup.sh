#!/usr/bin/env bash
# Installs what the builds and tests need, from Debian's packages. Safe to run again: only what is
# missing is installed. Needs root (CI runs as root).
set -eu

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Linux build and tests.
for package in build-essential cmake libgtest-dev googletest python3 openssl; do
  have "$package" || need+=("$package")
done
# Windows build (mingw-w64, posix threads) and its tests under Wine, headless.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
for package in g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 xvfb locales fonts-ipafont-gothic; do
  have "$package" || need+=("$package")
done

if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
