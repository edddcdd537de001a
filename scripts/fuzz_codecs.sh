#!/usr/bin/env bash
# Builds zlib, libpng and libjpeg-turbo from Debian's source packages with the fuzz targets'
# sanitizers and coverage instrumentation, so a target sees (and can fault) inside them.
#
#   scripts/fuzz_codecs.sh PREFIX "CFLAGS" "LDFLAGS" JOBS
#
# CFLAGS instrument the libraries; LDFLAGS link the test programs their builds make.
# Installs static libraries and headers into PREFIX/lib and PREFIX/include. Runs once: a
# later call with the same compiler and flags finds PREFIX/stamp and returns at once. The
# sources come from the suite this machine is on, through apt-get with a private state folder
# (PREFIX/apt), so the machine's own package lists are neither read for this nor changed.
set -euo pipefail
prefix="$1"
cflags="$2"
ldflags="$3"
jobs="${4:-2}"
cc=clang-14
packages=(zlib libpng1.6 libjpeg-turbo)

stamp="$prefix/stamp"
wanted="$($cc --version | head -1) | $cflags | $ldflags | ${packages[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi

command -v dpkg-source >/dev/null || { echo "fuzz_codecs.sh: dpkg-source is missing (package dpkg-dev)" >&2; exit 1; }
rm -rf "$prefix"
mkdir -p "$prefix/apt/lists/partial" "$prefix/apt/cache/archives/partial" "$prefix/src" "$prefix/include" "$prefix/lib"

# Source entries for the machine's own Debian suite (its main component), from the machine's
# package sources: its release, not its -updates or -security suites, whose pools a mirror
# may lack.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || { echo "fuzz_codecs.sh: no Debian release name in /etc/os-release" >&2; exit 1; }
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 2>/dev/null \
    | awk -v suite="$codename" '$2 == suite && $3 == "main" { print $1 }' | sort -u \
    | while read -r uri; do
          echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $codename main"
      done >"$prefix/apt/sources.list"
[ -s "$prefix/apt/sources.list" ] || { echo "fuzz_codecs.sh: no $codename main suite among the package sources" >&2; exit 1; }

apt_options=(-o "Dir::Etc::SourceList=$prefix/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$prefix/apt/lists" -o "Dir::Cache=$prefix/apt/cache"
             -o APT::Sandbox::User=root -qq)
apt-get "${apt_options[@]}" update
(cd "$prefix/src" && apt-get "${apt_options[@]}" source "${packages[@]}")

source_of() { find "$prefix/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1; }
zlib_src="$(source_of zlib)"
png_src="$(source_of libpng1.6)"
jpeg_src="$(source_of libjpeg-turbo)"
[ -n "$zlib_src" ] && [ -n "$png_src" ] && [ -n "$jpeg_src" ] || { echo "fuzz_codecs.sh: sources not unpacked" >&2; exit 1; }

# Only the libraries are built (no programs, no tests) and copied with their headers.
export CC="$cc" CFLAGS="$cflags" LDFLAGS="$ldflags"
(cd "$zlib_src" && ./configure --static >/dev/null && make -j"$jobs" libz.a >/dev/null \
    && cp libz.a "$prefix/lib/" && cp zlib.h zconf.h "$prefix/include/")
# libpng with its default options (scripts/pnglibconf.h.prebuilt), no configure run needed.
(cd "$png_src" && cp scripts/pnglibconf.h.prebuilt pnglibconf.h && mkdir -p fuzz-obj \
    && printf '%s\n' png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans \
                       pngwio pngwrite pngwtran pngwutil \
       | xargs -P "$jobs" -I{} sh -c "$cc $cflags -I. -I'$prefix/include' -c {}.c -o fuzz-obj/{}.o" \
    && ar rcs "$prefix/lib/libpng16.a" fuzz-obj/*.o && cp png.h pngconf.h pnglibconf.h "$prefix/include/")
(mkdir -p "$jpeg_src/build" && cd "$jpeg_src/build" \
    && cmake .. -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
                -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DENABLE_SHARED=0 -DWITH_SIMD=0 -DWITH_TURBOJPEG=0 >/dev/null \
    && cmake --build . --parallel "$jobs" --target jpeg-static >/dev/null \
    && cp libjpeg.a "$prefix/lib/" && cp jconfig.h ../jpeglib.h ../jmorecfg.h ../jerror.h "$prefix/include/")

for library in libz.a libpng16.a libjpeg.a; do
    [ -f "$prefix/lib/$library" ] || { echo "fuzz_codecs.sh: $library was not built" >&2; exit 1; }
done
for source in "$zlib_src" "$png_src" "$jpeg_src"; do basename "$source"; done >"$prefix/versions"
echo "$wanted" >"$stamp"
