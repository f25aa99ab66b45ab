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
source "$(dirname "$0")/run_bench.sh"
run_bench compare_patch.py patch "${1:-1000000}" "${2:-3}"
