#!/usr/bin/env bash
# Builds the tree and runs its tests: the unit tests in the default build, again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
for preset in default asan tsan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  if [[ "$preset" == tsan ]]; then
    # Only the threaded tests run under ThreadSanitizer.
    cmake --build --preset "$preset" -j "$jobs" --target trv_threads_tests
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
done
for preset in default asan tsan; do
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs" --no-tests=error
done
