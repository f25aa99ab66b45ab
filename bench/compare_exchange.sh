#!/usr/bin/env bash
# Times strandel export and import in every exchange format against cp, on a
# generated source/target pair.  Usage:
#
#   bench/compare_exchange.sh [entries] [runs]          (200000 and 5 by default)
#
# It builds build-bench (Release) in the source tree, writes its files to
# build-bench/exchange, and prints medians, ratios to cp and the peak memory
# of every run beside twice the inputs and output.  STRANDEL times another
# build of the program.
set -euo pipefail
cd "$(dirname "$0")/.."
entries="${1:-200000}"
runs="${2:-5}"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRANDEL_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target strandel strandel_make_bench_text >/dev/null

exec python3 bench/compare_exchange.py --strandel "${STRANDEL:-build-bench/strandel}" \
  --generator build-bench/strandel_make_bench_text --entries "$entries" --runs "$runs" --work build-bench/exchange
