#!/usr/bin/env bash
# Builds every deliverable (with the benchmarks) and runs what the system can do so far: the
# transform benchmarks against their peer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench

cmake -S . -B build/main -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_BUILD_BENCH=ON >/dev/null
cmake --build build/main -j "$(nproc)"
echo "=== FFT library against its peer (ours/peer per size)"
build/main/bench/fft_vs_fftw
echo "=== The engines' FFT build: mixed sizes, null plan against bound plan"
build/main/bench/fft_plans_vs_fftw
echo "=== kelvo expressions and filtering against hand-written loops"
build/main/bench/kelvo_bench --benchmark_min_time=0.05
