#!/usr/bin/env python3
"""Usage errors, help, version and exit status."""
import os

from helpers import (run, stderr_lines, modems, unknown_modem_word, unknown_format_word,
                     compressions_not_taken, rate_not_taken, CommandTest, main)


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
            ["convert", wav, out, "--modem", unknown_modem_word()],
            ["convert", wav, out, "--rate", "0"],
            ["convert", wav, out, "--rate", "50001"],
            ["convert", wav, out, "--rate", "fast"],
            ["convert", wav, out, "--pvf-bits", "24"],
            ["convert", wav, out, "--wav-bits", "12"],
            ["convert", wav, out, "--to", unknown_format_word()],
            ["convert", wav, self.path("x." + unknown_format_word())],
            ["convert", wav, "-"],
            ["convert", wav, "-o", self.dir],
            ["convert", "-", "-o", self.dir, "--to", "wav"],
            ["convert", wav, "-o", self.dir, "--to", "rmd", "-j", "0"],
            ["info"],
            ["info", wav, "--rate", "0"],
        ]
        # What each modem does not take, from the table's complement.
        for modem in modems():
            word = ["--modem", modem["word"]]
            cases += [["convert", wav, out] + word + ["--compression", str(c)]
                      for c in compressions_not_taken(modem)]
            cases.append(["convert", wav, out] + word + ["--rate", str(rate_not_taken(modem))])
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


if __name__ == "__main__":
    main()
