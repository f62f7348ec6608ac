#!/usr/bin/env python3
"""Byte-for-byte comparison of two builds of the translator.

Usage: exactness.py BASE NEW [--jobs N] [--quick]

BASE and NEW are build directories (holding src/libquilm.so and tools/quilm)
or plain directories holding libquilm.so and quilm.  Every input is translated
by both builds, and the result code, every message (through a small host,
bench/dump_host.c, that dlopens the library and writes what its sink gets) and
the object file must agree:

  - through the host: file mode at levels 0 to 4, buffer mode at levels 0 to 2;
  - through the command: levels 0 to 4, its standard output and error in UTF-8
    (the lines of standard error compared as a set: the banner comes from the
    calling thread, whose order against the worker's errors is not fixed).

Inputs: the test fixtures, examples/*.mnc, the translator's fuzz corpora (every
error path they reach), programs of gen_mnemo.py (from ../shared/bench beside
the repository, when it is there) and the pathological shapes of shapes.py.
Prints one line per difference and "N passed, N failed" at the end; exits 1
when anything differs.
"""
import argparse
import concurrent.futures
import filecmp
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent
SHARED_BENCH = next((d / "shared" / "bench" for d in (REPO.parent, REPO.parent.parent)
                     if (d / "shared" / "bench").exists()), REPO.parent / "shared" / "bench")


def Build_files(directory):
    d = pathlib.Path(directory).resolve()
    for lib, cmd in ((d / "src" / "libquilm.so", d / "tools" / "quilm"), (d / "libquilm.so", d / "quilm")):
        if lib.exists() and cmd.exists():
            return lib, cmd
    sys.exit("exactness.py: no libquilm.so and quilm in %s" % d)


def Inputs(work, quick):
    found = sorted((REPO / "tests" / "fixtures").glob("*.mnc")) + sorted((REPO / "examples").glob("*.mnc"))
    corpora = [REPO / "fuzz" / "corpus" / "translator", REPO / "fuzz" / "corpus" / "file"]
    for corpus in corpora:
        files = sorted(p for p in corpus.glob("*") if p.is_file())
        found += files[::7] if quick else files
    generated = work / "inputs"
    generated.mkdir()
    if (SHARED_BENCH / "gen_mnemo.py").exists():
        for size, seed in ((1, 1), (1, 2)) if not quick else ((1, 1),):
            path = generated / ("gen-%dMB-s%d.mnc" % (size, seed))
            subprocess.run([sys.executable, str(SHARED_BENCH / "gen_mnemo.py"), str(size), str(path),
                            "--seed", str(seed)], check=True, stderr=subprocess.DEVNULL)
            found.append(path)
    for shape, count in (("literal", 300000), ("labels", 3000), ("functions", 3000), ("named", 3000),
                         ("globals", 3000)):
        path = generated / ("%s-%d.mnc" % (shape, count))
        subprocess.run([sys.executable, str(HERE / "shapes.py"), shape, str(count), str(path)], check=True)
        found.append(path)
    return found


def Runs():
    for level in range(5):
        yield ("host", "file", level)
    for level in range(3):
        yield ("host", "buffer", level)
    for level in range(5):
        yield ("command", "file", level)


def Translate(build, host, run, source, out_dir):
    lib, cmd = build
    kind, mode, level = run
    out_dir.mkdir(parents=True, exist_ok=True)
    obj = out_dir / "object.fc"
    if kind == "host":
        done = subprocess.run([str(host), str(lib), mode, str(level), str(source), str(obj),
                               str(out_dir / "messages")], capture_output=True, timeout=600)
        (out_dir / "result").write_bytes(done.stdout + done.stderr)
    else:
        env = dict(os.environ, LD_LIBRARY_PATH=str(lib.parent))
        with open(out_dir / "stdout", "wb") as stdout, open(out_dir / "stderr", "wb") as stderr:
            done = subprocess.run([str(cmd), "-d", str(level), "-o", str(obj), str(source)], stdout=stdout,
                                  stderr=stderr, env=env, timeout=600)
        (out_dir / "result").write_text(str(done.returncode))
        lines = sorted((out_dir / "stderr").read_bytes().split(b"\n"))
        (out_dir / "stderr").write_bytes(b"\n".join(lines))
    return out_dir


def Compare(base_dir, new_dir):
    names = sorted({p.name for p in base_dir.iterdir()} | {p.name for p in new_dir.iterdir()})
    differing = []
    for name in names:
        a, b = base_dir / name, new_dir / name
        if a.exists() != b.exists() or (a.exists() and not filecmp.cmp(a, b, shallow=False)):
            differing.append(name)
    return differing


def Check(args):
    base, new, host, source, run, work = args
    scratch = pathlib.Path(tempfile.mkdtemp(dir=work))
    try:
        a = Translate(base, host, run, source, scratch / "base")
        b = Translate(new, host, run, source, scratch / "new")
        return source, run, Compare(a, b)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("base")
    parser.add_argument("new")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--quick", action="store_true", help="every seventh corpus file, one generated program")
    options = parser.parse_args()
    base, new = Build_files(options.base), Build_files(options.new)
    with tempfile.TemporaryDirectory(prefix="quilm-exact.") as scratch:
        work = pathlib.Path(scratch)
        host = work / "dump_host"
        subprocess.run(["cc", "-O2", "-o", str(host), str(HERE / "dump_host.c"), "-ldl", "-lpthread"], check=True)
        jobs = [(base, new, host, source, run, work) for source in Inputs(work, options.quick) for run in Runs()]
        passed = failed = 0
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            for source, run, differing in pool.map(Check, jobs):
                if differing:
                    failed += 1
                    print("DIFFERS %s %s mode level %d: %s (%s)" % (run[0], run[1], run[2], source.name,
                                                                   ", ".join(differing)))
                else:
                    passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
