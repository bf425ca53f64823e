#!/usr/bin/env bash
# Line and branch coverage of the library's sources by the fuzz corpora: builds the replayers
# with clang's source coverage into build-cov/, replays build-fuzz/corpus/ (left by
# scripts/fuzz.sh) and the generated seeds, and prints the report for src/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-cov
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
    -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate >/dev/null

targets=(rmd_to_pvf rmd_to_pvf_header pvf_to_rmd pvf_to_wav wav_to_pvf pvf_to_lin lin_to_pvf)
cmake --build "$build" -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target fuzz_seeds \
    "${targets[@]/#/fuzz_}" >/dev/null

rm -rf "$build/prof"
mkdir -p "$build/prof"
for t in "${targets[@]}"; do
    inputs=("$build/fuzz/seeds/$t")
    [ -d "build-fuzz/corpus/$t" ] && inputs+=("build-fuzz/corpus/$t")
    echo "$t: $(LLVM_PROFILE_FILE="$build/prof/$t.profraw" "$build/fuzz/fuzz_$t" "${inputs[@]}" \
        2>/dev/null)"
done
llvm-profdata-14 merge -o "$build/prof/all.profdata" "$build/prof"/*.profraw
# The harness is compiled once per target, so only the library's own files are reported.
llvm-cov-14 report "$build/fuzz/fuzz_pvf_to_lin" -object "$build/libmodemvoice.so" \
    -instr-profile="$build/prof/all.profdata" -ignore-filename-regex='/(fuzz|include)/[^/]+$'
