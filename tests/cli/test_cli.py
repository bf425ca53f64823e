#!/usr/bin/env python3
"""Tests of the modemvoice command, run as a user runs it.

The command (MODEMVOICE), the library's own conversions for comparison (MODEMVOICE_DIRECT,
cli_direct: one library call file to file) and sox (SOX) run as separate processes. Usage:
    test_cli.py GROUP       run one group of cases (a TestCase class below), or all without one
"""
import json
import math
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

COMMAND = os.environ.get("MODEMVOICE", "modemvoice")
DIRECT = os.environ.get("MODEMVOICE_DIRECT", "cli_direct")
SOX = os.environ.get("SOX", "sox")

FORMATS = ["lin", "pvf", "wav", "rmd"]
STEP_TO_PVF = {"rmd": "RmdToPvf", "wav": "WavToPvf", "lin": "LinToPvf"}
STEP_FROM_PVF = {"rmd": "PvfToRmd", "wav": "PvfToWav", "lin": "PvfToLin"}


# ---- running things ------------------------------------------------------------------------

def run(args, stdin=None, cwd=None, preexec_fn=None, timeout=300, prefix=()):
    """The command with `args`; stdout and stderr as bytes."""
    return subprocess.run(list(prefix) + [COMMAND] + [str(a) for a in args], input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                          preexec_fn=preexec_fn, timeout=timeout)


def stderr_lines(proc):
    return proc.stderr.decode(errors="replace").splitlines()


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
    """(channels, rate, bits, samples as signed integers, channels interleaved)."""
    with wave.open(str(path), "rb") as w:
        channels, width, rate, frames = (w.getnchannels(), w.getsampwidth(), w.getframerate(),
                                         w.getnframes())
        data = w.readframes(frames)
    if width == 1:
        samples = [b - 128 for b in data]
    elif width == 2:
        samples = list(struct.unpack("<%dh" % (len(data) // 2), data))
    else:
        samples = list(struct.unpack("<%di" % (len(data) // 4), data))
    return channels, rate, width * 8, samples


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
                      pvf_bits=16) == 40
        assert direct("PvfToRmd", s("src.pvf"), s("src.rmd")) == 40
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


# ---- each pair of formats ------------------------------------------------------------------

# Option sets: the command's options and the library settings they stand for.
OPTION_SETS = {
    "defaults": ([], {}),
    "wide": (["--pvf-bits", "16", "--pvf-text", "--wav-bits", "16", "--lin-16bit", "--lin-signed"],
             dict(pvf_text=1, pvf_bits=16, wav_bits=16, lin_16bit=1, lin_signed=1)),
    "zyxel": (["--modem", "zyxel2864", "--compression", "2", "--pvf-bits", "32", "--wav-bits",
               "32", "--rate", "8000"],
              dict(modem=2, compression=2, pvf_bits=32, wav_bits=32, lin_rate=8000)),
}


class Conversions(CommandTest):
    """Every format to every other through the command, against the library's own result."""

    def expected(self, source, target_format, settings, out):
        """What the library makes of `source`: one call, or two with a 32-bit PVF between."""
        source_format = source.rsplit(".", 1)[1]
        if source_format == "pvf" and target_format == "pvf":
            # The PVF code rewrites the samples in the asked form: the same as LIN 16-bit
            # (lossless for this 16-bit source) back to PVF.
            lin = out + ".lin"
            self.assertEqual(direct("PvfToLin", source, lin, lin_16bit=1, lin_signed=1), 40)
            wide = dict(settings, lin_16bit=1, lin_signed=1, lin_rate=8000)
            return direct("LinToPvf", lin, out, **wide)
        if source_format == "pvf":
            return direct(STEP_FROM_PVF[target_format], source, out, **settings)
        if target_format == "pvf":
            return direct(STEP_TO_PVF[source_format], source, out, **settings)
        middle = out + ".pvf"
        lossless = dict(settings, pvf_text=0, pvf_bits=32)
        code = direct(STEP_TO_PVF[source_format], source, middle, **lossless)
        if code != 40:
            return code
        return direct(STEP_FROM_PVF[target_format], middle, out, **settings)

    def test_each_pair(self):
        for set_name, (options, settings) in OPTION_SETS.items():
            for source_format in FORMATS:
                for target_format in FORMATS:
                    with self.subTest(options=set_name, source=source_format, target=target_format):
                        source = self.source("src." + source_format)
                        out = self.path("%s-%s-%s.%s" % (set_name, source_format, target_format,
                                                         target_format))
                        proc = run(["convert", source, out] + options)
                        self.assertOk(proc)
                        reference = self.path("expected-" + os.path.basename(out))
                        self.assertEqual(self.expected(source, target_format, settings, reference), 40)
                        self.assertEqual(read_bytes(out), read_bytes(reference))
                        self.assertEqual(stderr_lines(proc), [], "nothing to say on success")

    def test_the_middle_pvf_loses_nothing(self):
        """Between two steps the command keeps as narrow a PVF as the source allows: every
        value of every source width comes out as through a 32-bit PVF."""
        every16 = struct.pack("<65536h", *range(-32768, 32768))
        every8 = bytes(range(256))

        def wav(name, tag, channels, bits, data):
            block = channels * bits // 8
            fmt = struct.pack("<HHIIHH", tag, channels, 8000, 8000 * block, block, bits)
            body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + \
                struct.pack("<I", len(data)) + data
            write_bytes(self.path(name), b"RIFF" + struct.pack("<I", len(body)) + body)

        wav("pcm16.wav", 1, 1, 16, every16)
        wav("pcm16-stereo.wav", 1, 2, 16, every16)
        wav("pcm8.wav", 1, 1, 8, every8)
        wav("alaw.wav", 6, 1, 8, every8)
        wav("mulaw.wav", 7, 1, 8, every8)
        write_bytes(self.path("every16.lin"), every16)
        write_bytes(self.path("every8.lin"), every8)
        lin16 = ["--lin-16bit", "--lin-signed"]
        sources = [
            ("pcm16.wav", [], {}),
            ("pcm16-stereo.wav", [], {}),
            ("pcm8.wav", [], {}),
            ("alaw.wav", [], {}),
            ("mulaw.wav", [], {}),
            ("every16.lin", lin16, dict(lin_16bit=1, lin_signed=1)),
            ("every8.lin", ["--lin-signed"], dict(lin_signed=1)),
            ("every8.lin", [], {}),
        ]
        targets = [
            ("lin", lin16, dict(lin_16bit=1, lin_signed=1)),
            ("lin", [], {}),
            ("wav", ["--wav-bits", "16"], dict(wav_bits=16)),
            ("rmd", ["--modem", "zyxel2864", "--compression", "4"], dict(modem=2, compression=4)),
        ]
        for name, source_options, source_settings in sources:
            for target, target_options, target_settings in targets:
                if target == "lin" and name.endswith(".lin"):
                    continue
                if target == "rmd" and (name.endswith(".lin") or "stereo" in name):
                    continue  # fitted for the modem first: not a plain two-step conversion
                with self.subTest(source=name, source_options=source_options, target=target,
                                  target_options=target_options):
                    source = self.path(name)
                    out = self.path("out." + target)
                    self.assertOk(run(["convert", source, out] + source_options +
                                      target_options))
                    settings = dict(source_settings, **target_settings)
                    middle = self.path("middle.pvf")
                    step = STEP_TO_PVF[name.rsplit(".", 1)[1]]
                    self.assertEqual(direct(step, source, middle, pvf_text=0, pvf_bits=32,
                                            **settings), 40)
                    reference = self.path("reference." + target)
                    self.assertEqual(direct(STEP_FROM_PVF[target], middle, reference,
                                            **settings), 40)
                    self.assertEqual(read_bytes(out), read_bytes(reference))

    def test_raw_extension_is_lin(self):
        out = self.path("out.raw")
        self.assertOk(run(["convert", self.source("src.wav"), out, "--lin-16bit", "--lin-signed"]))
        self.assertEqual(read_bytes(out), read_bytes(self.source("ref.raw")))

    def test_from_and_to_override_the_names(self):
        data = self.path("data.bin")
        shutil.copy(self.source("src.lin"), data)
        out = self.path("out.bin")
        self.assertOk(run(["convert", data, out, "--from", "lin", "--to", "wav", "--lin-16bit",
                           "--lin-signed", "--wav-bits", "16"]))
        self.assertEqual(wav_samples(out)[3], wav_samples(self.source("src.wav"))[3])

    def test_name_and_content_disagree(self):
        mislabelled = self.path("message.wav")
        shutil.copy(self.source("src.rmd"), mislabelled)
        proc = run(["convert", mislabelled, self.path("out.pvf")])
        self.assertOneFailure(proc, "message.wav", r"name says WAV but it holds RMD")
        self.assertFalse(os.path.exists(self.path("out.pvf")))
        # --from decides.
        self.assertOk(run(["convert", mislabelled, self.path("out.pvf"), "--from", "rmd"]))

    def test_content_decides_without_a_known_extension(self):
        unnamed = self.path("recording")
        shutil.copy(self.source("src.rmd"), unnamed)
        self.assertOk(run(["convert", unnamed, self.path("out.wav")]))
        shutil.copy(self.source("src.lin"), unnamed)
        proc = run(["convert", unnamed, self.path("out2.wav")])
        self.assertOneFailure(proc, "recording", r"cannot tell its format.*--from")


# ---- standard input and output -------------------------------------------------------------

class Streams(CommandTest):
    def test_dash_in_and_out(self):
        rmd = read_bytes(self.source("src.rmd"))
        file_out = self.path("file.wav")
        self.assertOk(run(["convert", self.source("src.rmd"), file_out, "--wav-bits", "16"]))
        expected = read_bytes(file_out)
        cases = [
            (["convert", "-", self.path("in.wav"), "--wav-bits", "16"], rmd, "in.wav"),
            (["convert", self.source("src.rmd"), "-", "--to", "wav", "--wav-bits", "16"], None, None),
            (["convert", "-", "-", "--to", "wav", "--wav-bits", "16"], rmd, None),
            (["convert", "-", "-", "--from", "rmd", "--to", "wav", "--wav-bits", "16"], rmd, None),
        ]
        for args, stdin, name in cases:
            with self.subTest(args=args):
                proc = run(args, stdin=stdin)
                self.assertOk(proc)
                self.assertEqual(read_bytes(self.path(name)) if name else proc.stdout, expected)

    def test_lin_on_standard_input_needs_from(self):
        lin = read_bytes(self.source("src.lin"))
        proc = run(["convert", "-", self.path("x.wav")], stdin=lin)
        self.assertOneFailure(proc, "standard input", r"cannot tell its format")
        proc = run(["convert", "-", self.path("x.wav"), "--from", "lin", "--lin-16bit",
                    "--lin-signed", "--wav-bits", "16"], stdin=lin)
        self.assertOk(proc)
        self.assertEqual(wav_samples(self.path("x.wav"))[3], wav_samples(self.source("src.wav"))[3])

    def test_standard_output_of_a_fit(self):
        sox("-n", "-r", 44100, "-c", 2, "-b", 16, self.path("g.wav"), "synth", 1, "sine", 440)
        proc = run(["convert", self.path("g.wav"), "-", "--to", "rmd"])
        self.assertOk(proc)
        self.assertEqual(proc.stdout[:4], b"RMD1")
        self.assertIn("resampled 44100 Hz stereo to 8000 Hz mono for usr", proc.stderr.decode())

    def test_a_pipe_as_input(self):
        fifo = self.path("pipe.rmd")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", self.source("src.rmd"), fifo])
        try:
            self.assertOk(run(["convert", fifo, self.path("out.wav")]))
        finally:
            writer.wait(timeout=60)
        self.assertOk(run(["convert", self.source("src.rmd"), self.path("ref.wav")]))
        self.assertEqual(read_bytes(self.path("out.wav")), read_bytes(self.path("ref.wav")))


# ---- fitting for the modem -----------------------------------------------------------------

# Modem, compression, the rate it gets from 44.1 kHz, the lowest SNR (dB) accepted.
FITS = [
    ("usr", 1, 8000, 6.0),
    ("zyxel1496", 2, 9600, 3.0),
    ("zyxel1496", 4, 9600, 6.0),
    ("zyxel2864", 2, 11025, 3.0),
    ("zyxel2864", 4, 11025, 6.0),
]


class Fitting(CommandTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # What a user has: 44.1 kHz stereo from a common tool; a voiced sweep on both channels.
        sox("-n", "-r", 44100, "-c", 2, "-b", 16, cls.source("greeting.wav"), "synth", 2,
            "sawtooth", "120-240", "sine", "150-300", "lowpass", 3000, "vol", 0.5)

    def test_each_modem(self):
        seconds = 2.0
        for modem, compression, rate, min_snr in FITS:
            with self.subTest(modem=modem, compression=compression):
                rmd, back = self.path("%s%d.rmd" % (modem, compression)), self.path("back.wav")
                proc = run(["convert", self.source("greeting.wav"), rmd, "--modem", modem,
                            "--compression", compression])
                self.assertOk(proc)
                self.assertEqual(stderr_lines(proc), [
                    "modemvoice: %s: resampled 44100 Hz stereo to %d Hz mono for %s"
                    % (self.source("greeting.wav"), rate, modem)])
                info = json_lines(run(["info", "--json", rmd]))[0]
                self.assertEqual((info["speed"], info["compression"]), (rate, compression))
                self.assertOk(run(["convert", rmd, back, "--wav-bits", "16"]))
                channels, got_rate, bits, samples = wav_samples(back)
                self.assertEqual((channels, got_rate, bits), (1, rate, 16))
                self.assertLessEqual(abs(len(samples) - seconds * rate), 2 * 160)
                # Against the same sound mixed down and resampled by sox.
                reference = self.path("reference.wav")
                sox(self.source("greeting.wav"), "-r", rate, "-c", 1, "-b", 16, reference)
                snr = aligned_snr(wav_samples(reference)[3], samples)
                self.assertGreater(snr, min_snr)

    def test_no_fit_lets_the_refusal_through(self):
        out = self.path("x.rmd")
        proc = run(["convert", self.source("greeting.wav"), out, "--no-fit"])
        self.assertOneFailure(proc, "greeting.wav",
                              r"sample rate not accepted for the modem.*44100 Hz stereo.*8000 Hz")
        self.assertFalse(os.path.exists(out))
        self.assertNothingLeft()

    def test_rate_on_wav_output(self):
        rmd = self.path("m.rmd")
        self.assertOk(run(["convert", self.source("greeting.wav"), rmd, "--modem", "zyxel1496"]))
        for rate in (8000, 44100):
            with self.subTest(rate=rate):
                out = self.path("r%d.wav" % rate)
                proc = run(["convert", rmd, out, "--rate", rate, "--wav-bits", "16"])
                self.assertOk(proc)
                self.assertIn("resampled 9600 Hz mono to %d Hz mono" % rate, proc.stderr.decode())
                channels, got, _, samples = wav_samples(out)
                self.assertEqual((channels, got), (1, rate))
                self.assertLessEqual(abs(len(samples) - 2.0 * rate), 2 * 160 * rate / 9600)

    def test_names_in_any_case(self):
        out = self.path("x.rmd")
        self.assertOk(run(["convert", self.source("src.wav"), out, "--modem", "ZyXEL2864",
                           "--to", "RMD"]))
        self.assertEqual(json_lines(run(["info", "--json", out]))[0]["modem_option"], "zyxel2864")

    def test_rate_is_the_rate_of_a_lin_input(self):
        out = self.path("x.pvf")
        self.assertOk(run(["convert", self.source("src.lin"), out, "--rate", 11025]))
        self.assertTrue(read_bytes(out).startswith(b"PVF1\n1 11025 8\n"))

    def test_a_rate_the_modem_takes(self):
        out = self.path("x.rmd")
        proc = run(["convert", self.source("greeting.wav"), out, "--modem", "zyxel2864",
                    "--rate", 7200])
        self.assertOk(proc)
        self.assertEqual(json_lines(run(["info", "--json", out]))[0]["speed"], 7200)

    def test_normalize(self):
        quiet = self.path("quiet.wav")
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, quiet, "synth", 1, "sine", 440, "vol", 0.05)
        out = self.path("loud.wav")
        proc = run(["convert", quiet, out, "--normalize", "--wav-bits", "16"])
        self.assertOk(proc)
        self.assertIn("to -1.0 dBFS", proc.stderr.decode())
        peak = max(abs(s) for s in wav_samples(out)[3])
        self.assertAlmostEqual(peak / 32768.0, 10 ** (-1 / 20.0), delta=0.01)

    def test_mono(self):
        out = self.path("mono.wav")
        self.assertOk(run(["convert", self.source("greeting.wav"), out, "--mono", "--wav-bits", "16"]))
        channels, rate, _, samples = wav_samples(out)
        self.assertEqual((channels, rate, len(samples)), (1, 44100, 88200))


# ---- info ----------------------------------------------------------------------------------

class Info(CommandTest):
    def test_each_format(self):
        # Format, options, expected JSON fields, a line expected in the text.
        cases = [
            ("src.rmd", [], dict(format="rmd", modem="US Robotics", modem_option="usr",
                                 compression=1, codec="GSM 06.10", speed=8000, data_bytes=1900,
                                 duration_seconds=1.0), "codec:        GSM 06.10"),
            ("src.pvf", [], dict(format="pvf", form="binary", channels=1, speed=8000, bits=16,
                                 samples=8000, duration_seconds=1.0), "form:         binary (PVF1)"),
            ("src.wav", [], dict(format="wav", format_tag=1, channels=1, rate=8000, bits=16,
                                 data_bytes=16000, duration_seconds=1.0), "format tag:   1 (PCM)"),
            ("src.lin", ["--lin-16bit"], dict(format="lin", bits=16, data_bytes=16000,
                                              samples=8000, duration_seconds=1.0), "rate:"),
        ]
        for name, options, fields, line in cases:
            with self.subTest(name=name):
                proc = run(["info", "--json", self.source(name)] + options)
                self.assertOk(proc)
                got = json_lines(proc)
                self.assertEqual(len(got), 1)
                for key, value in fields.items():
                    self.assertEqual(got[0][key], value, key)
                text = run(["info", self.source(name)] + options)
                self.assertOk(text)
                self.assertIn(line, text.stdout.decode())
                self.assertIn("duration:     1.000 s", text.stdout.decode())

    def test_text_pvf_and_zyxel(self):
        pvf, rmd = self.path("t.pvf"), self.path("z.rmd")
        self.assertOk(run(["convert", self.source("src.wav"), pvf, "--pvf-text", "--pvf-bits", "16"]))
        self.assertOk(run(["convert", self.source("src.wav"), rmd, "--modem", "zyxel2864",
                           "--compression", "2"]))
        got = json_lines(run(["info", "--json", pvf, rmd]))
        self.assertEqual((got[0]["form"], got[0]["samples"], got[0]["duration_seconds"]),
                         ("text", 8000, 1.0))
        self.assertEqual((got[1]["modem_option"], got[1]["compression"], got[1]["samples"]),
                         ("zyxel2864", 2, 8000))

    def test_speed_zero_stands_for_the_default(self):
        rmd = bytearray(read_bytes(self.source("src.rmd")))
        rmd[22:24] = b"\0\0"
        path = self.path("zero.rmd")
        write_bytes(path, bytes(rmd))
        got = json_lines(run(["info", "--json", path]))[0]
        self.assertEqual((got["speed"], got["speed_stored"]), (8000, 0))
        self.assertIn("0, the modem's default: 8000 Hz", run(["info", path]).stdout.decode())

    def test_bad_files(self):
        empty = self.path("empty.pvf")
        write_bytes(empty, b"")
        cases = [
            (self.source("bad.wav"), r"WAV file is refused: Sorry, not a RIFF file"),
            (self.path("missing.rmd"), r"cannot open: No such file or directory"),
            (self.dir, r"it is a directory"),
            (empty, r"PVF header is rejected"),
        ]
        for path, reason in cases:
            with self.subTest(path=path):
                proc = run(["info", path])
                self.assertOneFailure(proc, path, reason)
                self.assertEqual(proc.stdout, b"")
                proc = run(["info", "--json", path])
                self.assertOneFailure(proc, path, reason)
                got = json_lines(proc)
                self.assertEqual(len(got), 1)
                self.assertEqual(got[0]["file"], path)
                self.assertRegex(got[0]["error"], reason)

    def test_header_and_name_bytes_that_are_not_text(self):
        # A modem field with bytes that are not UTF-8, a line end and a quote, in a file whose
        # name is not UTF-8 either: valid JSON, and one text line for the field.
        header = b"RMD1" + b"\xff\xfeZy\nXEL\"".ljust(16, b"\0") + bytes([4, 0, 0x80, 0x25, 4])
        path = os.path.join(os.fsencode(self.dir), b"\xff-odd.rmd")
        write_bytes(path, header.ljust(32, b"\0") + bytes(8))
        name = os.fsdecode(path)
        proc = run(["info", "--json", name])
        self.assertOk(proc)
        got = json_lines(proc)[0]
        self.assertEqual(got["modem"], "\ufffd\ufffdZy\nXEL\"")
        self.assertEqual(got["file"], os.fsdecode(os.fsencode(self.dir)) + "/\ufffd-odd.rmd")
        self.assertEqual(got["data_bytes"], 8)
        proc = run(["info", name])
        self.assertOk(proc)
        modem = [line for line in proc.stdout.splitlines() if line.startswith(b"  modem:")]
        self.assertEqual(modem, [b'  modem:        "\xff\xfeZy\\x0aXEL\\x22" (unknown)'])

    def test_good_and_bad_together(self):
        proc = run(["info", "--json", self.source("src.rmd"), self.source("bad.wav"),
                    self.source("src.wav")])
        self.assertEqual(proc.returncode, 1)
        got = json_lines(proc)
        self.assertEqual([("error" in g) for g in got], [False, True, False])
        self.assertEqual(len(stderr_lines(proc)), 1)


# ---- batches -------------------------------------------------------------------------------

class Batch(CommandTest):
    def inputs(self, names):
        folder = self.path("in")
        os.mkdir(folder)
        paths = []
        for name, source in names:
            paths.append(os.path.join(folder, name))
            shutil.copy(self.source(source), paths[-1])
        return paths

    def batch(self, inputs, jobs, *options):
        out = self.path("out-j%d" % jobs)
        os.mkdir(out)
        proc = run(["convert"] + inputs + ["--to", "rmd", "-o", out, "-j", jobs] + list(options))
        return proc, out

    def test_one_bad_file_in_the_middle(self):
        inputs = self.inputs([("a.wav", "src.wav"), ("b.wav", "bad.wav"), ("c.pvf", "src.pvf")])
        results = {}
        for jobs in (1, 4):
            proc, out = self.batch(inputs, jobs)
            lines = stderr_lines(proc)
            self.assertEqual(proc.returncode, 1)
            self.assertEqual(len(lines), 2, lines)
            self.assertRegex(lines[0], r"^modemvoice: .*b\.wav: the library refused it: Sorry, "
                                       r"not a RIFF file")
            self.assertEqual(lines[1], "modemvoice: 2 converted, 1 failed")
            self.assertEqual(sorted(os.listdir(out)), ["a.rmd", "c.rmd"])
            results[jobs] = (proc.stderr, {n: read_bytes(os.path.join(out, n)) for n in os.listdir(out)})
        self.assertEqual(results[1], results[4])
        # Each output is what a single conversion makes.
        self.assertOk(run(["convert", inputs[0], self.path("a.rmd")]))
        self.assertEqual(results[1][1]["a.rmd"], read_bytes(self.path("a.rmd")))

    def test_many_files_in_order_across_workers(self):
        names = []
        for i in range(24):
            names.append(("f%02d.%s" % (i, ["wav", "pvf", "rmd"][i % 3]),
                          ["src.wav", "src.pvf", "src.rmd"][i % 3] if i % 7 != 3 else "bad.wav"))
        names = [(n if s != "bad.wav" else n.rsplit(".", 1)[0] + ".wav", s) for n, s in names]
        inputs = self.inputs(names)
        one, out1 = self.batch(inputs, 1, "--modem", "zyxel2864")
        four, out4 = self.batch(inputs, 4, "--modem", "zyxel2864")
        self.assertEqual(one.returncode, 1)
        self.assertEqual((one.returncode, one.stderr), (four.returncode, four.stderr))
        self.assertEqual(sorted(os.listdir(out1)), sorted(os.listdir(out4)))
        for name in os.listdir(out1):
            self.assertEqual(read_bytes(os.path.join(out1, name)), read_bytes(os.path.join(out4, name)))
        failed = [l for l in stderr_lines(one) if "refused" in l]
        self.assertEqual([re.search(r"f(\d\d)", l).group(1) for l in failed], ["03", "10", "17"])
        self.assertEqual(stderr_lines(one)[-1], "modemvoice: 21 converted, 3 failed")

    def test_all_good(self):
        inputs = self.inputs([("a.wav", "src.wav"), ("b.lin", "src.lin")])
        for jobs in (1, 2):
            proc, out = self.batch(inputs, jobs)
            self.assertOk(proc)
            self.assertEqual(stderr_lines(proc), ["modemvoice: 2 converted, 0 failed"])
            self.assertNothingLeft(out)

    def test_two_inputs_of_one_name(self):
        first, second = self.path("x"), self.path("y")
        os.mkdir(first)
        os.mkdir(second)
        shutil.copy(self.source("src.wav"), os.path.join(first, "a.wav"))
        shutil.copy(self.source("src.pvf"), os.path.join(second, "a.pvf"))
        proc, out = self.batch([os.path.join(first, "a.wav"), os.path.join(second, "a.pvf")], 1)
        lines = stderr_lines(proc)
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(lines[0], r"y/a\.pvf: its output .*a\.rmd is also the output of .*x/a\.wav")
        self.assertOk(run(["convert", os.path.join(first, "a.wav"), self.path("a.rmd")]))
        self.assertEqual(read_bytes(os.path.join(out, "a.rmd")), read_bytes(self.path("a.rmd")))


# ---- nothing lost --------------------------------------------------------------------------

class Safety(CommandTest):
    PRECIOUS = b"an existing file that must survive\n"

    def precious(self, name):
        path = self.path(name)
        write_bytes(path, self.PRECIOUS)
        return path

    def test_failed_conversion_keeps_the_existing_output(self):
        out = self.precious("out.rmd")
        proc = run(["convert", self.source("bad.wav"), out])
        self.assertOneFailure(proc, "bad.wav", r"Sorry, not a RIFF file")
        self.assertEqual(read_bytes(out), self.PRECIOUS)
        self.assertNothingLeft()
        # And a --no-fit refusal, which the library makes after creating its output.
        sox("-n", "-r", 44100, "-c", 1, "-b", 16, self.path("g.wav"), "synth", 0.5, "sine", 440)
        proc = run(["convert", self.path("g.wav"), out, "--no-fit"])
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(read_bytes(out), self.PRECIOUS)
        self.assertNothingLeft()

    def test_success_replaces_and_keeps_permissions(self):
        out = self.precious("out.wav")
        os.chmod(out, 0o640)
        self.assertOk(run(["convert", self.source("src.rmd"), out]))
        self.assertEqual(read_bytes(out)[:4], b"RIFF")
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640)
        self.assertNothingLeft()

    def test_output_that_is_the_input(self):
        wav = self.path("a.wav")
        shutil.copy(self.source("src.wav"), wav)
        os.link(wav, self.path("hard.wav"))
        os.symlink(wav, self.path("link.wav"))
        for out in (wav, self.path("hard.wav"), self.path("link.wav"), self.dir + "/./a.wav"):
            with self.subTest(out=out):
                proc = run(["convert", wav, out, "--wav-bits", "16"])
                self.assertOneFailure(proc, out, r"is the input itself")
                self.assertEqual(read_bytes(wav), read_bytes(self.source("src.wav")))
        proc = run(["convert", wav, "--to", "wav", "-o", self.dir, "--wav-bits", "16"])
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(stderr_lines(proc)[0], r"a\.wav: is the input itself")
        self.assertEqual(read_bytes(wav), read_bytes(self.source("src.wav")))
        self.assertNothingLeft()

    def test_nothing_written_that_cannot_be_read_back(self):
        # A rate beyond what a PVF header carries: a 96 kHz WAV, an RMD speed of 0x9C40.
        high = self.path("high.wav")
        sox("-n", "-r", 96000, "-c", 1, "-b", 16, high, "synth", 0.1, "sine", 440)
        rmd = bytearray(read_bytes(self.source("src.rmd")))
        rmd[22:24] = b"\x40\x9c"
        negative = self.path("negative.rmd")
        write_bytes(negative, bytes(rmd))
        cases = [(high, "x.pvf", r"96000 Hz is above the 50000 Hz"),
                 (high, "x.rmd", r"96000 Hz is above the 50000 Hz"),
                 (negative, "y.pvf", r"speed of -25536 Hz is not a rate"),
                 (negative, "y.wav", r"speed of -25536 Hz is not a rate")]
        for source, name, reason in cases:
            with self.subTest(source=source, output=name):
                proc = run(["convert", source, self.path(name)])
                self.assertOneFailure(proc, os.path.basename(source), reason)
                self.assertFalse(os.path.exists(self.path(name)))
        self.assertNothingLeft()

    def test_symbolic_link_output_writes_its_target(self):
        target = self.precious("target.wav")
        os.symlink(target, self.path("link.wav"))
        self.assertOk(run(["convert", self.source("src.rmd"), self.path("link.wav")]))
        self.assertTrue(os.path.islink(self.path("link.wav")))
        self.assertEqual(read_bytes(target)[:4], b"RIFF")


# ---- usage errors and exit status ----------------------------------------------------------

class Usage(CommandTest):
    def test_usage_errors(self):
        wav = self.source("src.wav")
        out = self.path("x.rmd")
        cases = [
            [],
            ["frobnicate"],
            ["convert"],
            ["convert", wav],
            ["convert", wav, out, self.path("y.rmd")],
            ["convert", wav, out, "--bogus"],
            ["convert", wav, out, "--compression", "2"],
            ["convert", wav, out, "--compression", "0"],
            ["convert", wav, out, "--modem", "zyxel1496", "--compression", "3"],
            ["convert", wav, out, "--modem", "zyxel2864", "--compression", "1"],
            ["convert", wav, out, "--modem", "nokia"],
            ["convert", wav, out, "--rate", "0"],
            ["convert", wav, out, "--rate", "50001"],
            ["convert", wav, out, "--rate", "fast"],
            ["convert", wav, out, "--rate", "44100"],
            ["convert", wav, out, "--modem", "zyxel1496", "--rate", "8000"],
            ["convert", wav, out, "--pvf-bits", "24"],
            ["convert", wav, out, "--wav-bits", "12"],
            ["convert", wav, out, "--to", "mp3"],
            ["convert", wav, self.path("x.mp3")],
            ["convert", wav, "-"],
            ["convert", wav, "-o", self.dir],
            ["convert", "-", "-o", self.dir, "--to", "wav"],
            ["convert", wav, "-o", self.dir, "--to", "rmd", "-j", "0"],
            ["info"],
            ["info", wav, "--rate", "0"],
        ]
        for args in cases:
            with self.subTest(args=args):
                proc = run(args)
                lines = stderr_lines(proc)
                self.assertEqual(proc.returncode, 2, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("modemvoice: "), lines)
                self.assertEqual(os.listdir(self.dir), [])

    def test_help_and_version(self):
        for args in (["--help"], ["convert", "--help"], ["info", "--help"], ["demo", "--help"]):
            with self.subTest(args=args):
                proc = run(args)
                self.assertOk(proc)
                self.assertIn(b"Usage: modemvoice", proc.stdout)
        self.assertIn(b"Examples:", run(["--help"]).stdout)
        self.assertIn(b"--no-fit", run(["convert", "--help"]).stdout)
        proc = run(["--version"])
        self.assertOk(proc)
        self.assertRegex(proc.stdout.decode(), r"^modemvoice \d+\.\d+")

    def test_exit_status(self):
        self.assertEqual(run(["convert", self.source("src.wav"), self.path("ok.rmd")]).returncode, 0)
        self.assertEqual(run(["convert", self.source("bad.wav"), self.path("no.rmd")]).returncode, 1)
        self.assertEqual(run(["convert", self.source("src.wav"), self.path("no.rmd"),
                              "--rate", "0"]).returncode, 2)


# ---- faults --------------------------------------------------------------------------------

def without_override():
    """A prefix under which file permissions hold for the command: as root (CI runs as root, where
    mode 000 stops nothing) it runs without the capabilities that override them, still as root,
    so that it reaches every folder it owns."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if not setpriv:
        raise unittest.SkipTest("running as root without setpriv")
    return [setpriv, "--bounding-set=-dac_override,-dac_read_search"]


class Faults(CommandTest):
    def test_full_disk(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        for args in (["convert", self.source("src.rmd"), "/dev/full", "--to", "wav"],
                     ["convert", self.source("src.pvf"), "/dev/full", "--to", "lin"]):
            with self.subTest(args=args):
                proc = run(args)
                self.assertOneFailure(proc, "/dev/full", r"cannot write: No space left on device")

    def test_batch_whose_folder_fills(self):
        # Outputs of more than 20000 bytes cannot be written (RLIMIT_FSIZE, SIGXFSZ ignored).
        folder, out = self.path("in"), self.path("out")
        os.mkdir(folder)
        os.mkdir(out)
        small, big = os.path.join(folder, "small.wav"), os.path.join(folder, "big.wav")
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, small, "synth", 0.1, "sine", 440)
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, big, "synth", 5, "sine", 440)
        precious = b"the big file's earlier output\n"
        write_bytes(os.path.join(out, "big.lin"), precious)

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

        for jobs in (1, 2):
            with self.subTest(jobs=jobs):
                proc = run(["convert", small, big, small.replace("small", "tiny"), "--to", "lin",
                            "--lin-16bit", "-o", out, "-j", jobs], preexec_fn=limit)
                lines = stderr_lines(proc)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(len(lines), 3, lines)
                self.assertRegex(lines[0], r"out/big\.lin: cannot write: File too large")
                self.assertRegex(lines[1], r"tiny\.wav: cannot open: No such file or directory")
                self.assertEqual(lines[2], "modemvoice: 1 converted, 2 failed")
                self.assertEqual(read_bytes(os.path.join(out, "big.lin")), precious)
                self.assertEqual(len(read_bytes(os.path.join(out, "small.lin"))), 1600)
                self.assertNothingLeft(out)
        # One file, through the command's own writer (PVF to PVF).
        long_pvf = self.path("long.pvf")
        self.assertOk(run(["convert", big, long_pvf, "--pvf-bits", "16"]))
        target = os.path.join(out, "copy.pvf")
        write_bytes(target, precious)
        proc = run(["convert", long_pvf, target, "--pvf-bits", "32"], preexec_fn=limit)
        self.assertOneFailure(proc, "copy.pvf", r"cannot write: File too large")
        self.assertEqual(read_bytes(target), precious)
        self.assertNothingLeft(out)

    def test_unreadable_input(self):
        prefix = without_override()
        locked = self.path("locked.wav")
        shutil.copy(self.source("src.wav"), locked)
        os.chmod(locked, 0)
        out = self.path("out.rmd")
        proc = run(["convert", locked, out], prefix=prefix)
        self.assertOneFailure(proc, "locked.wav", r"cannot open: Permission denied")
        self.assertFalse(os.path.exists(out))
        proc = run(["info", locked], prefix=prefix)
        self.assertOneFailure(proc, "locked.wav", r"cannot open: Permission denied")

    def test_unwritable_folder(self):
        prefix = without_override()
        locked = self.path("locked")
        os.mkdir(locked, 0o555)
        proc = run(["convert", self.source("src.wav"), os.path.join(locked, "x.rmd")],
                   prefix=prefix)
        self.assertOneFailure(proc, "x.rmd", r"cannot create a file in .*locked: Permission denied")
        self.assertEqual(os.listdir(locked), [])
        self.assertNotIn("x.rmd", os.listdir(self.dir))

    def test_directories(self):
        out = self.path("out.rmd")
        proc = run(["convert", self.dir, out])
        self.assertOneFailure(proc, self.dir, r"cannot read: it is a directory")
        os.mkdir(self.path("folder.wav"))
        proc = run(["convert", self.source("src.rmd"), self.path("folder.wav")])
        self.assertOneFailure(proc, "folder.wav", r"cannot write: it is a directory")
        self.assertEqual(os.listdir(self.path("folder.wav")), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder.wav"])

    def test_missing_output_folder(self):
        proc = run(["convert", self.source("src.wav"), self.path("nowhere/x.rmd")])
        self.assertOneFailure(proc, "nowhere/x.rmd", r"the folder .*nowhere does not exist")
        proc = run(["convert", self.source("src.wav"), "--to", "rmd", "-o", self.path("nowhere")])
        self.assertOneFailure(proc, "nowhere", r"the folder does not exist")
        self.assertEqual(os.listdir(self.dir), [])

    def test_directory_in_a_batch(self):
        out = self.path("out")
        os.mkdir(out)
        other = self.path("other.rmd")
        shutil.copy(self.source("src.rmd"), other)
        proc = run(["convert", self.source("src.wav"), self.dir, other, "--to", "lin", "-o", out])
        lines = stderr_lines(proc)
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(lines[0], r"cannot read: it is a directory")
        self.assertEqual(lines[-1], "modemvoice: 2 converted, 1 failed")


# ---- interrupts ----------------------------------------------------------------------------

class Interrupts(CommandTest):
    """SIGINT or SIGTERM while an output is being written: its temporary file goes, an existing
    file of its name stays, the command ends by the signal with one message."""

    PRECIOUS = b"an earlier recording\n"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # An hour of 8 kHz audio as 8-bit PVF: GSM encoding it takes a while at libgsm's speed.
        cls.long_pvf = cls.long_input(3600)

    @classmethod
    def long_input(cls, seconds):
        lin = cls.source("long%d.lin" % seconds)
        period = bytes(int(128 + 90 * math.sin(i / 5.0)) for i in range(8000))
        with open(lin, "wb") as f:
            for _ in range(seconds):
                f.write(period)
        pvf = cls.source("long%d.pvf" % seconds)
        assert direct("LinToPvf", lin, pvf) == 40
        os.remove(lin)
        return pvf

    def start(self, args, new_session=False):
        return subprocess.Popen([COMMAND] + [str(a) for a in args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=new_session)

    def wait_for_temporaries(self, proc, folder, count=1):
        deadline = time.time() + 120
        while time.time() < deadline and proc.poll() is None:
            if len(leftovers(folder)) >= count:
                return True
            time.sleep(0.002)
        return False

    def interrupted(self, sig, args, folder, count=1, group=False):
        """Runs the command until its temporary files exist, then signals it."""
        proc = self.start(args, new_session=group)
        if not self.wait_for_temporaries(proc, folder, count):
            proc.wait()
            self.skipTest("the conversion ended before it could be interrupted")
        if group:
            os.killpg(proc.pid, sig)
        else:
            proc.send_signal(sig)
        _, err = proc.communicate(timeout=120)
        return proc.returncode, err.decode(errors="replace").splitlines()

    def test_single_conversion(self):
        for sig, word in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
            with self.subTest(signal=word):
                out = self.path("greeting.rmd")
                write_bytes(out, self.PRECIOUS)
                status, lines = self.interrupted(sig, ["convert", self.long_pvf, out], self.dir)
                self.assertEqual(status, -sig)
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], r"^modemvoice: .*long3600\.pvf: interrupted by %s; "
                                           r".*greeting\.rmd was not written$" % word)
                self.assertEqual(read_bytes(out), self.PRECIOUS)
                self.assertNothingLeft()

    def test_batch_across_workers(self):
        folder, out = self.path("in"), self.path("out")
        os.mkdir(folder)
        os.mkdir(out)
        inputs = []
        for i in range(4):
            inputs.append(os.path.join(folder, "m%d.pvf" % i))
            os.link(self.long_pvf, inputs[-1])
            write_bytes(os.path.join(out, "m%d.rmd" % i), self.PRECIOUS)
        for sig, group in ((signal.SIGTERM, False), (signal.SIGINT, True)):
            with self.subTest(signal=sig, group=group):
                status, lines = self.interrupted(
                    sig, ["convert"] + inputs + ["--to", "rmd", "-o", out, "-j", 2], out, 2, group)
                self.assertEqual(status, -sig)
                self.assertGreaterEqual(len(lines), 1, lines)
                for line in lines:
                    self.assertRegex(line, r"m\d\.pvf: interrupted by SIG(TERM|INT); .*m\d\.rmd "
                                           r"was not written$")
                self.assertNothingLeft(out)
                for i in range(4):
                    self.assertEqual(read_bytes(os.path.join(out, "m%d.rmd" % i)), self.PRECIOUS)


# ---- demo ----------------------------------------------------------------------------------

class Demo(CommandTest):
    def test_demo(self):
        proc = run(["demo", self.path("d")])
        self.assertOk(proc)
        text = proc.stdout.decode()
        rows = re.findall(r"^(usr|zyxel1496|zyxel2864) +(\d) \(([^)]*)\) +(\d+) +(\d+) +"
                          r"([\d.]+) s +(-?[\d.]+) dB", text, re.M)
        self.assertEqual([(r[0], r[1]) for r in rows],
                         [("usr", "1"), ("zyxel1496", "2"), ("zyxel1496", "4"), ("zyxel2864", "2"),
                          ("zyxel2864", "4")])
        for modem, compression, _, rate, size, duration, snr in rows:
            with self.subTest(modem=modem, compression=compression):
                base = self.path("d/%s-%s" % (modem, "gsm" if modem == "usr" else "adpcm" + compression))
                self.assertEqual(os.path.getsize(base + ".rmd"), int(size))
                self.assertAlmostEqual(float(duration), 3.0, delta=2 * 160 / 8000.0)
                self.assertGreater(float(snr), 5.0)
                info = json_lines(run(["info", "--json", base + ".rmd", base + ".wav"]))
                self.assertEqual(info[0]["speed"], int(rate))
                self.assertEqual((info[1]["rate"], info[1]["channels"]), (8000, 1))
        # Deterministic: the same files again.
        self.assertOk(run(["demo", self.path("e")]))
        for name in sorted(os.listdir(self.path("d"))):
            self.assertEqual(read_bytes(self.path("d/" + name)), read_bytes(self.path("e/" + name)))

    def test_default_folder(self):
        proc = run(["demo"], cwd=self.dir)
        self.assertOk(proc)
        self.assertTrue(os.path.exists(self.path("modemvoice-demo/speech.wav")))


if __name__ == "__main__":
    groups = sys.argv[1:]
    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    module = sys.modules[__name__]
    for name in groups or [n for n, v in vars(module).items()
                           if isinstance(v, type) and issubclass(v, CommandTest) and v is not CommandTest]:
        suite.addTests(loader.loadTestsFromTestCase(getattr(module, name)))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
