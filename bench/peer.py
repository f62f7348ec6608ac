#!/usr/bin/env python3
"""Throughput, memory and linearity of the translator beside wat2wasm.

Usage: bench/peer.py [--quilm CMD] [--sizes 1 10 50 200] [--rounds 3] [--no-shapes | --shapes NAME...] ...

Times the command `quilm` (level 0, file mode) on generated mnemocode programs
and `wat2wasm` on WebAssembly text modules of the same byte size, in one run,
in alternating rounds, with `wc -l` on the same mnemocode file as the floor.
The inputs come from gen_mnemo.py and gen_wat.py of the benchmark kit (by
default ../shared/bench beside the repository) and the pathological shapes of
bench/shapes.py; they are cached under --cache.

Every run is a child process waited for with wait4, which gives its wall time
and its CPU time (user + system); the figures are the medians of all runs of
all rounds.  The peak resident set comes from one run under /usr/bin/time: a
child of this script would also count the pages of the Python process it was
forked from.  Printed:

  - per size: seconds of quilm, wat2wasm and wc -l; quilm's throughput as a
    multiple of wat2wasm's; MB/s; time as a multiple of wc -l's; peak RSS per
    source byte, of the command and of the library alone (bench/dump_host.c,
    a host that only loads the library and translates the file); CPU / wall;
    milliseconds per MB; RSS and time per MB also net of what translating a
    four-line program takes (a process's start and its libraries, which no
    source size pays per MB): that program runs once right after each run of
    quilm, and the net time is the median of the pairs' differences, so that
    the machine's drift during a series lands in neither side of a pair (at
    1 MB the start is a third of the time, and its swing from one series to
    the next was most of the net figure's);
  - the dumps: levels 1 and 4 as multiples of level 0, through the command
    into /dev/null (the command's conversion to UTF-8 included), and through
    bench/dump_host.c (the library alone, its sink writing every message to
    a file);
  - the pathological shapes, each at two counts a factor of ten apart:
    milliseconds per MB and peak RSS per source byte, gross and net of the
    four-line program, paired run by run as above;
  - linearity: the spread of milliseconds per MB over the sizes, gross and
    net; the spread of net milliseconds per MB within each shape (its two
    counts), the largest of those, and the spread across all shapes.

Needs: apt-get install -y wabt python3.  The machine may be shared: compare the
ratios of one run, not seconds of two.
"""
import argparse
import os
import pathlib
import shlex
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent

# (shape of shapes.py, what it counts, the two counts): one 10 MB and one 100 MB
# literal, 10^5 and 10^6 labels, functions, named values and globals.  Ten
# times the count is ten times the source, so the two rows of a shape show
# whether its time and memory per MB stay flat; the smaller counts still give
# sources of 1 MB or more (10^5 globals: 1.3 MB), where the net figures are
# not drowned in a process's start.
SHAPES = [
    ("literal", "literal", (10_000_000, 100_000_000)),
    ("labels", "labels", (100_000, 1_000_000)),
    ("functions", "functions", (100_000, 1_000_000)),
    ("named", "named values", (100_000, 1_000_000)),
    ("globals", "globals", (100_000, 1_000_000)),
]


def Shape_name(shape, noun, count):
    if shape == "literal":
        return "%d MB literal" % (count // 1_000_000)
    exponent = len(str(count)) - 1
    return ("10^%d %s" % (exponent, noun)) if count == 10 ** exponent else ("%d %s" % (count, noun))


def Measure(argv, stdout=subprocess.DEVNULL):
    """Wall seconds, CPU seconds and peak RSS (KiB, with the forked parent's pages) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("peer.py: %s exited with %d" % (" ".join(argv), child.returncode))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


class Series:
    """Runs of one command on one input, pooled over rounds."""

    def __init__(self, argv, size, stdout=subprocess.DEVNULL, beside=None):
        self.argv, self.size, self.stdout = argv, size, stdout
        self.walls, self.cpus, self.rss = [], [], 0
        self.beside, self.differences = beside, []  # a command run after each run, and the pairs' wall differences

    def Measure_rss(self, scratch):
        """Peak RSS (KiB) of one run under /usr/bin/time, which forks from a small process."""
        report = scratch / "rss.txt"
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report)] + self.argv, stdout=self.stdout,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True)
        self.rss = int(report.read_text().split()[-1])

    def Run(self, count):
        for _ in range(count):
            wall, cpu, _ = Measure(self.argv, self.stdout)
            self.walls.append(wall)
            self.cpus.append(cpu)
            if self.beside:
                self.differences.append(wall - Measure(self.beside)[0])

    @property
    def wall(self):
        return statistics.median(self.walls)

    @property
    def cpu(self):
        return statistics.median(self.cpus)

    @property
    def ms_per_mb(self):
        return self.wall * 1e3 / (self.size / 1e6)

    @property
    def net_ms_per_mb(self):
        return statistics.median(self.differences) * 1e3 / (self.size / 1e6)

    @property
    def rss_per_byte(self):
        return self.rss * 1024 / self.size


def Runs_for(series, budget):
    """Runs a round so that one round of this series takes about `budget` s."""
    series.Run(1)  # warm the page cache and learn the time
    # Short runs get more of them: the median of a few milliseconds is the noisiest.
    return max(1, min(60, int(budget / max(series.walls[-1], 1e-3))))


def Rounds(groups, rounds, budget, scratch):
    """Alternating rounds: the order of the series flips every round."""
    for s in groups:
        s.Measure_rss(scratch)
    counts = [Runs_for(s, budget) for s in groups]
    for s in groups:
        s.walls.clear(), s.cpus.clear(), s.differences.clear()
    for r in range(rounds):
        order = list(zip(groups, counts))
        for s, n in order if r % 2 == 0 else reversed(order):
            s.Run(n)


def Ensure(path, make):
    if not path.exists() or path.stat().st_size == 0:
        path.parent.mkdir(parents=True, exist_ok=True)
        partial = path.with_suffix(path.suffix + ".part")
        make(partial)
        partial.rename(path)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quilm", default=str(REPO / "build" / "release" / "tools" / "quilm"),
                        help="the command (default: build/release/tools/quilm)")
    kits = [d / "shared" / "bench" for d in (REPO.parent, REPO.parent.parent)]
    parser.add_argument("--library", default=str(REPO / "build" / "release" / "src" / "libquilm.so"),
                        help="the library, for the figures of the library alone")
    parser.add_argument("--kit", default=str(next((k for k in kits if k.exists()), kits[0])),
                        help="directory of gen_mnemo.py and gen_wat.py (default: shared/bench beside the repository)")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1, 10, 50, 200], help="decimal MB")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--budget", type=float, default=3.0, help="seconds per series and round")
    parser.add_argument("--dump-size", type=int, default=10, help="MB of the program for the dump figures")
    parser.add_argument("--no-shapes", action="store_true")
    parser.add_argument("--shapes", nargs="+", choices=[shape for shape, _, _ in SHAPES],
                        default=[shape for shape, _, _ in SHAPES], help="the shapes to time (default: all)")
    parser.add_argument("--cache", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "quilm-bench"))
    options = parser.parse_args()

    kit, cache = pathlib.Path(options.kit), pathlib.Path(options.cache)
    for tool in ("gen_mnemo.py", "gen_wat.py"):
        if not (kit / tool).exists():
            sys.exit("peer.py: no %s in %s (--kit)" % (tool, kit))
    quilm = [options.quilm, "--quiet"]
    scratch = cache / ("out-%d" % os.getpid())
    scratch.mkdir(parents=True, exist_ok=True)

    def Generated(kind, size):
        return Ensure(cache / ("%s-%dMB.%s" % (kind, size, kind)),
                      lambda p: subprocess.run([sys.executable, str(kit / ("gen_%s.py" % kind)), str(size), str(p)],
                                               check=True, stderr=subprocess.DEVNULL))

    host = scratch / "dump_host"
    subprocess.run(["cc", "-O2", "-o", str(host), str(HERE / "dump_host.c"), "-ldl", "-lpthread"], check=True)
    tiny = scratch / "tiny.mnc"
    tiny.write_bytes(b".DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n")
    start = Series(quilm + ["-o", str(scratch / "t.fc"), str(tiny)], tiny.stat().st_size)
    Rounds([start], options.rounds, options.budget / 3, scratch)

    rows = []
    for size in options.sizes:
        mnemo, wat = Generated("mnemo", size), Generated("wat", size)
        print("== %d MB" % size, file=sys.stderr, flush=True)
        q = Series(quilm + ["-o", str(scratch / "q.fc"), str(mnemo)], mnemo.stat().st_size, beside=start.argv)
        w = Series(["wat2wasm", str(wat), "-o", str(scratch / "w.wasm")], wat.stat().st_size)
        c = Series(["wc", "-l", str(mnemo)], mnemo.stat().st_size)
        h = Series([str(host), options.library, "file", "0", str(mnemo), str(scratch / "h.fc"),
                    str(scratch / "h.messages")], mnemo.stat().st_size)
        Rounds([q, w, c, h], options.rounds, options.budget, scratch)
        rows.append((size, q, w, c, h))

    dump_src = Generated("mnemo", options.dump_size)
    dumps = [Series(quilm + ["-d", str(level), "-o", str(scratch / "d.fc"), str(dump_src)],
                    dump_src.stat().st_size) for level in (0, 1, 4)]
    # The same levels through the small host: the library's own cost of the dumps.
    host_dumps = [Series([str(host), options.library, "file", str(level), str(dump_src), str(scratch / "hd.fc"),
                          str(scratch / "hd.messages")], dump_src.stat().st_size) for level in (0, 1, 4)]
    print("== dumps", file=sys.stderr, flush=True)
    Rounds(dumps + host_dumps, options.rounds, options.budget, scratch)

    shapes = []  # (shape, [(name, series)] at its two counts)
    if not options.no_shapes:
        for shape, noun, counts in SHAPES:
            if shape not in options.shapes:
                continue
            series = []
            for count in counts:
                src = Ensure(cache / ("shape-%s-%d.mnc" % (shape, count)),
                             lambda p: subprocess.run([sys.executable, str(HERE / "shapes.py"), shape, str(count),
                                                       str(p)], check=True))
                series.append((Shape_name(shape, noun, count),
                               Series(quilm + ["-o", str(scratch / "s.fc"), str(src)], src.stat().st_size,
                                      beside=start.argv)))
            print("== %s" % " and ".join(name for name, _ in series), file=sys.stderr, flush=True)
            Rounds([s for _, s in series], options.rounds, options.budget, scratch)
            shapes.append((shape, series))

    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    print("%s; %d cpus, %s; load average %s" % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                                                os.cpu_count(), cpu, " ".join(open("/proc/loadavg").read().split()[:3])))
    print("quilm: %s; peer: wat2wasm on a WebAssembly text module of the same size; floor: wc -l" % shlex.join(quilm))
    print()
    print("| size | quilm s | wat2wasm s | wc -l s | throughput / wat2wasm | quilm MB/s | time / wc -l "
          "| peak RSS / source | library alone: RSS / source | net RSS / source | CPU / wall | ms per MB "
          "| net ms per MB |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    net = []
    for size, q, w, c, h in rows:
        net.append(q.net_ms_per_mb)
        print("| %d MB | %.4f | %.4f | %.4f | %.2fx | %.0f | %.1fx | %.2fx | %.2fx | %.2fx | %.2f | %.1f | %.1f |" % (
            size, q.wall, w.wall, c.wall, (q.size / q.wall) / (w.size / w.wall), q.size / 1e6 / q.wall,
            q.wall / c.wall, q.rss_per_byte, h.rss_per_byte, (q.rss - start.rss) * 1024 / q.size, q.cpu / q.wall,
            q.ms_per_mb, net[-1]))
    print()
    print("a four-line program: %.4f s, peak RSS %.1f MiB" % (start.wall, start.rss / 1024))
    base = dumps[0].wall
    print()
    print("dumps (%d MB, command into /dev/null): level 1 %.2fx, level 4 %.2fx the time of level 0 (%.3f s)" % (
        options.dump_size, dumps[1].wall / base, dumps[2].wall / base, base))
    base = host_dumps[0].wall
    print("dumps (%d MB, library alone through bench/dump_host.c): level 1 %.2fx, level 4 %.2fx the time of level 0 "
          "(%.3f s)" % (options.dump_size, host_dumps[1].wall / base, host_dumps[2].wall / base, base))
    per_mb = [q.ms_per_mb for _, q, _, _, _ in rows]
    shape_net = {}  # what a shape counts: net ms per MB at each of its counts
    if shapes:
        print()
        print("| shape | MB | quilm s | ms per MB | peak RSS / source | CPU / wall | net RSS / source "
              "| net ms per MB |")
        print("|---|---|---|---|---|---|---|---|")
        nouns = {shape: noun for shape, noun, _ in SHAPES}
        for shape, series in shapes:
            for name, s in series:
                shape_net.setdefault(nouns[shape], []).append(s.net_ms_per_mb)
                print("| %s | %.1f | %.4f | %.1f | %.2fx | %.2f | %.2fx | %.1f |" % (
                    name, s.size / 1e6, s.wall, s.ms_per_mb, s.rss_per_byte, s.cpu / s.wall,
                    (s.rss - start.rss) * 1024 / s.size, shape_net[nouns[shape]][-1]))
    print()
    print("linearity: ms per MB from %.1f to %.1f over the sizes (spread %.2fx); net of the start, "
          "%.1f to %.1f (spread %.2fx)" % (min(per_mb), max(per_mb), max(per_mb) / min(per_mb), min(net), max(net),
                                          max(net) / min(net)))
    if shapes:
        # A shape is flat when its net ms per MB holds at ten times the count; the shapes differ
        # from one another by what a byte of each costs, which the spread across them shows.
        spreads = {shape: max(v) / min(v) for shape, v in shape_net.items()}
        print("linearity of the shapes, net ms per MB at the two counts: %s" % "; ".join(
            "%s %s (spread %.2fx)" % (shape, " and ".join("%.1f" % v for v in values), spreads[shape])
            for shape, values in shape_net.items()))
        every = [v for values in shape_net.values() for v in values]
        worst = max(spreads, key=spreads.get)
        print("shapes: the largest spread within one shape %.2fx (%s); across all shapes %.1f to %.1f "
              "(spread %.2fx)" % (spreads[worst], worst, min(every), max(every), max(every) / min(every)))
    print("(medians of %d rounds; %d runs of quilm at the largest size)" % (options.rounds, len(rows[-1][1].walls)))
    for p in scratch.iterdir():
        p.unlink()
    scratch.rmdir()


if __name__ == "__main__":
    main()
