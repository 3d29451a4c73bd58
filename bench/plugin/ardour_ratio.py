#!/usr/bin/env python3
"""Kelpa against a sample player in a real host: Debian's Ardour 7 (ardour7-lua, headless, the
Dummy backend at 48 kHz) plays the process benchmark's pattern (keys 36 to 43 on every
sixteenth at 120 BPM, or key 36 alone with --one-key) into a MIDI track whose instrument is
Kelpa with its first factory kit, and the same pattern into one with avldrums ("Black Pearl
Drumkit", Debian's avldrums.lv2). The two runs alternate (Kelpa first in odd rounds, avldrums
first in even ones), each one ardour7-lua process measuring --seconds of real time after a
warm-up; with --baseline a third run has the track without an instrument (Ardour's own share),
and with --before another build of Kelpa (the one before a change) takes its turn too.

Per run it reads the process's CPU time over the measured span (all of Ardour's threads) and
Ardour's DSP load, and prints the medians and the median of the per-round ratios
Kelpa/avldrums, the CPU ratio being the figure; with --baseline also the ratio with the
baseline's CPU taken off both.

    bench/plugin/ardour_ratio.py --runs 12                 # the build in ./build
    bench/plugin/ardour_ratio.py --build ../other/build    # another build of Kelpa
    bench/plugin/ardour_ratio.py --before ../before/build  # and a build before a change, in turn

Needs the packages ardour and avldrums.lv2. Everything Ardour writes goes to a private
temporary HOME, which is removed afterwards."""
import argparse
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
AVLDRUMS = "Black Pearl Drumkit"


def write_vstpreset(path, class_id, state):
    """A VST 3 preset file whose component chunk is state (what setState receives)."""
    header = 4 + 4 + 32 + 8
    data_offset = header
    list_offset = data_offset + len(state)
    with open(path, "wb") as f:
        f.write(b"VST3")
        f.write(struct.pack("<i", 1))
        f.write(class_id.encode("ascii"))
        f.write(struct.pack("<q", list_offset))
        f.write(state)
        f.write(b"List")
        f.write(struct.pack("<i", 1))
        f.write(b"Comp")
        f.write(struct.pack("<qq", data_offset, len(state)))


def prepare_home(home, build):
    """Kelpa's bundle, its factory library and a preset of its first factory kit, the
    pattern generator, and Ardour's scan of the bundle, all under home."""
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_DATA_HOME=os.path.join(home, "data"))
    bundle = os.path.join(home, ".vst3", "Kelpa.vst3")
    os.makedirs(os.path.dirname(bundle), exist_ok=True)
    shutil.copytree(os.path.join(build, "Kelpa.vst3"), bundle, symlinks=True)
    factory = os.path.join(build, "factory", "Quillmark")
    for folder in ("Kelpa Sounds/Factory", "Kelpa Presets/Factory"):
        shutil.copytree(os.path.join(factory, folder), os.path.join(home, "data", "Quillmark", folder))
    scripts = os.path.join(home, "config", "ardour7", "scripts")
    os.makedirs(scripts)
    shutil.copy(os.path.join(HERE, "ardour", "kelpa_bench_pattern.lua"), scripts)
    scan = subprocess.run([SCANNER, "-f", "-v", bundle], env=dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=True)
    uid = re.search(r'uid="([0-9A-F]{32})"', scan.stdout)
    if not uid:
        sys.exit("the VST 3 scanner did not index Kelpa:\n" + scan.stdout)
    presets = sorted(os.listdir(os.path.join(factory, "Kelpa Presets", "Factory")))
    if not presets:
        sys.exit("no factory presets in " + factory)
    name = os.path.splitext(presets[0])[0]
    with open(os.path.join(factory, "Kelpa Presets", "Factory", presets[0]), "rb") as f:
        state = f.read() + b"\0\0\0\0"  # the preset and the framework's bypass word after it
    preset_dir = os.path.join(home, ".vst3", "presets", "Quillmark", "Kelpa")
    os.makedirs(preset_dir)
    write_vstpreset(os.path.join(preset_dir, name + ".vstpreset"), uid.group(1), state)
    return env, name


def measure(env, args, kind, name, preset, tag):
    home = env["HOME"]
    run_env = dict(env, KB_TYPE=kind, KB_NAME=name, KB_PRESET=preset, KB_LAST_KEY="36" if args.one_key else "43",
                   KB_SECONDS=str(args.seconds), KB_WARMUP=str(args.warmup), KB_BLOCK=str(args.block),
                   KB_SESSION_DIR=os.path.join(home, "session-" + tag))
    done = subprocess.run(["ardour7-lua", os.path.join(HERE, "ardour", "measure.lua")], env=run_env, cwd=home,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=args.seconds + 300)
    shutil.rmtree(run_env["KB_SESSION_DIR"], ignore_errors=True)
    m = re.search(r"RESULT cpu=([0-9.]+) dsp=([0-9.]+) peak=([0-9.]+) level=([-0-9.inf]+)", done.stdout)
    if not m:
        sys.exit(f"{tag}: no result from ardour7-lua:\n{done.stdout[-3000:]}")
    cpu, dsp, level = float(m.group(1)), float(m.group(2)), float(m.group(4))
    if kind != "none" and not level > -60.0:
        sys.exit(f"{tag}: the track stayed silent (peak {level} dB)")
    return cpu, dsp


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build", help="Kelpa's build folder (default: build)")
    ap.add_argument("--runs", type=int, default=12, help="rounds (default 12)")
    ap.add_argument("--seconds", type=float, default=10.0, help="measured real time per run (default 10)")
    ap.add_argument("--warmup", type=float, default=2.0, help="seconds played before measuring (default 2)")
    ap.add_argument("--block", type=int, default=1024, help="Ardour's cycle in frames (default 1024)")
    ap.add_argument("--one-key", action="store_true", help="key 36 alone instead of keys 36 to 43")
    ap.add_argument("--baseline", action="store_true", help="also measure the track without an instrument")
    ap.add_argument("--before", help="another build of Kelpa (before a change), measured in the same turns")
    args = ap.parse_args()
    for tool in ("ardour7-lua", SCANNER):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: apt-get install ardour avldrums.lv2")
    home = tempfile.mkdtemp(prefix="kelpa-ardour-")
    try:
        # Each build of Kelpa has a home of its own: Ardour's scan cache names one bundle.
        env, preset = prepare_home(os.path.join(home, "a"), os.path.abspath(args.build))
        print(f"Kelpa preset \"{preset}\", {'key 36' if args.one_key else 'keys 36-43'}, "
              f"{args.seconds:g} s per run, {args.block}-frame cycles", file=sys.stderr)
        players = [("kelpa", env, "VST3", "Kelpa", preset), ("avldrums", env, "LV2", AVLDRUMS, "")]
        if args.before:
            env_b, preset_b = prepare_home(os.path.join(home, "b"), os.path.abspath(args.before))
            players.append(("before", env_b, "VST3", "Kelpa", preset_b))
        if args.baseline:
            players.append(("none", env, "none", "", ""))
        results = {p[0]: [] for p in players}
        for r in range(args.runs):
            order = players if r % 2 == 0 else players[::-1]
            for tag, run_env, kind, name, pre in order:
                results[tag].append(measure(run_env, args, kind, name, pre, tag))
            k, a = results["kelpa"][-1][0], results["avldrums"][-1][0]
            print(f"round {r + 1}: kelpa {k:.3f} s, avldrums {a:.3f} s, ratio {k / a:.3f}", file=sys.stderr)
        print(f"{'player':10} {'CPU s (median)':>15} {'DSP % (median)':>15}   ({args.runs} runs each, {args.seconds:g} s)")
        for tag in results:
            print(f"{tag:10} {statistics.median(c for c, _ in results[tag]):15.3f} "
                  f"{statistics.median(d for _, d in results[tag]):15.2f}")
        pairs = [k[0] / a[0] for k, a in zip(results["kelpa"], results["avldrums"])]
        dsp_pairs = [k[1] / a[1] for k, a in zip(results["kelpa"], results["avldrums"])]
        print(f"Kelpa/avldrums CPU: median of per-round ratios {statistics.median(pairs):.3f} "
              f"(min {min(pairs):.3f}, max {max(pairs):.3f}); DSP load {statistics.median(dsp_pairs):.3f}")
        if args.before:
            before = [b[0] / a[0] for b, a in zip(results["before"], results["avldrums"])]
            change = [k[0] / b[0] for k, b in zip(results["kelpa"], results["before"])]
            print(f"before/avldrums CPU: median of per-round ratios {statistics.median(before):.3f}; "
                  f"Kelpa/before {statistics.median(change):.3f}")
        if args.baseline:
            net = [(k[0] - b[0]) / (a[0] - b[0])
                   for k, a, b in zip(results["kelpa"], results["avldrums"], results["none"])]
            print(f"Kelpa/avldrums CPU with the empty track's taken off both: {statistics.median(net):.3f}")
            if args.before:
                net_b = [(k[0] - b[0]) / (a[0] - b[0])
                         for k, a, b in zip(results["before"], results["avldrums"], results["none"])]
                print(f"before/avldrums CPU with the empty track's taken off both: {statistics.median(net_b):.3f}")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
