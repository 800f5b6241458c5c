#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`) and runs each one for a while on its seed corpus (written
# by fuzz_seed_corpus) and its kept regression inputs (fuzz/regressions/<target>/). Prints each
# target's executions and coverage; a crash, a leak, a time-out or an out-of-memory fails the run
# with the failing input saved under build/fuzz/findings/<target>/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET [MAX_RUNS]]     (defaults: 3 seconds, 200000 runs;
#                                                        MAX_RUNS 0: no run limit)
# The mutations start from a fixed seed (FUZZ_SEED, default 1) so that the short run of the test
# script explores the same inputs each time. For a longer search, e.g. ten minutes a target with
# a random seed and no run limit: FUZZ_SEED=0 scripts/fuzz.sh 600 0
# FUZZ_JOBS (default: the number of processors) sets how many compile jobs and targets run at once.
# With no run limit (the long mode) the targets are followed by a sweep of FUZZ_SWEEP_RUNS
# (default 3000) random command lines through the trv program of the fuzz build, half of them
# single option words with hostile values, half drawn from option groups with sensible values
# (second inputs and mixers, transients, mix lists, stretches, steps, threads, channels, data
# outputs), each with a limit of 10 seconds and 3 GB of memory (fuzz/command_line_sweep.cpp); a
# crash, a hang or a run beyond the memory limit there fails the run too. A line that outlasts a
# limit under the sanitizers is run again by build/default's trv when it has been built: only a
# line beyond the limit there as well is a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3}
runs=${2:-200000}
long_mode=0
# libFuzzer reads -runs=0 as "run the inputs given and stop"; no limit is -runs=-1.
if ((runs == 0)); then
  runs=-1
  long_mode=1
fi
seed=${FUZZ_SEED:-1}
jobs=${FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null
# Absolute paths: the targets work in a temporary folder of their own.
build=$PWD/build/fuzz
work=$build/fuzz-run
rm -rf "$work"
mkdir -p "$work/seeds" "$work/tmp"
# The targets make their scratch folders under TMPDIR: inside the run folder, removed with it.
export TMPDIR=$work/tmp
"$build/fuzz/fuzz_seed_corpus" "$work/seeds" "$build/engine"

# run_target PROGRAM: runs one target and writes its line of the summary to $work/<target>.summary
# and, when it fails, a line saying why to $work/<target>.failed.
run_target() {
  local program=$1
  local target corpus findings regressions log executions cov ft
  target=$(basename "$program" _fuzzer)
  corpus=$work/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  # The regression inputs run first, each on its own, so that a mended defect stays mended.
  regressions=$PWD/fuzz/regressions/$target
  local folders=("$corpus" "$work/seeds/$target")
  [[ -d $regressions ]] && folders+=("$regressions")
  if [[ -d $regressions ]] && compgen -G "$regressions/*" >/dev/null; then
    if ! "$program" -rss_limit_mb=2048 -timeout=10 "$regressions"/* >"$work/$target.regressions.log" 2>&1; then
      echo "fuzz: $target fails on a kept regression input (see $work/$target.regressions.log)" \
        >"$work/$target.failed"
      return
    fi
  fi
  log=$work/$target.log
  if ! "$program" "${folders[@]}" \
      -max_total_time="$seconds" -runs="$runs" -seed="$seed" -rss_limit_mb=2048 -timeout=10 -max_len=8192 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
    echo "fuzz: $target found a defect (see $log; the input is in $findings/)" >"$work/$target.failed"
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  cov=$( (grep -o 'cov: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  ft=$( (grep -o 'ft: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  printf '%-20s %12s %8s %8s\n' "$target" "${executions:-?}" "${cov:-?}" "${ft:-?}" >"$work/$target.summary"
}

# The targets run side by side, one per processor; each is single-threaded and stops after its
# time or its number of runs, so the results do not depend on how many run at once.
programs=("$build"/fuzz/*_fuzzer)
running=0
for program in "${programs[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$program" &
  running=$((running + 1))
done
wait

status=0
printf '%-20s %12s %8s %8s\n' target executions cov ft
for program in "${programs[@]}"; do
  target=$(basename "$program" _fuzzer)
  [[ -f $work/$target.summary ]] && cat "$work/$target.summary"
  if [[ -f $work/$target.failed ]]; then
    cat "$work/$target.failed"
    status=1
  fi
done
if ((long_mode)); then
  echo
  # A line that outlasts the limit under the sanitizers is timed again by the plain build's
  # trv when there is one (scripts/test.sh builds it first).
  plain=()
  [[ -x build/default/hosts/trv/trv ]] && plain=("$PWD/build/default/hosts/trv/trv")
  if ! "$build/fuzz/command_line_sweep" "$build/hosts/trv/trv" "$work/sweep" \
      "${FUZZ_SWEEP_RUNS:-3000}" "$seed" 10 "$jobs" "${plain[@]}"; then
    echo "fuzz: the command-line sweep found crashes or hangs (see $work/sweep/findings.txt)"
    status=1
  fi
fi
exit $status
