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
source "$(dirname "$0")/run_bench.sh"
run_bench compare_exchange.py exchange "${1:-200000}" "${2:-5}"
