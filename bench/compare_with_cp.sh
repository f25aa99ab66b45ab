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
source "$(dirname "$0")/run_bench.sh"
run_bench compare_with_cp.py compare "${1:-200000}" "${2:-5}"
