#!/usr/bin/env python3
"""Every write failure fails: for each writable format, outputs smaller and larger than the
engine's 1 MiB gathering buffer, failing at the first write, in the middle, at the last bytes,
at a header rewritten after a seek and at the close, with ENOSPC and EIO; on a small real file
system that fills, and through a fault preloaded at each of those points. Each time: status 1,
one line with the system's reason, nothing put in place, an existing file intact. The library's
own file outputs (the exported conversions) are held to the same on the same disks."""
import errno
import os
import shutil
import subprocess
import tempfile
import unittest

from helpers import (COMMAND, DIRECT, CONVERT_OK, direct, sox, read_bytes, write_bytes, tables,
                     leftovers, CommandTest, main)

FAULT_LIBRARY = os.environ.get("MODEMVOICE_FAULT_LIBRARY")
GATHERED = 1 << 20  # the engine's file sink writes in pieces of this size
PRECIOUS = b"an earlier output, which must survive\n"


def writable_formats():
    return [row for row in tables()["format_rows"] if row["writable"]]


def reason(code):
    return os.strerror(code)


def faulty(point, code, log):
    """The environment of a run whose output fails at `point` with error `code`."""
    env = dict(os.environ, LD_PRELOAD=FAULT_LIBRARY, MODEMVOICE_FAULT=point,
               MODEMVOICE_FAULT_ERRNO=str(code), MODEMVOICE_FAULT_NAME="victim",
               MODEMVOICE_FAULT_LOG=log)
    # A sanitized build's runtime would insist on coming first.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    return env


class SmallDisk:
    """A tmpfs mounted for the test, filled so that `free` bytes are left; None where the test
    cannot mount one."""

    def __init__(self, size):
        self.root = tempfile.mkdtemp(prefix="modemvoice-disk-")
        proc = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs",
                               self.root], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.mounted = proc.returncode == 0

    def leave(self, free):
        """Fills the disk up to `free` bytes (rounded down to its blocks), after whatever is
        on it."""
        filler = os.path.join(self.root, "filler")
        if os.path.exists(filler):
            os.remove(filler)
        st = os.statvfs(self.root)
        available = st.f_bavail * st.f_frsize
        block = st.f_frsize
        keep = free // block * block
        with open(filler, "wb") as f:
            if available > keep:
                f.write(b"\0" * (available - keep))

    def close(self):
        if self.mounted:
            subprocess.run(["umount", self.root])
        shutil.rmtree(self.root, ignore_errors=True)


class WriteFailures(CommandTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Noise at 8000 Hz, long enough for each format's output to be below or above the
        # gathering buffer: how long is found from a 10 s probe of each format.
        cls.outputs = {}
        probe = cls.source("noise10.wav")
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, probe, "synth", 10, "whitenoise", "vol", 0.3)
        for row in writable_formats():
            name, ext = row["name"], row["extensions"][0]
            out = cls.source("probe" + ext)
            subprocess.run([COMMAND, "convert", probe, out, "--to", name], check=True,
                           stderr=subprocess.PIPE)
            per_second = os.path.getsize(out) / 10.0
            for size, target in (("small", 64 * 1024), ("large", int(GATHERED * 1.4))):
                seconds = max(1.0, round(target / per_second + 0.5))
                source = cls.source("%s-%s-source.wav" % (name, size))
                sox("-n", "-r", 8000, "-c", 1, "-b", 16, source, "synth", seconds, "whitenoise",
                    "vol", 0.3)
                whole = cls.source("%s-%s%s" % (name, size, ext))
                subprocess.run([COMMAND, "convert", source, whole, "--to", name], check=True,
                               stderr=subprocess.PIPE)
                cls.outputs[(name, size)] = (source, ext, os.path.getsize(whole))

    def convert(self, source, out, name, env=None):
        return subprocess.run([COMMAND, "convert", source, out, "--to", name],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                              timeout=600)

    def assertFailedCleanly(self, proc, out, code):
        lines = proc.stderr.decode(errors="replace").splitlines()
        self.assertEqual(proc.returncode, 1, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(os.path.basename(out), lines[0])
        self.assertIn("cannot write: " + reason(code), lines[0])
        self.assertEqual(read_bytes(out), PRECIOUS)
        self.assertEqual(leftovers(os.path.dirname(out)), [])

    def test_injected_faults(self):
        if not FAULT_LIBRARY:
            self.skipTest("no cli_fault library to inject faults with")
        log = self.path("fault.log")
        rewrites = set()
        for (name, size), (source, ext, whole) in sorted(self.outputs.items()):
            points = [("at:0", errno.ENOSPC), ("at:%d" % (whole // 2), errno.ENOSPC),
                      ("at:%d" % (whole // 2), errno.EIO), ("at:%d" % (whole - 1), errno.ENOSPC),
                      ("rewrite", errno.ENOSPC), ("rewrite", errno.EIO),
                      ("close", errno.EIO), ("close", errno.ENOSPC)]
            for point, code in points:
                with self.subTest(format=name, size=size, point=point, errno=code):
                    out = self.path("victim" + ext)
                    write_bytes(out, PRECIOUS)
                    if os.path.exists(log):
                        os.remove(log)
                    proc = self.convert(source, out, name, faulty(point, code, log))
                    if point == "rewrite" and not os.path.exists(log):
                        # This format never goes back over what it wrote: written whole.
                        self.assertEqual(proc.returncode, 0, proc.stderr)
                        self.assertEqual(os.path.getsize(out), whole)
                        continue
                    self.assertTrue(os.path.exists(log), "the fault was never reached")
                    if point == "rewrite":
                        rewrites.add(name)
                    self.assertFailedCleanly(proc, out, code)
        # The formats whose headers are completed at the end went through that point.
        self.assertTrue({"wav", "aiff", "caf"} <= rewrites, rewrites)

    def test_a_small_disk_that_fills(self):
        disk = SmallDisk(4 * 1024 * 1024)
        try:
            if not disk.mounted:
                self.skipTest("cannot mount a small file system here")
            for (name, size), (source, ext, whole) in sorted(self.outputs.items()):
                # Room for nothing, for half the output, and for all but its last block.
                for free in (0, whole // 2, whole - 1):
                    with self.subTest(format=name, size=size, free=free):
                        out = os.path.join(disk.root, "victim" + ext)
                        write_bytes(out, PRECIOUS)
                        disk.leave(free)
                        proc = self.convert(source, out, name)
                        self.assertFailedCleanly(proc, out, errno.ENOSPC)
            # A batch into the full disk says so of each file.
            disk.leave(0)
            folder = os.path.join(disk.root, "out")
            os.mkdir(folder)
            sources = [self.outputs[("wav", "small")][0], self.outputs[("mp3", "small")][0]]
            proc = subprocess.run([COMMAND, "convert"] + sources + ["--to", "wav", "-o", folder],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            lines = proc.stderr.decode().splitlines()
            self.assertEqual(proc.returncode, 1, lines)
            self.assertEqual(lines[-1], "modemvoice: 0 converted, 2 failed")
            self.assertEqual(sum("cannot write: " + reason(errno.ENOSPC) in l for l in lines), 2)
            self.assertEqual(os.listdir(folder), [])
        finally:
            disk.close()

    def test_library_file_outputs(self):
        # The exported conversions write their output file themselves: on a full disk, and
        # with the fault at each point, the result is a failure, never success.
        wav = self.outputs[("wav", "large")][0]
        steps = []
        for samples, label in ((4000, "small"), (400000, "large")):  # below, above its buffer
            lin = self.path("in-%s.lin" % label)
            write_bytes(lin, bytes((i * 7) & 0xFF for i in range(samples)))
            pvf = self.path("in-%s.pvf" % label)
            rmd = self.path("in-%s.rmd" % label)
            self.assertEqual(direct("LinToPvf", lin, pvf, pvf_bits=16), CONVERT_OK)
            self.assertEqual(direct("PvfToRmd", pvf, rmd, modem=2, compression=4), CONVERT_OK)
            steps += [("LinToPvf", lin, {}), ("PvfToLin", pvf, {}), ("PvfToWav", pvf, {}),
                      ("PvfToRmd", pvf, {"modem": 2, "compression": 4}), ("RmdToPvf", rmd, {}),
                      ("WavToPvf", wav, {})]

        def run_direct(step, source, out, settings, env=None):
            args = [DIRECT, step, source, out] + ["%s=%s" % kv for kv in settings.items()]
            return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

        sizes = []
        for step, source, settings in steps:
            whole = self.path("whole.out")
            self.assertEqual(run_direct(step, source, whole, settings).returncode, 0, step)
            sizes.append(os.path.getsize(whole))
        self.assertTrue(min(sizes) < 64 * 1024 < max(sizes), sizes)
        log = self.path("fault.log")
        if FAULT_LIBRARY:
            for (step, source, settings), whole in zip(steps, sizes):
                for point, code in (("at:0", errno.ENOSPC), ("at:%d" % (whole // 2), errno.EIO),
                                    ("at:%d" % (whole - 1), errno.ENOSPC), ("close", errno.EIO)):
                    with self.subTest(step=step, size=whole, point=point):
                        if os.path.exists(log):
                            os.remove(log)
                        proc = run_direct(step, source, self.path("victim.out"), settings,
                                          faulty(point, code, log))
                        self.assertTrue(os.path.exists(log), "the fault was never reached")
                        self.assertEqual(proc.returncode, 1, proc.stdout)
        disk = SmallDisk(4 * 1024 * 1024)
        try:
            if not disk.mounted:
                self.skipTest("cannot mount a small file system here")
            for (step, source, settings), whole in zip(steps, sizes):
                for free in (0, whole // 2, whole - 1):
                    with self.subTest(step=step, size=whole, free=free):
                        out = os.path.join(disk.root, "victim.out")
                        if os.path.exists(out):
                            os.remove(out)
                        disk.leave(free)
                        proc = run_direct(step, source, out, settings)
                        self.assertEqual(proc.returncode, 1, proc.stdout)
        finally:
            disk.close()


if __name__ == "__main__":
    main()
