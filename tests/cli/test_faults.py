#!/usr/bin/env python3
"""Faults of the system: full disks, file size limits, permissions, directories and missing
folders, each in one message."""
import os
import random
import resource
import shutil
import signal
import unittest

from helpers import (run, stderr_lines, sox, read_bytes, write_bytes, without_lin_notes,
                     CommandTest, main)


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
                lines = without_lin_notes(stderr_lines(proc))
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
        # A folder where the output of a folder's input would go.
        os.makedirs(self.path("folder/src.rmd"))
        proc = run(["convert", self.source("src.rmd"), self.path("folder")])
        self.assertOneFailure(proc, "src.rmd", r"cannot write: it is a directory")
        self.assertEqual(os.listdir(self.path("folder/src.rmd")), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder"])

    def test_output_folders(self):
        # One output names its folder: it must exist.
        proc = run(["convert", self.source("src.wav"), self.path("nowhere/x.rmd")])
        self.assertOneFailure(proc, "nowhere/x.rmd", r"the folder .*nowhere does not exist")
        proc = run(["convert", self.source("src.wav"), self.path("nowhere") + "/"])
        self.assertOneFailure(proc, "nowhere/", r"the folder does not exist")
        self.assertEqual(os.listdir(self.dir), [])
        # -o DIR where a file is.
        write_bytes(self.path("file"), b"")
        proc = run(["convert", self.source("src.wav"), "--to", "rmd", "-o", self.path("file/sub")])
        self.assertOneFailure(proc, "file", r"cannot write into it: (it is n|N)ot a directory")
        self.assertEqual(os.listdir(self.dir), ["file"])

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

    def test_damaged_data_says_so(self):
        """An RMD whose data does not decode (GSM records that never sync) or stops far short
        of what its size promises: the conversion is done with a note giving both lengths;
        whole data, and ZyXEL data (every byte of which decodes), say nothing."""
        valid = read_bytes(self.source("src.rmd"))  # 1 s of usr GSM
        rng = random.Random(20)
        noise = bytes(rng.getrandbits(8) for _ in range(400_000))
        # 400000 bytes of 38-byte records promise 10526 * 160 samples at 8000 Hz: 3.5 min.
        cases = [
            ("garbage.rmd", valid[:32] + noise,
             r": no valid data after the header: decoded 0\.0 s of the 3\.5 min its size "
             r"promises$"),
            ("cut.rmd", valid + noise,
             r": damaged data: decoded 1\.\d s of the 3\.5 min its size promises$"),
            ("whole.rmd", valid, None),
        ]
        for name, data, note in cases:
            for target in ("wav", "pvf", "flac"):
                with self.subTest(name=name, target=target):
                    path = self.path(name)
                    write_bytes(path, data)
                    proc = run(["convert", path, self.path("out." + target)])
                    self.assertOk(proc)
                    lines = stderr_lines(proc)
                    if note is None:
                        self.assertEqual(lines, [])
                    else:
                        self.assertEqual(len(lines), 1, lines)
                        self.assertRegex(lines[0], r"^modemvoice: \S*%s%s" % (name, note))
        zyxel = self.path("zyxel.rmd")
        self.assertOk(run(["convert", self.source("src.wav"), zyxel, "--modem", "zyxel2864"]))
        write_bytes(zyxel, read_bytes(zyxel) + noise)
        proc = run(["convert", zyxel, self.path("z.wav")])
        self.assertOk(proc)
        self.assertEqual(stderr_lines(proc), [])


if __name__ == "__main__":
    main()
