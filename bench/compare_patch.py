#!/usr/bin/env python3
"""Times strandel diff and update after a generated game patch, beside cp.

Run through bench/compare_patch.sh, which builds what this needs.  Steps:
  1. the text generator of compare_with_cp.sh writes version 1 of a table of
     --entries entries; from it a process of its own makes version 2 (5 % of
     the strings reworded, 1 % removed, 1 % added) and a translation of
     version 1 (every string changed), and `strandel -c` compiles the three;
  2. `strandel export` writes the translation as a PO file (v1.po) and
     version 2 as a template (v2.pot);
  3. `strandel diff v1.tlk v2.tlk` is timed beside `cp` of the larger table,
     and `strandel update v1.po v2.tlk v2.po` beside `cp` of the larger of
     its PO files, interleaved, --runs times each: the medians, their ratio
     to cp and the peak memory of every run against twice the sizes of its
     inputs and output;
  4. where gettext is installed, `msgmerge --no-fuzzy-matching v1.po
     v2.pot` does the same update, once, as a reference.
The counts of the update are checked against the patch that was made.
"""

import os
import shutil
import statistics
import subprocess
import sys

from compare_with_cp import MB, bench_arguments, run, check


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
        pairs.append((int(head.rstrip("}")), body.rstrip("\r\n")))  # a raw line break is never part of a string
    return pairs


def write_text(path, pairs):
    with open(path, "wb") as f:
        f.write("\ufeff".encode("utf-16-le"))
        f.write("".join("{%d}\r\n%s\r\n\r\n" % (i, t) for i, t in pairs).encode("utf-16-le", "surrogatepass"))


def make_versions(work):
    """Writes v2.txt and de.txt from v1.txt; prints the counts of the patch.

    Run in a process of its own: the peak memory of a child is counted from
    the fork, so a program forked by a Python process that holds a million
    strings would be charged for them."""
    w = lambda name: os.path.join(work, name)  # noqa: E731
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
    print(len(v1), len(v2), changed, removed, added)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--make-versions":
        return make_versions(sys.argv[2])
    args, w, strandel = bench_arguments(__doc__, 1000000, 3)

    check([args.generator, str(args.entries), w("v1.txt")])
    made = subprocess.run([sys.executable, os.path.abspath(__file__), "--make-versions", args.work],
                          capture_output=True, text=True, check=True)
    entries1, entries2, changed, removed, added = map(int, made.stdout.split())
    for name in ("v1", "v2", "de"):
        check([strandel, "-q", "-c", w(name + ".txt"), w(name + ".tlk")])
    check([strandel, "export", "-q", w("v1.tlk"), w("de.tlk"), w("v1.po")])
    check([strandel, "export", "-q", w("v2.tlk"), w("v2.pot")])
    check([strandel, "update", "-q", w("v1.po"), w("v2.tlk"), w("v2.po")])

    with open(w("diff.txt"), "wb") as out:
        subprocess.run([strandel, "diff", "-q", w("v1.tlk"), w("v2.tlk")], stdout=out)
    size = {n: os.path.getsize(w(n)) for n in ("v1.tlk", "v2.tlk", "v1.po", "v2.po", "diff.txt")}
    print(f"{entries1} entries in version 1, {entries2} in version 2: {changed} reworded, {removed} removed, "
          f"{added} added; tables {size['v1.tlk'] / MB:.1f} and {size['v2.tlk'] / MB:.1f} MB, "
          f"v1.po {size['v1.po'] / MB:.1f} MB, v2.po {size['v2.po'] / MB:.1f} MB, the diff {size['diff.txt'] / MB:.1f} MB")

    # The files just made (over a gigabyte) are still being written to the
    # disk: flushed first, so that the runs are not timed against that, and
    # update, which flushes its output before it replaces the old one, does
    # not wait behind it.
    os.sync()
    larger_table = w("v1.tlk") if size["v1.tlk"] >= size["v2.tlk"] else w("v2.tlk")
    larger_po = w("v1.po") if size["v1.po"] >= size["v2.po"] else w("v2.po")
    jobs = [
        # name, command, its exit status, the file cp copies, the bytes of its inputs and output
        ("diff", [strandel, "diff", "-q", w("v1.tlk"), w("v2.tlk")], 1, larger_table,
         size["v1.tlk"] + size["v2.tlk"] + size["diff.txt"]),
        ("update", [strandel, "update", "-q", w("v1.po"), w("v2.tlk"), w("v2.po")], 0, larger_po,
         size["v1.po"] + size["v2.tlk"] + size["v2.po"]),
    ]
    cp = shutil.which("cp") or "/bin/cp"
    times = {j[0]: [] for j in jobs}
    cps = {j[0]: [] for j in jobs}
    memory = {j[0]: [] for j in jobs}
    for _ in range(args.runs):
        for name, argv, status, copied, _ in jobs:
            wall, peak, code, _ = run(argv)
            if code != status:
                sys.exit(f"{name} ended with {code}, not {status}")
            times[name].append(wall)
            memory[name].append(peak)
            cps[name].append(run([cp, copied, w("copy")])[0])

    out = subprocess.run([strandel, "update", w("v1.po"), w("v2.tlk"), w("v2.po")], capture_output=True, text=True)
    expected = (f"strandel: {entries1 - removed - changed} kept, {changed} fuzzy, {added} new, 0 untranslated, "
                f"{removed} obsolete\n")
    if out.stderr != expected:
        sys.exit(f"update said {out.stderr!r}, not {expected!r}")

    print(f"{'':8}{'median':>9}{'cp':>9}{'ratio':>7}  {'peak memory':>12}  {'2 x (in + out)':>15}")
    for name, _, _, _, files in jobs:
        t, c = statistics.median(times[name]), statistics.median(cps[name])
        print(f"{name:8}{t:8.3f}s{c:8.3f}s{t / c:6.1f}x  {max(memory[name]) / MB:9.0f} MB  {2 * files / MB:12.0f} MB")
    if shutil.which("msgmerge"):
        wall, peak, code, _ = run(["msgmerge", "--no-fuzzy-matching", "-q", "-o", w("msgmerge.po"), w("v1.po"),
                                   w("v2.pot")])
        print(f"msgmerge --no-fuzzy-matching v1.po v2.pot: {wall:.3f}s, {peak / MB:.0f} MB (status {code}), "
              f"{wall / statistics.median(times['update']):.1f}x the time of update")
    else:
        print("msgmerge is not installed: no reference (Debian: apt-get install -y gettext)")


if __name__ == "__main__":
    main()
