#!/usr/bin/env bash
# Builds the tree, checks that its folders stand in layers (scripts/check_layers.py) and runs its
# tests: the unit tests in the default build, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the default build
# installed and used from its prefix (scripts/install_check.sh), its Debian packages
# (scripts/package_check.sh), a build without the tests (-DBUILD_TESTING=OFF, no GoogleTest), the
# README's main command in its quick mode (scripts/main.sh --quick: its set-up with the
# benchmarks' peers, its build, the demo and each benchmark once on a short input), the README's
# other commands as written after it (scripts/readme_check.py) and a short run of every fuzz
# target (scripts/fuzz.sh).
# Prints how long each phase took (configure, build, test per preset) at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
timings=()
# phase NAME COMMAND...: runs the command and records its wall time under NAME.
phase() {
  local name=$1
  shift
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  timings+=("$(awk -v n="$name" -v a="$start" -v b="$end" 'BEGIN { printf "%-22s %8.1f s", n, b - a }')")
}
print_timings() {
  echo "=== phase times"
  printf '%s\n' "${timings[@]}"
}
trap print_timings EXIT

for preset in default asan tsan; do
  echo "=== ${preset}: configure and build"
  phase "${preset} configure" cmake --preset "$preset" >/dev/null
  if [[ "$preset" == tsan ]]; then
    # Only the threaded tests run under ThreadSanitizer.
    phase "${preset} build" cmake --build --preset "$preset" -j "$jobs" --target trv_threads_tests
  else
    phase "${preset} build" cmake --build --preset "$preset" -j "$jobs"
  fi
done
echo "=== layers: includes, library links and calls follow the folders' order"
phase "layers" python3 scripts/check_layers.py --build build/default
for preset in default asan tsan; do
  echo "=== ${preset}: tests"
  phase "${preset} tests" ctest --preset "$preset" -j "$jobs" --no-tests=error
done
echo "=== install: the default build installed into a temporary prefix and used from there"
phase "install check" scripts/install_check.sh build/default
echo "=== packages: the Debian packages of the default build, checked and run"
phase "package check" scripts/package_check.sh build/default
echo "=== library only: -DBUILD_TESTING=OFF builds the deliverables without GoogleTest or Google Benchmark"
# The default build's type, so that the compiler cache serves what the default build compiled.
phase "library-only configure" cmake -S . -B build/library-only -G Ninja -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
phase "library-only build" cmake --build build/library-only -j "$jobs" >/dev/null
echo "=== main: the README's main command, quick mode"
phase "main quick" scripts/main.sh --quick
echo "=== readme: the README's other commands as written, in order, after the main command"
phase "readme" python3 scripts/readme_check.py
echo "=== fuzz: build and short runs"
phase "fuzz" scripts/fuzz.sh 3 200000
