#!/usr/bin/env python3
"""Usage errors, help, version, messages and exit status; the manual page and the shell
completions."""
import os
import re
import shutil
import subprocess

from helpers import (run, stderr_lines, sox, write_bytes, tables, modems, unknown_modem_word,
                     unknown_format_word, compressions_not_taken, rate_not_taken, CommandTest,
                     main)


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
            ["convert", wav, out, "--bits", "many"],
            ["convert", wav, out, "--opus-bitrate", "1"],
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
        wav, bad = self.source("src.wav"), self.source("bad.wav")
        self.assertEqual(run(["convert", wav, self.path("ok.rmd")]).returncode, 0)
        self.assertEqual(run(["convert", bad, self.path("no.rmd")]).returncode, 1)
        self.assertEqual(run(["convert", self.source("src.wav"), self.path("no.rmd"),
                              "--rate", "0"]).returncode, 2)


class Messages(CommandTest):
    def test_quiet_and_verbose(self):
        """Notes by default, failures only with -q, what was written (and folders made) with -v."""
        sox("-n", "-r", 44100, "-c", 2, "-b", 16, self.path("g.wav"), "synth", 0.2, "sine", 440)
        note = ("modemvoice: %s: resampled 44100 Hz stereo to 8000 Hz mono for usr"
                % self.path("g.wav"))
        written = "modemvoice: %s: written" % self.path("g.rmd")
        for flags, expected in (([], [note]), (["-q"], []), (["--quiet"], []),
                                (["-v"], [note, written]), (["--verbose"], [note, written])):
            with self.subTest(flags=flags):
                proc = run(["convert", self.path("g.wav"), self.path("g.rmd")] + flags)
                self.assertOk(proc)
                self.assertEqual(stderr_lines(proc), expected)
        proc = run(["convert", self.source("bad.wav"), self.path("x.rmd"), "-q"])
        self.assertOneFailure(proc, "bad.wav", r"not a RIFF file")


SHARE = os.environ.get("MODEMVOICE_SHARE", "")
BASH_COMPLETION = os.path.join(SHARE, "bash-completion/completions/modemvoice")
MANUAL = os.path.join(SHARE, "man/man1/modemvoice.1")
ZSH_COMPLETION = os.path.join(SHARE, "zsh/vendor-completions/_modemvoice")
FISH_COMPLETION = os.path.join(SHARE, "fish/vendor_completions.d/modemvoice.fish")


def help_commands():
    """The subcommands that `modemvoice --help` lists."""
    text = run(["--help"]).stdout.decode()
    section = text.split("Subcommands:", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^  (\w+)", section, re.M)


def help_options(command):
    """The long options that `modemvoice COMMAND --help` lists."""
    text = run([command, "--help"]).stdout.decode()
    return re.findall(r"^  (?:-\w,)?(--[\w-]+)", text, re.M)


class Documentation(CommandTest):
    """The manual page and the completions, made from the same tables as --help, agree with it."""

    def complete(self, *words, cwd=None):
        """What the bash completion offers for the command line `words` (the last one being
        completed)."""
        script = ('. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                  '_modemvoice; printf "%s\\n" "${COMPREPLY[@]}"')
        proc = subprocess.run(["bash", "-c", script, "bash", BASH_COMPLETION, "modemvoice"] +
                              list(words), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=cwd, timeout=60, check=True)
        return sorted(w for w in proc.stdout.decode().splitlines() if w)

    def test_bash_completion(self):
        os.mkdir(self.path("folder"))
        write_bytes(self.path("file.rmd"), b"")
        format_words = tables()["formats"]
        modem_words = [m["word"] for m in modems()]
        cases = [
            ([""], help_commands()),
            (["convert", "--modem", ""], modem_words),
            (["convert", "--modem", "zy"], [w for w in modem_words if w.startswith("zy")]),
            (["convert", "--to", ""], format_words),
            (["info", "--from", ""], format_words),
            (["convert", "-o", ""], ["folder"]),
            (["convert", "fi"], ["file.rmd"]),
        ]
        cases += [([command, "--"], help_options(command)) for command in help_commands()]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words, cwd=self.dir), sorted(expected))

    def test_manual_page(self):
        groff = shutil.which("groff")
        if not groff:
            self.skipTest("no groff to render the manual page")
        proc = subprocess.run([groff, "-man", "-Tutf8", "-ww", MANUAL], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60,
                              env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(proc.stderr, b"", "roff warnings")
        # Without the page's hyphenation and hyphens as written.
        page = re.sub(r"\x08.", "", proc.stdout.decode())
        page = page.replace("\u2010", "-").replace("\u2212", "-")
        page = re.sub(r"-\n\s+", "", page)
        for command in help_commands():
            self.assertIn("MODEMVOICE " + command.upper(), page)
            for option in help_options(command):
                self.assertIn(option, page, command)
        for row in modems() + tables()["format_rows"]:
            self.assertRegex(page, r"\n\s+%s\s" % row.get("word", row.get("name")))

    def test_fish_completion(self):
        fish = shutil.which("fish")
        if not fish:
            self.skipTest("no fish")

        def complete(line):
            script = "source $argv[1]; complete -C $argv[2]"
            proc = subprocess.run([fish, "--no-config", "-c", script, FISH_COMPLETION, line],
                                  stdout=subprocess.PIPE, timeout=60, check=True)
            return sorted(l.split("\t")[0] for l in proc.stdout.decode().splitlines())

        self.assertEqual(complete("modemvoice "), sorted(help_commands()))
        self.assertEqual(complete("modemvoice convert --modem "),
                         sorted(m["word"] for m in modems()))
        for command in help_commands():
            with self.subTest(command=command):
                self.assertEqual(complete("modemvoice %s --" % command),
                                 sorted(help_options(command)))

    def test_zsh_completion_parses(self):
        zsh = shutil.which("zsh")
        if not zsh:
            self.skipTest("no zsh")
        proc = subprocess.run([zsh, "-n", ZSH_COMPLETION], stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))

if __name__ == "__main__":
    main()
