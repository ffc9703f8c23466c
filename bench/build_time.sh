#!/usr/bin/env bash
# The time a build of Mnemora takes from an empty folder, beside a Qt
# hello-world built the same way in the same run (the figure to compare across
# machines and days is the ratio). Nothing is cached:
#
#   CCACHE_DISABLE=1 taskset -c 0,1 bench/build_time.sh [SOURCE-DIR [CMAKE-OPTION...]]
#
# runs on the cores it is given, one compile a core; the options go to the
# program's configure (-DMNEMORA_FAST_BUILD=OFF, say). Prints the hello-world
# build (median of three), the program's configure, its libraries and
# executable, the tests' executables, the processor time they took (beside the
# hello-world's, a ratio a loaded machine distorts less), and a run
# of the whole suite (BUILD_TIME_SUITE=0 leaves the run out).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source_dir="$(cd "${1:-$here}" && pwd)"
shift $(( $# > 0 ? 1 : 0 ))
jobs="$(nproc)"
work="$(mktemp -d "${TMPDIR:-/tmp}/mnemora-build-time-XXXXXX")"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# One hello-world build: its wall time, and beside it the processor time it
# took (a figure a loaded machine stretches less than the wall time).
hello_once() {
    local dir="$work/hello-$1"
    cmake -S "$here/bench/build_time" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
    local start; start="$(now)"
    /usr/bin/time -o "$dir.cpu" -f "%U %S" cmake --build "$dir" --parallel "$jobs" >/dev/null
    echo "$(seconds "$start" "$(now)") $(awk '{ printf "%.1f", $1 + $2 }' "$dir.cpu")"
}
# The median of three by wall time, with its processor time.
hello_median() {
    printf '%s\n' "$(hello_once "$1a")" "$(hello_once "$1b")" "$(hello_once "$1c")" | sort -n | sed -n 2p
}

hello_before="$(hello_median before)"

build="$work/mnemora"
start="$(now)"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMNEMORA_BUILD_TESTS=ON -DCMAKE_CXX_COMPILER_LAUNCHER= "$@" >/dev/null
configured="$(now)"
built_or_failed() {
    "$@" >>"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; echo "the build failed" >&2; exit 1; }
}
built_or_failed /usr/bin/time -o "$work/cpu-program" -f "%U %S" \
    cmake --build "$build" --parallel "$jobs" --target mnemora
program="$(now)"
built_or_failed /usr/bin/time -o "$work/cpu-tests" -f "%U %S" cmake --build "$build" --parallel "$jobs"
built="$(now)"

hello_after="$(hello_median after)"
hello="$(printf '%s\n' "$hello_before" "$hello_after" | sort -n | head -1 | cut -d' ' -f1)"
hello_cpu="$(printf '%s\n' "$hello_before" "$hello_after" | cut -d' ' -f2 | sort -n | head -1)"
total="$(seconds "$configured" "$built")"
cpu="$(cat "$work/cpu-program" "$work/cpu-tests" | awk '{ s += $1 + $2 } END { printf "%.0f", s }')"

# The figures come before the suite's run, so that a test failing on a busy
# machine costs none of them.
echo "cores: $jobs${*:+, configured with $*}"
echo "hello-world build: ${hello_before% *} s before, ${hello_after% *} s after (baseline: the smaller);" \
     "processor time ${hello_before#* } s before, ${hello_after#* } s after"
echo "configure: $(seconds "$start" "$configured") s"
echo "libraries and executable: $(seconds "$configured" "$program") s"
echo "test executables: $(seconds "$program" "$built") s"
echo "build in all: ${total} s = $(awk -v t="$total" -v h="$hello" 'BEGIN { printf "%.0f", t / h }') hello-world builds"
echo "processor time of the build: ${cpu} s = $(awk -v t="$cpu" -v h="$hello_cpu" 'BEGIN { printf "%.0f", t / h }') hello-world builds' processor time"

[[ "${BUILD_TIME_SUITE:-1}" == 0 ]] && exit 0
if QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --parallel "$jobs" >"$work/ctest.log" 2>&1; then
    echo "test run: $(seconds "$built" "$(now)") s"
else
    echo "test run: failed after $(seconds "$built" "$(now)") s"
    grep -A40 'tests passed' "$work/ctest.log" >&2
    exit 1
fi
