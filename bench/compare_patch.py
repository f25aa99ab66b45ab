#!/usr/bin/env python3
"""Times strandel diff and update after a generated game patch, beside cp.

Run through bench/compare_patch.sh, which builds what this needs.  Steps:
  1. the text generator of compare_with_cp.sh writes version 1 of a table of
     --entries entries; from it this script makes version 2 (5 % of the
     strings reworded, 1 % removed, 1 % added) and a translation of version 1
     (every string changed), and `strandel -c` compiles the three;
  2. `strandel export` writes the translation as a PO file (v1.po) and
     version 2 as a template (v2.pot);
  3. `strandel diff v1.tlk v2.tlk` is timed beside `cp` of the larger table,
     and `strandel update v1.po v2.tlk v2.po` beside `cp` of the larger of
     its PO files, interleaved, --runs times each: the medians, their ratio
     to cp and the peak memory of every run against the sizes of its inputs
     and output;
  4. where gettext is installed, `msgmerge --no-fuzzy-matching v1.po
     v2.pot` does the same update, once, as a reference.
The counts of the update are checked against the patch that was made.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

from compare_with_cp import MB, run, check


def entries_of(path):
    """The (ID, text) pairs of a plain-layout UTF-16LE text as the generator writes it."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-16")
    pairs = []
    for block in text.split("\r\n\r\n{"):
        block = block.lstrip("{")
        if not block:
            continue
        head, _, body = block.partition("\r\n")
        pairs.append((int(head.rstrip("}")), body.rstrip("\r\n") if body.endswith("\r\n") else body))
    return pairs


def write_text(path, pairs):
    with open(path, "wb") as f:
        f.write("\ufeff".encode("utf-16-le"))
        f.write("".join("{%d}\r\n%s\r\n\r\n" % (i, t) for i, t in pairs).encode("utf-16-le", "surrogatepass"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--strandel", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--entries", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    w = lambda name: os.path.join(args.work, name)  # noqa: E731
    strandel = os.path.abspath(args.strandel)

    check([args.generator, str(args.entries), w("v1.txt")])
    v1 = entries_of(w("v1.txt"))
    # Every hundredth string removed, every twentieth (of the others)
    # reworded, and one new ID after every hundredth: 1 %, 5 %, 1 %.
    v2, changed, removed, added = [], 0, 0, 0
    top = max(i for i, _ in v1) + 1
    for n, (i, t) in enumerate(v1):
        if n % 100 == 50:
            removed += 1
            continue
        if n % 20 == 7:
            t = "Reworded: " + t
            changed += 1
        v2.append((i, t))
        if n % 100 == 99:
            v2.append((top, "A new string after the patch, number %d." % top))
            top += 1
            added += 1
    write_text(w("v2.txt"), v2)
    write_text(w("de.txt"), [(i, "DE " + t) for i, t in v1])
    for name in ("v1", "v2", "de"):
        check([strandel, "-q", "-c", w(name + ".txt"), w(name + ".tlk")])
    check([strandel, "export", "-q", w("v1.tlk"), w("de.tlk"), w("v1.po")])
    check([strandel, "export", "-q", w("v2.tlk"), w("v2.pot")])

    size = {n: os.path.getsize(w(n)) for n in ("v1.tlk", "v2.tlk", "v1.po")}
    print(f"{len(v1)} entries in version 1, {len(v2)} in version 2: {changed} reworded, {removed} removed, "
          f"{added} added; tables {size['v1.tlk'] / MB:.1f} and {size['v2.tlk'] / MB:.1f} MB, "
          f"v1.po {size['v1.po'] / MB:.1f} MB")

    larger_table = w("v1.tlk") if size["v1.tlk"] >= size["v2.tlk"] else w("v2.tlk")
    jobs = [
        ("diff", [strandel, "diff", "-q", w("v1.tlk"), w("v2.tlk")], larger_table, 1,
         size["v1.tlk"] + size["v2.tlk"]),
        ("update", [strandel, "update", "-q", w("v1.po"), w("v2.tlk"), w("v2.po")], None, 0, None),
    ]
    cp = shutil.which("cp") or "/bin/cp"
    times = {j[0]: [] for j in jobs}
    cps = {j[0]: [] for j in jobs}
    memory = {j[0]: [] for j in jobs}
    for _ in range(args.runs):
        for name, argv, copied, status, _ in jobs:
            wall, peak, code, _ = run(argv)
            if code != status:
                sys.exit(f"{name} ended with {code}, not {status}")
            times[name].append(wall)
            memory[name].append(peak)
            # update's larger file: v1.po or the v2.po it wrote.
            source = copied or (w("v1.po") if size["v1.po"] >= os.path.getsize(w("v2.po")) else w("v2.po"))
            cps[name].append(run([cp, source, w("copy")])[0])

    out = subprocess.run([strandel, "update", w("v1.po"), w("v2.tlk"), w("v2.po")], capture_output=True, text=True)
    expected = f"strandel: {len(v1) - removed - changed} kept, {changed} fuzzy, {added} new, 0 untranslated, {removed} obsolete\n"
    if out.stderr != expected:
        sys.exit(f"update said {out.stderr!r}, not {expected!r}")
    size["v2.po"] = os.path.getsize(w("v2.po"))
    inputs = {"diff": size["v1.tlk"] + size["v2.tlk"], "update": size["v1.po"] + size["v2.tlk"] + size["v2.po"]}

    print(f"{'':8}{'median':>9}{'cp':>9}{'ratio':>7}  {'peak memory':>12}  {'2 x (in + out)':>15}")
    for name, *_ in jobs:
        t, c = statistics.median(times[name]), statistics.median(cps[name])
        print(f"{name:8}{t:8.3f}s{c:8.3f}s{t / c:6.1f}x  {max(memory[name]) / MB:9.0f} MB  "
              f"{2 * inputs[name] / MB:12.0f} MB")
    if shutil.which("msgmerge"):
        start = time.perf_counter()
        wall, peak, code, _ = run(["msgmerge", "--no-fuzzy-matching", "-q", "-o", w("msgmerge.po"), w("v1.po"),
                                   w("v2.pot")])
        print(f"msgmerge --no-fuzzy-matching: {wall:.3f}s, {peak / MB:.0f} MB (status {code}), "
              f"{wall / statistics.median(times['update']):.1f}x the time of update")
    else:
        print("msgmerge is not installed: no reference (Debian: apt-get install -y gettext)")


if __name__ == "__main__":
    main()
