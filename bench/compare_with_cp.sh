#!/usr/bin/env bash
# Times strandel -d, -dx, -dt and -c against cp of the same text, on a large
# generated text, and checks first that the reference paths give the same
# bytes.  Usage:
#
#   bench/compare_with_cp.sh [entries] [runs]          (200000 and 5 by default)
#
# It builds build-bench (Release) and build-bench-ref (Release with the test
# switches, run with STRANDEL_REFERENCE=1) in the source tree, writes its files to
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
  cmake -S . -B build-bench-ref -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRANDEL_TESTS=OFF -DSTRANDEL_TEST_SWITCHES=ON >/dev/null
  cmake --build build-bench-ref -j2 --target strandel >/dev/null
  printf '#!/bin/sh\nSTRANDEL_REFERENCE=1 exec "%s" "$@"\n' "$PWD/build-bench-ref/strandel" >build-bench-ref/strandel-reference
  chmod +x build-bench-ref/strandel-reference
  REFERENCE=build-bench-ref/strandel-reference
fi

exec python3 bench/compare_with_cp.py --strandel "${STRANDEL:-build-bench/strandel}" --reference "$REFERENCE" \
  --generator build-bench/strandel_make_bench_text --entries "$entries" --runs "$runs" --work build-bench/compare
