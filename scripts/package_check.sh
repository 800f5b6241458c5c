#!/usr/bin/env bash
# Makes the Debian packages of a build (default: build/default) with `cpack -G DEB` and checks
# them as a distribution would:
#   - three packages: libtrv<major> (the libraries in usr/lib/<multiarch>, the engine's message
#     files), libtrv-dev (headers in usr/include/trv, development links, pkg-config files, the
#     CMake package) and trv (the programs in usr/bin, the helpers hv7 and psola_create_dir.sh
#     in usr/libexec/trv);
#   - one version: the packages', the pkg-config files', the CMake package's and the SONAMEs'
#     (lib<name>.so.<major>, libtrv<major>) come from the project's version;
#   - lintian finds no error (its warnings are printed);
#   - unpacked into one folder, the packages run: trv stretches a generated tone and epochscan,
#     with no hv7 on the search path, starts the packaged one.
# Each program has a time limit. Exit status 0 when everything holds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
limit() { timeout --kill-after=5 300 "$@"; }
step() { echo "--- $*"; }
fail() { echo "package check: $*"; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
major=${version%%.*}
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt"

step "cpack -G DEB (version $version)"
(cd "$build" && limit cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
runtime=$work/packages/libtrv${major}_${version}_${arch}.deb
dev=$work/packages/libtrv-dev_${version}_${arch}.deb
programs=$work/packages/trv_${version}_${arch}.deb
for deb in "$runtime" "$dev" "$programs"; do
  [[ -f "$deb" ]] || { ls "$work/packages"; fail "no $(basename "$deb")"; }
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$(basename "$deb"): version"
done

step "contents"
# has DEB PATTERN...: each pattern (an extended regular expression) matches a file of the package.
has() {
  local deb=$1 list
  shift
  list=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for pattern in "$@"; do
    grep -Eq "^\./${pattern}\$" <<<"$list" || fail "$(basename "$deb") holds no ${pattern}"
  done
}
# lacks DEB PATTERN: no file of the package matches.
lacks() {
  if dpkg-deb -c "$1" | awk '{print $6}' | grep -Eq "^\./$2\$"; then
    fail "$(basename "$1") holds $2"
  fi
}
libs=(fft trvk_float oscorbeatk oscordescriptork oscorstructurek)
for lib in "${libs[@]}"; do
  has "$runtime" "usr/lib/$multiarch/lib$lib\.so\.$major" "usr/lib/$multiarch/lib$lib\.so\.$version"
  has "$dev" "usr/lib/$multiarch/lib$lib\.so" "usr/lib/$multiarch/pkgconfig/$lib\.pc"
  lacks "$runtime" "usr/lib/$multiarch/lib$lib\.so"
done
has "$runtime" "usr/share/trv/english\.messages/.*\.msg"
has "$dev" "usr/include/trv/trv_c_api\.h" "usr/include/trv/libfft\.h" "usr/include/trv/trv_frame\.h" \
  "usr/include/trv/trv_iobuffer\.h" "usr/lib/$multiarch/cmake/trv/trvConfig\.cmake"
lacks "$dev" "usr/include/[^/]*\.h"
has "$programs" "usr/bin/trv" "usr/bin/epochscan" "usr/bin/oscorbeat" "usr/libexec/trv/hv7" \
  "usr/libexec/trv/psola_create_dir\.sh"
lacks "$programs" "usr/bin/(hv7|psola_create_dir\.sh)"
for deb in "$runtime" "$dev" "$programs"; do
  package=$(dpkg-deb -f "$deb" Package)
  has "$deb" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog\.gz"
done
grep -q "^Depends:.*libtrv${major} (= $version)" <(dpkg-deb -f "$programs") ||
  fail "trv does not depend on libtrv${major} (= $version)"

step "one version"
mkdir "$work/root"
for deb in "$runtime" "$dev" "$programs"; do dpkg-deb -x "$deb" "$work/root"; done
libdir=$work/root/usr/lib/$multiarch
for lib in "${libs[@]}"; do
  soname=$(readelf -d "$libdir/lib$lib.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ "$soname" == "lib$lib.so.$major" ]] || fail "lib$lib: SONAME $soname"
  grep -qx "Version: $version" "$libdir/pkgconfig/$lib.pc" || fail "$lib.pc: version"
done
grep -q "set(PACKAGE_VERSION \"$version\")" "$libdir/cmake/trv/trvConfigVersion.cmake" ||
  fail "CMake package: version"

step "lintian"
limit lintian --fail-on error --tag-display-limit 0 "$runtime" "$dev" "$programs" |
  tee "$work/lintian.log" || { fail "lintian reports errors"; }
grep -q "^E:" "$work/lintian.log" && fail "lintian reports errors"

step "the unpacked packages run"
cd "$work"
python3 - <<'PY'
import math, struct, wave
with wave.open("tone.wav", "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(round(16000 * math.sin(2 * math.pi * 220 * i / 44100))))
                           for i in range(44100)))
PY
limit "$work/root/usr/bin/trv" -Stone.wav -A -D1.5 -Z stretched.wav >trv.log 2>&1 ||
  { cat trv.log; fail "trv failed"; }
frames=$(python3 -c 'import wave; print(wave.open("stretched.wav").getnframes())')
((frames > 62000 && frames < 70000)) || fail "a x1.5 stretch of 44100 frames gave $frames"
limit env PATH=/usr/bin:/bin "$work/root/usr/bin/epochscan" -i tone.wav -E -U -T -M -S \
  >epochscan.log 2>&1 || { cat epochscan.log; fail "epochscan failed"; }
[[ -s PSOtone/tone.1FQ0.sdif && -s PSOtone/tone.1PSO.sdif ]] || fail "epochscan wrote no f0 or 1PSO file"
echo "package check: all steps passed"
