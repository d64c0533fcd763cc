#!/usr/bin/env python3
"""Golden equivalence corpus: today's one-thread outputs, and a check of any build against them.

    equivalence.py generate <build dir> <out dir>
    equivalence.py compare  <build dir> <golden dir> [variant ...] [-j N] [--only REGEX] [--keep DIR]
    equivalence.py list     (the names of the cases generate writes)

generate writes a few hundred small cases into <out dir> (which must not exist
or be empty), each a directory holding

    program              vardek, vardek-float or vardek-trace
    params.txt           the parameter file of the first run
    steps                (resumed cases only) one line per later run: "resume"
                         runs the checkpoint resumed.txt as written, "resume
                         max_frame=M" a copy of it with the last frame set to M
    expected/stepI/      stdout.txt, status.txt and files/ (every file in the
                         run directory after run I, the tables Z and the
                         parameter files excluded)

by running the build's one-thread programs (--threads 1) in a fresh directory
that holds the shipped reliability tables as Z. compare reruns every case of
<golden dir> with the build's programs, each variant in a fresh directory, and
compares standard output, exit status and every file byte for byte, and that no
file is missing or extra. Variants:

    tN      vardek, vardek-float, vardek-trace with --threads N
    mpiN    the matching vardek-mpi, vardek-mpi-float, vardek-mpi-trace on N
            processes (mpirun -np N, one thread each), from the case directory
    mpiNtM  the same with --threads M in every process
    mpiNr   the same with --draws=replay (the one-stream layout replayed on
            every rank instead of sent)

The default is t1 t2 t7 t16 mpi1 mpi2 mpi4. One line is printed per mismatch
(case, variant, file), then a count of differing cases per variant; the exit
status is 1 on any mismatch. Python 3 standard library only.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field, replace
from pathlib import Path

HERE = Path(__file__).resolve().parent
TABLES = HERE.parent.parent / "examples" / "Z"
DEFAULT_VARIANTS = ["t1", "t2", "t7", "t16", "mpi1", "mpi2", "mpi4"]
MPI_PROGRAM = {"vardek": "vardek-mpi", "vardek-float": "vardek-mpi-float", "vardek-trace": "vardek-mpi-trace"}
RUN_TIMEOUT = 600  # seconds for one run of one step
# The run directories: in memory where there is a tmpfs, since the checkpoints
# after every frame are written safely (synced) and a disk makes those runs slow.
SCRATCH = os.environ.get("VARDEK_EQ_SCRATCH") or ("/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
DURATIONS = []  # (wall seconds, case, variant) of every case run, for the summary
INPUTS = {"params.txt", "Z"}  # never compared; resume copies are named resume<I>.txt

# ---------------------------------------------------------------------------
# Parameter files


@dataclass
class Params:
    """One parameter file; float=True writes the 17-pair layout of vardek-float."""

    K: int = 32
    N: int = 64
    oname: str = "./"
    time_check: int = 100000  # 0 (a checkpoint after every frame) or never reached
    eps: str = "0.5"
    iters: str = "1,8"
    max_frame: int = 30
    max_err: int = 3
    ebn0: str = "1.0,0.75,4"
    lfsr: str = "1, 1"
    unif: str = "12345, 1"
    frac: str = "2,-31,31"
    ext: str = "-31,31"
    R: int = 31
    sfact: str = "0.9375,0.9375"
    f_num: int = 1
    dtype: int = 1
    qam: str = "0, 0"
    stop: int = 3
    float: bool = False
    extra: list = field(default_factory=list)  # optional trailing (comment, value) pairs

    def text(self):
        pairs = [
            ("Output file prefix", self.oname),
            ("Seconds of processor time between checkpoints", self.time_check),
            ("K", self.K),
            ("N", self.N),
            ("Bhattacharyya epsilon", self.eps),
            ("First iteration shown, iteration limit", self.iters),
            ("Maximum number of frame simulated", self.max_frame),
            ("Frame errors that retire a point", self.max_err),
            ("Eb/N0: min, step, max_point", self.ebn0),
            ("LFSR seed, selector", self.lfsr),
            ("Uniform generator seed, selector", self.unif),
            ("frac bits, int. inf. min and max", self.frac),
            ("ext. inf. min and max", self.ext),
        ]
        if not self.float:
            pairs.append(("R init value", self.R))
        pairs += [
            ("scaling factors", self.sfact),
            ("starting frame number", self.f_num),
            ("Decoding type number", self.dtype),
            ("QAM modulation and BICM", self.qam),
        ]
        if not self.float:
            pairs.append(("Stopping rule", self.stop))
        pairs += self.extra
        return "".join(f"{c}\n{v}\n" for c, v in pairs)


def blocks(b):
    return ("Random streams (frames per block)", b)


def genie(on):
    return ("Genie CRC check", on)


@dataclass
class Case:
    name: str
    program: str
    params: str  # the text of params.txt
    steps: list = field(default_factory=list)  # later runs: "resume" or "resume max_frame=M"


# ---------------------------------------------------------------------------
# The corpus

SCHEDULED = range(14, 23)
QAM_EBN0 = {0: "1.0,0.75,4", -1: "1.0,0.75,4", 16: "1.5,1.25,4", 64: "3.5,1.5,4", 256: "6.5,2.0,4"}


def build_cases():
    cases = []
    seen = set()
    counter = [0]

    def seeds(p):
        # A different noise and bit stream for each case, from its index; the
        # selectors are kept.
        i = counter[0]
        lsel = p.lfsr.split(",")[1].strip()
        usel = p.unif.split(",")[1].strip()
        return replace(p, lfsr=f"{1 + 3 * i}, {lsel}", unif=f"{12345 + 7919 * i}, {usel}")

    def add(name, program, p, steps=(), keep_seeds=False):
        if not keep_seeds:
            p = seeds(p)
        counter[0] += 1
        text = p.text()
        key = (program, text, tuple(steps))
        if key in seen:
            return
        seen.add(key)
        assert all(c.name != name for c in cases), name
        cases.append(Case(name, program, text, list(steps)))

    def iters_for(t, base=8):
        # The scheduled decoders need more iterations before their first output.
        return f"1,{base + 8}" if t in SCHEDULED else f"1,{base}"

    # 1. Every decoding type of vardek at several code lengths, with rule 3 and
    #    one other rule each; checkpoints after every frame on a third of them.
    lengths = [16, 32, 64, 128, 256]
    other_rule = [0, 1, 2, 5]
    for t in range(23):
        for j, (N, rule) in enumerate([(lengths[t % 5], 3), (lengths[(t + 2) % 5], other_rule[t % 4])]):
            p = Params(N=N, K=N // 2, dtype=t, stop=rule, iters=iters_for(t),
                       time_check=0 if (t + j) % 3 == 0 else 100000, max_frame=24, max_err=3)
            add(f"type{t:02d}_n{N}_rule{rule}", "vardek", p)

    # 2. Every stopping rule on a spread of types, both stream layouts.
    for t in [0, 1, 3, 4, 7, 9, 12, 14, 18, 22]:
        for k, rule in enumerate([0, 1, 2, 3, 5]):
            block = [0, 3, 0, 7, 0][(k + t) % 5]
            p = Params(N=128, K=64, dtype=t, stop=rule, iters=iters_for(t, 10), max_frame=20, max_err=2,
                       ebn0="0.5,0.75,5", extra=[blocks(block)] if block else [],
                       time_check=0 if rule == 5 else 100000)
            add(f"rules_type{t:02d}_rule{rule}" + (f"_block{block}" if block else ""), "vardek", p)

    # 3. Modulations: BPSK (0 and -1), square QAM with and without BICM, both layouts.
    mods = [(0, 0), (-1, 0), (16, 0), (16, 1), (64, 0), (64, 1), (256, 0), (256, 1)]
    for qam, bicm in mods:
        for t, N, block in [(1, 64, 0), (7, 128, 3), (18, 64, 7), (0, 256, 0), (12, 32, 3)]:
            p = Params(N=N, K=N // 2, dtype=t, qam=f"{qam}, {bicm}", ebn0=QAM_EBN0[qam], iters=iters_for(t),
                       max_frame=20, max_err=3, stop=[3, 5, 1, 2, 3][t % 5],
                       extra=[blocks(block)] if block else [], time_check=0 if block == 3 else 100000)
            tag = "bpsk" if qam <= 0 else f"qam{qam}"
            add(f"mod_{tag}{'m1' if qam < 0 else ''}_bicm{bicm}_type{t:02d}_n{N}" + (f"_block{block}" if block else ""),
                "vardek", p)

    # 4. The C library's generator (selector 0) on one or both streams, BPSK and QAM.
    for lsel, usel in [(0, 0), (0, 1), (1, 0)]:
        for qam, bicm in [(0, 0), (16, 1), (64, 0), (256, 1)]:
            for t in [1, 16]:
                p = Params(N=64, K=32, dtype=t, qam=f"{qam}, {bicm}", ebn0=QAM_EBN0[qam], iters=iters_for(t),
                           lfsr=f"1, {lsel}", unif=f"12345, {usel}", max_frame=25, max_err=3,
                           time_check=0 if t == 16 else 100000)
                add(f"stdlib_l{lsel}u{usel}_qam{qam}_bicm{bicm}_type{t:02d}", "vardek", p)

    # 5. Retirement with frames in flight: many points, few errors to retire,
    #    blocks of several lengths, points that never retire at high Eb/N0.
    for i, (max_err, block, pts) in enumerate([(1, 0, "0.5,0.5,7"), (2, 1, "0.5,0.5,7"), (1, 3, "1.0,0.5,6"),
                                                (4, 7, "0.5,0.5,6"), (2, 16, "0.0,1.0,5"), (5, 0, "1.0,0.25,8"),
                                                (3, 64, "0.5,0.5,6"), (1, 2, "2.0,-0.5,5")]):
        for t in [1, 7, 14]:
            p = Params(N=128, K=64, dtype=t, max_err=max_err, ebn0=pts, max_frame=40, iters=iters_for(t, 12),
                       extra=[blocks(block)] if block else [], time_check=0 if i % 2 else 100000,
                       stop=[3, 5, 2][i % 3])
            add(f"retire_e{max_err}_b{block}_p{pts.split(',')[2]}_type{t:02d}_{i}", "vardek", p)

    # 5b. Longer runs of short codes: many windows of frames in flight, points
    #     retiring one after the other, QAM streams set back on one stream.
    for i, (N, qam, block, t) in enumerate([(32, "0, 0", 0, 1), (32, "0, 0", 5, 7), (64, "16, 1", 0, 1),
                                             (64, "64, 0", 0, 7), (32, "256, 1", 0, 14), (64, "16, 0", 3, 1),
                                             (16, "0, 0", 0, 16), (32, "0, 0", 0, 0)]):
        p = Params(N=N, K=N // 2, dtype=t, qam=qam, ebn0=QAM_EBN0[int(qam.split(",")[0])].replace(",4", ",6"),
                   iters=iters_for(t), max_frame=400, max_err=[10, 25, 40][i % 3], stop=[3, 0, 3, 1][i % 4],
                   extra=[blocks(block)] if block else [], time_check=0 if i % 4 == 1 else 100000)
        add(f"long_n{N}_{qam.replace(', ', 'b')}_type{t:02d}" + (f"_block{block}" if block else ""), "vardek", p)

    # 6. Other parameters: prefixes, iteration ranges, quantisation, scaling,
    #    R init, genie CRC off, one frame, longer codes, high rates.
    misc = [
        ("prefix", Params(oname="run_a_", dtype=7)),
        ("prefix_block", Params(oname="b-", dtype=1, extra=[blocks(4)])),
        ("iters_3_10", Params(iters="3,10", dtype=1)),
        ("iters_1_1", Params(iters="1,1", dtype=7, stop=5)),
        ("iters_1_40", Params(iters="1,40", dtype=4, N=128, K=64)),
        ("iters_5_20_sched", Params(iters="5,20", dtype=20)),
        ("frac0", Params(frac="0,-7,7", ext="-15,15", R=15, dtype=1)),
        ("frac3_e127", Params(frac="3,-63,63", ext="-127,127", R=127, dtype=1, N=128, K=64)),
        ("frac4_asym", Params(frac="4,-100,90", ext="-120,110", R=60, dtype=7)),
        ("frac1_narrow", Params(frac="1,-3,3", ext="-3,3", R=3, dtype=9)),
        ("scale_half", Params(sfact="0.5,0.75", dtype=1)),
        ("scale_one", Params(sfact="1.0,1.0", dtype=1, stop=5)),
        ("scale_sched", Params(sfact="0.75,0.875", dtype=15, iters="1,16")),
        ("rinit0", Params(R=0, dtype=7)),
        ("rinit_big", Params(R=1000, dtype=6)),
        ("genie_off_r0", Params(stop=0, dtype=1, extra=[genie(0)])),
        ("genie_off_r3", Params(stop=3, dtype=7, extra=[genie(0), blocks(3)])),
        ("genie_on_block", Params(stop=1, dtype=14, iters="1,16", extra=[blocks(5), genie(1)])),
        ("one_frame", Params(max_frame=1, dtype=1)),
        ("zero_frames", Params(max_frame=0, dtype=1)),
        ("no_retire", Params(max_err=1000, dtype=7, max_frame=15)),
        ("n512_type1", Params(N=512, K=256, dtype=1, iters="1,20", max_frame=12, ebn0="1.0,0.5,4")),
        ("n512_type17_block", Params(N=512, K=256, dtype=17, iters="1,24", max_frame=12, ebn0="1.0,0.5,4",
                                      extra=[blocks(3)])),
        ("n1024_type7", Params(N=1024, K=512, dtype=7, iters="1,20", max_frame=10, ebn0="1.0,0.5,4")),
        ("n1024_type0_qam16", Params(N=1024, K=512, dtype=0, iters="1,10", max_frame=8, qam="16, 1",
                                      ebn0="3.0,1.0,3", time_check=0)),
        ("n1024_type22_block", Params(N=1024, K=512, dtype=22, iters="1,20", max_frame=10, ebn0="1.0,0.5,4",
                                       extra=[blocks(7)])),
        ("high_rate", Params(N=64, K=60, dtype=1, ebn0="3.0,1.0,3")),
        ("low_rate", Params(N=64, K=4, dtype=7, ebn0="-2.0,1.0,4")),
        ("k_equals_n", Params(N=32, K=32, dtype=1, ebn0="4.0,1.0,3")),
        ("n2_type1", Params(N=2, K=1, dtype=1, max_frame=20)),
        ("n4_type14", Params(N=4, K=2, dtype=14, max_frame=20, iters="1,12")),
        ("eps_other", Params(eps="0.25", dtype=1)),
        ("negative_step", Params(ebn0="3.0,-1.0,4", dtype=1)),
        ("ebn0_fraction", Params(ebn0="1.23,0.37,5", dtype=7)),
    ]
    for name, p in misc:
        add(f"misc_{name}", "vardek", p)

    # 7. The floating-point message build: scheduled types 14 to 22 with variants.
    for t in SCHEDULED:
        for j, (N, qam, block) in enumerate([(64, "0, 0", 0), ([32, 128, 256][t % 3], ["16, 1", "64, 0", "0, 0"][t % 3],
                                                                [0, 3, 7][t % 3])]):
            p = Params(float=True, N=N, K=N // 2, dtype=t, iters="1,16", qam=qam,
                       ebn0=QAM_EBN0[int(qam.split(",")[0])], max_frame=20, max_err=3,
                       extra=[blocks(block)] if block else [], time_check=0 if (t + j) % 3 == 0 else 100000)
            add(f"float_type{t}_n{N}_{j}", "vardek-float", p)
    for name, p in [
        ("stdlib", Params(float=True, dtype=18, iters="1,16", lfsr="1, 0", unif="12345, 0")),
        ("frac_wide", Params(float=True, dtype=21, iters="1,16", frac="4,-120,120", ext="-500,500")),
        ("scale", Params(float=True, dtype=14, iters="1,16", sfact="0.75,0.5")),
        ("genie_off", Params(float=True, dtype=16, iters="1,16", extra=[genie(0)])),
        ("n512", Params(float=True, N=512, K=256, dtype=19, iters="1,20", max_frame=8, ebn0="1.0,0.5,4")),
    ]:
        add(f"float_{name}", "vardek-float", p)

    # 8. The tracing build: "ESCO PER" lines under several rules and types.
    for t, rule, block in [(1, 0, 0), (1, 3, 0), (7, 5, 0), (7, 1, 3), (0, 2, 0), (14, 3, 7), (18, 5, 0),
                           (4, 0, 0), (9, 3, 0), (22, 2, 3), (12, 5, 0), (2, 3, 0)]:
        p = Params(N=64, K=32, dtype=t, stop=rule, iters=iters_for(t, 12), max_frame=20, max_err=3,
                   extra=[blocks(block)] if block else [], time_check=0 if rule == 5 else 100000)
        add(f"trace_type{t:02d}_rule{rule}" + (f"_block{block}" if block else ""), "vardek-trace", p)
    add("trace_qam64_stdlib", "vardek-trace",
        Params(dtype=7, stop=0, qam="64, 1", ebn0=QAM_EBN0[64], lfsr="1, 0", unif="12345, 0", iters="1,12"))

    # 9. Resumed runs: a finished run resumed as written (its starting frame is
    #    past max_frame), a run stopped early resumed with a later last frame,
    #    a resume that lowers the last frame below the starting frame, chains.
    resumes = [
        ("done_type1", "vardek", Params(dtype=1), ["resume"]),
        ("done_type16_block", "vardek", Params(dtype=16, iters="1,16", extra=[blocks(3)]), ["resume"]),
        ("done_trace", "vardek-trace", Params(dtype=7, stop=5, iters="1,12"), ["resume"]),
        ("done_float", "vardek-float", Params(float=True, dtype=20, iters="1,16"), ["resume"]),
        ("mid_type1", "vardek", Params(dtype=1, max_frame=6, max_err=2), ["resume max_frame=30"]),
        ("mid_type7_tc0", "vardek", Params(dtype=7, max_frame=5, max_err=2, time_check=0, stop=5),
         ["resume max_frame=25"]),
        ("mid_type7_block3", "vardek", Params(dtype=7, max_frame=5, max_err=2, extra=[blocks(3)]),
         ["resume max_frame=25"]),
        ("mid_type14_block7", "vardek", Params(dtype=14, iters="1,16", max_frame=9, max_err=2, extra=[blocks(7)]),
         ["resume max_frame=30"]),
        ("mid_qam16_bicm", "vardek", Params(dtype=1, qam="16, 1", ebn0=QAM_EBN0[16], max_frame=7, max_err=2),
         ["resume max_frame=30"]),
        ("mid_qam64_block", "vardek", Params(dtype=7, qam="64, 0", ebn0=QAM_EBN0[64], max_frame=7, max_err=2,
                                             extra=[blocks(4)], time_check=0), ["resume max_frame=30"]),
        ("mid_stdlib", "vardek", Params(dtype=1, lfsr="1, 0", unif="12345, 0", max_frame=6, max_err=2),
         ["resume max_frame=20"]),
        ("mid_stdlib_qam256", "vardek", Params(dtype=7, lfsr="1, 0", unif="12345, 0", qam="256, 1",
                                               ebn0=QAM_EBN0[256], max_frame=6, max_err=2), ["resume max_frame=20"]),
        ("mid_genie_off", "vardek", Params(dtype=7, stop=3, max_frame=6, extra=[genie(0)]), ["resume max_frame=20"]),
        ("mid_float", "vardek-float", Params(float=True, dtype=18, iters="1,16", max_frame=6, max_err=2),
         ["resume max_frame=25"]),
        ("mid_float_block", "vardek-float", Params(float=True, dtype=22, iters="1,16", max_frame=6, max_err=2,
                                                   extra=[blocks(3)], time_check=0), ["resume max_frame=25"]),
        ("mid_trace", "vardek-trace", Params(dtype=1, stop=0, iters="1,12", max_frame=6), ["resume max_frame=20"]),
        ("mid_trace_block", "vardek-trace", Params(dtype=7, stop=5, iters="1,12", max_frame=6, extra=[blocks(7)]),
         ["resume max_frame=20"]),
        ("chain_type1", "vardek", Params(dtype=1, max_frame=4, max_err=3),
         ["resume max_frame=10", "resume max_frame=30", "resume"]),
        ("chain_block", "vardek", Params(dtype=9, max_frame=4, max_err=3, extra=[blocks(3)], time_check=0),
         ["resume max_frame=11", "resume max_frame=25"]),
        ("lowered", "vardek", Params(dtype=1, max_frame=12), ["resume max_frame=5"]),
        ("lowered_block", "vardek", Params(dtype=7, max_frame=12, extra=[blocks(3)]), ["resume max_frame=5"]),
        ("retired_all_then_more", "vardek", Params(dtype=1, max_frame=15, max_err=1, ebn0="0.5,0.5,3"),
         ["resume max_frame=30"]),
        ("mid_n512", "vardek", Params(N=512, K=256, dtype=17, iters="1,20", max_frame=4, ebn0="1.0,0.5,4"),
         ["resume max_frame=10"]),
    ]
    for name, program, p, steps in resumes:
        if program == "vardek-float":
            assert p.float
        add(f"resume_{name}", program, p, steps)

    # 10. Refused parameter files: status and standard output.
    failing = [
        ("type23", "vardek", Params(dtype=23)),
        ("type_minus1", "vardek", Params(dtype=-1)),
        ("type99_trace", "vardek-trace", Params(dtype=99)),
        ("float_type1", "vardek-float", Params(float=True, dtype=1)),
        ("float_type23", "vardek-float", Params(float=True, dtype=23)),
        ("qam8", "vardek", Params(qam="8, 0")),
        ("qam32_bicm", "vardek", Params(qam="32, 1")),
        ("qam4_float", "vardek-float", Params(float=True, dtype=14, iters="1,16", qam="4, 0")),
        ("qam128_trace", "vardek-trace", Params(qam="128, 0")),
        ("k_above_n", "vardek", Params(K=65, N=64)),
        ("n_not_power", "vardek", Params(K=20, N=48)),
        ("sched_n2", "vardek", Params(K=1, N=2, dtype=14)),
        ("max_iter0", "vardek", Params(iters="1,0")),
        ("block_stdlib", "vardek", Params(lfsr="1, 0", extra=[blocks(3)])),
        ("block_negative", "vardek", Params(extra=[blocks(-1)])),
        ("unif_seed0", "vardek", Params(unif="0, 1")),
        ("frac31", "vardek", Params(frac="31,-31,31")),
        ("float_layout_to_fixed", "vardek", Params(float=True, dtype=14)),
        ("fixed_layout_to_float", "vardek-float", Params(dtype=14)),
        ("missing_dir_prefix", "vardek", Params(oname="no_such_dir/")),
    ]
    for name, program, p in failing:
        add(f"fail_{name}", program, p, keep_seeds=True)
    truncated = "\n".join(Params().text().split("\n")[:15]) + "\n"
    cases.append(Case("fail_truncated", "vardek", truncated))
    return cases


# ---------------------------------------------------------------------------
# Running


class Tokens:
    """CPU tokens shared by the concurrent runs: a run on P processes takes P."""

    def __init__(self, total):
        self.total = total
        self.free = total
        self.cv = threading.Condition()

    def take(self, n):
        n = min(n, self.total)
        with self.cv:
            self.cv.wait_for(lambda: self.free >= n)
            self.free -= n
        return n

    def give(self, n):
        with self.cv:
            self.free += n
            self.cv.notify_all()


def parse_variant(v):
    """(kind, processes, threads, extra options) of a variant name, or None."""
    m = re.fullmatch(r"t(\d+)", v)
    if m:
        return ("threads", 1, int(m.group(1)), [])
    m = re.fullmatch(r"mpi(\d+)(?:t(\d+))?(r?)", v)
    if m:
        return ("mpi", int(m.group(1)), int(m.group(2) or 1), ["--draws=replay"] if m.group(3) else [])
    return None


def command(bin_dir, program, variant, param_file):
    kind, procs, threads, extra = parse_variant(variant)
    if kind == "threads":
        return [str(bin_dir / program), "--threads", str(threads), param_file]
    mpirun = ["mpirun", "--oversubscribe", "--bind-to", "none", "-x", "ASAN_OPTIONS"]
    if os.geteuid() == 0:
        mpirun.append("--allow-run-as-root")
    opts = ["--threads", str(threads)] if threads != 1 else []
    return mpirun + ["-np", str(procs), str(bin_dir / MPI_PROGRAM[program])] + opts + extra + [param_file]


def weight(variant, cpus):
    """CPU tokens a run takes. The cases are small: a run on threads keeps about
    one CPU busy, while MPI ranks may poll for messages on every CPU they run on."""
    kind, procs, threads, _ = parse_variant(variant)
    if kind == "threads":
        return min(cpus, 1 if threads <= 2 else 2)
    return min(cpus, procs * min(threads, 2))


def snapshot(work):
    """Every file under work except the inputs: {relative path: bytes}."""
    files = {}
    for root, dirs, names in os.walk(work):
        rel_root = Path(root).relative_to(work)
        if rel_root == Path("."):
            dirs[:] = [d for d in dirs if d != "Z"]
        for n in names:
            rel = rel_root / n
            if str(rel) in INPUTS or re.fullmatch(r"resume\d+\.txt", str(rel)):
                continue
            files[str(rel)] = (Path(root) / n).read_bytes()
    return files


def set_max_frame(text, value):
    """The checkpoint's value line of its seventh pair (the last frame) set to value."""
    lines = text.split("\n")
    lines[13] = str(value)
    return "\n".join(lines)


def run_case(bin_dir, case_dir, variant, keep=None):
    """Runs every step of a case; a list of {name: bytes} per step (stdout.txt, status.txt, files/...)."""
    program = (case_dir / "program").read_text().strip()
    steps = ["run"]
    if (case_dir / "steps").exists():
        steps += [s for s in (case_dir / "steps").read_text().split("\n") if s.strip()]
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=0"))
    work = Path(tempfile.mkdtemp(prefix="vardek-eq-", dir=SCRATCH))
    results = []
    started = time.time()
    try:
        (work / "Z").symlink_to(TABLES)
        shutil.copyfile(case_dir / "params.txt", work / "params.txt")
        for i, step in enumerate(steps, 1):
            if step == "run":
                param_file = "params.txt"
            elif step == "resume":
                param_file = "resumed.txt"
            else:
                m = re.fullmatch(r"resume max_frame=(\d+)", step)
                if not m:
                    raise ValueError(f"{case_dir}: unknown step {step!r}")
                param_file = f"resume{i}.txt"
                checkpoint = (work / "resumed.txt").read_text() if (work / "resumed.txt").exists() else ""
                (work / param_file).write_text(set_max_frame(checkpoint, m.group(1)) if checkpoint else "")
            try:
                done = subprocess.run(command(bin_dir, program, variant, param_file), cwd=work, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      timeout=RUN_TIMEOUT)
                out, status = done.stdout, f"{done.returncode}\n"
            except subprocess.TimeoutExpired as e:
                out, status = e.stdout or b"", "timeout\n"
            got = {"stdout.txt": out, "status.txt": status.encode()}
            for rel, data in snapshot(work).items():
                got[f"files/{rel}"] = data
            results.append(got)
        DURATIONS.append((time.time() - started, case_dir.name, variant))
        return results
    finally:
        if keep is not None:
            dest = keep / case_dir.name / variant
            shutil.rmtree(dest, ignore_errors=True)
            dest.parent.mkdir(parents=True, exist_ok=True)
            shutil.copytree(work, dest, symlinks=True)
        shutil.rmtree(work, ignore_errors=True)


def read_expected(case_dir):
    steps = []
    i = 1
    while (case_dir / "expected" / f"step{i}").is_dir():
        base = case_dir / "expected" / f"step{i}"
        steps.append({str(f.relative_to(base)): f.read_bytes() for f in sorted(base.rglob("*")) if f.is_file()})
        i += 1
    return steps


def write_expected(case_dir, results):
    for i, got in enumerate(results, 1):
        base = case_dir / "expected" / f"step{i}"
        for rel, data in got.items():
            (base / rel).parent.mkdir(parents=True, exist_ok=True)
            (base / rel).write_bytes(data)


def parallel(jobs, cpus):
    """Runs (weight, function) jobs with at most cpus tokens taken at once; results in job order."""
    tokens = Tokens(cpus)
    order = sorted(range(len(jobs)), key=lambda i: -jobs[i][0])  # the widest first

    def one(i):
        w, fn = jobs[i]
        n = tokens.take(w)
        try:
            return fn()
        finally:
            tokens.give(n)

    with ThreadPoolExecutor(max_workers=cpus) as pool:
        futures = {i: pool.submit(one, i) for i in order}
        return [futures[i].result() for i in range(len(jobs))]


# ---------------------------------------------------------------------------
# Modes


def generate(bin_dir, out_dir, cpus):
    if out_dir.exists() and any(out_dir.iterdir()):
        sys.exit(f"{out_dir} exists and is not empty")
    out_dir.mkdir(parents=True, exist_ok=True)
    cases = build_cases()
    for c in cases:
        d = out_dir / c.name
        d.mkdir()
        (d / "program").write_text(c.program + "\n")
        (d / "params.txt").write_text(c.params)
        if c.steps:
            (d / "steps").write_text("".join(s + "\n" for s in c.steps))
    start = time.time()
    results = parallel([(1, lambda c=c: run_case(bin_dir, out_dir / c.name, "t1")) for c in cases], cpus)
    for c, r in zip(cases, results):
        write_expected(out_dir / c.name, r)
    failed = sum(1 for r in results if r[0]["status.txt"] != b"0\n")
    print(f"{len(cases)} cases written to {out_dir} in {time.time() - start:.1f} s "
          f"({failed} with a non-zero status, as intended for the fail_ cases)")
    bad = [c.name for c, r in zip(cases, results)
           if (r[0]["status.txt"] != b"0\n") != c.name.startswith("fail_")
           or any(s["status.txt"] != b"0\n" for s in r[1:])]
    for name in bad:
        print(f"unexpected status: {name}")
    return 1 if bad else 0


def compare(bin_dir, golden, variants, cpus, only, keep):
    cases = sorted(d for d in golden.iterdir() if (d / "program").is_file())
    if only:
        cases = [d for d in cases if re.search(only, d.name)]
    if not cases:
        sys.exit(f"no cases in {golden}")
    expected = {d.name: read_expected(d) for d in cases}
    jobs = []
    for v in variants:
        for d in cases:
            jobs.append((weight(v, cpus), lambda d=d, v=v: run_case(bin_dir, d, v, keep)))
    start = time.time()
    results = parallel(jobs, cpus)
    differing = {v: [] for v in variants}
    k = 0
    for v in variants:
        for d in cases:
            got, want = results[k], expected[d.name]
            k += 1
            lines = []
            for i in range(max(len(got), len(want))):
                g = got[i] if i < len(got) else {}
                w = want[i] if i < len(want) else {}
                for name in sorted(set(g) | set(w)):
                    where = f"step{i + 1}/{name}"
                    if name not in g:
                        lines.append(f"{where}: missing (expected, not written)")
                    elif name not in w:
                        lines.append(f"{where}: extra (written, not expected)")
                    elif g[name] != w[name]:
                        lines.append(f"{where}: differs" + first_difference(g[name], w[name]))
            for line in lines:
                print(f"MISMATCH {d.name} {v} {line}")
            if lines:
                differing[v].append(d.name)
    total = sum(len(x) for x in differing.values())
    print(f"{len(cases)} cases x {len(variants)} variants in {time.time() - start:.1f} s")
    for v in variants:
        print(f"  {v:8s} {len(differing[v]):4d} of {len(cases)} cases differ")
    slowest = ", ".join(f"{c} {v} {t:.1f} s" for t, c, v in sorted(DURATIONS, reverse=True)[:5])
    print(f"slowest: {slowest}")
    print("all identical" if total == 0 else f"{total} mismatching runs")
    return 1 if total else 0


def first_difference(got, want):
    g, w = got.split(b"\n"), want.split(b"\n")
    for i in range(max(len(g), len(w))):
        a = g[i] if i < len(g) else None
        b = w[i] if i < len(w) else None
        if a != b:
            show = lambda x: "<end>" if x is None else x.decode(errors="replace")[:100]
            return f" (line {i + 1}: got {show(a)!r}, want {show(b)!r})"
    return ""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["generate", "compare", "list"])
    ap.add_argument("build", type=Path, nargs="?")
    ap.add_argument("dir", type=Path, nargs="?")
    ap.add_argument("variants", nargs="*")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 2, help="CPUs to keep busy (default: all)")
    ap.add_argument("--only", help="compare only the cases whose name matches this regular expression")
    ap.add_argument("--keep", type=Path, help="copy every run directory of compare here")
    a = ap.parse_args()
    if a.mode == "list":
        for c in build_cases():
            print(c.name, c.program, " | ".join(c.steps))
        return 0
    if a.build is None or a.dir is None:
        ap.error("a build directory and an output or golden directory are needed")
    bin_dir = a.build.resolve()
    if a.mode == "generate":
        if a.variants:
            ap.error("generate takes no variants")
        return generate(bin_dir, a.dir.resolve(), a.j)
    variants = a.variants or DEFAULT_VARIANTS
    for v in variants:
        if parse_variant(v) is None:
            ap.error(f"unknown variant {v!r} (tN, mpiN, mpiNtM, mpiNr)")
    return compare(bin_dir, a.dir.resolve(), variants, a.j, a.only, a.keep.resolve() if a.keep else None)


if __name__ == "__main__":
    sys.exit(main())
