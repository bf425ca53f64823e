"""What the command's tests share: running the command, the library's own conversions and sox
as separate processes, reading what they write, the command's tables, and the test base class.

The programs come from the environment: MODEMVOICE (the command), MODEMVOICE_DIRECT (cli_direct:
one library call file to file), MODEMVOICE_TABLES (cli_tables: the modem and format tables as
JSON), MODEMVOICE_HOLD_LIBRARY (cli_hold, preloaded to stop the command at a known point) and
SOX. Each test file runs alone (`test_usage.py`, or `test_usage.py Usage.test_help_and_version`).
"""
import fcntl
import json
import math
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

COMMAND = os.environ.get("MODEMVOICE", "modemvoice")
DIRECT = os.environ.get("MODEMVOICE_DIRECT", "cli_direct")
TABLES = os.environ.get("MODEMVOICE_TABLES", "cli_tables")
SOX = os.environ.get("SOX", "sox")

FORMATS = ["lin", "pvf", "wav", "rmd"]
STEP_TO_PVF = {"rmd": "RmdToPvf", "wav": "WavToPvf", "lin": "LinToPvf"}
STEP_FROM_PVF = {"rmd": "PvfToRmd", "wav": "PvfToWav", "lin": "PvfToLin"}

CONVERT_OK = 40


# ---- running things ------------------------------------------------------------------------

def run(args, stdin=None, cwd=None, preexec_fn=None, timeout=300, prefix=()):
    """The command with `args`; stdout and stderr as bytes."""
    return subprocess.run(list(prefix) + [COMMAND] + [str(a) for a in args], input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                          preexec_fn=preexec_fn, timeout=timeout)


def run_in_pty(argv, steps=(), cwd=None, env=None, timeout=120, columns=100):
    """Runs `argv` on a new pseudo-terminal (its standard input, output and error, and its
    controlling terminal), `columns` wide. `steps` are (pattern, keys): once the output so far
    matches the regular expression `pattern` (bytes), `keys` are typed. Returns (status, output)
    once the program ends; a program still running `timeout` seconds after the last step is
    killed and the test fails."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            # The size is set by the child on its own terminal before it runs the program, so
            # that the program's first look at it finds it, however late the parent gets to run.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
            if cwd:
                os.chdir(cwd)
            os.execvpe(argv[0], [str(a) for a in argv], env if env is not None else os.environ)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    output = b""
    steps = list(steps)
    deadline = time.monotonic() + timeout
    try:
        while True:
            while steps and re.search(steps[0][0], output):
                os.write(fd, steps.pop(0)[1])
                deadline = time.monotonic() + timeout
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("%s did not end; it wrote:\n%r" % (argv, output[-2000:]))
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # EIO: the other side is closed
                chunk = b""
            if not chunk:
                break
            output += chunk
    finally:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == 0:
            os.kill(pid, signal.SIGKILL)
            _, status = os.waitpid(pid, 0)
        os.close(fd)
    return os.waitstatus_to_exitcode(status), output


def stderr_lines(proc):
    return proc.stderr.decode(errors="replace").splitlines()


# What the command says of LIN, which carries no form of its own: the form it assumed reading
# it, and how to read back what it wrote.
LIN_NOTE = re.compile(r": (read as LIN of .* samples at \d+ Hz, as LIN carries no header .*"
                      r"|wrote .* LIN at \d+ Hz.*; LIN carries no header: read it back with .*)$")


def lin_notes(lines):
    return [line for line in lines if LIN_NOTE.search(line)]


def without_lin_notes(lines):
    return [line for line in lines if not LIN_NOTE.search(line)]


def direct(step, source, target, **settings):
    """One library conversion; returns its result code."""
    args = [DIRECT, step, str(source), str(target)] + ["%s=%d" % kv for kv in settings.items()]
    proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if proc.returncode == 2:
        raise RuntimeError(proc.stderr.decode())
    return int(proc.stdout.decode().strip())


def sox(*args):
    subprocess.run([SOX] + [str(a) for a in args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def wav_samples(path):
    """(channels, rate, bits, samples as signed integers, channels interleaved) of a PCM WAV,
    plain or extensible, read chunk by chunk."""
    data = read_bytes(path)
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif chunk == b"data":
            samples = body
        at += 8 + size + (size & 1)
    _, channels, rate, _, _, bits = fmt
    width = bits // 8
    samples = samples[:len(samples) // width * width]
    if width == 1:
        values = [b - 128 for b in samples]
    else:
        code = {2: "h", 4: "i"}[width]
        values = list(struct.unpack("<%d%s" % (len(samples) // width, code), samples))
    return channels, rate, bits, values


def aligned_snr(original, decoded, max_lag=40):
    """The demo's measure: SNR in dB at the delay where the two agree best. The delays tried
    lie within +-max_lag of none and of the difference in length (a GSM decoding starts one
    frame late)."""
    n, m = len(original), len(decoded)

    def overlap(lag):
        lo, hi = max(0, -lag), min(n, m - lag)
        return original[lo:hi], decoded[lo + lag:hi + lag]

    lags = set(range(-max_lag, max_lag + 1)) | set(range(m - n - max_lag, m - n + max_lag + 1))
    best, best_cross = 0, None
    for lag in sorted(lags):
        xs, ys = overlap(lag)
        cross = sum(x * y for x, y in zip(xs[::4], ys[::4]))
        if best_cross is None or cross > best_cross:
            best, best_cross = lag, cross
    xs, ys = overlap(best)
    signal_energy = sum(x * x for x in xs)
    noise = sum((x - y) * (x - y) for x, y in zip(xs, ys))
    return 99.0 if noise == 0 else 10.0 * math.log10(signal_energy / noise)


def leftovers(folder):
    """Temporary files the command left behind (they are hidden, beside the output)."""
    return sorted(n for n in os.listdir(folder) if n.startswith("."))


def json_lines(proc):
    return [json.loads(line) for line in proc.stdout.decode().splitlines()]


# ---- the command's tables ------------------------------------------------------------------

_tables = None


def tables():
    """{"modems": [{"word", "index", "name", "compressions", "rates", "default_rate",
    "default_compression", "coding_names", "coding_words"}...], "formats": [words...]}, as the
    command has them (a coding name and word for each compression, in its order)."""
    global _tables
    if _tables is None:
        proc = subprocess.run([TABLES], stdout=subprocess.PIPE, check=True, timeout=60)
        _tables = json.loads(proc.stdout.decode())
    return _tables


def modems():
    return tables()["modems"]


def fitted_rate(modem, rate):
    """The rate that audio at `rate` is fitted to for `modem` (a row of modems()): its own where
    the modem takes it, else the modem's rate nearest to it, the higher of two as near."""
    return min(modem["rates"], key=lambda r: (abs(r - rate), -r))


def unknown_modem_word():
    """A modem word that the table does not hold."""
    words = {m["word"] for m in modems()}
    return next(w + "x" for w in sorted(words) if w + "x" not in words)


def unknown_format_word():
    """A format word that the table does not hold."""
    words = set(tables()["formats"])
    return next(w + "x" for w in sorted(words) if w + "x" not in words)


def compressions_not_taken(modem):
    """Compressions just outside what `modem` takes: 0 and every gap up to one past the
    largest that any modem takes."""
    top = max(c for m in modems() for c in m["compressions"]) + 1
    return [c for c in range(0, top + 1) if c not in modem["compressions"]]


def rate_not_taken(modem):
    """A rate next to one that `modem` takes, which it does not take itself."""
    return next(r + 1 for r in modem["rates"] if r + 1 not in modem["rates"])


# ---- the base of every test case -----------------------------------------------------------

class CommandTest(unittest.TestCase):
    """A fresh folder per case, and sources made once per group."""

    @classmethod
    def setUpClass(cls):
        cls.sources = tempfile.mkdtemp(prefix="modemvoice-src-")
        s = cls.source
        # A second of a sweep at 8000 Hz, 16-bit: every format made from it.
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, "-e", "signed", s("ref.raw"), "synth", 1,
            "sine", "300-2400", "vol", 0.4)
        shutil.copy(s("ref.raw"), s("src.lin"))
        sox("-r", 8000, "-c", 1, "-b", 16, "-e", "signed", "-t", "raw", s("ref.raw"), s("src.wav"))
        assert direct("LinToPvf", s("src.lin"), s("src.pvf"), lin_16bit=1, lin_signed=1,
                      pvf_bits=16) == CONVERT_OK
        assert direct("PvfToRmd", s("src.pvf"), s("src.rmd")) == CONVERT_OK
        # Not audio in any format.
        write_bytes(s("bad.wav"), b"this is not a WAV file at all, just some text\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.sources, ignore_errors=True)

    @classmethod
    def source(cls, name):
        return os.path.join(cls.sources, name)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="modemvoice-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertOk(self, proc):
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))

    def assertOneFailure(self, proc, name, reason, status=1):
        """Exit status, and one line on standard error naming the file and the reason."""
        lines = stderr_lines(proc)
        self.assertEqual(proc.returncode, status, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("modemvoice: "), lines)
        self.assertIn(name, lines[0])
        self.assertRegex(lines[0], reason)
        self.assertNotRegex(lines[0], r":\s*\d+\s*$", "a bare number")

    def assertNothingLeft(self, folder=None):
        self.assertEqual(leftovers(folder or self.dir), [])


def main():
    """Runs the test cases of the calling file: all of them, or those named."""
    unittest.main(module="__main__", argv=sys.argv, verbosity=2)
