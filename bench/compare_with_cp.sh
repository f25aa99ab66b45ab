#!/usr/bin/env bash
# Times strandel -d, -dx, -dt and -c against cp of the same text, on a large
# generated text.  Usage:
#
#   bench/compare_with_cp.sh [entries] [runs]          (200000 and 5 by default)
#
# It builds build-bench (Release) in the source tree, writes its files to
# build-bench/compare, and prints medians, ratios to cp and the peak memory
# of every run.  To time another build of the program (an older one, say),
# set STRANDEL to its path.  That the reference decoder and encoder give the
# same bytes as the program's is checked by the test suite (the CodePaths
# tests and the fuzz corpus replays), not here: the program has only its
# fast paths.
set -euo pipefail
cd "$(dirname "$0")/.."
entries="${1:-200000}"
runs="${2:-5}"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRANDEL_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target strandel strandel_make_bench_text >/dev/null

exec python3 bench/compare_with_cp.py --strandel "${STRANDEL:-build-bench/strandel}" \
  --generator build-bench/strandel_make_bench_text --entries "$entries" --runs "$runs" --work build-bench/compare
