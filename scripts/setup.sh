#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the package check (cpack, dpkg-shlibdeps,
# lintian) need. Idempotent: installs only what is
# missing, and refreshes the package lists once when something is missing.
set -euo pipefail

packages=(g++ cmake make ninja-build binutils lld ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev
          portaudio19-dev libaudiofile-dev liblapack-dev clang libclang-rt-14-dev python3
          dpkg-dev file lintian)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libfftw3-dev aubio-tools libaubio-dev python3-aubio rubberband-cli soundstretch sox praat
             valgrind python3-numpy python3-scipy)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
