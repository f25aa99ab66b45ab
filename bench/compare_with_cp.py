#!/usr/bin/env python3
"""Times strandel against cp of the same text, in one run, on a large generated text.

Run through bench/compare_with_cp.sh, which builds what this needs; see there
and CONTRIBUTING.md.  Steps:
  1. the generator writes a plain-layout text of --entries entries (mostly
     Latin, a tenth CJK, repeated strings, line breaks), and `strandel -c`
     compiles it into a talk table;
  2. `-d`, `-dx`, `-dt` and `-c` are timed against `cp` of their own text
     (the output text for -d*, the input text for -c), interleaved, --runs
     times each, and the medians and ratios printed with each run's peak
     memory, read from the child's resource usage;
  3. two crafted tables (a tree that loops back to its root; records at
     neighbouring offsets of a long stream without end codes) must be
     refused, and the time that takes is printed.
"""

import argparse
import os
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import time

MB = 1024 * 1024


def limit_memory(size):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (size, size))
    return apply


def run(argv, timeout=None, memory=None):
    """Runs argv; returns (wall seconds, peak memory in bytes, exit status or None if stopped,
    processor seconds in user and system mode).

    `memory` caps the child's address space, so that a program that would
    hold a crafted table's quadratic text fails instead of filling the machine.
    """
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=limit_memory(memory) if memory else None)
    deadline = None if timeout is None else start + timeout
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG if deadline else 0)
        if pid != 0:
            break
        if time.perf_counter() > deadline:
            child.kill()
            pid, status, usage = os.wait4(child.pid, 0)
            child.returncode = -9
            return time.perf_counter() - start, usage.ru_maxrss * 1024, None, usage.ru_utime + usage.ru_stime
        time.sleep(0.01)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode > 127:  # the program's negative statuses
        child.returncode -= 256
    return wall, usage.ru_maxrss * 1024, child.returncode, usage.ru_utime + usage.ru_stime


def check(argv):
    wall, _, code, _ = run(argv)
    if code != 0:
        sys.exit(f"failed ({code}): {' '.join(argv)}")
    return wall


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(MB), fb.read(MB)
            if x != y:
                return False
            if not x:
                return True


def table(records, values, words):
    """A talk table as the writer lays it out (fixed prefix, root record, three lists)."""
    prefix = b"GFF V4.0PC  TLK V0.5" + struct.pack("<II", 2, 120)
    prefix += b"HTLK" + struct.pack("<III", 3, 60, 12) + b"HSTR" + struct.pack("<III", 2, 96, 8)
    prefix += struct.pack("<IIIIIIIII", 19006, 0xC0000001, 0, 19007, 0x80000005, 4, 19008, 0x80000004, 8)
    prefix += struct.pack("<IIIIII", 19004, 4, 0, 19005, 4, 4)
    e, v = len(records), len(values)
    data = struct.pack("<III", 12, 16 + 8 * e, 20 + 8 * e + 4 * v)
    data += struct.pack("<I", e) + b"".join(struct.pack("<II", i, o) for i, o in records)
    data += struct.pack("<I", v) + struct.pack(f"<{v}i", *values)
    data += struct.pack("<I", len(words)) + b"".join(struct.pack("<I", w) for w in words)
    return prefix + data


def crafted_tables(work):
    # Node 0 = ('A', node 1), node 1 = (node 0, end) is the root: the stream
    # 0 1 0 1 ... goes root, node 0, root, ... and never meets a leaf.
    loop = table([(i, 40 * i) for i in range(20000)], [-66, 1, 0, -1], [0xAAAAAAAA] * 50000)
    # Node 0 = ('A', 'B'), node 1 = (node 0, end): a stream of 0 bits is
    # "AAAA..." without an end; 65,536 records start at bits 0, 1, 2, ...
    neighbours = table([(i, i) for i in range(65536)], [-66, -67, 0, -1], [0] * 131072)
    out = []
    for name, file, data in (("a tree that loops (%d KB)" % (len(loop) // 1024), "loop.tlk", loop),
                             ("neighbouring offsets (%d KB)" % (len(neighbours) // 1024), "neighbours.tlk", neighbours)):
        path = os.path.join(work, file)
        with open(path, "wb") as f:
            f.write(data)
        out.append((name, path))
    return out


def bench_arguments(doc, entries, runs, more=None):
    """The arguments every benchmark driver takes, parsed, and its work folder made.

    `more`, if given, adds a driver's own arguments to the parser.  Returns
    the arguments, a function that names a file in the work folder, and the
    program's absolute path."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--strandel", required=True, help="the program to time")
    parser.add_argument("--generator", required=True, help="strandel_make_bench_text")
    parser.add_argument("--entries", type=int, default=entries)
    parser.add_argument("--runs", type=int, default=runs)
    parser.add_argument("--work", required=True, help="a scratch folder (its files are replaced)")
    if more:
        more(parser)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    return args, lambda name: os.path.join(args.work, name), os.path.abspath(args.strandel)


def main():
    args, w, strandel = bench_arguments(
        __doc__, 200000, 5, lambda parser: parser.add_argument("--crafted-timeout", type=float, default=30.0))
    check([args.generator, str(args.entries), w("text.txt")])
    check([strandel, "-c", w("text.txt"), w("table.tlk")])
    for option, name in (("-d", "plain.txt"), ("-dx", "xml.txt"), ("-dt", "nesting.txt")):
        check([strandel, option, w("table.tlk"), w(name)])
    if not same_bytes(w("plain.txt"), w("text.txt")):
        sys.exit("-d does not give back the compiled text")

    size = {name: os.path.getsize(w(name)) for name in ("text.txt", "table.tlk", "xml.txt", "nesting.txt")}
    print(f"{args.entries} entries: table {size['table.tlk'] / MB:.1f} MB, plain text {size['text.txt'] / MB:.1f} MB, "
          f"XML {size['xml.txt'] / MB:.1f} MB, nesting {size['nesting.txt'] / MB:.1f} MB")

    # Each job: its command and the cp it is measured against.
    jobs = [
        ("-d", [strandel, "-d", w("table.tlk"), w("out.txt")], w("text.txt"), size["table.tlk"]),
        ("-dx", [strandel, "-dx", w("table.tlk"), w("out.txt")], w("xml.txt"), size["table.tlk"]),
        ("-dt", [strandel, "-dt", w("table.tlk"), w("out.txt")], w("nesting.txt"), size["table.tlk"]),
        ("-c", [strandel, "-c", w("text.txt"), w("out.tlk")], w("text.txt"), size["text.txt"]),
    ]
    cp = shutil.which("cp") or "/bin/cp"
    times = {name: [] for name, *_ in jobs}
    cpu = {name: [] for name, *_ in jobs}
    cps = {name: [] for name, *_ in jobs}
    memory = {name: [] for name, *_ in jobs}
    load = os.getloadavg()[0]
    for _ in range(args.runs):
        for name, argv, source, _ in jobs:
            wall, _, code, _ = run([cp, source, w("copy.txt")])
            cps[name].append(wall)
            wall, peak, code, used = run(argv)
            if code != 0:
                sys.exit(f"{name} failed ({code})")
            times[name].append(wall)
            cpu[name].append(used)
            memory[name].append(peak)

    print(f"\nmedians of {args.runs} runs, each beside cp of its text in the same round "
          f"(load average {load:.1f} at the start, on {os.cpu_count()} processors):")
    print(f"{'run':5} {'wall':>8} {'cp':>8} {'x cp':>6} {'cpu':>8}   peak memory of each run (MB)")
    for name, _, _, input_size in jobs:
        t, c, u = statistics.median(times[name]), statistics.median(cps[name]), statistics.median(cpu[name])
        peaks = " ".join(f"{m / MB:.0f}" for m in memory[name])
        print(f"{name:5} {t * 1000:6.0f}ms {c * 1000:6.0f}ms {t / c:6.1f} {u * 1000:6.0f}ms   {peaks}"
              f"  (input {input_size / MB:.1f} MB)")
    print("(cpu: the program's own processor time, user and system; on a busy machine the wall time also holds\n"
          " the time it waited for a processor)")

    print("\ncrafted tables (-d, address space capped at 2 GB):")
    for name, path in crafted_tables(args.work):
        wall, peak, code, _ = run([strandel, "-d", path, w("out.txt")], timeout=args.crafted_timeout,
                                  memory=2048 * MB)
        outcome = f"exit {code}" if code is not None else f"still running after {args.crafted_timeout:.0f} s, stopped"
        print(f"  {name}: {outcome} after {wall:.2f} s, peak memory {peak / MB:.0f} MB")
    for name in ("out.txt", "out.tlk", "copy.txt", "ref.txt", "ref.tlk", "loop.tlk", "neighbours.tlk"):
        if os.path.exists(w(name)):
            os.remove(w(name))


if __name__ == "__main__":
    main()
