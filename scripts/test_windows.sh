#!/usr/bin/env bash
# The Windows part of the tests, on Linux: cross-builds kavsite.exe and the
# unit tests with mingw-w64 and runs them under Wine, then builds the example
# site with kavsite.exe under Wine and compares its pages with those of the
# Linux program (deploy mode: byte for byte; local mode: the same once each
# root's file:// prefix is taken out). Needs build/plain/kavsite, which
# scripts/test.sh builds first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --windows
start=$(date +%s)

export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
mkdir -p "$WINEPREFIX"
# Wine's helper processes inherit the output pipe of whoever starts them
# first, and ctest would wait for them for ever: the server and the prefix
# are started here, detached from every pipe.
setsid "$wineserver" -p </dev/null >/dev/null 2>&1 &
setsid "$wine" wineboot -i </dev/null >/dev/null 2>&1 || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

echo "== Windows build (mingw-w64), tests under Wine =="
cmake -S . -B build/windows-tests -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVSITE_WERROR=ON
cmake --build build/windows-tests
ctest --test-dir build/windows-tests --output-on-failure -j"$(nproc)"

echo "== example site: kavsite.exe under Wine against the Linux program =="
work="$PWD/build/windows-tests/example"
rm -rf "$work"
failed=0
for mode in deploy local; do
  mkdir -p "$work/$mode/linux" "$work/$mode/windows"
  cp -R examples/site/. "$work/$mode/linux/"
  cp -R examples/site/. "$work/$mode/windows/"
  # kavsite.exe has no code highlighter (Debian has no Windows build of
  # Source-highlight): both builds leave code plain.
  flags=(highlight=0)
  [ "$mode" = deploy ] && flags+=(deploy)
  build/plain/kavsite targ_p="$work/$mode/linux/documents" root_p="$work/$mode/linux/" "${flags[@]}" \
    >"$work/$mode/linux.out"
  # The Windows program gets Windows paths, with backslashes.
  winroot="Z:$(echo "$work/$mode/windows" | tr / '\\')"
  "$wine" build/windows-tests/kavsite.exe "targ_p=$winroot\\documents" "root_p=$winroot\\" "${flags[@]}" \
    >"$work/$mode/windows.out" </dev/null
  if ! cmp -s "$work/$mode/linux.out" "$work/$mode/windows.out"; then
    echo "$mode: the reports differ:"; diff "$work/$mode/linux.out" "$work/$mode/windows.out" | head -20
    failed=1
  fi
  pages=0
  while IFS= read -r page; do
    pages=$((pages + 1))
    if [ ! -f "$work/$mode/windows/html/$page" ]; then
      echo "$mode: $page is missing from the Windows build"; failed=1; continue
    fi
    if ! cmp -s <(sed "s#file://$work/$mode/linux/#ROOT/#g" "$work/$mode/linux/html/$page") \
                <(sed "s#file:///Z:$work/$mode/windows/#ROOT/#g" "$work/$mode/windows/html/$page"); then
      echo "$mode: $page differs"; failed=1
    fi
  done < <(cd "$work/$mode/linux/html" && find . -type f | sort)
  extra=$(cd "$work/$mode/windows/html" && find . -type f | wc -l)
  [ "$extra" -eq "$pages" ] || { echo "$mode: the Windows build wrote $extra files, Linux $pages"; failed=1; }
  # In deploy mode no page names its root: they must be the same bytes.
  [ "$mode" = deploy ] && ! diff -r "$work/$mode/linux/html" "$work/$mode/windows/html" >/dev/null && {
    echo "deploy: pages differ byte for byte"; failed=1; }
  echo "$mode: $pages files compared"
done
[ "$failed" -eq 0 ] || { echo "the Windows build's pages differ from the Linux build's"; exit 1; }
echo "Windows part passed under Wine in $(( $(date +%s) - start )) s"
