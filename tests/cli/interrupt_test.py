#!/usr/bin/env python3
"""The command interrupted: SIGINT, SIGTERM and SIGHUP sent to a running
translation, and a pipe closed under it.

Usage: interrupt_test.py QUILM

Each case runs the real command on a large generated source with a private
TMPDIR and checks that it ends of the signal (as a shell sees 128 + N), that
it leaves no file in TMPDIR and no temporary beside the object file, and that
an older object file is kept byte for byte. A signal is sent only once the
command is known to be inside the translation: a dump line has arrived on a
pipe, read in pieces too small to free any of it, so that the command is
still blocked writing its dumps (far larger than the pipe) when the signal
comes; or, at level 0, the library's temporary has appeared or the object
file has begun to arrive on a pipe. Some cases then wait for the end without
reading: the signal must break the blocked write. Every wait is bounded, to
catch a hang only.
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

QUILM = sys.argv[1]
BOUND = 120.0  # seconds; only a hang comes near it

OLD_OBJECT = b"\x46\x43\x00\x01 an older object file, kept as it is\n"

FUNCTION = (".DEFINE F%(i)d A\r\n.VAR N\r\n.TEXT\r\nK%(i)d 10\r\nS%(i)d \"hi\"\r\n.CODE\r\nLOADAL A\r\n"
            "PUSHC S%(i)d\r\nL%(i)d:\r\nSAVEVL N\r\nJMP L%(i)d\r\nRET\r\nEND\r\n")


def Make_source(path, functions=20000):
    """About 2.5 MB of mnemocode: its dumps fill any pipe many times over, and
    its object file is larger than a pipe holds."""
    with open(path, "w", newline="") as out:
        for i in range(functions):
            out.write(FUNCTION % {"i": i})
        out.write(".END\r\n")


def Default_signals(ignore_pipe=False):
    # The command keeps what it was started with ignored; a test harness may
    # have started this script with any of them ignored.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)
    signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignore_pipe else signal.SIG_DFL)


class Run:
    """The command with its standard output and error on pipes."""

    def __init__(self, args, tmpdir, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, ignore_pipe=False):
        env = dict(os.environ, TMPDIR=tmpdir)
        self.deadline = time.monotonic() + BOUND
        self.process = subprocess.Popen([QUILM] + args, stdin=stdin, stdout=subprocess.PIPE, stderr=stderr,
                                        env=env, preexec_fn=lambda: Default_signals(ignore_pipe))
        self.got = {}
        self.open = {}
        self.names = {}
        for name, stream in (("stdout", self.process.stdout), ("stderr", self.process.stderr)):
            if stream is not None:
                self.names[name] = stream.fileno()
                self.got[stream.fileno()] = bytearray()
                self.open[stream.fileno()] = stream

    def Left(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no end within %d s" % BOUND)
        return left

    def Read_some(self, fds, pause=None, size=1 << 16):
        """One read from whichever of `fds` is ready; False at the end of all."""
        fds = [fd for fd in fds if fd in self.open]
        if not fds:
            return False
        ready, _, _ = select.select(fds, [], [], pause if pause is not None else self.Left())
        self.Left()
        for fd in ready:
            chunk = os.read(fd, size)
            if chunk:
                self.got[fd] += chunk
            else:
                self.open.pop(fd).close()
        return True

    def Wait_for_line(self, stream):
        """Reads in small pieces, which free no page of the pipe: a command
        that has filled it stays blocked in its write."""
        fd = stream.fileno()
        while b"\n" not in self.got[fd]:
            if not self.Read_some([fd], size=256):
                raise AssertionError("the stream ended before a whole line")

    def Close(self, stream):
        self.open.pop(stream.fileno()).close()

    def Finish(self):
        """Reads both streams to their end and waits for the command."""
        while self.Read_some(list(self.open)):
            pass
        return self.process.wait(timeout=self.Left())

    def Finish_unread(self):
        """Waits for the command without reading its pipes, then reads them
        to their end; the status, or what kept it from ending."""
        try:
            status = self.process.wait(timeout=self.Left())
        except subprocess.TimeoutExpired:
            status = "still running, blocked on its pipe"
        self.Finish()
        return status

    def Output(self, name):
        """What came on "stdout" or "stderr" (nothing when it was no pipe)."""
        return bytes(self.got[self.names[name]]) if name in self.names else b""

    def Kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.Kill()

    def Signal_at_line(self, stream, *signals, unread=False):
        """Sends `signals` once a whole line has come on `stream`; the status,
        the pipes read to their end after the command ended by itself when
        `unread`."""
        self.Wait_for_line(stream)
        for number in signals:
            self.process.send_signal(number)
        return self.Finish_unread() if unread else self.Finish()


class Case:
    def __init__(self, root, name):
        self.dir = os.path.join(root, name)
        self.tmp = os.path.join(self.dir, "tmp")
        self.out = os.path.join(self.dir, "out")
        for d in (self.tmp, self.out):
            os.makedirs(d)
        self.problems = []

    def Old_object(self, name="prog.fc"):
        path = os.path.join(self.out, name)
        with open(path, "wb") as f:
            f.write(OLD_OBJECT)
        return path

    def Expect(self, condition, problem):
        if not condition:
            self.problems.append(problem)

    def Expect_clean(self, kept=(), sources=()):
        """No file in TMPDIR, nothing beside the object files but `sources`,
        and each older object file in `kept` as it was."""
        self.Expect(os.listdir(self.tmp) == [], "left in TMPDIR: %s" % os.listdir(self.tmp))
        self.Expect(sorted(os.listdir(self.out)) == sorted(os.path.basename(k) for k in list(kept) + list(sources)),
                    "in the output directory: %s" % sorted(os.listdir(self.out)))
        for path in kept:
            if os.path.exists(path):
                with open(path, "rb") as f:
                    self.Expect(f.read() == OLD_OBJECT, "%s changed" % os.path.basename(path))

    def Expect_status(self, status, want):
        self.Expect(status == want, "status %s, not %s" % (status, want))

    def Expect_silent(self, text):
        """Nothing that reads as an error: the signal itself says it."""
        lines = text.decode("utf-8", "replace").splitlines()
        said = [line for line in lines if line.startswith("quilm") or "ошибка" in line or "error" in line]
        self.Expect(not said, "it said: %s" % said[:3])


def Interrupt_case(root, source, sig, buffer_mode, from_stdin, to_stdout):
    """A signal at the first dump line of a level-1 translation."""
    name = "%s-%s-%s-%s" % (sig.name, "buffer" if buffer_mode else "file", "stdin" if from_stdin else "file",
                            "stdout" if to_stdout else "file")
    case = Case(root, name)
    args = ["-d", "1"] + (["--buffer"] if buffer_mode else [])
    kept = []
    if not to_stdout:
        kept.append(case.Old_object())
        args += ["-o", kept[0]]
    elif not from_stdin:
        args += ["-o", "-"]
    args.append("-" if from_stdin else source)
    with open(source, "rb") as stdin:
        with Run(args, case.tmp, stdin=stdin if from_stdin else subprocess.DEVNULL) as run:
            # The dumps go to standard output, or to standard error when the
            # object file goes to standard output.
            status = run.Signal_at_line(run.process.stderr if to_stdout else run.process.stdout, sig)
    case.Expect_status(status, -sig)
    case.Expect_clean(kept)
    if to_stdout:
        case.Expect(run.Output("stdout") == b"", "an object file on stdout")
        case.Expect_silent(run.Output("stderr"))
    else:
        case.Expect(run.Output("stderr") == b"", "stderr %r" % run.Output("stderr")[:200])
    return name, case.problems


def Level0_case(root, source, sig, buffer_mode, at_copy):
    """No dumps: from standard input to standard output, a signal once the
    library writes the object file beside our temporary, or (`at_copy`: only)
    once the object file arrives on standard output, read in small pieces
    (the copy waits, blocked in its write); the command ends without its pipe
    being read."""
    name = "%s-level0-%s-stdin-stdout%s" % (sig.name, "buffer" if buffer_mode else "file",
                                            "-at-copy" if at_copy else "")
    case = Case(root, name)
    args = (["--buffer"] if buffer_mode else []) + ["-"]
    with open(source, "rb") as stdin:
        with Run(args, case.tmp, stdin=stdin) as run:
            out = run.process.stdout.fileno()
            def Writing():
                return not at_copy and any(n.startswith(".quilm-") for n in os.listdir(case.tmp))

            while not Writing() and not run.got[out]:
                if not run.Read_some([out], pause=0.001, size=256):
                    break
            run.process.send_signal(sig)
            status = run.Finish_unread()
    case.Expect_status(status, -sig)
    case.Expect_clean()
    case.Expect_silent(run.Output("stderr"))
    return name, case.problems


def Pipe_case(root, source, buffer_mode, from_stdin, ignore_pipe):
    """quilm ... | head -c 100: standard output closed after 100 bytes, of the
    dumps (a named object file) or of the object file (from standard input)."""
    name = "pipe-%s-%s%s" % ("buffer" if buffer_mode else "file", "stdin-stdout" if from_stdin else "dumps",
                             "-sigpipe-ignored" if ignore_pipe else "")
    case = Case(root, name)
    args = ["-d", "2" if buffer_mode else "4"] + (["--buffer"] if buffer_mode else [])
    kept = []
    if not from_stdin:
        kept.append(case.Old_object())
        args += ["-o", kept[0], source]
    else:
        args.append("-")
    with open(source, "rb") as stdin:
        # From standard input the dumps go to standard error: a file here.
        with open(os.path.join(case.dir, "stderr"), "wb") as dumps:
            with Run(args, case.tmp, stdin=stdin if from_stdin else subprocess.DEVNULL,
                     stderr=dumps if from_stdin else subprocess.PIPE, ignore_pipe=ignore_pipe) as run:
                out = run.process.stdout.fileno()
                while len(run.got[out]) < 100:
                    if not run.Read_some([out]):
                        break
                run.Close(run.process.stdout)
                status = run.Finish()
    if from_stdin:
        # The dumps came first; the command's own words would be last.
        with open(os.path.join(case.dir, "stderr"), "rb") as f:
            f.seek(max(0, os.path.getsize(f.name) - 200))
            tail = f.read()
        last = tail[tail.rfind(b"\n", 0, len(tail) - 1) + 1:]
        errors = last if last.startswith(b"quilm") else b""
    else:
        errors = run.Output("stderr")
    if ignore_pipe:
        case.Expect_status(status, 1)
        case.Expect(errors == b"quilm: cannot write standard output: Broken pipe\n", "stderr %r" % errors[:200])
    else:
        case.Expect_status(status, -signal.SIGPIPE)
        case.Expect(errors == b"", "stderr %r" % errors[:200])
    case.Expect_clean(kept)
    return name, case.problems


def Several_case(root, source):
    """Two SOURCE files: a SIGTERM in the first stops the whole run."""
    name = "SIGTERM-two-sources"
    case = Case(root, name)
    first, second = os.path.join(case.out, "a.mnc"), os.path.join(case.out, "b.mnc")
    for path in (first, second):
        os.link(source, path)
    kept = [case.Old_object("a.fc"), case.Old_object("b.fc")]
    with Run(["-d", "1", first, second], case.tmp) as run:
        status = run.Signal_at_line(run.process.stdout, signal.SIGTERM)
    case.Expect_status(status, -signal.SIGTERM)
    case.Expect_clean(kept, sources=[first, second])
    case.Expect(run.Output("stderr") == b"", "stderr %r" % run.Output("stderr")[:200])
    return name, case.problems


def Unread_case(root, source, sig, buffer_mode):
    """A signal breaks the write of a dump that the command is blocked in (in
    file mode the worker's), and it stops with nobody reading its pipe."""
    name = "%s-%s-unread-pipe" % (sig.name, "buffer" if buffer_mode else "file")
    case = Case(root, name)
    kept = [case.Old_object()]
    with Run(["-d", "1"] + (["--buffer"] if buffer_mode else []) + ["-o", kept[0], source], case.tmp) as run:
        status = run.Signal_at_line(run.process.stdout, sig, unread=True)
    case.Expect_status(status, -sig)
    case.Expect_clean(kept)
    case.Expect(run.Output("stderr") == b"", "stderr %r" % run.Output("stderr")[:200])
    return name, case.problems


def Twice_case(root, source, buffer_mode):
    """Two SIGINTs at once (the second may end the command from its handler):
    the copy of standard input goes all the same."""
    name = "SIGINT-twice-%s-stdin" % ("buffer" if buffer_mode else "file")
    case = Case(root, name)
    kept = [case.Old_object()]
    args = ["-d", "1"] + (["--buffer"] if buffer_mode else []) + ["-o", kept[0], "-"]
    with open(source, "rb") as stdin:
        with Run(args, case.tmp, stdin=stdin) as run:
            status = run.Signal_at_line(run.process.stdout, signal.SIGINT, signal.SIGINT)
    case.Expect_status(status, -signal.SIGINT)
    case.Expect_clean(kept)
    return name, case.problems


def main():
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="quilm-interrupt-") as root:
        source = os.path.join(root, "big.mnc")
        Make_source(source)
        cases = []
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for buffer_mode in (False, True):
                for from_stdin in (False, True):
                    for to_stdout in (False, True):
                        cases.append((Interrupt_case, (sig, buffer_mode, from_stdin, to_stdout)))
        for sig in (signal.SIGINT, signal.SIGTERM):
            for buffer_mode in (False, True):
                for at_copy in (False, True):
                    cases.append((Level0_case, (sig, buffer_mode, at_copy)))
        for buffer_mode in (False, True):
            for from_stdin in (False, True):
                for ignore_pipe in (False, True):
                    cases.append((Pipe_case, (buffer_mode, from_stdin, ignore_pipe)))
        cases.append((Several_case, ()))
        for sig in (signal.SIGINT, signal.SIGTERM):
            for buffer_mode in (False, True):
                cases.append((Unread_case, (sig, buffer_mode)))
        for buffer_mode in (False, True):
            cases.append((Twice_case, (buffer_mode,)))
        for test, args in cases:
            try:
                name, problems = test(root, source, *args)
            except (AssertionError, TimeoutError, subprocess.TimeoutExpired) as problem:
                name, problems = "%s%s" % (test.__name__, args), [str(problem)]
            if problems:
                failed += 1
                print("FAIL: %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1
    print("interrupts: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
