#!/usr/bin/env bash
# Builds the deliverables and the benchmarks it runs (not the test programs), runs trv on a demo
# sound it generates (a stretch and a transposition) and then the benchmarks against their peers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench

cmake -S . -B build/main -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_BUILD_BENCH=ON >/dev/null
cmake --build build/main -j "$(nproc)" --target trv_deliverables sound_tool fft_vs_fftw \
  fft_plans_vs_fftw kelvo_bench
demo=build/main/demo
mkdir -p "$demo"
build/main/bench/sound_tool generate 8 "$demo/demo.wav"
echo "=== trv on a generated demo sound ($demo/demo.wav: tones, a glide, noise bursts, clicks)"
run() {
  echo "+ $*"
  "$@" 2>"$demo/trv.log" || { cat "$demo/trv.log" >&2; exit 1; }
}
run build/main/hosts/trv/trv -S"$demo/demo.wav" -A -D2 -Z "$demo/stretched_x2.wav"
run build/main/hosts/trv/trv -S"$demo/demo.wav" -A -trans 700 -Z "$demo/transposed_+700c.wav"
run build/main/hosts/trv/trv -S"$demo/demo.wav" -A -Z "$demo/resynthesised.wav"
echo "results: $demo/stretched_x2.wav $demo/transposed_+700c.wav $demo/resynthesised.wav"
echo "=== Stretch x2 against rubberband, soundstretch and sox"
bench/stretch_vs_peers build/main
if command -v praat >/dev/null; then
  echo "=== f0 and pitch marks on generated vowels against Praat"
  bench/f0_vs_praat build/main
fi
echo "=== FFT library against its peer (ours/peer per size)"
build/main/bench/fft_vs_fftw
echo "=== The engines' FFT build: mixed sizes, null plan against bound plan"
build/main/bench/fft_plans_vs_fftw
echo "=== kelvo expressions and filtering against hand-written loops"
build/main/bench/kelvo_bench --benchmark_min_time=0.05
