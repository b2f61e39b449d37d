#!/usr/bin/env bash
# Builds the Debian package and installs it on this machine with apt-get, then runs the
# installed programs. Meant for a scratch Debian 12 root (../shared/tools/fresh-run.sh),
# not for a machine you use: it installs the package system-wide.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DPAGELUME_BUILD_TESTS=OFF > /dev/null
cmake --build build-package -j"$(nproc 2>/dev/null || echo 2)" > /dev/null
cmake --build build-package --target package
deb=$(ls build-package/pagelume_*.deb)
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q "./$deb"
command -v pagelume pagelume-cli
pagelume-cli --version
env -u DISPLAY pagelume --version
man -w pagelume pagelume-cli 2>/dev/null || ls /usr/share/man/man1/pagelume*.1
qpdf --empty /tmp/empty.pdf
pagelume-cli info --json /tmp/empty.pdf
# The window starts and stays up until stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 pagelume /tmp/empty.pdf || status=$?
[[ $status == 124 ]] || { echo "check-package: the window ended with status $status" >&2; exit 1; }
echo "check-package: $deb installs and runs"
