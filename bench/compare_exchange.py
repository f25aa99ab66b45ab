#!/usr/bin/env python3
"""Times strandel export and import in every exchange format against cp, on a generated source/target pair.

Run through bench/compare_exchange.sh, which builds what this needs.  Steps:
  1. the generator writes a plain-layout text of --entries entries, and its
     translation is made from it here (every string changed, ID for ID);
     `strandel -c` compiles both into talk tables;
  2. for each format, `export source.tlk target.tlk out.FORMAT` and
     `import out.FORMAT source.tlk back.tlk` are timed against `cp` of the
     larger of the job's inputs and output, interleaved, --runs times each;
     the import must give back the target table byte for byte;
  3. the medians, the ratios to cp and the peak memory are printed, the
     memory beside 2 x (inputs + output);
  4. where translate-toolkit is installed, its po2csv on the same PO file
     and its xliff2po on the same XLIFF 1.2 file are timed once, as a
     reference.
"""

import os
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_with_cp import MB, bench_arguments, check, run, same_bytes  # noqa: E402

FORMATS = ["po", "xliff", "xliff2", "csv", "tsv", "json", "json-structured"]


def translate(source, target):
    """The target text: each string line of the plain layout changed (upper and lower case swapped, a tag added)."""
    with open(source, "rb") as f:
        text = f.read().decode("utf-16-le")
    lines = text.split("\r\n")
    out = []
    after_id = False
    for line in lines:
        if after_id:
            out.append(line.swapcase() + " [de]" if line else line)
            after_id = False
            continue
        out.append(line)
        after_id = line.startswith("{") and line.endswith("}") and line[1:-1].lstrip("\ufeff-").isdigit()
    with open(target, "wb") as f:
        f.write("\r\n".join(out).encode("utf-16-le"))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--translate":
        translate(sys.argv[2], sys.argv[3])
        return
    args, w, strandel = bench_arguments(__doc__, 200000, 5)
    check([args.generator, str(args.entries), w("source.txt")])
    # In a process of its own: a child's peak memory counts the pages of the
    # process it was forked from, and this one would keep the whole text.
    check([sys.executable, os.path.abspath(__file__), "--translate", w("source.txt"), w("target.txt")])
    check([strandel, "-c", w("source.txt"), w("source.tlk")])
    check([strandel, "-c", w("target.txt"), w("target.tlk")])
    tables = os.path.getsize(w("source.tlk")) + os.path.getsize(w("target.tlk"))
    print(f"{args.entries} entries: source table {os.path.getsize(w('source.tlk')) / MB:.1f} MB, "
          f"target table {os.path.getsize(w('target.tlk')) / MB:.1f} MB")

    jobs = []
    for name in FORMATS:
        out = w("out." + name)
        check([strandel, "export", "-q", "--format", name, w("source.tlk"), w("target.tlk"), out])
        size = os.path.getsize(out)
        jobs.append((f"export {name}", [strandel, "export", "-q", "--format", name, w("source.tlk"),
                                        w("target.tlk"), out], tables, size, out))
        jobs.append((f"import {name}", [strandel, "import", "-q", "-f", "--format", name, out, w("source.tlk"),
                                        w("back.tlk")], size + os.path.getsize(w("source.tlk")),
                     os.path.getsize(w("target.tlk")), out))
    cp = shutil.which("cp") or "/bin/cp"
    times = {j[0]: [] for j in jobs}
    cps = {j[0]: [] for j in jobs}
    memory = {j[0]: [] for j in jobs}
    load = os.getloadavg()[0]
    for _ in range(args.runs):
        for name, argv, inputs, output, exchange in jobs:
            larger = exchange if os.path.getsize(exchange) >= os.path.getsize(w("target.tlk")) else w("target.tlk")
            wall, _, code, _ = run([cp, larger, w("copy.bin")])
            cps[name].append(wall)
            wall, peak, code, _ = run(argv)
            if code != 0:
                sys.exit(f"{name} failed ({code})")
            if name.startswith("import") and not same_bytes(w("back.tlk"), w("target.tlk")):
                sys.exit(f"{name} does not give back the target table")
            times[name].append(wall)
            memory[name].append(peak)

    print(f"\nmedians of {args.runs} runs, each beside cp of the larger file in the same round "
          f"(load average {load:.1f} at the start, on {os.cpu_count()} processors):")
    print(f"{'run':24} {'wall':>8} {'cp':>8} {'x cp':>6} {'peak MB':>8} {'2x(in+out) MB':>14}  exchange file")
    for name, _, inputs, output, exchange in jobs:
        t, c = statistics.median(times[name]), statistics.median(cps[name])
        peak = max(memory[name])
        print(f"{name:24} {t * 1000:6.0f}ms {c * 1000:6.0f}ms {t / c:6.1f} {peak / MB:8.0f} "
              f"{2 * (inputs + output) / MB:14.0f}  {os.path.getsize(exchange) / MB:.1f} MB")

    po2csv = shutil.which("po2csv")
    if po2csv:
        wall, peak, code, _ = run([po2csv, "--progress=none", w("out.po"), w("toolkit.csv")])
        print(f"\ntranslate-toolkit po2csv on the same PO file: {wall:.1f} s, peak memory {peak / MB:.0f} MB"
              f" (exit {code})")
    xliff2po = shutil.which("xliff2po")
    if xliff2po:
        # It slows down with the size of the file: it is given two minutes.
        wall, peak, code, _ = run([xliff2po, "--progress=none", w("out.xliff"), w("toolkit.po")], timeout=120)
        ended = f"exit {code}" if code is not None else "stopped after two minutes, unfinished"
        print(f"translate-toolkit xliff2po on the same XLIFF 1.2 file: {wall:.1f} s, peak memory {peak / MB:.0f} MB"
              f" ({ended})")
    for name in ["copy.bin", "back.tlk", "toolkit.csv", "toolkit.po"] + ["out." + f for f in FORMATS]:
        if os.path.exists(w(name)):
            os.remove(w(name))


if __name__ == "__main__":
    main()
