#!/usr/bin/env python3
"""Usage errors, help, version, messages and exit status; the manual page and the shell
completions."""
import os
import re
import shutil
import subprocess

from helpers import (run, run_in_pty, stderr_lines, sox, write_bytes, tables, modems,
                     unknown_modem_word, unknown_format_word, compressions_not_taken,
                     rate_not_taken, CommandTest, main)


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
        convert_help = run(["convert", "--help"]).stdout.decode()
        self.assertIn("--no-fit", convert_help)
        # Every modem of the table, where --modem and --compression are explained.
        lines = {line.split()[0]: line for line in convert_help.splitlines()
                 if line.strip().startswith("--")}
        for modem in modems():
            self.assertRegex(lines["--modem"], r"\b%s\b" % modem["word"])
            taken = [str(c) for c in modem["compressions"]]
            listed = " or ".join(filter(None, [", ".join(taken[:-1]), taken[-1]]))
            self.assertRegex(lines["--compression"], r"\b%s for %s\b" % (listed, modem["word"]))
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
        # A width the output's format does not hold is the engine's refusal of the options.
        self.assertEqual(run(["convert", wav, self.path("no.wav"), "--bits", "12"]).returncode, 2)
        # Refused only once the input is read (an RMD output keeps an RMD input's modem, which
        # only the file tells): a usage error still, alone and in a batch.
        usr = self.path("usr.rmd")
        self.assertOk(run(["convert", wav, usr, "--modem", "usr"]))
        taken = {c for m in modems() if m["word"] == "usr" for c in m["compressions"]}
        other = next(c for m in modems() for c in m["compressions"] if c not in taken)
        recode = ["--compression", str(other)]
        self.assertEqual(run(["convert", usr, self.path("re.rmd")] + recode).returncode, 2)
        os.mkdir(self.path("out"))
        for jobs in ("1", "2"):
            proc = run(["convert", usr, usr, "-o", self.path("out"), "--to", "rmd", "-j", jobs]
                       + recode)
            self.assertEqual(proc.returncode, 2, stderr_lines(proc))
        self.assertEqual(os.listdir(self.path("out")), [])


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


# File names a shell must keep whole: spaces, quotes, letters beyond ASCII, and a ':' (where
# bash breaks its words); and a folder with spaces.
TRICKY = ["Nachricht für Jürgen 39.rmd", "it's \"quoted\".wav", "10:30 Anruf.rmd"]
TRICKY_FOLDER = "Ordner mit Leerzeichen"
# Typed into a shell with a TAB after each word, and the arguments the command then gets.
TYPED = (b'modemvoice convert Nach\t "it\t 10:\t -o Ord\t --modem usr --compression \t'
         b'--rate \t--to fl\t\n')
TYPED_ARGS = ["convert"] + TRICKY + ["-o", TRICKY_FOLDER + "/", "--modem", "usr",
                                     "--compression", "1", "--rate", "8000", "--to", "flac"]
# A stand-in for the command in the shell under test: it shows its arguments.
SHOW_ARGS = {
    "bash": "modemvoice() { printf 'ARGS'; printf '<%s>' \"$@\"; printf 'END\\n'; }",
    "zsh": "modemvoice() { printf 'ARGS'; printf '<%s>' \"$@\"; printf 'END\\n'; }",
}


def shown_args(output):
    """The arguments the stand-in showed."""
    found = re.search(rb"ARGS((?:<[^>]*>)*)END", output)
    assert found, output[-1500:]
    return re.findall(r"<([^>]*)>", found.group(1).decode())


def without_final_slash(args):
    """zsh takes the slash of a completed folder away again when a space follows."""
    return [a.rstrip("/") for a in args]


def modem_values(modem, kind):
    """What --compression or --rate takes for one modem row, or for any (None), as words."""
    rows = [modem] if modem else modems()
    key = {"compression": "compressions", "rate": "rates"}[kind]
    return sorted({str(v) for m in rows for v in m[key]}, key=int)


class Documentation(CommandTest):
    """The manual page and the completions, made from the same tables as --help, agree with it;
    the completions keep file names whole."""

    def complete(self, *words, cwd=None):
        """What the bash completion offers for the command line `words` (the last one being
        completed), given as COMP_WORDS alone."""
        script = ('. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                  '_modemvoice; printf "%s\\n" "${COMPREPLY[@]}"')
        proc = subprocess.run(["bash", "-c", script, "bash", BASH_COMPLETION, "modemvoice"] +
                              list(words), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=cwd, timeout=60, check=True)
        return sorted(w for w in proc.stdout.decode().splitlines() if w)

    def complete_line(self, line):
        """What the bash completion offers with the cursor at the end of `line` (as typed, after
        "modemvoice "), given as bash gives it: COMP_LINE, COMP_POINT and COMP_WORDS broken at
        COMP_WORDBREAKS; one reply per line."""
        script = ('. "$1"; COMP_LINE="modemvoice $2"; COMP_POINT=${#COMP_LINE}; '
                  'read -ra COMP_WORDS <<< "${COMP_LINE//[:=]/ & }"; '
                  'if [[ $COMP_LINE == *" " ]]; then COMP_WORDS+=(""); fi; '
                  'COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                  '_modemvoice; printf "%s\\n" "${COMPREPLY[@]}"')
        proc = subprocess.run(["bash", "-c", script, "bash", BASH_COMPLETION, line],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir,
                              timeout=60, check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
        return sorted(w for w in proc.stdout.decode().splitlines() if w)

    def make_tricky_names(self):
        for name in TRICKY + ["other.rmd"]:
            write_bytes(self.path(name), b"")
        os.mkdir(self.path(TRICKY_FOLDER))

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
        proc = subprocess.run(["bash", "-c", '. "$1"; complete -p modemvoice', "bash",
                               BASH_COMPLETION], stdout=subprocess.PIPE, check=True, timeout=60)
        self.assertEqual(proc.stdout.decode().strip(), "complete -F _modemvoice modemvoice")

    def test_bash_keeps_names_whole(self):
        """One reply per file whatever its name holds, however the word is quoted so far; the
        values of the option tables; after ':' or '=' the part that bash replaces."""
        self.make_tricky_names()
        nachricht, quoted, colon = TRICKY
        cases = [
            ("convert Nach", [nachricht]),
            ("convert Nachricht\\ f", [nachricht]),
            ('convert "Nachricht f', [nachricht]),
            ("convert 'Nachricht für J", [nachricht]),
            ("convert it\\'s", [quoted]),
            ('convert "it\'s \\"q', [quoted]),
            ("convert 10:", ["30 Anruf.rmd"]),
            ("convert 10\\:30\\ A", [colon]),
            ("convert x.wav -o Ord", [TRICKY_FOLDER]),
            ("demo Ord", [TRICKY_FOLDER]),
            ("convert -- -", []),
            ("convert x.wav --to=fl", ["flac"]),
            ("convert x.wav --to ", tables()["formats"]),
            ("convert x.wav --compression ", modem_values(None, "compression")),
            ("convert x.wav --rate ", modem_values(None, "rate")),
        ]
        for modem in modems():
            for kind in ("compression", "rate"):
                cases += [("convert x.wav --modem %s --%s " % (modem["word"], kind),
                           modem_values(modem, kind)),
                          ("convert x.wav --%s  --modem=%s" % (kind, modem["word"]), None)]
        for line, expected in cases:
            if expected is None:
                continue
            with self.subTest(line=line):
                self.assertEqual(self.complete_line(line), sorted(expected))

    def shell_in_pty(self, argv, env):
        """The arguments the stand-in command gets when TYPED is typed into the shell `argv`."""
        self.make_tricky_names()
        env = dict(os.environ, LC_ALL="C.UTF-8", TERM="xterm", HOME=self.dir, **env)
        status, output = run_in_pty(argv, [(rb"READY> ", TYPED), (rb"ARGS.*END", b"exit\n")],
                                    cwd=self.dir, env=env, timeout=60)
        return shown_args(output)

    def test_bash_in_a_terminal(self):
        """Interactive bash with the completion loaded, as a user types with TAB."""
        rc = self.path("bashrc")
        with open(rc, "w") as f:
            f.write("PS1='READY> '\n. '%s'\n%s\n" % (BASH_COMPLETION, SHOW_ARGS["bash"]))
        args = self.shell_in_pty(["bash", "--noprofile", "--rcfile", rc, "-i"], {})
        self.assertEqual(args, TYPED_ARGS)

    def test_zsh_in_a_terminal(self):
        zsh = shutil.which("zsh")
        if not zsh:
            self.skipTest("no zsh")
        zdot = self.path("zdot")
        os.mkdir(zdot)
        with open(os.path.join(zdot, ".zshrc"), "w") as f:
            f.write("fpath=('%s' $fpath)\nautoload -Uz compinit\ncompinit -u -D\n"
                    "PS1='READY> '\n%s\n" % (os.path.dirname(ZSH_COMPLETION), SHOW_ARGS["zsh"]))
        args = self.shell_in_pty([zsh, "-i"], {"ZDOTDIR": zdot})
        self.assertEqual(without_final_slash(args), without_final_slash(TYPED_ARGS))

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
                                  stdout=subprocess.PIPE, timeout=60, check=True, cwd=self.dir,
                                  env=dict(os.environ, LC_ALL="C.UTF-8"))
            return sorted(l.split("\t")[0] for l in proc.stdout.decode().splitlines())

        self.assertEqual(complete("modemvoice "), sorted(help_commands()))
        self.assertEqual(complete("modemvoice convert --modem "),
                         sorted(m["word"] for m in modems()))
        for command in help_commands():
            with self.subTest(command=command):
                self.assertEqual(complete("modemvoice %s --" % command),
                                 sorted(help_options(command)))
        # File names whole, however quoted; the values of the tables.
        self.make_tricky_names()
        nachricht, quoted, colon = TRICKY
        cases = [
            ("convert Nach", [nachricht]),
            ("convert 'Nachricht f", [nachricht]),
            ("convert Nachricht\\ f", [nachricht]),
            ("convert it", [quoted]),
            ("convert 10", [colon]),
            ("convert x.wav -o Ord", [TRICKY_FOLDER + "/"]),
            ("convert x.wav --to fl", ["flac"]),
            ("convert x.wav --to ", tables()["formats"]),
            ("convert x.wav --compression ", modem_values(None, "compression")),
            ("convert x.wav --rate ", modem_values(None, "rate")),
        ]
        for modem in modems():
            for kind in ("compression", "rate"):
                cases += [("convert x.wav --modem %s --%s " % (modem["word"], kind),
                           modem_values(modem, kind)),
                          ("convert x.wav --modem=%s --%s " % (modem["word"], kind),
                           modem_values(modem, kind))]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(complete("modemvoice " + line), sorted(expected))

    def test_zsh_completion_parses(self):
        zsh = shutil.which("zsh")
        if not zsh:
            self.skipTest("no zsh")
        proc = subprocess.run([zsh, "-n", ZSH_COMPLETION], stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))

if __name__ == "__main__":
    main()
