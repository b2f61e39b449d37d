#!/bin/sh
# Saving a new title by appending an update (pagelume-cli set --incremental) next to our
# whole-document save (set --full-rewrite) and the peers that rewrite (mutool clean, qpdf)
# or also append (exiftool -Title=X), on the same files in the same run. Each command
# runs RUNS times under /usr/bin/time; the table shows the median wall time and peak
# resident size, and the appending save's divided by each other's.
#
# The files are copied into WORK_DIR and saved there: on a file system that clones files
# (XFS, btrfs) a large file is held and saved by sharing blocks, elsewhere it is read and
# written whole.
#
#   bench/append_bench.sh [BUILD_DIR] [FILE...]
#   RUNS=5 WORK_DIR=/mnt/xfs bench/append_bench.sh build-bench bench/out/files/scan100.pdf
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build-bench"}
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
  set -- "$here/out/files/scan10.pdf" "$here/out/files/scan100.pdf" "$here/out/files/p20000-classic.pdf" \
    "$here/out/files/p20000-objstm.pdf" "$here/out/files/p20000-aes256.pdf" "$here/out/files/p20000-rc4-128.pdf"
fi
runs=${RUNS:-3}
cli="$build/pagelume-cli"
if [ ! -x "$cli" ]; then
  echo "build it first: cmake --build $build --target pagelume-cli" >&2
  exit 2
fi
out=$(mktemp -d "${WORK_DIR:-${TMPDIR:-/tmp}}/append-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT

. "$here/measure.sh"
have() { command -v "$1" > /dev/null 2>&1; }

printf '| file | MiB | append s | MiB | whole s | MiB | mutool s | MiB | qpdf s | MiB | exiftool s | MiB | time x whole | x mutool | x qpdf | x exiftool |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n'
for f in "$@"; do
  size=$(stat -c %s "$f")
  cp --reflink=auto "$f" "$out/source.pdf"
  src=$out/source.pdf
  # On disk before the first run, which would otherwise wait for it.
  sync "$src"
  # The encrypted files of make_files.sh open with the user password "user".
  pw=""
  case $(basename "$f") in *aes*|*rc4*) pw=user ;; esac
  set -- $(measure append env PAGELUME_PASSWORD="$pw" "$cli" set --incremental --title X -o "$out/target.pdf" "$src")
  at=$1 am=$2
  set -- $(measure whole env PAGELUME_PASSWORD="$pw" "$cli" set --full-rewrite --title X -o "$out/target.pdf" "$src")
  wt=$1 wm=$2
  mt=- mm=- qt=- qm=- et=- em=-
  if have mutool; then set -- $(measure mutool mutool clean -p "$pw" "$src" "$out/target.pdf"); mt=$1 mm=$2; fi
  if have qpdf; then
    set -- $(measure qpdf qpdf --password="$pw" --object-streams=preserve --stream-data=preserve "$src" "$out/target.pdf")
    qt=$1 qm=$2
  fi
  if have exiftool; then
    set -- $(measure exiftool exiftool -q -Password "$pw" -Title=X -o "$out/target.pdf" "$src")
    et=$1 em=$2
  fi
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$(basename "$f")" \
    "$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1048576 }')" "$at" "$(mib "$am")" "$wt" "$(mib "$wm")" \
    "$mt" "$(mib "$mm")" "$qt" "$(mib "$qm")" "$et" "$(mib "$em")" \
    "$(ratio "$at" "$wt")" "$(ratio "$at" "$mt")" "$(ratio "$at" "$qt")" "$(ratio "$at" "$et")"
done
