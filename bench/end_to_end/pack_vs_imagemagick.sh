#!/usr/bin/env bash
# From sixteen photo-like 3840 x 2160 PNG files (four with transparency) to the
# 32 JPEG streams of a pack: `pivora build` against ImageMagick's convert
# making the same 32 JPEG files, on the same number of cores, side by side in
# one run; prints the medians and their ratio.
#
#   bench/end_to_end/pack_vs_imagemagick.sh [BENCH_TREE]   (default: out-bench)
#
# ImageMagick gets its best fair shape: one convert per picture that decodes
# the PNG once and writes both files (the full size, and the 768 x 432 one
# resized with the Mitchell filter), transparent parts put on white, at the
# libjpeg quality of the pack's step (70 for step 7) and with the plain Huffman
# tables a build writes too (ImageMagick would otherwise spend a second pass
# optimising them). The pictures run in parallel, one process per core up to
# sixteen, with as many threads per process as make the total the core count.
set -euo pipefail
shopt -s inherit_errexit  # a failing run inside $(timed …) ends the benchmark too
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tree="${1:-out-bench}"
[[ $tree == /* ]] || tree="$here/$tree"
pivora="$tree/bin/pivora"
make_pictures="$tree/bench/helpers/pivora-photo-pngs"
runs=5
step=7
quality=$((10 * step))

name="end to end"
if ! convert -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
  echo "$name: skipped, ImageMagick's convert is not installed (./dev bench installs it)"
  exit 0
fi
for program in "$pivora" "$make_pictures"; do
  if [[ ! -x $program ]]; then
    echo "$name: $program is missing; build the bench tree first (cmake --build --preset bench)" >&2
    exit 1
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/pivora-end-to-end.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$make_pictures" "$work/pictures"
pictures=("$work"/pictures/photo*.png)
if ((${#pictures[@]} != 16)); then
  echo "$name: the sixteen pictures were not made" >&2
  exit 1
fi

cores="$(nproc)"
processes=$((cores < 16 ? cores : 16))
threads_each=$((cores / processes))

now() { date +%s%N; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run_pivora() {
  rm -f "$work/pack.tovi"
  "$pivora" build -o "$work/pack.tovi" --title "End to end" --quality "$step" --threads "$cores" "${pictures[@]}" \
    >/dev/null 2>&1
}

run_imagemagick() {
  rm -rf "$work/jpeg"
  mkdir "$work/jpeg"
  (cd "$work/pictures" && printf '%s\n' photo*.png | sed 's/\.png$//' |
    OMP_NUM_THREADS="$threads_each" MAGICK_THREAD_LIMIT="$threads_each" xargs -P "$processes" -I{} \
      convert {}.png -background white -alpha remove -alpha off -define jpeg:optimize-coding=false \
      \( +clone -filter Mitchell -resize 768x432 -quality "$quality" -write "$work/jpeg/{}-small.jpg" +delete \) \
      -quality "$quality" "$work/jpeg/{}.jpg")
}

# Nanoseconds the command takes; the benchmark ends if it fails or leaves out a file.
timed() {
  local start end
  start="$(now)"
  "$@"
  end="$(now)"
  echo $((end - start))
}

check_outputs() {
  if [[ ! -s $work/pack.tovi ]]; then
    echo "$name: pivora build wrote no pack" >&2
    exit 1
  fi
  local made
  made="$(find "$work/jpeg" -name '*.jpg' -size +0 | wc -l)"
  if ((made != 32)); then
    echo "$name: convert made $made of the 32 JPEG files" >&2
    exit 1
  fi
}

# One run of each first, so that both start from the same warm caches.
run_pivora
run_imagemagick
check_outputs
pivora_times=()
imagemagick_times=()
for ((i = 0; i < runs; ++i)); do
  pivora_times+=("$(timed run_pivora)")
  imagemagick_times+=("$(timed run_imagemagick)")
done
check_outputs

p="$(printf '%s\n' "${pivora_times[@]}" | median)"
m="$(printf '%s\n' "${imagemagick_times[@]}" | median)"
awk -v p="$p" -v m="$m" -v n="$runs" -v cores="$cores" -v procs="$processes" -v each="$threads_each" -v name="$name" 'BEGIN {
  printf "%s: 16 PNGs 3840x2160 (4 transparent) to the 32 JPEGs on %d cores (median of %d): pivora build %.2f s, " \
         "ImageMagick convert (%d processes x %d threads) %.2f s, %.2fx faster (target >= 3)\n",
         name, cores, n, p / 1e9, procs, each, m / 1e9, m / p
}'
