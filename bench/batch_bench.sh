#!/usr/bin/env bash
# Properties of many real-world files, as batches get them: `pagelume-cli info --jsonl
# --files-from LIST` (one process, one thread, and with -j 2) against `exiftool -j -fast2`
# over the same list and a shell loop running `pdfinfo` once per file. Each round runs
# every program once, in turn; the median wall time of ROUNDS rounds is reported with
# the ratio of pagelume-cli to each peer.
#
#   bench/batch_bench.sh [path/to/pagelume-cli] [CORPUS_DIR]
#   defaults: build-rel/pagelume-cli, ../shared/corpus; ROUNDS=3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build-rel/pagelume-cli}
corpus=${2:-$here/../../shared/corpus}
rounds=${ROUNDS:-3}

if [[ ! -x $cli ]]; then
  echo "batch_bench: no pagelume-cli at $cli; build it (cmake --build build-rel --target pagelume-cli)" \
       "or pass its path" >&2
  exit 2
fi
for tool in exiftool pdfinfo; do
  command -v "$tool" > /dev/null || { echo "batch_bench: $tool is not installed" >&2; exit 2; }
done
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find "$corpus" -type f -iname '*.pdf' | sort > "$list"
count=$(wc -l < "$list")
[[ $count -gt 0 ]] || { echo "batch_bench: no PDF files under $corpus" >&2; exit 2; }

ours() { "$cli" info --jsonl --files-from "$list"; }
ours_j2() { "$cli" info --jsonl -j 2 --files-from "$list"; }
exif() { exiftool -j -fast2 -@ "$list"; }
poppler() { while IFS= read -r f; do pdfinfo "$f"; done < "$list"; }

# Wall time of one run in milliseconds; the output is thrown away, errors included
# (some files of a real-world corpus are damaged or no PDF at all).
ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

names=(ours ours_j2 exif poppler)
declare -A times
for name in "${names[@]}"; do "$name" > /dev/null 2>&1 || true; done  # files into the page cache
for ((r = 0; r < rounds; ++r)); do
  for name in "${names[@]}"; do times[$name]+="$(ms "$name") "; done
done
median() {
  tr ' ' '\n' <<< "$1" | grep . | sort -n |
    awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}
o=$(median "${times[ours]}"); o2=$(median "${times[ours_j2]}")
e=$(median "${times[exif]}"); p=$(median "${times[poppler]}")

echo "$count files of $corpus, median of $rounds rounds (ms)"
printf '%-44s %10s %12s %14s\n' program "wall ms" "vs exiftool" "vs pdfinfo loop"
row() {
  awk -v n="$1" -v t="$2" -v e="$e" -v p="$p" 'BEGIN { printf "%-44s %10d %11.3fx %13.3fx\n", n, t, t / e, t / p }'
}
row "pagelume-cli info --jsonl --files-from" "$o"
row "pagelume-cli info --jsonl -j 2 --files-from" "$o2"
row "exiftool -j -fast2 -@ LIST" "$e"
row "pdfinfo, one process per file" "$p"
echo "goals: pagelume-cli (one thread) <= 0.1x exiftool and <= 0.33x the pdfinfo loop"
