#!/usr/bin/env bash
# Unpacks Debian's vsftpd, and the libwrap0 it links, into BUILD/vsftpd/root (BUILD: the build
# folder given, build/ by default) for the FTPS tests:
# the tests run it from there with a configuration of their own, so no system service is
# installed. Quick when it is there already.
set -euo pipefail
cd "$(dirname "$0")/.."
dest="${1:-build}/vsftpd"
[ -x "$dest/root/usr/sbin/vsftpd" ] && [ -e "$dest/root/usr/lib/x86_64-linux-gnu/libwrap.so.0" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q >/dev/null
rm -rf "$dest"
mkdir -p "$dest/debs"
(cd "$dest/debs" && apt-get download -q vsftpd libwrap0 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
for deb in "$dest"/debs/*.deb; do
  dpkg -x "$deb" "$dest/root"
done
[ -x "$dest/root/usr/sbin/vsftpd" ]
