#!/usr/bin/env bash
# Runs every fuzz target for a while (default 30 s) on its seeds and on the inputs kept in
# tests/regress/, two at a time. Any crash, leak, sanitizer report or hang fails the run;
# the input that caused it is kept as build-fuzz/artifacts/<target>-*.
# Usage: scripts/fuzz-run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-fuzz}")
seconds=${2:-30}
fuzz/make_seeds.sh > /dev/null
mkdir -p "$build/artifacts" "$build/fuzz-logs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_one() {
  local target=$1 max_len=65536 dict=(-dict=fuzz/pdf.dict)
  case $target in
    parser) max_len=4096 ;;
    filters) max_len=16384; dict=() ;;
  esac
  mkdir -p "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target"/
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/${target}_fuzz" "$work/$target" "tests/regress/$target" "${dict[@]}" \
      -max_len=$max_len -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$target-" > "$build/fuzz-logs/$target.log" 2>&1
}

# Two lanes side by side (two cores); each records the targets that failed.
lane() {
  for target in "$@"; do
    run_one "$target" || echo "$target" >> "$work/failed"
  done
}
lane parser xref loadsave &
lane filters inspect &
wait
for target in parser filters xref inspect loadsave; do
  echo "fuzz $target: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second.*' "$build/fuzz-logs/$target.log" | tail -1 || true)"
done
if [[ -s $work/failed ]]; then
  while read -r t; do
    echo "fuzz target $t failed; its log follows (input kept under $build/artifacts/)" >&2
    tail -60 "$build/fuzz-logs/$t.log" >&2
  done < "$work/failed"
  exit 1
fi
