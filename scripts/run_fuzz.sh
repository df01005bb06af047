#!/usr/bin/env bash
# Builds the fuzzers with clang (in build-fuzz/) and runs each of them for a while: the decryption
# run with any protected file, and the reader of the strong kind.
#
# Usage: scripts/run_fuzz.sh [seconds]        (default: $FUZZ_SECONDS, else 60; for each fuzzer)
#
# The decryption fuzzer's corpus lives in build-fuzz/corpus and grows from run to run. Each run first adds a few seed
# files: small hand-made ones, and, when a quillet-cli is at hand ($QUILLET_CLI, else the first of
# build/bin, build-bench/bin and build-fuzz/bin that has one), real protected files it writes with
# the fuzzer's key ("abcd") and volume serial (1234-ABCD).
# The strong reader's corpus lives in build-fuzz/corpus-strong; its seeds are the format's examples
# in tests/vectors.
# A crashing input is kept in build-fuzz/artifacts/; the script then exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
[[ $seconds =~ ^[0-9]+$ ]] || {
    echo "usage: $0 [seconds]" >&2
    exit 2
}
build="build-fuzz"
corpus=$build/corpus
strong_corpus=$build/corpus-strong
artifacts=$build/artifacts
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

scratch=$(mktemp -d)
cleanup() {
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "== building the fuzzer in $build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_FUZZ=ON \
    -DQUILLET_SANITIZE=ON -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target quillet_decrypt_fuzz quillet_strong_fuzz

# ---------------------------------------------------------------------------------------------
# Seeds

mkdir -p "$corpus" "$strong_corpus" "$artifacts"
# The strong kind's examples; abcd-bound.bin is written with the decryption fuzzer's key and serial.
cp tests/vectors/*.bin "$strong_corpus/"
cp tests/vectors/*.bin "$corpus/"

# Writes the bytes given as hex to a corpus file.
seed_hex() {
    local hex=$2 escaped="" i
    for ((i = 0; i < ${#hex}; i += 2)); do
        escaped+="\\x${hex:i:2}"
    done
    printf '%b' "$escaped" >"$corpus/$1"
}

# Header only: protected mark, CRC register of an empty body. Decrypts to an empty file.
seed_hex seed-empty-body 01000000ffffffff0000000000000000
# A prefix of five bytes and an empty body; bound, so the volume serial is used.
seed_hex seed-prefix-only 81000500ffffffff00000000000000004d5a900003
# A prefix that runs past the end of the file.
seed_hex seed-prefix-past-end 0100ff00ffffffff00000000000000004d5a
# Small files protected with the fuzzer's key: "Quillet fuzz!" (an odd body), and "MZ fuzzing seed"
# bound to its volume serial, with a prefix of two bytes.
seed_hex seed-abcd-odd 01000000a87ea7cfae8a969300000000e07a3773f43d021f846fb5976d
seed_hex seed-abcd-bound 810002001f39d72adf998a85000000004d5a223ec7ef722c0833a24fd0764a
# The format's examples, protected with another key: they read as a wrong key.
seed_hex seed-other-key 010000004005eef6ae8a969300000000e02e372ff451024a
seed_hex seed-other-key-bound 810002007959efc9979a9393000000004d5a34675b221b

cli=${QUILLET_CLI:-}
if [[ -z $cli ]]; then
    for candidate in build/bin/quillet-cli build-bench/bin/quillet-cli "$build/bin/quillet-cli"; do
        if [[ -x $candidate ]]; then
            cli=$candidate
            break
        fi
    done
fi

# Protects a file of $2 bytes with the extra options $3... and keeps the protected copy as seed $1.
seed_cli() {
    local name=$1 size=$2
    shift 2
    local dir=$scratch/work-$name
    mkdir -p "$dir"
    head -c "$size" /dev/urandom >"$dir/f.bin"
    if "$cli" -C "$dir" encrypt --key-file "$scratch/key" "$@" "$dir/f.bin" >/dev/null 2>&1; then
        cp "$dir/.Protected/f.bin" "$corpus/$name"
    else
        echo "quillet-cli could not make the seed $name; going on without it"
    fi
}

if [[ -n $cli ]]; then
    echo "== seeds from $cli"
    printf 'abcd\n' >"$scratch/key"
    seed_cli seed-cli-even 1100
    seed_cli seed-cli-odd-skip 1501 --skip 100
    seed_cli seed-cli-bound 2048 --bind --volume-serial 1234-ABCD --skip 7
    seed_cli seed-cli-long-skip 4097 --skip 4000
else
    echo "== no quillet-cli found; starting from the hand-made seeds only"
fi

# ---------------------------------------------------------------------------------------------
# The run

# Runs fuzzer $1 on corpus $2 with inputs of at most $3 bytes for $seconds s; on a failure, says
# where the input is and exits.
run_fuzzer() {
    local fuzzer=$1 corpus_dir=$2 max_len=$3 status=0
    echo "== fuzzing with $fuzzer for $seconds s"
    # The fuzzer's working folders go below this run's scratch folder, so that a crash leaves
    # nothing in the system's temporary folder.
    mkdir -p "$scratch/tmp"
    TMPDIR=$scratch/tmp ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/bin/$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus_dir" || status=$?
    if [[ $status -ne 0 ]]; then
        echo "run_fuzz: $fuzzer failed (exit status $status); inputs in $artifacts/:" >&2
        ls -l "$artifacts" >&2
        exit 1
    fi
}

run_fuzzer quillet_decrypt_fuzz "$corpus" 70000
# Long enough for a body of two chunks and a bit.
run_fuzzer quillet_strong_fuzz "$strong_corpus" 140000
echo "run_fuzz: no failure in $seconds s each"
