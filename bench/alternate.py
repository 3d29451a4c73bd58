#!/usr/bin/env python3
"""Times two builds of a benchmark side by side: runs A and B in turn (A B, B A, A B, ...), each
run one process, and reports per benchmark the median CPU time per iteration of each (Google
Benchmark's thread CPU time), the ratio B/A of the medians and the median of the per-pair
ratios. Turns alternate so that a change of the machine's load falls on both alike.

    bench/alternate.py --runs 12 --filter 'BM_FactoryKit' \\
        ../before/build/bench/plugin/bench_plugin_ProcessBench build/bench/plugin/bench_plugin_ProcessBench

Extra arguments after -- go to both programs (e.g. --benchmark_min_time=2s)."""
import argparse
import json
import os
import statistics
import subprocess
import sys


def run(program, bench_filter, extra):
    cmd = [program, "--benchmark_format=json"] + (["--benchmark_filter=" + bench_filter] if bench_filter else []) + extra
    done = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=os.environ)
    report = json.loads(done.stdout)
    times = {}
    for b in report["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        times[b["name"]] = float(b["cpu_time"])
    return times, report["benchmarks"][0]["time_unit"] if report["benchmarks"] else ""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=12, help="runs of each program (default 12)")
    ap.add_argument("--filter", default="", help="--benchmark_filter for both")
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("extra", nargs="*")
    args = ap.parse_args()
    a_times, b_times = {}, {}
    unit = ""
    for i in range(args.runs):
        order = [("a", args.a), ("b", args.b)] if i % 2 == 0 else [("b", args.b), ("a", args.a)]
        for which, program in order:
            times, unit = run(program, args.filter, args.extra)
            dest = a_times if which == "a" else b_times
            for name, t in times.items():
                dest.setdefault(name, []).append(t)
        print(f"run {i + 1}/{args.runs} done", file=sys.stderr)
    print(f"{'benchmark':40} {'A median':>10} {'B median':>10} {'B/A':>7} {'pairs':>7}  ({unit}, {args.runs} runs each)")
    for name in a_times:
        if name not in b_times:
            continue
        a, b = a_times[name], b_times[name]
        pairs = statistics.median(y / x for x, y in zip(a, b))
        ma, mb = statistics.median(a), statistics.median(b)
        print(f"{name:40} {ma:10.3f} {mb:10.3f} {mb / ma:7.3f} {pairs:7.3f}")


if __name__ == "__main__":
    main()
