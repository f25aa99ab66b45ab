# Sourced by the benchmark scripts (compare_*.sh): builds build-bench
# (Release, no tests) in the source tree and runs one of the Python drivers
# on the program it built, or on STRANDEL where that names another build.
#
#   run_bench DRIVER.py WORK ENTRIES RUNS
#
# WORK is the driver's scratch folder under build-bench.
cd "$(dirname "${BASH_SOURCE[0]}")/.."

run_bench() {
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRANDEL_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target strandel strandel_make_bench_text >/dev/null
  exec python3 "bench/$1" --strandel "${STRANDEL:-build-bench/strandel}" \
    --generator build-bench/strandel_make_bench_text --entries "$3" --runs "$4" --work "build-bench/$2"
}
