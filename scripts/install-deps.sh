#!/usr/bin/env bash
# Installs the Debian packages that building and testing kavsite need, when
# they are missing. Safe to run again: it installs nothing that is present.
set -euo pipefail

# libmicrohttpd-dev (found with pkg-config): the preview server of serve.
# libsource-highlight-dev (pkg-config): code highlighting at build time.
# python3-html5lib: the tests read every generated page with an HTML5 parser
# (tests/support/html5_check.py, run with /usr/bin/python3).
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libcurl4-openssl-dev libxxhash-dev
          googletest libgtest-dev openssl ca-certificates
          fonts-font-awesome fonts-firacode fonts-inter python3-fonttools python3-brotli python3-websockets python3-html5lib
          pkg-config libmicrohttpd-dev
          libsource-highlight-dev)
# nlohmann-json3-dev: the JSON report of the URL checks (url_report=PATH).
# strace: the test that a build without check_urls opens no connection.
packages+=(nlohmann-json3-dev strace)
# dpkg-dev: CPack's .deb (its dependencies are read with dpkg-shlibdeps).
packages+=(dpkg-dev)
# --windows: the Windows cross-build and its tests under Wine (mingw-w64 with
# POSIX threads, Wine, zip; GoogleTest is built from Debian's googletest source).
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 zip)
fi
# The browser test runs every page in Chromium; without it that test is skipped.
optional=(chromium)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
command -v python3 >/dev/null 2>&1 || missing+=(python3)
[ -x /usr/bin/python3 ] || missing+=(python3)

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  # Another package manager at work (an unattended upgrade, a second
  # script) holds the lock for a while: wait for it instead of failing.
  apt_get=($sudo apt-get -o DPkg::Lock::Timeout=600)
  if ! "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"; then
    "${apt_get[@]}" update
    "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"
  fi
fi

optional_missing=()
for package in "${optional[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    optional_missing+=("$package")
  fi
done
# The reader test also needs npm (it installs axe-core and vnu-jar, pinned,
# into the build folder) and Java (vnu-jar runs on it); asked by command, as
# either may come from elsewhere than Debian.
command -v npm >/dev/null 2>&1 || optional_missing+=(npm)
command -v java >/dev/null 2>&1 || optional_missing+=(openjdk-17-jre-headless)
if [ ${#optional_missing[@]} -gt 0 ]; then
  echo "installing: ${optional_missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get install -y --no-install-recommends "${optional_missing[@]}"; then
    $sudo apt-get update || true
    $sudo apt-get install -y --no-install-recommends "${optional_missing[@]}" ||
      echo "could not install ${optional_missing[*]}: the browser test will be skipped"
  fi
fi

# axe-core (npm, pinned) for the browser test's colour-contrast check of
# highlighted code, category pages and search results; without npm that
# check is skipped.
axe_dir=/opt/kavsite-test-deps
if [ ! -f "$axe_dir/node_modules/axe-core/axe.min.js" ] && command -v npm >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo mkdir -p "$axe_dir"
  $sudo npm install --prefix "$axe_dir" --no-audit --no-fund axe-core@4.10.3 >/dev/null ||
    echo "could not install axe-core: the colour-contrast check will be skipped"
fi
