#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/) and runs each for a while:
#   decrypt       the decryption run on real files (slow: every input goes through files)
#   memory_read   the reading path in memory: header rules, decryption, CRC, the stored values
#   profile_text  the desktop.ini text reader and writer
#   codepage      the key's code-page conversion
#   strong        the reader of the strong kind, in memory
#
# Usage: scripts/run_fuzz.sh [seconds per target] [target...]
#        (default: $FUZZ_SECONDS, else 8 seconds; every target)
#
# Each target's corpus lives in build-fuzz/corpus-<target> and grows from run to run. Each run first
# adds a few seed files: small hand-made ones, and, when a quillet-cli is at hand ($QUILLET_CLI,
# else the first of build/bin, build-bench/bin and build-fuzz/bin that has one), real protected
# files it writes with the fuzzer's key ("abcd") and volume serial (1234-ABCD).
# The strong kind's examples in tests/vectors seed the decrypt and strong targets.
# A crashing input is kept in build-fuzz/artifacts/; the script then exits non-zero. The last line
# of each target's output gives its inputs and rate.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-8}}
[[ $seconds =~ ^[0-9]+$ ]] || {
    echo "usage: $0 [seconds per target] [target...]" >&2
    exit 2
}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    targets=(decrypt memory_read profile_text codepage strong)
fi
build="build-fuzz"
corpus=$build/corpus-decrypt
artifacts=$build/artifacts
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

scratch=$(mktemp -d)
cleanup() {
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "== building the fuzz targets in $build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_FUZZ=ON \
    -DQUILLET_SANITIZE=ON -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
binaries=()
for target in "${targets[@]}"; do
    binaries+=("quillet_${target}_fuzz")
done
cmake --build "$build" -j"$jobs" --target "${binaries[@]}"

# ---------------------------------------------------------------------------------------------
# Seeds

mkdir -p "$corpus" "$build/corpus-strong" "$artifacts"
# The strong kind's examples; abcd-bound.bin is written with the decryption fuzzer's key and serial.
cp tests/vectors/*.bin "$corpus/"
cp tests/vectors/*.bin "$build/corpus-strong/"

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

# The memory reader reads the same protected files; the other targets get seeds of their own.
mkdir -p "$build/corpus-memory_read" "$build/corpus-profile_text" "$build/corpus-codepage"
cp -n "$corpus"/seed-* "$build/corpus-memory_read/" 2>/dev/null || true
# Section, key, value, another section and key (FuzzedDataProvider ends each string at a backslash
# followed by another character), then an existing desktop.ini.
printf '.ShellClassInfo\\.CLSID\\.{645FF040-5081-101B-9F08-00AA002F954E}\\.Other\\.k\\.[.ShellClassInfo]\r\nIconResource=x.ico,0\r\n\r\n[Other]\r\nk = v\r\n' \
    >"$build/corpus-profile_text/seed-desktop-ini"
printf 'abcd' >"$build/corpus-codepage/seed-ascii"
printf '密钥12' >"$build/corpus-codepage/seed-chinese"
printf '\xe2\x82\xac\xc3\xa9\xff\xf0\x9f\x98\x80x' >"$build/corpus-codepage/seed-mixed"

# ---------------------------------------------------------------------------------------------
# The runs

# The fuzzers' working folders go below this run's scratch folder, so that a crash leaves nothing
# in the system's temporary folder.
mkdir -p "$scratch/tmp"
failed=0
for target in "${targets[@]}"; do
    echo "== fuzzing $target for $seconds s"
    case $target in
        decrypt) max_len=70000 ;;
        strong) max_len=140000 ;;  # a body of two chunks and a bit
        *) max_len=4096 ;;
    esac
    status=0
    TMPDIR=$scratch/tmp ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/bin/quillet_${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$build/corpus-$target" \
        >"$scratch/$target.log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")
    if [[ $status -ne 0 ]]; then
        tail -40 "$scratch/$target.log" >&2
        echo "run_fuzz: $target failed (exit status $status); inputs in $artifacts/:" >&2
        ls -l "$artifacts" >&2
        failed=1
    else
        echo "run_fuzz: $target: no failure; ${runs:-?} inputs in $seconds s ($(( ${runs:-0} / (seconds > 0 ? seconds : 1) )) a second)"
    fi
done
exit $failed
