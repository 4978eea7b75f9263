# Sourced by the end-to-end benchmarks (not one itself: ./dev bench runs the *.sh).
#   core_counts_from "1 4 8 all"   sets core_counts to those counts this machine has
#   timed COMMAND...               the nanoseconds it took (a failure ends the benchmark)
#   median                         of the numbers on standard input

core_counts_from() { # default counts ("all": every core), unless PIVORA_BENCH_CORES says others
  local all n
  all="$(nproc)"
  core_counts=()
  for n in ${PIVORA_BENCH_CORES:-$1}; do
    [[ $n == all ]] && n=$all
    if ((n <= all)) && [[ " ${core_counts[*]} " != *" $n "* ]]; then core_counts+=("$n"); fi
  done
}

now() { date +%s%N; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

timed() {
  local start end
  start="$(now)"
  "$@"
  end="$(now)"
  echo $((end - start))
}
