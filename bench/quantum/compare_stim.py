#!/usr/bin/env python3
"""The stabilizer workload beside Stim, like with like, timed in turn.

Workload (as BM_TableauWorkload in quantum_bench.cpp): 10n random H / S / CNOT
gates drawn from a Mersenne Twister seeded with n, then every qubit measured.
Two comparisons, each running our side and Stim's in turn, round by round,
through bench/alternate.py:

  gates alone     timed inside each process. Ours: the BM_TableauWorkload row
                  of vantel_quantum_bench, the single-gate opcode's path and
                  the batch opcode's path (each with the rows caught up at the
                  end). Stim: TableauSimulator.do_circuit on the same gates, as
                  its users write it. Ratios are taken round by round.
  whole programs  timed from outside, start-up and loading included on both
                  sides. Ours: `vantelc run` of a program that initialises the
                  tableau, applies the gates one by one and measures every
                  qubit. Stim: a Python program that reads the same circuit
                  text (the gates, then M of every qubit) and runs it on a
                  TableauSimulator; with only the executable, `stim sample
                  --shots 1` on that text.

The peer is looked for where it really is: the Python module `stim` of the
system's interpreter, imported in isolated mode (-I) from an empty folder, so
that a folder named stim in the working directory or on PYTHONPATH is not
taken for it, and only a module that has TableauSimulator counts; or a `stim`
executable on PATH that answers `stim help`. Debian does not package Stim:
where neither is installed, the bench says so and prints our figures alone.

  compare_stim.py [--build build] [--sizes 1000,4096] [--whole-sizes ...] [--rounds 5]

Whole programs run at --whole-sizes (by default the sizes up to 4,096):
measuring every one of 16,384 qubits takes minutes on either side.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import alternate  # noqa: E402
import opcodes  # noqa: E402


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


def python_with_stim(empty_dir):
    """A system Python whose own `stim` module has a TableauSimulator, or None."""
    for py in dict.fromkeys(["/usr/bin/python3", shutil.which("python3") or ""]):
        if py and os.access(py, os.X_OK):
            r = subprocess.run([py, "-I", "-c", "import stim; stim.TableauSimulator"], cwd=empty_dir,
                               capture_output=True)
            if r.returncode == 0:
                return py
    return None


def stim_executable(empty_dir):
    exe = shutil.which("stim")
    if exe is None:
        return None
    r = subprocess.run([exe, "help"], cwd=empty_dir, capture_output=True)
    return exe if r.returncode == 0 else None


# Stim's gates alone inside one process: prints {"gates_s": ...}.
STIM_GATES = r"""
import json, sys, time, stim
n = int(sys.argv[1])
body = open(sys.argv[2]).read().rstrip("\n").rsplit("\n", 1)[0]
gates = stim.Circuit(body)
sim = stim.TableauSimulator()
sim.set_num_qubits(n)
t0 = time.perf_counter()
sim.do_circuit(gates)
print(json.dumps({"gates_s": time.perf_counter() - t0}))
"""

# Stim's whole program: the circuit text read, gates and measurements run.
STIM_WHOLE = r"""
import sys, stim
circuit = stim.Circuit(open(sys.argv[1]).read())
sim = stim.TableauSimulator()
sim.do_circuit(circuit)
"""


def our_program(n, gates):
    """KELU text: initialise n qubits, the gates one by one, measure each qubit."""
    items = [n, "OP_Q_NATIVE_INIT", "POP"]
    for code, q, q2 in gates:
        items += [code, q, q2, "OP_Q_NATIVE_GATE", "POP"]
    for q in range(n):
        items += [q, 0, "OP_Q_NATIVE_MEASURE", "POP"]
    items.append("HALT")
    return opcodes.kelu(items)


def our_gate_figures(out, n):
    name = f"BM_TableauWorkload/{n}/0"
    rows = [b for b in json.loads(out)["benchmarks"] if b["name"].startswith(name)]
    if not rows:
        sys.exit(f"the quantum bench ran no {name}")
    b = rows[0]
    return {"single_s": 10 * n / b["single_gates_per_s"], "batch_s": b["batch_ms"] / 1e3}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--sizes", default="1000,4096")
    ap.add_argument("--whole-sizes", default=None)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    whole_sizes = ([int(s) for s in args.whole_sizes.split(",")] if args.whole_sizes is not None
                   else [n for n in sizes if n <= 4096])
    bench = os.path.abspath(os.path.join(args.build, "bench", "vantel_quantum_bench"))
    vantelc = os.path.abspath(os.path.join(args.build, "toolchain", "vantelc"))
    for path in (bench, vantelc):
        if not os.access(path, os.X_OK):
            sys.exit(f"missing {path}: build first")

    with tempfile.TemporaryDirectory(prefix="compare_stim.") as work:
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        py = python_with_stim(empty)
        exe = None if py else stim_executable(empty)
        if py:
            print(f"peer: the stim module of {py}")
        elif exe:
            print(f"peer: {exe} (no Python module: whole programs only)")
        else:
            print("stim is not installed (no Python module stim with a TableauSimulator for the system's "
                  "python3, no stim executable on PATH, and Debian has no package of it): our figures only")
        print(f"{args.rounds} rounds in turn, medians; ratios ours/stim taken round by round (below 1 is faster)")

        for n in sizes:
            gates = workload(n)
            circuit = os.path.join(work, f"w{n}.stim")
            with open(circuit, "w") as f:
                f.write(circuit_text(n, gates))
            # Gates alone.
            cmds = {"ours": alternate.Command([bench, f"--benchmark_filter=^BM_TableauWorkload/{n}/0(/|$)",
                                               "--benchmark_format=json"], capture=True)}
            if py:
                cmds["stim"] = alternate.Command([py, "-I", "-c", STIM_GATES, str(n), circuit], cwd=empty,
                                                 capture=True)
            runs = alternate.alternate(cmds, args.rounds, warmup=0)
            ours = [our_gate_figures(r.out, n) for r in runs["ours"]]
            med = lambda rows, k: statistics.median(r[k] for r in rows)
            line = (f"n={n} gates alone: ours single-gate path {med(ours, 'single_s') * 1e3:.2f} ms, "
                    f"batch {med(ours, 'batch_s') * 1e3:.2f} ms")
            if py:
                theirs = [json.loads(r.out) for r in runs["stim"]]
                ratio = lambda k: statistics.median(o[k] / t["gates_s"] for o, t in zip(ours, theirs))
                line += (f"; stim do_circuit {med(theirs, 'gates_s') * 1e3:.2f} ms; "
                         f"ours/stim single {ratio('single_s'):.2f}, batch {ratio('batch_s'):.2f}")
            print(line)

            # Whole programs.
            if n not in whole_sizes:
                continue
            kelu = os.path.join(work, f"w{n}.kelu")
            with open(kelu, "w") as f:
                f.write(our_program(n, gates))
            cmds = {"ours": [vantelc, "run", kelu]}
            if py:
                cmds["stim"] = alternate.Command([py, "-I", "-c", STIM_WHOLE, circuit], cwd=empty)
            elif exe:
                cmds["stim"] = alternate.Command([exe, "sample", "--shots", "1", "--in", circuit,
                                                  "--out", os.devnull], cwd=empty)
            runs = alternate.alternate(cmds, args.rounds)
            line = (f"n={n} whole program: ours {alternate.median(runs['ours']):.3f} s CPU "
                    f"({alternate.median(runs['ours'], 'wall'):.3f} s wall)")
            if "stim" in runs:
                line += (f"; stim {alternate.median(runs['stim']):.3f} s CPU "
                         f"({alternate.median(runs['stim'], 'wall'):.3f} s wall); ours/stim "
                         f"{alternate.ratio(runs['ours'], runs['stim']):.2f} CPU "
                         f"({alternate.ratio(runs['ours'], runs['stim'], 'wall'):.2f} wall)")
            print(line)


if __name__ == "__main__":
    main()
