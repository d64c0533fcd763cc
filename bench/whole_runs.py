#!/usr/bin/env python3
"""Whole runs of two builds side by side, for the README's speed table.

One thread, (1024, 512), 40 iterations, the default example's quantisation,
stopping rule 0, a number of frames at 2.5 dB; per decoding type and vector
target the runs of the two builds alternate (five repetitions by default) on
one pinned core, and the medians of their processor time (user + system, from
the operating system's accounting of the finished child) are printed with
their ratio. The two builds' result files are compared as well: a speed
figure of a run that computes something else means nothing.

    python3 bench/whole_runs.py BEFORE_BUILD AFTER_BUILD [--cpu 13]
        [--types 1,7,14] [--targets AVX3,AVX2] [--frames 20000] [--reps 5]
"""

import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def parameter_file(template: str, decoding_type: int, frames: int) -> str:
    lines = template.split("\n")
    values = {
        "Number of the last frame": str(frames),
        "Frame errors": "1000000000",
        "Eb/N0": "2.5,0.5,1",
        "Stopping rule": "0",
        "Check results period": "1000000",
        "Decoding type number": str(decoding_type),
    }
    for i, line in enumerate(lines):
        for label, value in values.items():
            if line.startswith(label):
                lines[i + 1] = value
    return "\n".join(lines)


def cpu_seconds(cmd, cwd, env) -> float:
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, cwd=cwd, env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--cpu", default="13")
    ap.add_argument("--types", default="1,7,14")
    ap.add_argument("--targets", default="AVX3,AVX2")
    ap.add_argument("--frames", type=int, default=20000)
    ap.add_argument("--reps", type=int, default=5)
    args = ap.parse_args()

    template = (ROOT / "examples" / "default.txt").read_text()
    builds = {"before": pathlib.Path(args.before).resolve(),
              "after": pathlib.Path(args.after).resolve()}
    print("| type | instruction set | before, s | after, s | before / after |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="vardek-whole-runs-") as tmp:
        for decoding_type in (int(t) for t in args.types.split(",")):
            for target in args.targets.split(","):
                env = dict(os.environ, VARDEK_VECTOR_TARGET=target)
                times = {name: [] for name in builds}
                for name, build in builds.items():
                    work = pathlib.Path(tmp) / f"{name}-{decoding_type}-{target}"
                    work.mkdir()
                    (work / "Z").symlink_to(ROOT / "examples" / "Z")
                    (work / "p.txt").write_text(
                        parameter_file(template, decoding_type, args.frames))
                for _ in range(args.reps):
                    for name, build in builds.items():
                        work = pathlib.Path(tmp) / f"{name}-{decoding_type}-{target}"
                        cmd = ["taskset", "-c", args.cpu, str(build / "vardek"),
                               "--threads", "1", "p.txt"]
                        times[name].append(cpu_seconds(cmd, work, env))
                results = [(pathlib.Path(tmp) / f"{name}-{decoding_type}-{target}"
                            / "results_K512.txt").read_bytes() for name in builds]
                same = "" if results[0] == results[1] else " (result files differ!)"
                b = statistics.median(times["before"])
                a = statistics.median(times["after"])
                print(f"| {decoding_type} | {target} | {b:.2f} | {a:.2f} | {b / a:.2f}{same} |",
                      flush=True)
                for name in builds:
                    shutil.rmtree(pathlib.Path(tmp) / f"{name}-{decoding_type}-{target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
