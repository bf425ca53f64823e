#!/usr/bin/env bash
# Builds the libFuzzer targets into a build folder and runs each for a bounded time, several at
# once, failing on any crash, leak, sanitizer report, timeout, memory limit or failed check.
# FUZZ_SECONDS (default 45) per target, FUZZ_JOBS (default 4, at most the cores) targets at a
# time, FUZZ_RSS_MB (default 2048) the memory limit of each; names given as
# arguments (e.g. pvf_to_wav) run only those targets; FUZZ_BUILD (default build-fuzz) is the build
# folder. Its working corpora (corpus/) are kept between runs, so longer local runs build on
# earlier ones; crashing inputs land in artifacts/, the logs in fuzz-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-45}
jobs=${FUZZ_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
rss_mb=${FUZZ_RSS_MB:-2048}
build_jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
build=${FUZZ_BUILD:-build-fuzz}

echo "== $build/ (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMODEMVOICE_FUZZ=ON -DMODEMVOICE_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$build_jobs"

bin=$build/fuzz
seeds=$bin/seeds
logs=$build/fuzz-logs
rm -rf "$logs"
mkdir -p "$logs" "$build/corpus" "$build/artifacts"
# The targets' file runs make their temporary folders here; libFuzzer's exit leaves them behind.
export TMPDIR="$PWD/$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(rmd_to_pvf rmd_to_pvf_header pvf_to_rmd pvf_to_wav wav_to_pvf pvf_to_lin lin_to_pvf
             command_info engine)
fi

# Reports name functions and lines when the symbolizer is found.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

run_target() {
    local t=$1
    mkdir -p "$build/corpus/$t"
    # A failed check aborts; leaks are reported at the end of every run.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss_mb" \
        -max_len=8192 -dict="$seeds/modemvoice.dict" -close_fd_mask=2 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$seeds/$t" \
        >"$logs/$t.log" 2>&1
}

echo "== fuzzing ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
pids=()
names=()
failed=0
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    run_target "$t" &
    pids+=($!)
    names+=("$t")
done
for i in "${!pids[@]}"; do
    t=${names[$i]}
    if wait "${pids[$i]}"; then rc=0; else rc=$?; fi
    log="$logs/$t.log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1 || true)
    if [ "$rc" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|fuzz check failed' "$log"; then
        echo "FAIL $t (exit $rc); log: $log"
        grep -E 'ERROR|runtime error|fuzz check failed|SUMMARY|Test unit written' "$log" | head -20
        failed=1
    else
        echo "ok   $t: ${execs:-?} executions, $cov"
    fi
done
rm -rf "$TMPDIR"
exit "$failed"
