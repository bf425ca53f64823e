#!/usr/bin/env bash
# Builds the libFuzzer targets into a build folder and runs each for a bounded time, several at
# once, failing on any crash, leak, sanitizer report, timeout, memory limit or failed check.
# FUZZ_SECONDS (default 45) per target, FUZZ_JOBS (default 4, at most the cores) targets at a
# time, FUZZ_RSS_MB (default 2048) the memory limit of each; names given as
# arguments (e.g. pvf_to_wav) run only those targets; FUZZ_BUILD (default build-fuzz) is the build
# folder; crashing inputs land in artifacts/, the logs in fuzz-logs/.
# By default a run is repeatable: libFuzzer's seed is fixed (FUZZ_SEED, default 1), each target
# stops after FUZZ_RUNS inputs (default 100000) and starts from the generated seeds alone, so a
# run is the same sequence of inputs on every machine, cut short where the time runs out first.
# FUZZ_SEED=0 explores instead: a random seed, no limit on inputs, and working corpora
# (corpus/) kept between runs, so longer local runs build on earlier ones.
set -euo pipefail
cd "$(dirname "$0")/.."
# The fixed paths below are the machine's, not the checkout's: a second run, from this checkout
# or another, waits for the first to end rather than repoint them under it.
exec 9>/tmp/modemvoice-fuzz.lock
flock 9
# Built and run through one fixed path to the checkout, wherever it is: the path reaches the
# binaries (sanitizer reports name source files), and with it where their data lies.
link=/tmp/modemvoice-fuzz-source
ln -sfn "$PWD" "$link"
cd "$link"

seconds=${FUZZ_SECONDS:-45}
jobs=${FUZZ_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
rss_mb=${FUZZ_RSS_MB:-2048}
seed=${FUZZ_SEED:-1}
runs=${FUZZ_RUNS:-100000}
[ "$seed" -ne 0 ] || runs=-1
# The same seed gives the same inputs only where addresses are the same from run to run: some
# paths depend on them (alignment), and new coverage there changes what is kept and mutated.
fixed_addresses=()
if [ "$seed" -ne 0 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_addresses=(setarch "$(uname -m)" -R)
fi
build_jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
build=${FUZZ_BUILD:-build-fuzz}

echo "== $build/ (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
# A build folder configured through another path is configured afresh.
if [ -f "$build/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
CC=clang-14 CXX=clang++-14 cmake -S "$PWD" -B "$PWD/$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMODEMVOICE_FUZZ=ON -DMODEMVOICE_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$build_jobs"

bin=$build/fuzz
seeds=$bin/seeds
logs=$build/fuzz-logs
rm -rf "$logs"
mkdir -p "$logs" "$build/corpus" "$build/artifacts"
# The targets' file runs make their temporary folders here; libFuzzer's exit leaves them behind.
# Their paths reach what the targets check, so a repeatable run keeps them in one place whatever
# the checkout's.
if [ "$seed" -ne 0 ]; then
    export TMPDIR=/tmp/modemvoice-fuzz-repeatable
else
    export TMPDIR="$PWD/$build/tmp"
fi
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(rmd_to_pvf rmd_to_pvf_header pvf_to_rmd pvf_to_wav wav_to_pvf pvf_to_lin lin_to_pvf
             command_info engine)
fi

# Reports name functions and lines when the symbolizer is found.
ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}

run_target() {
    local t=$1
    local corpus=$build/corpus/$t inputs=("$seeds/$t")
    if [ "$seed" -ne 0 ]; then
        corpus=$build/corpus-repeatable/$t
        rm -rf "$corpus"
        mkdir -p "$corpus"
        # The seeds by name, not in the order the file system lists them.
        find "$seeds/$t" -type f | LC_ALL=C sort | paste -sd, - >"$corpus.seeds"
        inputs=(-seed_inputs=@"$corpus.seeds")
    fi
    mkdir -p "$corpus"
    # A failed check aborts; leaks are reported at the end of every run. The environment and
    # the arguments lie on the stack, so their sizes move the addresses: the targets get an
    # environment of their own and numbers of one width.
    env -i PATH=/usr/bin:/bin TMPDIR="$TMPDIR" ASAN_SYMBOLIZER_PATH="$ASAN_SYMBOLIZER_PATH" \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "${fixed_addresses[@]}" "$bin/fuzz_$t" -max_total_time="$(printf %010d "$seconds")" \
        -seed="$(printf %010d "$seed")" -runs="$(printf %010d "$runs")" -reload=0 -timeout=10 \
        -rss_limit_mb="$(printf %010d "$rss_mb")" -max_len=8192 -dict="$seeds/modemvoice.dict" \
        -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        "${inputs[@]}" "$corpus" >"$logs/$t.log" 2>&1
}

if [ "$seed" -ne 0 ]; then
    echo "== fuzzing ${#targets[@]} targets, seed $seed, $runs inputs or ${seconds}s each, $jobs at a time"
else
    echo "== fuzzing ${#targets[@]} targets, random seeds, ${seconds}s each, $jobs at a time"
fi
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
