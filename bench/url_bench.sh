#!/usr/bin/env bash
# URL check benchmark: 2,000 distinct URLs over 20 hosts (20 ports on
# 127.0.0.1, served by the benchmark itself) that answer each request after
# 50 ms, checked with the default per-host limit (4) and enough workers for
# every host at once (20 x 4 = 80). The bound set by the per-host limit is
# URLs per host / limit x 50 ms = 100 / 4 x 50 ms = 1,250 ms. A second pool
# then checks the same URLs from the cache the first one wrote. Prints every
# run and the medians.
#
# usage: bench/url_bench.sh [runs]   (default 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
count=2000
hosts=20
delay=50
workers=80

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVSITE_TESTS=OFF >/dev/null
ninja -C build/release kavsite_urlcheck kavsite_base >/dev/null
mkdir -p bench/out
c++ -std=c++20 -O2 -Isrc bench/url_bench.cpp build/release/libkavsite_urlcheck.a build/release/libkavsite_base.a \
    -lpthread -ldl -o bench/out/url_bench

work=$(mktemp -d /tmp/kavsite-urlbench-XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) logical processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
firsts=()
cached=()
for run in $(seq "$runs"); do
  line=$(bench/out/url_bench "$work/cache" "$delay" "$count" "$hosts" "$workers")
  echo "run $run: $line"
  firsts+=("$(echo "$line" | sed 's/.*first_ms=\([0-9.]*\).*/\1/')")
  cached+=("$(echo "$line" | sed 's/.*cached_ms=\([0-9.]*\).*/\1/')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
first=$(median "${firsts[@]}")
echo "median first run: ${first} ms (bound 1250 ms, ratio $(awk -v f="$first" 'BEGIN {printf "%.3f", f / 1250}'))"
echo "median second run (cache): $(median "${cached[@]}") ms"
