"""Reads what bench/run measured and prints the Markdown table.

usage: summarize.py <work dir> <runs> <zandrel handshakes> <curl handshakes> <load before> <load after>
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
    work, runs, zandrel_tls, curl_tls, load_before, load_after = sys.argv[1:7]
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

    drop = med(benchmark_times(os.path.join(work, "drop-*.json"), "BM_DropAndLookup/real_time"))
    curl_demo_ca = med(hyperfine_times(os.path.join(work, "curl-*.json"), 1))
    r = drop / curl_demo_ca
    row("Drop (challenged POST, POST with credentials) plus lookup, loopback",
        f"{drop:.2f} ms (in-process, fresh client)",
        f"{curl_demo_ca:.2f} ms (curl tool trusting the demo CA alone, 3 requests on one connection)",
        f"{r:.2f}", "≤ 1.50", r <= 1.50)
    curl = med(hyperfine_times(os.path.join(work, "curl-*.json"), 0))
    rows.append(f"| The same, curl trusting the whole bundle and the demo CA (for information) | {drop:.2f} ms | "
                f"{curl:.2f} ms (curl tool) | {drop / curl:.2f} | – | – |")
    row("TLS handshakes the service sees for that drop plus lookup", zandrel_tls, f"{curl_tls} (curl tool)", "–",
        "1", zandrel_tls == "1")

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

    print("| Figure | Zandrel | Baseline | Ratio | Target | Met |")
    print("|---|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    print(f"Medians of {runs} runs per figure, the two sides of each pair alternating in 3 rounds, on "
          f"{cpu_model()} ({os.cpu_count()} cores), load average {load_before} before and {load_after} after; "
          "Qt on the offscreen platform; the demo service on 127.0.0.1 with a Basic challenge. The baselines "
          "trust the system's CA bundle and the demo CA, the curl tool also the demo CA alone; Zandrel trusts the "
          "system's CA directory and the demo CA. The drop is timed in-process with a "
          "fresh client per run (Google Benchmark), the curl tool per process (hyperfine), so the curl figure "
          "also holds its process start and OpenSSL's one-time set-up.")

if __name__ == "__main__":
    main()
