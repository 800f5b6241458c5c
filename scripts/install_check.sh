#!/usr/bin/env bash
# Installs a build (default: build/default) into a temporary prefix and uses it as a host
# developer and a user would, with no library path set:
#   - every installed header compiles on its own (the C interface as C99);
#   - a C99 host built with `pkg-config --cflags --libs trvk_float` streams a x1.5 stretch;
#   - a C++ host built with find_package(trv CONFIG) runs the beat engine (trv::oscorbeatk);
#   - the installed trv, oscorbeat, oscordescriptor, oscorstructure and epochscan (with the
#     installed hv7) run on generated sounds from another folder, and epochscan's own f0 and
#     marks are measured against a generated voiced sound by the build's test program;
#   - the prefix is moved and trv runs again, its messages found (or those of TRVADMIN).
# Each program has a time limit. Exit status 0 when everything holds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
prefix=$work/prefix
limit() { timeout --kill-after=5 120 "$@"; }
step() { echo "--- $*"; }

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

step "every installed header compiles on its own"
for header in "$prefix"/include/*.h; do
  name=$(basename "$header")
  if [[ "$name" == trv_c_api.h ]]; then
    echo "#include <$name>" | cc -std=c99 -pedantic-errors -Wall -Wextra -fsyntax-only \
      -I"$prefix/include" -x c -
  fi
  echo "#include <$name>" | c++ -std=c++17 -Wall -Wextra -fsyntax-only -I"$prefix/include" -x c++ -
done

step "C99 host through pkg-config (trvk_float)"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
mkdir -p "$work/sounds" "$work/elsewhere"
# shellcheck disable=SC2046
cc -std=c99 -pedantic-errors -Wall -Wextra -O2 -o "$work/stretch_host" tests/install/stretch_host.c \
  $(pkg-config --cflags --libs trvk_float) -lm \
  -Wl,-rpath,"$(pkg-config --variable=libdir trvk_float)"
limit "$work/stretch_host" "$work/sounds"

step "C++ host through find_package(trv CONFIG) (trv::oscorbeatk)"
cmake -S tests/install/beat_host -B "$work/beat_host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/beat_host" >/dev/null
limit "$work/beat_host/beat_host" "$work/sounds/clicks.wav"

step "the installed programs from another folder"
cd "$work/elsewhere"
bin=$prefix/bin
# run FILE COMMAND...: runs the command and checks that it wrote FILE (not empty) and found its
# messages.
run() {
  local file=$1
  shift
  echo "+ ${*#"$prefix"/}"
  limit "$@" >"$work/run.log" 2>&1 || { cat "$work/run.log"; exit 1; }
  [[ -s "$file" ]] || { cat "$work/run.log"; echo "no $file"; exit 1; }
  if grep -q "cryptic" "$work/run.log"; then cat "$work/run.log"; echo "messages not found"; exit 1; fi
}
run stretched.wav "$bin/trv" -S../sounds/tone.wav -A -D1.5 -Z stretched.wav
run beats.txt sh -c "'$bin/oscorbeat' -q ../sounds/clicks.wav > beats.txt"
(($(wc -l <beats.txt) >= 10)) || { cat beats.txt; echo "too few beats"; exit 1; }
run descriptors.txt sh -c "'$bin/oscordescriptor' ../sounds/tone.wav > descriptors.txt"
(($(wc -l <descriptors.txt) >= 50)) || { cat descriptors.txt; echo "too few frames"; exit 1; }
run structure.sdif "$bin/oscorstructure" -q -o structure.sdif ../sounds/clicks.wav
cp ../sounds/tone.wav tone.wav
# No hv7 on the search path: epochscan starts the one beside it.
run PSOtone/tone.1PSO.sdif env PATH=/usr/bin:/bin "$bin/epochscan" -i tone.wav -E -U -T -M -S
[[ -s PSOtone/tone.1FQ0.sdif ]] || { echo "epochscan wrote no f0 step file"; exit 1; }
cd - >/dev/null
step "epochscan's own f0 and marks from the prefix, measured"
TRV_INSTALLED_PREFIX=$prefix limit "$build/epochscan/tests/epochscan_own_f0_tests" \
  --gtest_filter='OwnF0.InstalledHv7BesideInstalledEpochscan' --gtest_brief=1

step "the prefix moved"
mv "$prefix" "$work/moved"
cd "$work/elsewhere"
prefix=$work/moved
run moved.wav "$work/moved/bin/trv" -S../sounds/tone.wav -A -D1.5 -Z moved.wav
# refused TEXT [VAR=VALUE]: trv refuses an unknown option with TEXT, a text of the engine's
# message files.
refused() {
  if limit env "${@:2}" "$prefix/bin/trv" -S../sounds/tone.wav -A --unknown -Z x.wav \
    >"$work/run.log" 2>&1; then
    echo "trv accepted an unknown option"; exit 1
  fi
  grep -q "$1 : --unknown" "$work/run.log" || { cat "$work/run.log"; exit 1; }
}
# The text comes from the moved message files.
refused "unknown option or malformed option word"
# TRVADMIN names a folder whose message files come first.
cp -r "$prefix/share/trv" "$work/admin"
sed -i 's/^leccmd:unknownflag = .*~$/leccmd:unknownflag = no such option~/' \
  "$work"/admin/english.messages/trv2.99/*.english.msg
refused "no such option" TRVADMIN="$work/admin"
echo "installation check: all steps passed"
