"""Reads what bench/drop-breakdown measured and prints its two Markdown tables.

usage: drop_breakdown.py <work dir> <drops counted> <load before> <load after> [kind]
"""
import collections
import os
import re
import statistics
import subprocess
import sys

EVENTS = ("Ir", "I1mr", "D1mr", "D1mw", "ILmr", "DLmr", "DLmw")


def totals(path):
    """The whole run's count of each event, from a callgrind output file."""
    names = None
    with open(path) as f:
        for line in f:
            if line.startswith("events:"):
                names = line.split()[1:]
            elif line.startswith("summary:") or line.startswith("totals:"):
                return dict(zip(names, map(int, line.split()[1:])))
    sys.exit(f"no totals in {path}")


def by_library(path):
    """Each shared object's own (exclusive) count of each event, through callgrind_annotate."""
    out = subprocess.run(["callgrind_annotate", "--show=" + ",".join(EVENTS), "--threshold=100", "--auto=no", path],
                         capture_output=True, text=True, check=True).stdout
    number = re.compile(r"^([\d,]+|\.)$")
    counts = collections.defaultdict(lambda: [0] * len(EVENTS))
    for line in out.splitlines():
        tokens = re.sub(r"\(\s*[\d.]+%\)", " ", line).split()
        values = []
        while tokens and number.match(tokens[0]) and len(values) < len(EVENTS):
            values.append(0 if tokens[0] == "." else int(tokens[0].replace(",", "")))
            tokens.pop(0)
        if len(values) < len(EVENTS) or not tokens or tokens[0] == "PROGRAM":
            continue
        library = re.search(r"\[([^\]]+)\]\s*$", line)
        if not library:
            continue
        name = re.sub(r"\.so[.\d]*$", "", os.path.basename(library.group(1)))
        for i, value in enumerate(values):
            counts[name][i] += value
    return counts


def misses(counts):
    """Misses in the L1 caches, instructions and data."""
    return counts["I1mr"] + counts["D1mr"] + counts["D1mw"]


def misses_past_l2(counts):
    return counts["ILmr"] + counts["DLmr"] + counts["DLmw"]


def main():
    work, counted, load_before, load_after = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    kind = sys.argv[5] if len(sys.argv) > 5 else "cold"
    variants = []
    with open(os.path.join(work, "variants.tsv")) as f:
        for line in f:
            name, what = line.rstrip("\n").split("\t", 1)
            variants.append((name, what))

    def callgrind(name, count):
        return os.path.join(work, f"{name}-{count}.callgrind")

    per_drop = {}
    for name, _ in variants:
        one, many = totals(callgrind(name, 1)), totals(callgrind(name, counted + 1))
        per_drop[name] = {e: (many[e] - one[e]) / counted for e in EVENTS}

    times = collections.defaultdict(lambda: ([], []))
    with open(os.path.join(work, "times.txt")) as f:
        for line in f:
            name, wall, cpu = line.split()
            times[name][0].append(float(wall) / 1e3)
            times[name][1].append(float(cpu) / 1e3)
    med = statistics.median
    floor = per_drop["floor"]
    floor_cpu = med(times["floor"][1])

    print("| Variant | What it adds to the floor | Instructions per drop | Against the floor | "
          "L1 misses | Misses past L2 | Wall time | CPU time | CPU against the floor |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, what in variants:
        d = per_drop[name]
        wall, cpu = med(times[name][0]), med(times[name][1])
        print(f"| {name} | {what} | {d['Ir'] / 1e6:.2f} M | {(d['Ir'] - floor['Ir']) / 1e3:+,.0f} k "
              f"({d['Ir'] / floor['Ir']:.2f}) | {misses(d) / 1e3:.1f} k ({(misses(d) - misses(floor)) / 1e3:+.1f} k) | "
              f"{misses_past_l2(d) / 1e3:.1f} k ({(misses_past_l2(d) - misses_past_l2(floor)) / 1e3:+.1f} k) | "
              f"{wall:.2f} ms | {cpu:.2f} ms | {cpu - floor_cpu:+.2f} ms ({cpu / floor_cpu:.2f}) |")
    print()

    # Ours against the floor, library by library: what each spends per drop of its own code.
    def library_per_drop(name):
        one, many = by_library(callgrind(name, 1)), by_library(callgrind(name, counted + 1))
        return {lib: dict(zip(EVENTS, ((many[lib][i] - one.get(lib, [0] * len(EVENTS))[i]) / counted
                                       for i in range(len(EVENTS))))) for lib in many}

    ours, theirs = library_per_drop("zandrel"), library_per_drop("floor")
    zero = dict.fromkeys(EVENTS, 0)
    rows = []
    for lib in set(ours) | set(theirs):
        o, t = ours.get(lib, zero), theirs.get(lib, zero)
        if abs(o["Ir"] - t["Ir"]) >= 2_000 or abs(misses(o) - misses(t)) >= 100:
            rows.append((o["Ir"] - t["Ir"], lib, o, t))
    print("| Library (its own code) | Instructions, ours | The floor's | Difference | L1 misses, difference | "
          "Misses past L2, difference |")
    print("|---|---|---|---|---|---|")

    def line(label, o, t):
        print(f"| {label} | {o['Ir'] / 1e3:,.0f} k | {t['Ir'] / 1e3:,.0f} k | {(o['Ir'] - t['Ir']) / 1e3:+,.0f} k | "
              f"{(misses(o) - misses(t)) / 1e3:+.1f} k | {(misses_past_l2(o) - misses_past_l2(t)) / 1e3:+.1f} k |")

    for _, lib, o, t in sorted(rows, key=lambda r: -abs(r[0])):
        line({"bench_drop": "the program (our client, the floor, the benchmark)",
              "???": "(no object known)"}.get(lib, lib), o, t)
    line("all", per_drop["zandrel"], floor)
    print()
    drops = len(times["floor"][0])
    what = {"cold": "cold drops, each on a fresh client or handle, its making and going counted",
            "warm-kept": "warm drops, each on a client that has made the start-up lookup (not counted), the service "
                         "keeping the connection",
            "warm-closing": "warm drops, each on a client that has made the start-up lookup (not counted), the "
                            "service closing the connection after each reply"}[kind]
    print(f"Of {what}. Callgrind counts per drop plus lookup: a run of {counted + 1} drops less a run of one, divided by "
          f"{counted}, with 32 KiB L1 caches and a 512 KiB L2 as the last level; they do not depend on the load. "
          "Times: "
          f"medians of {drops} drops of each variant, every variant in turn, on {os.cpu_count()} cores at load "
          f"average {load_before} before and {load_after} after; the CPU time is the whole process's, user and "
          "system.")


if __name__ == "__main__":
    main()
