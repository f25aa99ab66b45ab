#!/usr/bin/env bash
# Times strandel -d, -dx, -dt and -c against cp of the same text, on a large
# generated text, and checks first that the reference paths give the same
# bytes.  Usage:
#
#   bench/compare_with_cp.sh [entries] [runs]          (200000 and 5 by default)
#
# It builds build-bench (Release) and build-bench-ref (Release with
# STRANDEL_REFERENCE) in the source tree, writes its files to
# build-bench/compare, and prints medians, ratios to cp and the peak memory
# of every run.  To time another build of the program (an older one, say),
# set STRANDEL to its path; REFERENCE=none skips the reference check.
set -euo pipefail
cd "$(dirname "$0")/.."
entries="${1:-200000}"
runs="${2:-5}"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRANDEL_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target strandel strandel_make_bench_text >/dev/null
if [ -z "${REFERENCE:-}" ]; then
  cmake -S . -B build-bench-ref -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRANDEL_TESTS=OFF -DSTRANDEL_REFERENCE=ON >/dev/null
  cmake --build build-bench-ref -j2 --target strandel >/dev/null
  REFERENCE=build-bench-ref/strandel
fi

exec python3 bench/compare_with_cp.py --strandel "${STRANDEL:-build-bench/strandel}" --reference "$REFERENCE" \
  --generator build-bench/strandel_make_bench_text --entries "$entries" --runs "$runs" --work build-bench/compare
