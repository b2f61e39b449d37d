# Shared by the bench scripts (sourced, POSIX sh).
#
# measure NAME CMD...: "seconds KiB", the medians of $runs runs of CMD under GNU time
# (wall time and peak resident size), or "- -" when CMD fails without writing
# $out/target.pdf. Uses $out as its scratch folder.
measure() {
  name=$1
  shift
  : > "$out/$name.times"
  i=0
  while [ $i -lt "$runs" ]; do
    rm -f "$out/target.pdf"
    if ! /usr/bin/time -f "%e %M" -o "$out/one" "$@" > /dev/null 2> "$out/err"; then
      # qpdf exits with 3 after warnings; the file is written all the same.
      if [ ! -s "$out/target.pdf" ]; then
        echo "$name failed: $(cat "$out/err")" >&2
        echo "- -"
        return
      fi
    fi
    tail -n 1 "$out/one" >> "$out/$name.times"
    i=$((i + 1))
  done
  t=$(cut -d' ' -f1 "$out/$name.times" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  m=$(cut -d' ' -f2 "$out/$name.times" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$t $m"
}

# ratio A B: A / B to two places; "-" when either is missing or B is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
# mib KIB: KiB as MiB to one place; "-" stays.
mib() { awk -v k="$1" 'BEGIN { if (k == "-") print "-"; else printf "%.1f", k / 1024 }'; }
