#!/usr/bin/env python3
"""Usage errors, help, version and exit status."""
import os

from helpers import (run, stderr_lines, sox, modems, unknown_modem_word, unknown_format_word,
                     compressions_not_taken, rate_not_taken, CommandTest, main)


# What the parser library would say in place of a sentence.
PARSER_TEXTS = (r"is required|Could not convert|following arguments? w|A subcommand|"
                r"required \w+ missing|not in \{|Run with --help")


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
            ["convert", wav, out, "--compression", "abc"],
            ["convert", wav, out, "--rate"],
            ["convert", "-", self.dir],
            ["demo", self.path("a"), self.path("b")],
            ["info"],
            ["info", wav, "--rate", "0"],
            ["info", wav, "--no-such-option"],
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
                # A sentence of the command's own, and where to read more.
                self.assertRegex(lines[0], r"^modemvoice: .+ \(see 'modemvoice( \w+)? --help'\)$")
                self.assertNotRegex(lines[0], PARSER_TEXTS)
                self.assertEqual(os.listdir(self.dir), [])

    def test_help_and_version(self):
        main_help = run(["--help"])
        self.assertOk(main_help)
        self.assertIn(b"Examples:", main_help.stdout)
        for command in ("convert", "info", "demo"):
            with self.subTest(command=command):
                proc = run([command, "--help"])
                self.assertOk(proc)
                self.assertIn(b"Usage: modemvoice " + command.encode(), proc.stdout)
                # Its own options and notes, not the main help's examples again.
                self.assertNotIn(b"Examples:", proc.stdout)
                self.assertNotIn(b"aplay", proc.stdout)
        self.assertIn(b"--no-fit", run(["convert", "--help"]).stdout)
        versions = [run([flag]) for flag in ("-V", "--version")]
        for proc in versions:
            self.assertOk(proc)
            self.assertRegex(proc.stdout.decode(), r"^modemvoice \d+\.\d+")
        self.assertEqual(versions[0].stdout, versions[1].stdout)

    def test_exit_status(self):
        self.assertEqual(run(["convert", self.source("src.wav"), self.path("ok.rmd")]).returncode, 0)
        self.assertEqual(run(["convert", self.source("bad.wav"), self.path("no.rmd")]).returncode, 1)
        self.assertEqual(run(["convert", self.source("src.wav"), self.path("no.rmd"),
                              "--rate", "0"]).returncode, 2)


class Messages(CommandTest):
    def test_quiet_and_verbose(self):
        """Notes by default, failures only with -q, what was written (and folders made) with -v."""
        sox("-n", "-r", 44100, "-c", 2, "-b", 16, self.path("g.wav"), "synth", 0.2, "sine", 440)
        note = "modemvoice: %s: resampled 44100 Hz stereo to 8000 Hz mono for usr" % self.path("g.wav")
        written = "modemvoice: %s: written" % self.path("g.rmd")
        for flags, expected in (([], [note]), (["-q"], []), (["--quiet"], []),
                                (["-v"], [note, written]), (["--verbose"], [note, written])):
            with self.subTest(flags=flags):
                proc = run(["convert", self.path("g.wav"), self.path("g.rmd")] + flags)
                self.assertOk(proc)
                self.assertEqual(stderr_lines(proc), expected)
        proc = run(["convert", self.source("bad.wav"), self.path("x.rmd"), "-q"])
        self.assertOneFailure(proc, "bad.wav", r"not a RIFF file")


if __name__ == "__main__":
    main()
