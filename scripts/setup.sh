#!/usr/bin/env bash
# Installs the Debian packages the project needs. Quick when everything is already there.
#   scripts/setup.sh        everything: building, running, the tests, the benchmarks and packaging
#   scripts/setup.sh run    only what building and running the two programs need
set -euo pipefail

# Building and running the window and the data tool, and the sample list of QSL managers.
run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libsqlcipher-dev
  libshp-dev libcurl4-openssl-dev libssl-dev
  libcanberra-dev sound-theme-freedesktop
  cqrlog-data
)
# The tests, the benchmarks, the screenshot and the Debian package.
test_packages=(
  sqlcipher
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pyftpdlib python3-dbfread curl
  xvfb x11-apps x11-utils imagemagick
  fonts-liberation fonts-dejavu-core
  desktop-file-utils appstream lintian dpkg-dev fakeroot file
  locales
)

packages=("${run_packages[@]}")
[ "${1:-}" = run ] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = run ] && exit 0

# The date tests pin de_DE and en_US; make sure both locales exist.
if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$' || ! locale -a 2>/dev/null | grep -qi '^en_US.utf8$'; then
  for l in "de_DE.UTF-8 UTF-8" "en_US.UTF-8 UTF-8"; do
    grep -q "^$l" /etc/locale.gen 2>/dev/null || echo "$l" | $sudo tee -a /etc/locale.gen >/dev/null
  done
  $sudo locale-gen >/dev/null
fi
