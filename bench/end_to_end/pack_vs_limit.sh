#!/usr/bin/env bash
# From sixteen photo-like 3840 x 2160 files of one kind (BMP 24-bit, PNG,
# JPEG, PNG with alpha) to the 32 JPEG streams of a pack: `pivora build`
# against pivora-limit, which does the least the job needs with the same
# libraries (decode each file, encode both streams with libjpeg-turbo, one
# picture per thread), both on the same first N cores (taskset) with N
# threads, for N = 1, 4, 8 and every core; alternating runs, medians; prints
# each ratio pivora / limit (target <= 1.1).
#
#   bench/end_to_end/pack_vs_limit.sh [BENCH_TREE]   (default: out-bench)
#   PIVORA_BENCH_RUNS=5 (runs of each a row), PIVORA_BENCH_CORES="1 4 8 all",
#   PIVORA_BENCH_KINDS="bmp png jpeg png-alpha", PIVORA_BENCH_PIVORA=another
#   pivora program to measure (an older build, say)
set -euo pipefail
shopt -s inherit_errexit  # a failing run inside $(timed …) ends the benchmark too
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tree="${1:-out-bench}"
[[ $tree == /* ]] || tree="$here/$tree"
pivora="${PIVORA_BENCH_PIVORA:-$tree/bin/pivora}"
make_pictures="$tree/bench/helpers/pivora-photo-files"
limit="$tree/bench/helpers/pivora-limit"
runs="${PIVORA_BENCH_RUNS:-5}"
step=7

name="limit"
for program in "$pivora" "$make_pictures" "$limit"; do
  if [[ ! -x $program ]]; then
    echo "$name: $program is missing; build the bench tree first (cmake --build --preset bench)" >&2
    exit 1
  fi
done
if ! command -v taskset >/dev/null; then
  echo "$name: skipped, taskset is not installed"
  exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/pivora-limit.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/end_to_end/timing.bash
source "$here/bench/end_to_end/timing.bash"
core_counts_from "1 4 8 all"

run_pivora() { # cores files...
  local n="$1"
  shift
  rm -f "$work/pack.tovi"
  taskset -c "0-$((n - 1))" "$pivora" build -o "$work/pack.tovi" --title "Limit" --quality "$step" --threads "$n" "$@" \
    >/dev/null 2>&1
  [[ -s $work/pack.tovi ]] || { echo "$name: pivora build wrote no pack" >&2; return 1; }
}

run_limit() { # cores files...
  local n="$1"
  shift
  rm -f "$work/streams"
  taskset -c "0-$((n - 1))" "$limit" -o "$work/streams" --threads "$n" --quality "$step" "$@"
  [[ -s $work/streams ]] || { echo "$name: pivora-limit wrote no streams" >&2; return 1; }
}

summary=()
for kind in ${PIVORA_BENCH_KINDS:-bmp png jpeg png-alpha}; do
  rm -rf "$work/pictures"
  "$make_pictures" "$work/pictures" "$kind"
  pictures=("$work"/pictures/photo*)
  if ((${#pictures[@]} != 16)); then
    echo "$name: the sixteen $kind pictures were not made" >&2
    exit 1
  fi
  case "$kind" in
    bmp) label="BMP 24-bit" ;;
    png) label="PNG" ;;
    jpeg) label="JPEG" ;;
    png-alpha) label="PNG with alpha" ;;
  esac
  for n in "${core_counts[@]}"; do
    run_pivora "$n" "${pictures[@]}"  # one of each first: the same warm caches
    run_limit "$n" "${pictures[@]}"
    pivora_times=()
    limit_times=()
    for ((i = 0; i < runs; ++i)); do
      pivora_times+=("$(timed run_pivora "$n" "${pictures[@]}")")
      limit_times+=("$(timed run_limit "$n" "${pictures[@]}")")
    done
    p="$(printf '%s\n' "${pivora_times[@]}" | median)"
    l="$(printf '%s\n' "${limit_times[@]}" | median)"
    line="$(awk -v p="$p" -v l="$l" -v n="$n" -v r="$runs" -v label="$label" 'BEGIN {
      printf "%-15s %3d core%s  pivora build %6.2f s  limit %6.2f s  pivora / limit %.2f%s", label, n, n == 1 ? " " : "s",
             p / 1e9, l / 1e9, p / l, p / l <= 1.1 ? "" : "  (target <= 1.1)"
    }')"
    echo "$name: $line (median of $runs)"
    summary+=("$line")
  done
done
echo "$name: 16 files 3840x2160 to the 32 JPEG streams, pinned to the first N cores, N threads each:"
printf '  %s\n' "${summary[@]}"
