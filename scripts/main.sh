#!/usr/bin/env bash
# Builds the deliverables and the benchmarks it runs (not the test programs), runs trv on a demo
# sound it generates (a stretch, a transposition and a plain resynthesis) and then the benchmarks
# against their peers.
#
#   scripts/main.sh [--quick]
# --quick: the same set-up and build, the demo on a 2 s sound and each benchmark once on a short
# input (scripts/test.sh runs it so that this script keeps working; its figures mean little).
# A benchmark whose peer is not installed fills only our columns.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: scripts/main.sh [--quick]" >&2; exit 2 ;;
esac
scripts/setup.sh --bench

build=build/main
# Ninja, as the presets: the compile lines are then those of the default build, whose
# compilations ccache hands over. A folder configured before keeps its generator.
generator=(-G Ninja)
[[ -f "$build/CMakeCache.txt" ]] && generator=()
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_BUILD_BENCH=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target trv_deliverables sound_tool voice_tool fft_vs_fftw \
  fft_plans_vs_fftw kelvo_bench
demo=$build/demo
mkdir -p "$demo"
demoSeconds=8
((quick)) && demoSeconds=2
"$build/bench/sound_tool" generate "$demoSeconds" "$demo/demo.wav"
echo "=== trv on a generated demo sound ($demo/demo.wav: panned tones, a glide moving across," \
  "noise bursts, clicks)"
run() {
  echo "+ $*"
  "$@" 2>"$demo/trv.log" || { cat "$demo/trv.log" >&2; exit 1; }
}
trv=$build/hosts/trv/trv
run "$trv" -S"$demo/demo.wav" -A -D2 -Z "$demo/stretched_x2.wav"
run "$trv" -S"$demo/demo.wav" -A -trans 700 -Z "$demo/transposed_+700c.wav"
run "$trv" -S"$demo/demo.wav" -A -Z "$demo/resynthesised.wav"
echo "results: $demo/stretched_x2.wav $demo/transposed_+700c.wav $demo/resynthesised.wav"

echo "=== Stretch x2 against rubberband, soundstretch and sox"
if ((quick)); then
  bench/stretch_vs_peers "$build" --no-hour --seconds 12 --runs 1
else
  bench/stretch_vs_peers "$build"
fi
echo "=== f0 and pitch marks on generated vowels against Praat"
if ((quick)); then
  read -r firstCase < <("$build/bench/voice_tool" cases)
  bench/f0_vs_praat "$build" "$firstCase"
else
  bench/f0_vs_praat "$build"
fi
echo "=== FFT library against its peer (ours/peer per size)"
if ((quick)); then
  "$build/bench/fft_vs_fftw" --rounds 1
else
  "$build/bench/fft_vs_fftw"
fi
echo "=== The engines' FFT build: mixed sizes, null plan against bound plan"
"$build/bench/fft_plans_vs_fftw"
echo "=== kelvo expressions and filtering against hand-written loops"
if ((quick)); then
  "$build/bench/kelvo_bench" --benchmark_min_time=0.005
else
  "$build/bench/kelvo_bench" --benchmark_min_time=0.05
fi
