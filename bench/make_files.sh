#!/usr/bin/env bash
# Builds the benchmark files into bench/out/files (or $1): a 100-page text document
# made by ghostscript, copied with qpdf to 100, 2,000 and 20,000 pages, each in the
# variants classic xref, object streams, AES-256, RC4-128 and linearized; and two
# scan-like files of 10 and 100 pages of one image each.
# Files that exist already are kept.
set -euo pipefail
out=${1:-$(dirname "$0")/out/files}
mkdir -p "$out"
cd "$out"

if [[ ! -s base100.pdf ]]; then
  {
    echo '%!PS'
    echo '/Times-Roman findfont 11 scalefont setfont'
    for page in $(seq 1 100); do
      y=760
      for line in $(seq 1 60); do
        printf '50 %d moveto (Page %d line %d: the quick brown fox jumps over the lazy dog, 0123456789.) show\n' \
          "$y" "$page" "$line"
        y=$((y - 12))
      done
      echo 'showpage'
    done
  } > base100.ps
  # Uncompressed page content puts the 20,000-page file near 100 MB, the size class
  # the goals were set for.
  gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dCompressPages=false -sOutputFile=base100.pdf base100.ps
  rm -f base100.ps
fi

make_pages() {  # pages -> p<pages>-classic.pdf
  local pages=$1 copies=$(( $1 / 100 ))
  local target="p${pages}-classic.pdf"
  [[ -s $target ]] && return
  local args=() i
  # Distinct file names make qpdf copy every page's objects instead of sharing them.
  mkdir -p copies
  for i in $(seq 1 "$copies"); do
    [[ -e copies/c$i.pdf ]] || ln base100.pdf "copies/c$i.pdf"
    args+=("copies/c$i.pdf")
  done
  qpdf --empty --object-streams=disable --compress-streams=n --pages "${args[@]}" -- "$target"
}

for pages in 100 2000 20000; do
  make_pages "$pages"
  src="p${pages}-classic.pdf"
  [[ -s p${pages}-objstm.pdf ]] || qpdf --compress-streams=n --object-streams=generate "$src" "p${pages}-objstm.pdf"
  [[ -s p${pages}-aes256.pdf ]] || qpdf --compress-streams=n --encrypt user owner 256 -- "$src" "p${pages}-aes256.pdf"
  [[ -s p${pages}-rc4-128.pdf ]] || qpdf --compress-streams=n --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- "$src" "p${pages}-rc4-128.pdf"
  [[ -s p${pages}-linearized.pdf ]] || qpdf --compress-streams=n --linearize "$src" "p${pages}-linearized.pdf"
done
rm -rf copies

# Scan-like files: one 1 MiB greyscale image per page, 10 and 100 pages (10 and 100 MB
# in a few hundred objects), where the bytes grow and the objects hardly do.
make_scan() {  # pages -> scan<pages>.pdf
  local target="scan$1.pdf"
  [[ -s $target ]] && return
  python3 - "$1" "$target" << 'PY'
import os, sys
pages, target = int(sys.argv[1]), sys.argv[2]
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Title (Scan) /Producer (make_files.sh) >>"}
kids = []
for i in range(pages):
    page, content, image = 4 + 3 * i, 5 + 3 * i, 6 + 3 * i
    kids.append(b"%d 0 R" % page)
    objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                  b"/Resources << /XObject << /Im0 %d 0 R >> >> >>" % (content, image))
    draw = b"q 612 0 0 792 0 0 cm /Im0 Do Q"
    objs[content] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(draw), draw)
    data = os.urandom(1024 * 1024)
    objs[image] = (b"<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceGray "
                   b"/BitsPerComponent 8 /Length %d >>\nstream\n" % len(data)) + data + b"\nendstream"
objs[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, b" ".join(kids))
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
size = max(objs) + 1
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % size
for n in range(1, size):
    out += b"%010d 00000 n \n" % offsets[n]
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 3 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
open(target, "wb").write(out)
PY
}
make_scan 10
make_scan 100
ls -l
