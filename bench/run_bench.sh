#!/usr/bin/env bash
# Measures Quillet's speed and memory on this machine, each figure against a plain baseline timed
# in the same run, so that a slow or busy machine moves both sides alike:
#
#   1. the cipher and CRC kernels on one core (Google Benchmark), in GB/s;
#   2. `quillet-cli encrypt` and `decrypt` of a page-cached file, against `dd bs=1M` copying the
#      same input on the same disk, and the peak memory of each run;
#   3. `quillet-cli list` over 100,000 files in 1,000 folders, against `find -printf`;
#   4. the strong kind: `encrypt --cipher strong` and `decrypt` of the same file against `dd`, the
#      peak memory against the key derivation's own, and 100 small files against one.
#
# Usage: bench/run_bench.sh [build-folder]        (default: build)
#
# Settings (environment):
#   BENCH_WORK      folder for the test files (default: <build>/bench-work); it must be on a real
#                   disk, not tmpfs. The file tree for the listing is kept there between runs.
#   BENCH_FILE_MIB  size of the file to encrypt and decrypt (default: 1024)
#   BENCH_REPEATS   timed repetitions of each command; the median is reported (default: 3)
#   BENCH_MIN_TIME  minimum seconds per kernel benchmark (default: 0.2)
#   BENCH_PARTS     which parts to run, any of "kernels run list strong" (default: all four)
#
# The exit status is 0 even when a target is missed: the figures are for people to read. It is
# non-zero only when something could not be measured (a missing program, a failed command).
set -euo pipefail

build=${1:-build}
bin=$build/bin
work=${BENCH_WORK:-$build/bench-work}
file_mib=${BENCH_FILE_MIB:-1024}
repeats=${BENCH_REPEATS:-3}
min_time=${BENCH_MIN_TIME:-0.2}
parts=${BENCH_PARTS:-kernels run list strong}

# Targets. The ratios are "ours / baseline"; lower is better.
readonly target_cipher_gbs=8
readonly target_crc_gbs=10
readonly target_run_ratio=1.5
readonly aim_run_ratio=1.1
readonly target_run_mib=32
readonly target_list_ratio=2
# The strong kind: its key derivation takes 128 MiB (kDefaultKdfCost); a run may use 32 MiB more.
readonly strong_kdf_mib=128
readonly small_files=100
readonly list_folders=1000
readonly list_files_per_folder=100

die() {
    echo "run_bench: $*" >&2
    exit 1
}

for tool in /usr/bin/time python3 dd find sync md5sum awk; do
    command -v "$tool" >/dev/null || die "needs $tool"
done
[[ -x $bin/quillet-cli ]] || die "no $bin/quillet-cli: build first (cmake --build $build)"
[[ $repeats =~ ^[1-9][0-9]*$ ]] || die "BENCH_REPEATS must be a positive number"
[[ $file_mib =~ ^[1-9][0-9]*$ ]] || die "BENCH_FILE_MIB must be a positive number"

mkdir -p "$work"
work=$(cd "$work" && pwd)
if [[ $(stat -f -c %T "$work") == tmpfs ]]; then
    die "$work is on tmpfs; set BENCH_WORK to a folder on a real disk"
fi

# Scratch space for this run only: the key file, timing output and the encryption's working
# directory. The listing tree stays in $work, since making 100,000 files takes a while.
scratch=$(mktemp -d "$work/run.XXXXXX")
cleanup() {
    rm -rf "$scratch"
}
trap cleanup EXIT

key_file=$scratch/key
printf 'bench123\n' >"$key_file"

# ---------------------------------------------------------------------------------------------
# Helpers

# Runs a command with its standard output sent to $measure_out (normally /dev/null). Sets
# last_seconds (wall clock), last_cpu (user + system seconds, all threads) and last_kib (peak
# resident memory, in KiB). The command must succeed.
measure_out=/dev/null
last_seconds=0
last_cpu=0
last_kib=0
measure() {
    local start end
    start=$(date +%s%N)
    if ! /usr/bin/time -f '%U %S %M' -o "$scratch/time.out" "$@" >"$measure_out" 2>"$scratch/stderr"; then
        echo "run_bench: command failed: $*" >&2
        cat "$scratch/stderr" >&2
        exit 1
    fi
    end=$(date +%s%N)
    last_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", (e - s) / 1e9 }')
    local user system
    read -r user system last_kib < <(tail -n 1 "$scratch/time.out")
    last_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
}

# The median of its arguments.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) { print v[(NR + 1) / 2] } else { printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 } }'
}

# The largest of its arguments.
largest() {
    printf '%s\n' "$@" | sort -g | tail -n 1
}

# a / b with two decimals; "-" when b is too small to measure (a figure of 0.00 s).
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'
}

# "ok" when value <= limit, else by how much it is over.
verdict_at_most() {
    awk -v v="$1" -v t="$2" 'BEGIN { if (v <= t) print "ok"; else printf "MISSED (+%.0f%%)\n", (v / t - 1) * 100 }'
}

mib_of_kib() {
    awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}

# One line of a comparison table, from the names of arrays of ours and the baseline's wall times,
# ours and the baseline's CPU times and our peak memory figures; then the targets' verdicts. The
# targets apply to the ratio of the median wall times. The CPU figures help to read it: on a busy
# machine our two threads wait for a core more than the baseline's one does.
print_header() {
    printf '%-8s %9s %9s %7s %9s %9s %9s  %s\n' "" "ours s" "$1 s" "ratio" "ours cpu" "cpu ratio" "peak MiB" \
        "targets"
}
print_row() {
    local label=$1 max_ratio=$2 max_mib=$3 note=$4
    local -n ours=$5 base=$6 cpu=$7 base_cpu=$8 mem=$9
    local m_ours m_base m_cpu r peak verdict
    m_ours=$(median "${ours[@]}")
    m_base=$(median "${base[@]}")
    r=$(ratio "$m_ours" "$m_base")
    peak=$(largest "${mem[@]}")
    verdict="ratio <= $max_ratio$note: $(verdict_at_most "$r" "$max_ratio")"
    [[ $r != - ]] || verdict="the baseline took no measurable time; make the input larger"
    if [[ -n $max_mib ]]; then
        verdict+="; memory <= $max_mib MiB: $(verdict_at_most "$peak" $((max_mib * 1024)))"
    fi
    m_cpu=$(median "${cpu[@]}")
    printf '%-8s %9.3f %9.3f %7s %9.2f %9s %9s  %s\n' "$label" "$m_ours" "$m_base" "$r" "$m_cpu" \
        "$(ratio "$m_cpu" "$(median "${base_cpu[@]}")")" "$(mib_of_kib "$peak")" "$verdict"
    printf '%-8s runs: ours %s; baseline %s\n' "" "${ours[*]}" "${base[*]}"
}

# Gets the machine into the same state before every timed command that reads $1, outside the
# timing:
# - writes dirty pages to disk, so that writeback left by one command does not slow the next one;
# - copies $1 to a scratch file and removes it again. On a virtual machine that hands free memory
#   back to its host (a balloon with free page reporting), memory that stayed free for a few
#   seconds costs a fault on the host when it is first touched again, and a 1 GiB copy then takes
#   several times as long. The pages freed by the removal are fresh and the timed command reuses
#   them, as it would on a real machine. Without this, whichever command ran first after a pause
#   would pay for it, and the ratios would measure the host rather than our code. (Touching
#   anonymous memory instead does not help: freed in large blocks, it goes back to the host at
#   once.) The copy also keeps $1 in the page cache.
settle() {
    sync
    dd if="$1" of="$scratch/settle.bin" bs=1M status=none
    rm -f "$scratch/settle.bin"
}

has_part() {
    [[ " $parts " == *" $1 "* ]]
}

echo "Quillet benchmarks: $(uname -m), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $build   work: $work"

# ---------------------------------------------------------------------------------------------
# 1. Kernels

run_kernels() {
    local kernel_bench=$bin/quillet_kernel_bench
    echo
    echo "== 1. Kernels (one core, median of 3 repetitions, ${min_time}s each) =="
    if [[ ! -x $kernel_bench ]]; then
        echo "no $kernel_bench (configure with -DQUILLET_BENCH=ON); skipped"
        return
    fi
    "$kernel_bench" --benchmark_min_time="$min_time" --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true --benchmark_format=json >"$scratch/kernels.json" \
        2>"$scratch/kernels.err" || {
        cat "$scratch/kernels.err" >&2
        die "the kernel benchmark failed"
    }
    python3 - "$scratch/kernels.json" "$target_cipher_gbs" "$target_crc_gbs" <<'EOF'
import json, sys

report = json.load(open(sys.argv[1]))
cipher_target, crc_target = float(sys.argv[2]), float(sys.argv[3])
print(f"{'benchmark':<34} {'GB/s':>8} {'GiB/s':>8}  target")
for b in report["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    if b.get("error_occurred"):
        print(f"{name:<34} {'-':>8} {'-':>8}  ({b.get('error_message', 'error')})")
        continue
    if "bytes_per_second" not in b:
        # A benchmark of time, not throughput: the key derivation.
        print(f"{name:<34} {b['real_time']:8.0f} {b['time_unit']:>8}")
        continue
    rate = float(b["bytes_per_second"])
    target = None
    if name.startswith(("BM_EncryptChunk", "BM_DecryptChunk")):
        target = cipher_target
    elif name.startswith("BM_Crc32Update"):
        target = crc_target
    verdict = ""
    if target is not None:
        verdict = f">= {target:g} GB/s: " + ("ok" if rate / 1e9 >= target else
                                             f"MISSED (-{(1 - rate / 1e9 / target) * 100:.0f}%)")
    print(f"{name:<34} {rate / 1e9:8.2f} {rate / 2**30:8.2f}  {verdict}")
EOF
}

# ---------------------------------------------------------------------------------------------
# 2. Encrypting and decrypting one large file

run_file() {
    local cli=$bin/quillet-cli
    local dir=$scratch/run
    local big=$dir/big.bin
    local protected=$dir/.Protected/big.bin
    local copy=$scratch/copy.bin
    local bytes=$((file_mib * 1024 * 1024))
    echo
    echo "== 2. encrypt / decrypt of a ${file_mib} MiB page-cached file against dd bs=1M" \
        "(median of $repeats) =="
    mkdir -p "$dir"
    head -c "$bytes" /dev/urandom >"$big"
    local sum
    sum=$(md5sum <"$big")
    cat "$big" >/dev/null  # into the page cache

    local dd_enc=() cli_enc=() dd_dec=() cli_dec=() mem_enc=() mem_dec=() mem_dd=()
    local cpu_enc=() cpu_dec=() cpu_dd_enc=() cpu_dd_dec=()
    local i
    for ((i = 1; i <= repeats; i++)); do
        rm -f "$protected"
        settle "$big"
        measure dd if="$big" of="$copy" bs=1M
        dd_enc+=("$last_seconds")
        cpu_dd_enc+=("$last_cpu")
        mem_dd+=("$last_kib")
        rm -f "$copy"
        settle "$big"
        measure "$cli" -C "$dir" encrypt --key-file "$key_file" "$big"
        cli_enc+=("$last_seconds")
        cpu_enc+=("$last_cpu")
        mem_enc+=("$last_kib")
        [[ $(stat -c %s "$protected") -eq $((bytes + 16)) ]] || die "the protected copy has the wrong size"

        rm -f "$big"
        settle "$protected"
        measure dd if="$protected" of="$copy" bs=1M
        dd_dec+=("$last_seconds")
        cpu_dd_dec+=("$last_cpu")
        mem_dd+=("$last_kib")
        rm -f "$copy"
        settle "$protected"
        measure "$cli" -C "$dir" decrypt --key-file "$key_file" "$protected"
        cli_dec+=("$last_seconds")
        cpu_dec+=("$last_cpu")
        mem_dec+=("$last_kib")
        [[ -f $big ]] || die "decrypt did not restore $big"
    done
    [[ $(md5sum <"$big") == "$sum" ]] || die "the restored file differs from the original"

    print_header dd
    local aim=" (aim $aim_run_ratio)"
    print_row encrypt "$target_run_ratio" "$target_run_mib" "$aim" cli_enc dd_enc cpu_enc cpu_dd_enc mem_enc
    print_row decrypt "$target_run_ratio" "$target_run_mib" "$aim" cli_dec dd_dec cpu_dec cpu_dd_dec mem_dec
    awk -v k="$(largest "${mem_dd[@]}")" -v s="$file_mib" -v t="$(median "${dd_enc[@]}")" \
        'BEGIN { printf "(dd itself: %.2f GB/s, peak %.1f MiB)\n", s * 1048576 / t / 1e9, k / 1024 }'
    rm -rf "$dir"
}

# ---------------------------------------------------------------------------------------------
# 3. Listing a large tree

make_list_tree() {
    local tree=$1
    local done_mark=$work/list-tree.done
    if [[ -f $done_mark && -d $tree ]]; then
        return
    fi
    echo "making $list_folders folders of $list_files_per_folder files in $tree (once) ..."
    rm -rf "$tree"
    python3 - "$tree" "$list_folders" "$list_files_per_folder" <<'EOF'
import os, sys

root, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(folders):
    folder = os.path.join(root, f"folder{d:04d}")
    os.makedirs(folder)
    for f in range(files):
        with open(os.path.join(folder, f"file{f:03d}.txt"), "wb") as out:
            out.write(b"x" * (f % 7))
EOF
    : >"$done_mark"
}

run_list() {
    local cli=$bin/quillet-cli
    local tree=$work/list-tree
    echo
    echo "== 3. list of $((list_folders * list_files_per_folder)) files in $list_folders folders against" \
        "find -printf (median of $repeats, after one warm-up) =="
    make_list_tree "$tree"

    local cli_times=() find_times=() cli_cpu=() find_cpu=() cli_mem=()
    # The warm-up of each command; the listing's is kept to check that it shows the whole tree.
    measure_out=$scratch/listing measure "$cli" -C "$tree" list
    local lines
    lines=$(wc -l <"$scratch/listing")
    [[ $lines -eq $((list_folders * (list_files_per_folder + 1))) ]] ||
        die "quillet-cli list printed $lines lines, expected $((list_folders * (list_files_per_folder + 1)))"
    measure find "$tree" -printf '%s\n'
    local i
    for ((i = 1; i <= repeats; i++)); do
        measure find "$tree" -printf '%s\n'
        find_times+=("$last_seconds")
        find_cpu+=("$last_cpu")
        measure "$cli" -C "$tree" list
        cli_times+=("$last_seconds")
        cli_cpu+=("$last_cpu")
        cli_mem+=("$last_kib")
    done
    print_header find
    print_row list "$target_list_ratio" "" "" cli_times find_times cli_cpu find_cpu cli_mem
}

# ---------------------------------------------------------------------------------------------
# 4. The strong kind

# Times `encrypt --cipher strong` and `decrypt` of the file against dd, as part 2 does.
run_strong_file() {
    local cli=$1 dir=$scratch/strong
    local big=$dir/big.bin protected=$dir/.Protected/big.bin copy=$scratch/copy.bin
    mkdir -p "$dir"
    head -c $((file_mib * 1024 * 1024)) /dev/urandom >"$big"
    local sum
    sum=$(md5sum <"$big")
    local dd_enc=() cli_enc=() dd_dec=() cli_dec=() mem_enc=() mem_dec=()
    local cpu_enc=() cpu_dec=() cpu_dd_enc=() cpu_dd_dec=()
    local i
    for ((i = 1; i <= repeats; i++)); do
        rm -f "$protected"
        settle "$big"
        measure dd if="$big" of="$copy" bs=1M
        dd_enc+=("$last_seconds")
        cpu_dd_enc+=("$last_cpu")
        rm -f "$copy"
        settle "$big"
        measure "$cli" -C "$dir" encrypt --cipher strong --key-file "$key_file" "$big"
        cli_enc+=("$last_seconds")
        cpu_enc+=("$last_cpu")
        mem_enc+=("$last_kib")

        rm -f "$big"
        settle "$protected"
        measure dd if="$protected" of="$copy" bs=1M
        dd_dec+=("$last_seconds")
        cpu_dd_dec+=("$last_cpu")
        rm -f "$copy"
        settle "$protected"
        measure "$cli" -C "$dir" decrypt --key-file "$key_file" "$protected"
        cli_dec+=("$last_seconds")
        cpu_dec+=("$last_cpu")
        mem_dec+=("$last_kib")
        [[ -f $big ]] || die "decrypt did not restore $big"
    done
    [[ $(md5sum <"$big") == "$sum" ]] || die "the restored file differs from the original"
    print_header dd
    local memory=$((strong_kdf_mib + target_run_mib))
    print_row encrypt "$target_run_ratio" "$memory" "" cli_enc dd_enc cpu_enc cpu_dd_enc mem_enc
    print_row decrypt "$target_run_ratio" "$memory" "" cli_dec dd_dec cpu_dec cpu_dd_dec mem_dec
    # The key derivation alone takes longer than dd's whole copy, so the body's own cost is shown
    # apart: the run's time less that of a run over one small file, which is the derivation.
    print_without_kdf encrypt cli_enc dd_enc
    print_without_kdf decrypt cli_dec dd_dec
    rm -rf "$dir"
}

# "encrypt without the key derivation ...": the median of ours ($2) less one small file's run,
# against the median of dd ($3).
print_without_kdf() {
    local -n ours=$2 base=$3
    awk -v o="$(median "${ours[@]}")" -v k="$strong_one_file" -v d="$(median "${base[@]}")" -v n="$1" \
        'BEGIN { printf "%s without the key derivation (%.3f s): %.3f s, ratio %.2f to dd\n", n, k, o - k, (o - k) / d }'
}

strong_one_file=0

# Protects one small file, then $small_files of them, in one run each: the second must cost about
# as much as the first, since a run derives its key once.
run_strong_small() {
    local cli=$1 one=$scratch/strong-one many=$scratch/strong-many i
    mkdir -p "$one" "$many"
    head -c 4096 /dev/urandom >"$one/f.bin"
    for ((i = 0; i < small_files; i++)); do
        head -c 4096 /dev/urandom >"$many/f$i.bin"
    done
    local t_one=() t_many=()
    for ((i = 1; i <= repeats; i++)); do
        rm -rf "$one/.Protected" "$many/.Protected"
        measure "$cli" -C "$one" encrypt --cipher strong --key-file "$key_file" .
        t_one+=("$last_seconds")
        measure "$cli" -C "$many" encrypt --cipher strong --key-file "$key_file" .
        t_many+=("$last_seconds")
    done
    local m_one m_many r
    m_one=$(median "${t_one[@]}")
    strong_one_file=$m_one
    m_many=$(median "${t_many[@]}")
    r=$(ratio "$m_many" "$m_one")
    printf '%s small files in one run: %.3f s; one file: %.3f s; ratio %s (one key derivation: at most 2: %s)\n' \
        "$small_files" "$m_many" "$m_one" "$r" "$(verdict_at_most "$r" 2)"
    rm -rf "$one" "$many"
}

run_strong() {
    local cli=$bin/quillet-cli
    echo
    echo "== 4. the strong kind: encrypt --cipher strong / decrypt of a ${file_mib} MiB page-cached file" \
        "against dd bs=1M (median of $repeats); peak memory at most ${strong_kdf_mib} MiB of key derivation" \
        "+ ${target_run_mib} MiB =="
    run_strong_small "$cli"
    run_strong_file "$cli"
}

if has_part kernels; then
    run_kernels
fi
if has_part run; then
    run_file
fi
if has_part list; then
    run_list
fi
if has_part strong; then
    run_strong
fi
