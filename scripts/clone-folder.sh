#!/usr/bin/env bash
# A folder on a file system that can clone files, for the tests of holding and saving
# large files by sharing blocks: a small XFS image mounted by loop device at DIR.
#
#   scripts/clone-folder.sh DIR            makes it (again) and prints DIR; exits 1 with
#                                          the reason where this machine cannot (not root,
#                                          no loop device, no mkfs.xfs, mounting refused)
#   scripts/clone-folder.sh --remove DIR   unmounts it and removes the image
set -uo pipefail

remove() {
  local dir=$1
  if mountpoint -q "$dir" 2>/dev/null; then umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null; fi
  rm -f "$dir.img"
  rmdir "$dir" 2>/dev/null
  return 0
}

if [ "${1:-}" = "--remove" ]; then
  remove "${2:?usage: $0 --remove DIR}"
  exit 0
fi
dir=${1:?usage: $0 DIR}

fail() {
  echo "no folder that can clone files for the tests: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "mounting needs root"
command -v mkfs.xfs > /dev/null || fail "mkfs.xfs is missing (package xfsprogs)"
# A run stopped before its end may have left it mounted.
remove "$dir"
mkdir -p "$dir" || fail "cannot make $dir"
# Sparse: it takes only what the tests write. XFS asks for 300 MB at least.
truncate -s 320M "$dir.img" || fail "cannot make $dir.img"
out=$(mkfs.xfs -q -m reflink=1 "$dir.img" 2>&1) || { remove "$dir"; fail "mkfs.xfs: $out"; }
out=$(mount -o loop "$dir.img" "$dir" 2>&1) || { remove "$dir"; fail "mount: $out"; }
# Tests may run as another user (the window's save as nobody).
chmod 1777 "$dir"
echo "$dir"
