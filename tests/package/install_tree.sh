#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that what a system needs is there
# and works: both programs answer --version (the window's without a display), the manual
# pages render without warnings, the bash completion offers the commands and options.
#
#   install_tree.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_tree: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > /dev/null

expect=(bin/pagelume-cli share/man/man1/pagelume-cli.1 share/bash-completion/completions/pagelume-cli
        share/doc/pagelume/help.html)
if [[ -x $build/pagelume ]]; then
  expect+=(bin/pagelume share/man/man1/pagelume.1 share/applications/pagelume.desktop
           share/icons/hicolor/scalable/apps/pagelume.svg)
fi
for f in "${expect[@]}"; do [[ -e $prefix/$f ]] || fail "$f was not installed"; done

out=$("$prefix/bin/pagelume-cli" --version) || fail "pagelume-cli --version failed"
[[ $out == *"$version"* ]] || fail "pagelume-cli --version says '$out', not $version"
if [[ -x $prefix/bin/pagelume ]]; then
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/pagelume" --version) ||
    fail "pagelume --version failed without a display"
  [[ $out == *"$version"* ]] || fail "pagelume --version says '$out', not $version"
fi

if command -v groff > /dev/null; then
  for page in "$prefix"/share/man/man1/*.1; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "$page does not render"
    [[ -z $warnings ]] || fail "$page: $warnings"
  done
fi

# The completion, as bash calls it for "pagelume-cli se" and "pagelume-cli info --j".
completion=$prefix/share/bash-completion/completions/pagelume-cli
offered() {
  bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _pagelume_cli pagelume-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
[[ $(offered pagelume-cli se) == *set* ]] || fail "the completion does not offer 'set'"
[[ $(offered pagelume-cli info --j) == *--json* ]] || fail "the completion does not offer 'info --json'"
[[ $(offered pagelume-cli set --ti) == *--title* ]] || fail "the completion does not offer 'set --title'"
echo "install_tree: $prefix holds a working installation"
