#!/usr/bin/env bash
# Cross-builds kavsite for 64-bit Windows with mingw-w64: one statically
# linked build/windows/kavsite.exe (the default theme is inside it) and
# build/windows/kavsite-windows.zip with the program, the README and the
# licences of the fonts it carries. Installs the Debian packages it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --windows

out=build/windows
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DKAVSITE_TESTS=OFF -DKAVSITE_WERROR=ON
cmake --build "$out" --target kavsite

# One file to copy: nothing but system DLLs may be needed beside it.
allowed='^(kernel32|msvcrt|user32|shell32|ws2_32|winhttp|crypt32|advapi32)\.dll$'
for dll in $(x86_64-w64-mingw32-objdump -p "$out/kavsite.exe" | sed -n 's/^\s*DLL Name: //p'); do
  if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
    echo "kavsite.exe needs $dll, which Windows does not have" >&2
    exit 1
  fi
done

stage="$out/zip/kavsite"
rm -rf "$out/zip" "$out/kavsite-windows.zip"
mkdir -p "$stage/licences"
cp "$out/kavsite.exe" README.md "$stage/"
cp "$out"/theme/fonts/*-LICENSE.txt "$stage/licences/"
(cd "$out/zip" && zip -qr ../kavsite-windows.zip kavsite)
echo "built $out/kavsite.exe and $out/kavsite-windows.zip"
