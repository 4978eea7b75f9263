#!/usr/bin/env bash
# From sixteen photo-like 3840 x 2160 files (by default PNG, four with
# transparency) to the 32 JPEG streams of a pack: `pivora build` against
# ImageMagick's convert and against libvips making the same 32 JPEG files,
# all pinned (taskset) to the same first N cores, side by side in one run;
# prints the medians and pivora's speed against each (target >= 3).
#
#   bench/end_to_end/pack_vs_peers.sh [BENCH_TREE]   (default: out-bench)
#   PIVORA_BENCH_RUNS=5, PIVORA_BENCH_CORES="all" (core counts N, e.g. "1 8 all"),
#   PIVORA_BENCH_KINDS="mixed" (of pivora-photo-files: mixed png png-alpha bmp jpeg)
#
# ImageMagick gets its best fair shape: one convert per picture that decodes
# the file once and writes both files (the full size, and the 768 x 432 one
# resized with the Mitchell filter), transparent parts put on white, at the
# libjpeg quality of the pack's step (70 for step 7) and with the plain Huffman
# tables a build writes too (ImageMagick would otherwise spend a second pass
# optimising them). The pictures run in parallel, one process per core up to
# sixteen, with as many threads per process as make the total the core count.
# libvips runs as it is asked to here: per picture `vips copy` to the full-size
# file and `vips resize --kernel mitchell` to the reduced one (alpha put on
# white, the same quality), each with one thread (VIPS_CONCURRENCY=1), N
# pictures at once.
set -euo pipefail
shopt -s inherit_errexit  # a failing run inside $(timed …) ends the benchmark too
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tree="${1:-out-bench}"
[[ $tree == /* ]] || tree="$here/$tree"
pivora="${PIVORA_BENCH_PIVORA:-$tree/bin/pivora}"
make_pictures="$tree/bench/helpers/pivora-photo-files"
runs="${PIVORA_BENCH_RUNS:-5}"
step=7
quality=$((10 * step))

name="end to end"
have_imagemagick=0
have_vips=0
convert -version 2>/dev/null | grep -q '^Version: ImageMagick' && have_imagemagick=1
command -v vips >/dev/null && have_vips=1
if ((have_imagemagick == 0 && have_vips == 0)); then
  echo "$name: skipped, neither ImageMagick's convert nor libvips' vips is installed (./dev bench installs them)"
  exit 0
fi
((have_imagemagick)) || echo "$name: ImageMagick's convert is not installed (./dev bench installs it); measuring libvips only"
((have_vips)) || echo "$name: libvips' vips is not installed (./dev bench installs libvips-tools); measuring ImageMagick only"
for program in "$pivora" "$make_pictures"; do
  if [[ ! -x $program ]]; then
    echo "$name: $program is missing; build the bench tree first (cmake --build --preset bench)" >&2
    exit 1
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/pivora-end-to-end.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/end_to_end/timing.bash
source "$here/bench/end_to_end/timing.bash"
core_counts_from "all"

# The first $cores cores, for every contender.
pinned() { taskset -c "0-$((cores - 1))" "$@"; }

run_pivora() {
  rm -f "$work/pack.tovi"
  pinned "$pivora" build -o "$work/pack.tovi" --title "End to end" --quality "$step" --threads "$cores" "${pictures[@]}" \
    >/dev/null 2>&1
}

run_imagemagick() {
  rm -rf "$work/jpeg"
  mkdir "$work/jpeg"
  (cd "$work/pictures" && printf '%s\n' photo* |
    OMP_NUM_THREADS="$threads_each" MAGICK_THREAD_LIMIT="$threads_each" pinned xargs -P "$processes" -I{} \
      convert {} -background white -alpha remove -alpha off -define jpeg:optimize-coding=false \
      \( +clone -filter Mitchell -resize 768x432 -quality "$quality" -write "$work/jpeg/{}-small.jpg" +delete \) \
      -quality "$quality" "$work/jpeg/{}.jpg")
}

run_vips() {
  rm -rf "$work/jpeg"
  mkdir "$work/jpeg"
  local save="[Q=$quality,background=255]"
  (cd "$work/pictures" && printf '%s\n' photo* |
    VIPS_CONCURRENCY=1 pinned xargs -P "$cores" -I{} sh -c \
      'vips copy "$1" "$2/$1.jpg$3" && vips resize "$1" "$2/$1-small.jpg$3" 0.2 --kernel mitchell' \
      vips {} "$work/jpeg" "$save")
}


check_pack() {
  if [[ ! -s $work/pack.tovi ]]; then
    echo "$name: pivora build wrote no pack" >&2
    exit 1
  fi
}

check_jpegs() { # who
  local made
  made="$(find "$work/jpeg" -name '*.jpg' -size +0 | wc -l)"
  if ((made != 32)); then
    echo "$name: $1 made $made of the 32 JPEG files" >&2
    exit 1
  fi
}

for kind in ${PIVORA_BENCH_KINDS:-mixed}; do
  rm -rf "$work/pictures"
  "$make_pictures" "$work/pictures" "$kind"
  pictures=("$work"/pictures/photo*)
  if ((${#pictures[@]} != 16)); then
    echo "$name: the sixteen $kind pictures were not made" >&2
    exit 1
  fi
  for cores in "${core_counts[@]}"; do
    processes=$((cores < 16 ? cores : 16))
    threads_each=$((cores / processes))
    # One run of each first, so that all start from the same warm caches.
    run_pivora
    check_pack
    if ((have_imagemagick)); then run_imagemagick; check_jpegs convert; fi
    if ((have_vips)); then run_vips; check_jpegs vips; fi
    pivora_times=()
    imagemagick_times=()
    vips_times=()
    for ((i = 0; i < runs; ++i)); do
      pivora_times+=("$(timed run_pivora)")
      if ((have_imagemagick)); then imagemagick_times+=("$(timed run_imagemagick)"); fi
      if ((have_vips)); then vips_times+=("$(timed run_vips)"); fi
    done
    check_pack

    p="$(printf '%s\n' "${pivora_times[@]}" | median)"
    line="$(awk -v p="$p" -v n="$runs" -v cores="$cores" -v kind="$kind" -v name="$name" 'BEGIN {
      printf "%s: 16 %s files 3840x2160 to the 32 JPEGs on %d core%s (median of %d): pivora build %.2f s", \
             name, kind, cores, cores == 1 ? "" : "s", n, p / 1e9 }')"
    if ((have_imagemagick)); then
      m="$(printf '%s\n' "${imagemagick_times[@]}" | median)"
      line+="$(awk -v p="$p" -v m="$m" -v procs="$processes" -v each="$threads_each" 'BEGIN {
        printf "; ImageMagick convert (%d processes x %d threads) %.2f s, %.2fx faster", procs, each, m / 1e9, m / p }')"
    fi
    if ((have_vips)); then
      v="$(printf '%s\n' "${vips_times[@]}" | median)"
      line+="$(awk -v p="$p" -v v="$v" -v cores="$cores" 'BEGIN {
        printf "; libvips (%d at once, 1 thread each) %.2f s, %.2fx faster", cores, v / 1e9, v / p }')"
    fi
    echo "$line (target >= 3)"
  done
done
