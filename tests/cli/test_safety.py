#!/usr/bin/env python3
"""Nothing lost: a failed or interrupted conversion leaves an existing output as it was and no
temporary file; an output that is the input is refused."""
import os
import shutil
import signal
import stat
import subprocess

from helpers import COMMAND, run, stderr_lines, sox, read_bytes, write_bytes, CommandTest, main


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

    def test_no_clobber_keeps_an_existing_output(self):
        out = self.precious("out.wav")
        for flag in ("-n", "--no-clobber"):
            with self.subTest(flag=flag):
                proc = run(["convert", self.source("src.rmd"), out, flag])
                self.assertOk(proc)
                self.assertEqual(stderr_lines(proc),
                                 ["modemvoice: %s: kept the existing file (--no-clobber)" % out])
                self.assertEqual(read_bytes(out), self.PRECIOUS)
        self.assertOk(run(["convert", self.source("src.rmd"), self.path("new.wav"), "-n"]))
        self.assertEqual(read_bytes(self.path("new.wav"))[:4], b"RIFF")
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
                 (negative, "y.pvf", r"speed of -25536 Hz is not a rate"),
                 (negative, "y.wav", r"speed of -25536 Hz is not a rate")]
        for source, name, reason in cases:
            with self.subTest(source=source, output=name):
                proc = run(["convert", source, self.path(name)])
                self.assertOneFailure(proc, os.path.basename(source), reason)
                self.assertFalse(os.path.exists(self.path(name)))
        # A greeting from the same WAV needs no PVF on the way: it is fitted to the modem.
        proc = run(["convert", high, self.path("x.rmd")])
        self.assertOk(proc)
        self.assertIn("resampled 96000 Hz mono to 8000 Hz mono for usr",
                      proc.stderr.decode(errors="replace"))
        self.assertEqual(read_bytes(self.path("x.rmd"))[:4], b"RMD1")
        self.assertNothingLeft()

    def test_symbolic_link_output_writes_its_target(self):
        target = self.precious("target.wav")
        os.symlink(target, self.path("link.wav"))
        self.assertOk(run(["convert", self.source("src.rmd"), self.path("link.wav")]))
        self.assertTrue(os.path.islink(self.path("link.wav")))
        self.assertEqual(read_bytes(target)[:4], b"RIFF")

# ---- interrupts ----------------------------------------------------------------------------

HOLD_LIBRARY = os.environ.get("MODEMVOICE_HOLD_LIBRARY")


class Interrupts(CommandTest):
    """A signal while outputs are being written. What the command promises: it ends by that
    signal, every output is either the file that was there before or the whole, correct
    conversion, and no temporary file is left. cli_hold stops the command at a known point (its
    temporary output for a name starting with "hold" is complete but not yet in place), so the
    signal never races the work."""

    PRECIOUS = b"an earlier recording\n"

    def setUp(self):
        super().setUp()
        if not HOLD_LIBRARY:
            self.skipTest("no cli_hold library to stop the command with")

    def held(self, args, holds, group=False):
        """Starts the command with `args` and returns it once `holds` of its outputs are held."""
        notify_read, notify_write = os.pipe()
        env = dict(os.environ, LD_PRELOAD=HOLD_LIBRARY, MODEMVOICE_HOLD="hold",
                   MODEMVOICE_HOLD_FD=str(notify_write))
        # A sanitized command has its runtime loaded after the preloaded library.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                     "verify_asan_link_order=0"]))
        proc = subprocess.Popen([COMMAND] + [str(a) for a in args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, pass_fds=[notify_write],
                                start_new_session=group)
        os.close(notify_write)
        with os.fdopen(notify_read, "rb") as notices:
            for _ in range(holds):
                # Ends early only when the command ended without reaching the held output.
                if not notices.readline():
                    _, err = proc.communicate(timeout=300)
                    self.fail("the command ended (%s) before reaching a held output: %s"
                              % (proc.returncode, err.decode(errors="replace")))
        return proc

    def interrupt(self, proc, sig, group=False):
        if group:
            os.killpg(proc.pid, sig)
        else:
            proc.send_signal(sig)
        _, err = proc.communicate(timeout=300)
        return proc.returncode, err.decode(errors="replace").splitlines()

    def reference(self, source, name, options=()):
        """What the command writes for `source` when nothing interrupts it."""
        out = self.path("reference-" + name)
        self.assertOk(run(["convert", source, out] + list(options)))
        return read_bytes(out)

    def test_single_conversion(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                out = self.path("hold.rmd")
                write_bytes(out, self.PRECIOUS)
                proc = self.held(["convert", self.source("src.pvf"), out], 1)
                status, lines = self.interrupt(proc, sig)
                self.assertEqual(status, -sig)
                self.assertEqual(lines, ["modemvoice: %s: interrupted by %s; %s was not written"
                                         % (self.source("src.pvf"), sig.name, out)])
                self.assertEqual(read_bytes(out), self.PRECIOUS)
                self.assertNothingLeft()

    def test_batch(self):
        """Outputs before the held ones are complete, the held ones and those after them keep
        their earlier files; with one process and across workers, signalled alone or with its
        process group (as a terminal's Ctrl-C does)."""
        folder = self.path("in")
        os.mkdir(folder)
        names = ["done0", "done1", "hold2", "hold3", "later4"]
        for name in names:
            shutil.copy(self.source("src.pvf"), os.path.join(folder, name + ".pvf"))
        inputs = [os.path.join(folder, n + ".pvf") for n in names]
        whole = self.reference(self.source("src.pvf"), "x.rmd")
        # Each worker holds one output, so the inputs before the held ones are all done.
        cases = [(1, signal.SIGTERM, False), (2, signal.SIGTERM, False), (2, signal.SIGINT, True)]
        for jobs, sig, group in cases:
            with self.subTest(jobs=jobs, signal=sig.name, group=group):
                out = self.path("out-%d-%s" % (jobs, sig.name))
                os.mkdir(out)
                for name in names:
                    write_bytes(os.path.join(out, name + ".rmd"), self.PRECIOUS)
                proc = self.held(["convert"] + inputs + ["--to", "rmd", "-o", out, "-j", jobs],
                                 jobs, group)
                status, lines = self.interrupt(proc, sig, group)
                self.assertEqual(status, -sig)
                held = names[2:2 + jobs]
                self.assertEqual(sorted(lines), [
                    "modemvoice: %s: interrupted by %s; %s was not written"
                    % (os.path.join(folder, n + ".pvf"), sig.name, os.path.join(out, n + ".rmd"))
                    for n in held])
                self.assertNothingLeft(out)
                for name in names:
                    expected = whole if name.startswith("done") else self.PRECIOUS
                    self.assertEqual(read_bytes(os.path.join(out, name + ".rmd")), expected, name)

if __name__ == "__main__":
    main()
