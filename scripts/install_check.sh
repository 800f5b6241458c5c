#!/usr/bin/env bash
# Installs a build (default: build/default) into a temporary prefix and uses it as a host
# developer and a user would, with no library path set:
#   - the layout: libraries in lib/<multiarch>, headers in include/trv, the helper programs
#     epochscan starts (hv7, psola_create_dir.sh) in libexec/trv and not in bin;
#   - every installed header compiles on its own (the C interfaces trv_c_api.h and libfft.h as
#     C99 with -pedantic), and every function the libraries export is declared in one of them
#     (scripts/check_installed_declarations.py);
#   - a C99 host built with `pkg-config --cflags --libs trvk_float` streams a x1.5 stretch, and
#     a C99 host of libfft (pkg-config fft) runs a transform;
#   - C++ hosts built with find_package(trv CONFIG) run the beat engine (trv::oscorbeatk) and the
#     phase-vocoder engine's sample buffer and spectral frames (trv::trvk_float);
#   - the installed trv, oscorbeat, oscordescriptor, oscorstructure and epochscan (with the
#     installed hv7) run on generated sounds from another folder, and epochscan's own f0 and
#     marks are measured against a generated voiced sound by the build's test program;
#   - the prefix is moved and trv runs again, its messages found (or those of TRVADMIN, also
#     where the installation has none).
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

step "the layout"
libdir=$(dirname "$(find "$prefix" -name 'libtrvk_float.so.*' -type f)")
include=$prefix/include/trv
[[ "$libdir" == "$prefix"/lib/*-*-* ]] || { echo "libraries in $libdir, not lib/<multiarch>"; exit 1; }
for helper in hv7 psola_create_dir.sh; do
  [[ -x "$prefix/libexec/trv/$helper" ]] || { echo "no $helper in libexec/trv"; exit 1; }
  [[ ! -e "$prefix/bin/$helper" ]] || { echo "$helper in bin"; exit 1; }
done
if compgen -G "$prefix/include/*.h" >/dev/null; then
  echo "headers outside include/trv:" "$prefix"/include/*.h; exit 1
fi

step "every installed header compiles on its own"
for header in "$include"/*.h; do
  name=$(basename "$header")
  if [[ "$name" == trv_c_api.h || "$name" == libfft.h ]]; then
    echo "#include <$name>" | cc -std=c99 -pedantic-errors -Wall -Wextra -fsyntax-only \
      -I"$include" -x c -
  fi
  echo "#include <$name>" | c++ -std=c++17 -Wall -Wextra -fsyntax-only -I"$include" -x c++ -
done

step "every exported function is declared in an installed header"
python3 scripts/check_installed_declarations.py "$prefix"

step "C99 host through pkg-config (trvk_float)"
export PKG_CONFIG_PATH=$libdir/pkgconfig
mkdir -p "$work/sounds" "$work/elsewhere"
# shellcheck disable=SC2046
cc -std=c99 -pedantic-errors -Wall -Wextra -O2 -o "$work/stretch_host" tests/install/stretch_host.c \
  $(pkg-config --cflags --libs trvk_float) -lm \
  -Wl,-rpath,"$(pkg-config --variable=libdir trvk_float)"
limit "$work/stretch_host" "$work/sounds"

step "C99 host through pkg-config (fft)"
# shellcheck disable=SC2046
cc -std=c99 -pedantic-errors -Wall -Wextra -O2 -o "$work/fft_host" tests/install/fft_host.c \
  $(pkg-config --cflags --libs fft) -lm -Wl,-rpath,"$(pkg-config --variable=libdir fft)"
limit "$work/fft_host"

step "C++ host through find_package(trv CONFIG) (trv::oscorbeatk)"
cmake -S tests/install/beat_host -B "$work/beat_host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/beat_host" >/dev/null
limit "$work/beat_host/beat_host" "$work/sounds/clicks.wav"

step "C++ host through find_package(trv CONFIG) (trv::trvk_float: sample buffer and frames)"
cmake -S tests/install/frame_host -B "$work/frame_host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/frame_host" >/dev/null
limit "$work/frame_host/frame_host"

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
# No hv7 on the search path: epochscan starts the one in the installation's helper folder.
run PSOtone/tone.1PSO.sdif env PATH=/usr/bin:/bin "$bin/epochscan" -i tone.wav -E -U -T -M -S
[[ -s PSOtone/tone.1FQ0.sdif ]] || { echo "epochscan wrote no f0 step file"; exit 1; }
cd - >/dev/null
step "epochscan's own f0 and marks from the prefix, measured"
TRV_INSTALLED_PREFIX=$prefix limit "$build/epochscan/tests/epochscan_own_f0_tests" \
  --gtest_filter='OwnF0.InstalledEpochscanStartsTheInstalledHv7' --gtest_brief=1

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
  grep -q "$1: --unknown" "$work/run.log" || { cat "$work/run.log"; exit 1; }
}
# The text comes from the moved message files.
refused "unknown option or malformed option word"
# TRVADMIN names a folder whose message files come first.
cp -r "$prefix/share/trv" "$work/admin"
sed -i 's/^leccmd:unknownflag = .*~$/leccmd:unknownflag = no such option~/' \
  "$work"/admin/english.messages/trv2.99/*.english.msg
refused "no such option" TRVADMIN="$work/admin"
# Without the installation's message files, the folder TRVADMIN names serves alone, with no
# warning that a folder cannot be opened.
mv "$prefix/share/trv" "$work/share-trv"
refused "no such option" TRVADMIN="$work/admin"
mv "$work/share-trv" "$prefix/share/trv"
if grep -q "cannot open the message folder\|cryptic" "$work/run.log"; then
  cat "$work/run.log"; echo "a warning though TRVADMIN names the message files"; exit 1
fi
# Without its message files the installed trv names the folder it looked in: the
# installation's own share/trv.
mv "$prefix/share/trv" "$work/share-trv"
limit "$prefix/bin/trv" -S../sounds/tone.wav -A -Z x.wav >"$work/run.log" 2>&1 || true
mv "$work/share-trv" "$prefix/share/trv"
grep -q "cannot open the message folder \"$prefix/share/trv/english.messages\"" "$work/run.log" ||
  { cat "$work/run.log"; echo "the missing message folder is not named"; exit 1; }
echo "installation check: all steps passed"
