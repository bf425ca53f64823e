#!/usr/bin/env python3
"""Batches into a folder: the order of messages, the summary and the outputs, the same for any
number of workers."""
import os
import re
import shutil

from helpers import (run, stderr_lines, read_bytes, write_bytes, lin_notes, without_lin_notes,
                     CommandTest, main)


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
        # The inputs' own names: the temporary folder's random name may hold "f" and two digits.
        self.assertEqual([re.search(r"/f(\d\d)\.wav: ", l).group(1) for l in failed],
                         ["03", "10", "17"])
        self.assertEqual(stderr_lines(one)[-1], "modemvoice: 21 converted, 3 failed")

    def test_all_good(self):
        inputs = self.inputs([("a.wav", "src.wav"), ("b.lin", "src.lin")])
        for jobs in (1, 2):
            proc, out = self.batch(inputs, jobs)
            self.assertOk(proc)
            lines = stderr_lines(proc)
            self.assertEqual(without_lin_notes(lines), ["modemvoice: 2 converted, 0 failed"])
            self.assertRegex(lin_notes(lines)[0], r"b\.lin: read as LIN of 8-bit offset binary")
            self.assertNothingLeft(out)

    def test_output_folder_is_made(self):
        """-o DIR makes DIR and any folder above it, and says so with -v."""
        inputs = self.inputs([("a.wav", "src.wav")])
        out = self.path("made/for/it")
        for flags, said in (([], []), (["-v"], [self.path("made"), self.path("made/for"), out])):
            with self.subTest(flags=flags):
                shutil.rmtree(self.path("made"), ignore_errors=True)
                proc = run(["convert"] + inputs + ["--to", "rmd", "-o", out] + flags)
                self.assertOk(proc)
                made = [l for l in stderr_lines(proc) if l.endswith(": created the folder")]
                self.assertEqual(made, ["modemvoice: %s: created the folder" % f for f in said])
                self.assertEqual(os.listdir(out), ["a.rmd"])

    def test_no_clobber(self):
        """-n keeps every output that exists, says which, and converts the rest; the same for
        any number of workers."""
        inputs = self.inputs([("a.wav", "src.wav"), ("b.pvf", "src.pvf"), ("c.lin", "src.lin")])
        self.assertOk(run(["convert", inputs[1], self.path("b.rmd")]))
        for jobs in (1, 3):
            with self.subTest(jobs=jobs):
                out = self.path("out-%d" % jobs)
                os.mkdir(out)
                write_bytes(os.path.join(out, "a.rmd"), b"earlier a")
                write_bytes(os.path.join(out, "c.rmd"), b"earlier c")
                proc = run(["convert"] + inputs + ["--to", "rmd", "-o", out, "-j", jobs, "-n"])
                self.assertOk(proc)
                self.assertEqual(stderr_lines(proc), [
                    "modemvoice: %s: kept the existing file (--no-clobber)" % os.path.join(out, n)
                    for n in ("a.rmd", "c.rmd")] + ["modemvoice: 1 converted, 2 kept, 0 failed"])
                self.assertEqual(read_bytes(os.path.join(out, "a.rmd")), b"earlier a")
                self.assertEqual(read_bytes(os.path.join(out, "c.rmd")), b"earlier c")
                self.assertEqual(read_bytes(os.path.join(out, "b.rmd")), read_bytes(self.path("b.rmd")))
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


if __name__ == "__main__":
    main()
