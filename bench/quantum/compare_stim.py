#!/usr/bin/env python3
"""The stabilizer workload beside Stim, measured in the same run.

Workload (as BM_TableauWorkload in quantum_bench.cpp): 10n random H / S / CNOT
gates drawn from a Mersenne Twister seeded with n, then every qubit measured.
Ours runs in vantel_quantum_bench (filtered to that benchmark); Stim runs the
same gate list as its users would write it: a stim.Circuit handed to a
TableauSimulator with do_circuit, then measure_many over every qubit (Python
module), or `stim sample --shots 1` on the same circuit text (executable only).
Rounds alternate ours, Stim, ours, Stim ...; the figures are medians of the
per-round ratios (our time / Stim's, so below 1 is faster), with both sides'
process CPU time.

When neither a `stim` executable nor a Python module `stim` is found, only our
figures are printed, with one line saying so.

  compare_stim.py --bench build/bench/vantel_quantum_bench [--sizes 1000,4096] [--rounds 5]
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


class MT19937:
    """std::mt19937 as the C++ bench seeds it (init_genrand), 32-bit draws."""

    def __init__(self, seed):
        self.mt = [0] * 624
        self.mt[0] = seed & 0xFFFFFFFF
        for i in range(1, 624):
            prev = self.mt[i - 1]
            self.mt[i] = (1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF
        self.index = 624

    def _twist(self):
        mt = self.mt
        for i in range(624):
            y = (mt[i] & 0x80000000) | (mt[(i + 1) % 624] & 0x7FFFFFFF)
            v = mt[(i + 397) % 624] ^ (y >> 1)
            if y & 1:
                v ^= 0x9908B0DF
            mt[i] = v
        self.index = 0

    def __call__(self):
        if self.index >= 624:
            self._twist()
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y


def workload(n):
    """The bench's random_hs_cnot(n, 10n): (code, q, q2) with 0 H, 1 S, 2 CNOT."""
    rng = MT19937(n)
    gates = []
    while len(gates) < 10 * n:
        code = rng() % 3
        q = rng() % n
        q2 = rng() % n
        if code == 2 and q == q2:
            continue
        gates.append((code, q, q2))
    return gates


def circuit_text(n, gates):
    names = ("H", "S", "CX")
    lines = [f"{names[c]} {q} {q2}" if c == 2 else f"{names[c]} {q}" for c, q, q2 in gates]
    lines.append("M " + " ".join(str(q) for q in range(n)))
    return "\n".join(lines) + "\n"


def python_with_stim():
    """A Python interpreter that imports stim, or None."""
    for py in dict.fromkeys([sys.executable, "/usr/bin/python3", shutil.which("python3") or ""]):
        if py and os.path.exists(py):
            r = subprocess.run([py, "-c", "import stim"], capture_output=True)
            if r.returncode == 0:
                return py
    return None


# Times Stim's tableau simulator on a circuit file inside one process:
# prints {"gates_s": ..., "measure_s": ...}.
STIM_SNIPPET = r"""
import json, sys, time, stim
n = int(sys.argv[1])
text = open(sys.argv[2]).read()
body, last = text.rstrip("\n").rsplit("\n", 1)
gates = stim.Circuit(body)
sim = stim.TableauSimulator()
sim.set_num_qubits(n)
t0 = time.perf_counter()
sim.do_circuit(gates)
t1 = time.perf_counter()
sim.measure_many(*range(n))
t2 = time.perf_counter()
print(json.dumps({"gates_s": t1 - t0, "measure_s": t2 - t1}))
"""


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_ours(bench, n, measure):
    name = f"BM_TableauWorkload/{n}/{1 if measure else 0}"
    c0, t0 = children_cpu(), time.perf_counter()
    r = subprocess.run([bench, f"--benchmark_filter=^{name}(/|$)", "--benchmark_format=json"],
                       capture_output=True, text=True, check=True)
    cpu, wall = children_cpu() - c0, time.perf_counter() - t0
    rows = [b for b in json.loads(r.stdout)["benchmarks"] if b["name"].startswith(name)]
    if not rows:
        sys.exit(f"{bench} ran no {name}")
    b = rows[0]
    gates = 10 * n
    return {
        "single_s": gates / b["single_gates_per_s"],
        "batch_s": b["batch_ms"] / 1e3,
        "first_batch_s": b["first_batch_ms"] / 1e3,
        "measure_s": b.get("measure_all_s"),
        "cpu_s": cpu, "wall_s": wall,
    }


def run_stim(py, exe, n, circuit_path):
    c0, t0 = children_cpu(), time.perf_counter()
    if py:
        r = subprocess.run([py, "-c", STIM_SNIPPET, str(n), circuit_path],
                           capture_output=True, text=True, check=True)
        out = json.loads(r.stdout)
    else:
        t_in = time.perf_counter()
        subprocess.run([exe, "sample", "--shots", "1", "--in", circuit_path, "--out", os.devnull],
                       check=True)
        out = {"process_s": time.perf_counter() - t_in}
    out["cpu_s"] = children_cpu() - c0
    out["wall_s"] = time.perf_counter() - t0
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bench", default="build/bench/vantel_quantum_bench")
    ap.add_argument("--sizes", default="1000,4096")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--measure", action="store_true", help="also measure every qubit (slow at 16,384)")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]

    py = python_with_stim()
    exe = shutil.which("stim")
    if not py and not exe:
        print("stim not found (no `stim` executable on PATH, no Python module `stim`): "
              "our figures only, no peer figures", flush=True)

    for n in sizes:
        gates = workload(n) if (py or exe) else None
        with tempfile.NamedTemporaryFile("w", suffix=".stim", delete=False) as f:
            if gates is not None:
                f.write(circuit_text(n, gates))
            path = f.name
        try:
            ours, theirs = [], []
            for _ in range(args.rounds):
                ours.append(run_ours(args.bench, n, args.measure))
                if gates is not None:
                    theirs.append(run_stim(py, exe, n, path))
        finally:
            os.unlink(path)
        med = lambda rows, k: statistics.median(r[k] for r in rows)
        line = (f"n={n}: ours single-gate path {med(ours, 'single_s') * 1e3:.2f} ms, "
                f"batch {med(ours, 'batch_s') * 1e3:.2f} ms, first batch at a new size "
                f"{med(ours, 'first_batch_s') * 1e3:.2f} ms")
        if args.measure:
            line += f", measure all {med(ours, 'measure_s'):.3f} s"
        print(line)
        if not theirs:
            continue
        if py:
            ratio = lambda k, sk: statistics.median(o[k] / t[sk] for o, t in zip(ours, theirs))
            print(f"  stim do_circuit {med(theirs, 'gates_s') * 1e3:.2f} ms; ours/stim: "
                  f"single {ratio('single_s', 'gates_s'):.2f}, batch {ratio('batch_s', 'gates_s'):.2f}")
            if args.measure:
                print(f"  stim measure all {med(theirs, 'measure_s'):.3f} s; ours/stim "
                      f"{ratio('measure_s', 'measure_s'):.2f}")
        else:
            print(f"  stim sample (whole process, gates and measurement) {med(theirs, 'process_s'):.3f} s")
        print(f"  process CPU: ours {med(ours, 'cpu_s'):.2f} s (every path of the bench), "
              f"stim {med(theirs, 'cpu_s'):.2f} s")


if __name__ == "__main__":
    main()
