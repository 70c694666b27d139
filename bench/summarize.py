"""Reads what bench/run measured and prints the Markdown table.

usage: summarize.py <work dir> <runs> <load before> <load after>
"""
import glob
import json
import os
import platform
import statistics
import sys

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def hyperfine_times(pattern, index):
    """Every run's wall time in ms of the index-th command, over all rounds."""
    times = []
    for path in sorted(glob.glob(pattern)):
        with open(path) as f:
            times += [t * 1e3 for t in json.load(f)["results"][index]["times"]]
    return times


def benchmark_times(pattern, name):
    """Every repetition's real time in ms of one Google Benchmark, over all files."""
    times = []
    for path in sorted(glob.glob(pattern)):
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b["name"] != name or b.get("run_type", "iteration") != "iteration":
                    continue
                if b.get("error_occurred"):
                    sys.exit(f"{name}: {b.get('error_message', 'failed')}")
                times.append(b["real_time"] * TO_MS[b["time_unit"]])
    if not times:
        sys.exit(f"no results for {name}")
    return times


def drop_times(path):
    """Every drop's wall and CPU time in ms by variant, from bench_drop --repeat."""
    times = {}
    with open(path) as f:
        for line in f:
            variant, wall, cpu = line.split()
            walls, cpus = times.setdefault(variant, ([], []))
            walls.append(float(wall) / 1e3)
            cpus.append(float(cpu) / 1e3)
    return times


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def main():
    work, runs, load_before, load_after = sys.argv[1:5]
    med = statistics.median
    rows = []

    def row(what, ours, base, ratio, target, met):
        rows.append(f"| {what} | {ours} | {base} | {ratio} | {target} | {'yes' if met else '**no**'} |")

    start_w = med(hyperfine_times(os.path.join(work, "start-*.json"), 0))
    start_m = med(hyperfine_times(os.path.join(work, "start-*.json"), 1))
    r = start_w / start_m
    row("Start to window visible, first lookup included", f"{start_w:.1f} ms",
        f"{start_m:.1f} ms (Qt Widgets window + one libcurl GET trusting the whole bundle)", f"{r:.2f}",
        "≤ 0.90", r <= 0.90)

    rss = {}
    with open(os.path.join(work, "rss.txt")) as f:
        for line in f:
            variant, idle, peak = line.split()
            rss.setdefault(variant, ([], []))
            rss[variant][0].append(int(idle))
            rss[variant][1].append(int(peak))
    window, minimal = rss["bench_window--idle-rss"], rss["bench_minimal_window--idle-rss"]
    after_get = rss["bench_minimal_window--idle-rss-after-get"]
    idle_w, idle_m, idle_g = med(window[0]), med(minimal[0]), med(after_get[0])
    r = idle_w / idle_m
    row("Resident memory once idle", f"{idle_w / 1024:.1f} MiB", f"{idle_m / 1024:.1f} MiB (Qt Widgets window)",
        f"{r:.2f}", "≤ 1.10", r <= 1.10)
    # The floor: the same bare window after one libcurl GET over TLS to the same service,
    # trusting the same CAs, so that TLS is paid on both sides.
    r = idle_w / idle_g
    row("Resident memory once idle, against its floor", f"{idle_w / 1024:.1f} MiB",
        f"{idle_g / 1024:.1f} MiB (Qt Widgets window after one libcurl GET with the same CAs)",
        f"{r:.2f}", "≤ 1.10", r <= 1.10)
    peak_w, peak_m = med(window[1]), med(minimal[1])
    rows.append(f"| Peak resident memory, /usr/bin/time (for information) | {peak_w / 1024:.1f} MiB | "
                f"{peak_m / 1024:.1f} MiB (Qt Widgets window) | {peak_w / peak_m:.2f} | – | – |")

    # The drop plus lookup, each kind against its own floor: wall time and the process's CPU time.
    kinds = (
        ("warm-kept", "warm: a client that has made the start-up lookup, the service keeping the connection",
         "a libcurl handle that has made the same GET", 1.10),
        ("warm-closing", "warm, the service closing the connection after each reply",
         "a libcurl handle that has made the same GET", 1.10),
        ("cold", "cold: a fresh client", "a fresh libcurl handle", 1.20),
    )
    drop_count = 0
    for kind, what, floor_what, target in kinds:
        drops = drop_times(os.path.join(work, f"drop-{kind}.txt"))
        drop_count = len(drops["zandrel"][0])
        (ours_wall, ours_cpu), (floor_wall, floor_cpu) = ([med(t) for t in drops[v]] for v in ("zandrel", "floor"))
        r = ours_wall / floor_wall
        row(f"Drop (challenged POST, POST with credentials) plus lookup, {what}", f"{ours_wall:.2f} ms",
            f"{floor_wall:.2f} ms (plain libcurl in the same process, the same three requests: {floor_what}, "
            "trusting the demo CA alone)", f"{r:.2f}", f"≤ {target:.2f}", r <= target)
        r = ours_cpu / floor_cpu
        row("The same, CPU time of the process", f"{ours_cpu:.2f} ms", f"{floor_cpu:.2f} ms (the floor)",
            f"{r:.2f}", "≤ 1.10", r <= 1.10)

    handshakes = {}
    with open(os.path.join(work, "handshakes.txt")) as f:
        for line in f:
            side, *counts = line.split()
            handshakes[side] = counts
    for i, (kind, expected) in enumerate((("cold: the three requests", "1"),
                                          ("warm, kept: the start-up lookup and the three", "1"),
                                          ("warm, closing: the start-up lookup and the three", "4"))):
        ours, theirs = handshakes["zandrel"][i], handshakes["floor"][i]
        row(f"TLS handshakes the service sees, {kind}", ours, f"{theirs} (the floor)", "–", expected,
            ours == theirs == expected)

    json_file = os.path.join(work, "json.json")
    ours = med(benchmark_times(json_file, "BM_Zandrel_FromUtf8AndParse"))
    ours_text = med(benchmark_times(json_file, "BM_Zandrel_Parse"))
    theirs = med(benchmark_times(json_file, "BM_Nlohmann_Parse"))
    r = ours / theirs
    row("JSON reader, 1 MB of UTF-8 (decoding included)", f"{ours:.2f} ms ({ours_text:.2f} ms from text)",
        f"{theirs:.2f} ms (nlohmann-json)", f"{r:.2f}", "≤ 1.00", r <= 1.00)
    deep = {n: med(benchmark_times(json_file, f"BM_Zandrel_DeepNestingRejected/{n}"))
            for n in (10_000, 100_000, 1_000_000)}
    growth = deep[1_000_000] / deep[100_000]
    row("100,000-deep nesting rejected", f"{deep[100_000] * 1e3:.0f} µs",
        f"10,000 deep: {deep[10_000] * 1e3:.0f} µs; 1,000,000 deep: {deep[1_000_000] * 1e3:.0f} µs",
        f"×{growth:.1f} for ×10 the depth", "linear at most (×10)", growth < 15)

    dialog_file = os.path.join(work, "dialog.json")
    marks = med(benchmark_times(dialog_file, "BM_Dialog_MegabyteOfMarks"))
    words = med(benchmark_times(dialog_file, "BM_Dialog_ShortWords"))
    row("Message dialog up and answered, a refusal of 1 MiB of combining marks", f"{marks:.1f} ms",
        f"{words:.1f} ms (the same dialog with short words)", f"{marks / words:.2f}", "≤ 100 ms",
        marks <= 100)

    print("| Figure | Zandrel | Baseline | Ratio | Target | Met |")
    print("|---|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    print(f"Medians of {runs} runs per figure, the two sides of each pair alternating in 3 rounds, on "
          f"{cpu_model()} ({os.cpu_count()} cores), load average {load_before} before and {load_after} after; "
          "Qt on the offscreen platform; the demo service on 127.0.0.1 with a Basic challenge. The window "
          "baselines trust the system's CA bundle and the demo CA, Zandrel the system's CA directory and the demo "
          f"CA. The drops and their floors are timed in one process per kind, {drop_count} drops each, one of ours "
          "then one of the floor's: warm on a client or handle made for the drop that has made the start-up "
          "lookup first (neither timed), as the window's MyNet has; cold on a fresh client or handle, its making "
          "and going timed, as a new start of the program would make it.")

if __name__ == "__main__":
    main()
