#!/usr/bin/env bash
# Builds every fuzz target listed in fuzz/targets.txt with clang-14 and libFuzzer (address
# and undefined-behaviour sanitizers) and runs each one briefly on its seeds.
#
#   scripts/fuzz.sh [LIMIT] [NAME...]
#     LIMIT  "20s" runs each target for 20 seconds, "1000000" for that many inputs
#            (default 10s); NAME... runs only those targets.
#
# JUCE modules are compiled once into build/fuzz/ (through ccache when it is installed), and
# so are zlib, libpng and libjpeg, from Debian's sources (scripts/fuzz_codecs.sh).
# New inputs a run finds go to build/fuzz/corpus/<Name>/, crashes to build/fuzz/crashes/;
# the seeds in fuzz/seeds/ are never written. Fails when any target crashes.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${SHARDLOOM_BUILD_DIR:-$top/build}/fuzz"
limit="${1:-10s}"
shift || true
only=("$@")

cxx=clang++-14
command -v "$cxx" >/dev/null || { echo "fuzz.sh: $cxx is missing (scripts/setup.sh installs it)" >&2; exit 1; }
if command -v ccache >/dev/null; then
    cxx="ccache $cxx"
    export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$top"
fi
jobs="${SHARDLOOM_JOBS:-$(nproc)}"

juce_modules=/usr/share/juce/modules
sanitizers=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
mkdir -p "$out/obj" "$out/corpus" "$out/crashes"

# zlib (under JUCE's zip and GZIP streams), libpng and libjpeg (under the picture decoder),
# built once from Debian's sources with the same instrumentation, so the fuzzer sees into them.
# They are kept in the user's cache, beside ccache's, so a fresh checkout does not build them
# again; the lock lets runs side by side share one build.
codecs="${SHARDLOOM_CODECS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/shardloom-fuzz-codecs}"
mkdir -p "$(dirname "$codecs")"
codec_include=()
if flock "$codecs.lock" "$top/scripts/fuzz_codecs.sh" "$codecs" "-O1 -g ${sanitizers[*]} -fsanitize=fuzzer-no-link" \
        "${sanitizers[*]}" "$jobs" >"$out/codecs.log" 2>&1; then
    codec_include=(-I "$codecs/include")
    codec_libs=("$codecs/lib/libpng16.a" "$codecs/lib/libjpeg.a" "$codecs/lib/libz.a")
    echo "fuzz.sh: instrumented $(tr '\n' ' ' <"$codecs/versions")"
else
    tail -20 "$out/codecs.log" >&2
    echo "fuzz.sh: WARNING: the instrumented zlib, libpng and libjpeg could not be built (log: $out/codecs.log);" \
         "the targets link the system's, which the fuzzer cannot see into" >&2
    read -r -a codec_libs <<<"$(pkg-config --libs libpng libjpeg zlib)"
fi

flags=(-std=c++17 -O1 -g -fsanitize=fuzzer-no-link "${sanitizers[@]}"
       -DNDEBUG -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_USE_CURL=0 -DJUCE_WEB_BROWSER=0
       -I "$top" "${codec_include[@]}" -isystem "$juce_modules" -w)
# GLib for the Unicode forms names are compared in (framework/UnicodeForms.cpp); not instrumented.
read -r -a glib_cflags <<<"$(pkg-config --cflags glib-2.0)"
read -r -a glib_libs <<<"$(pkg-config --libs glib-2.0)"
flags+=("${glib_cflags[@]}")
link_flags=(-fsanitize=fuzzer "${sanitizers[@]}" "${codec_libs[@]}" "${glib_libs[@]}" -lpthread -ldl -lrt)

# The object of a JUCE module (compiled once, again only when Debian's JUCE changes) or of a
# project source (compiled every time: ccache makes that cheap, and headers are never stale).
object_of() {
    local item="$1"
    if [[ "$item" == *.cpp ]]; then
        echo "$out/obj/$(echo "${item%.cpp}" | tr '/' '_').o"
    else
        echo "$out/obj/$item.o"
    fi
}

compile() {
    local item="$1" source object
    object="$(object_of "$item")"
    if [[ "$item" == *.cpp ]]; then
        source="$top/$item"
    else
        source="$juce_modules/$item/$item.cpp"
        [ -f "$object" ] && [ "$object" -nt "$source" ] && return 0
    fi
    [ -f "$source" ] || { echo "fuzz.sh: no such source: $item" >&2; return 1; }
    $cxx "${flags[@]}" -c "$source" -o "${object%.o}.part.o" && mv "${object%.o}.part.o" "$object"
}

targets=()
while read -r name sources; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    if ((${#only[@]})) && [[ ! " ${only[*]} " == *" $name "* ]]; then
        continue
    fi
    targets+=("$name|juce_core $sources fuzz/${name}Fuzz.cpp")
done < "$top/fuzz/targets.txt"

# Every object the chosen targets need, a few at a time.
for item in $(for entry in "${targets[@]}"; do echo "${entry#*|}"; done | tr ' ' '\n' | sort -u); do
    compile "$item" &
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
done
wait

if [[ "$limit" == *s ]]; then
    run_limit=(-max_total_time="${limit%s}")
else
    run_limit=(-runs="$limit")
fi

failed=()
for entry in "${targets[@]}"; do
    name="${entry%%|*}"
    objects=()
    for item in ${entry#*|}; do
        objects+=("$(object_of "$item")")
    done
    binary="$out/${name}Fuzz"
    ${cxx#ccache } "${objects[@]}" "${link_flags[@]}" -o "$binary"

    corpus="$out/corpus/$name"
    mkdir -p "$corpus"
    echo "== $name ($limit)"
    # -print_funcs=0: naming each newly reached function runs the symbolizer, which took most
    # of a short run's time.
    if ! "$binary" "${run_limit[@]}" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -print_funcs=0 \
            -artifact_prefix="$out/crashes/$name-" "$corpus" "$top/fuzz/seeds/$name" 2>"$out/$name.log"; then
        failed+=("$name")
        tail -40 "$out/$name.log" >&2
    fi
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|Done [0-9]+ runs" "$out/$name.log" || true
done

if ((${#failed[@]})); then
    echo "fuzz.sh: crashes in ${failed[*]} (inputs in $out/crashes/)" >&2
    exit 1
fi
echo "fuzz.sh: no crashes"
