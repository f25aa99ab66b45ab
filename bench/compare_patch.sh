#!/usr/bin/env bash
# Times strandel diff and update after a generated game patch (5 % of the
# strings reworded, 1 % removed, 1 % added) beside cp of the larger file,
# with their peak memory, and msgmerge --no-fuzzy-matching on the same data
# as a reference.  Usage:
#
#   bench/compare_patch.sh [entries] [runs]          (1000000 and 3 by default)
#
# It builds build-bench (Release) and writes its files to build-bench/patch.
# STRANDEL=path/to/strandel times another build.
set -euo pipefail
cd "$(dirname "$0")/.."
entries="${1:-1000000}"
runs="${2:-3}"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRANDEL_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target strandel strandel_make_bench_text >/dev/null

exec python3 bench/compare_patch.py --strandel "${STRANDEL:-build-bench/strandel}" \
  --generator build-bench/strandel_make_bench_text --entries "$entries" --runs "$runs" --work build-bench/patch
