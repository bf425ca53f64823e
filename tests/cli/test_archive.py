#!/usr/bin/env python3
"""Archiving a tree of messages: folders walked (-r), name lists (--files-from), re-runs
(--update), the inputs' times kept, for any number of workers."""
import json
import os
import shutil
import subprocess
import time

from helpers import run, stderr_lines, read_bytes, write_bytes, CommandTest, main


class Archive(CommandTest):
    def tree(self):
        """Messages in nested folders, a file no format reads, a link to a folder."""
        root = self.path("Anrufe")
        for folder in ("2026-12", "2027-01/sub", "empty"):
            os.makedirs(os.path.join(root, folder))
        files = {"2026-12/Nachricht für Jürgen 01.rmd": "src.rmd", "2026-12/b.wav": "src.wav",
                 "2027-01/a.pvf": "src.pvf", "2027-01/sub/z.rmd": "src.rmd"}
        for name, source in files.items():
            shutil.copy(self.source(source), os.path.join(root, name))
        write_bytes(os.path.join(root, "2027-01/notes.txt"), b"call back\n")
        os.symlink("../2027-01", os.path.join(root, "2026-12/link"))
        # Times of their own, with a fraction of a second, as recordings have.
        for i, name in enumerate(sorted(files)):
            t = 1764583872 + i * 86400
            os.utime(os.path.join(root, name), ns=(t * 10**9 + 123456789, t * 10**9 + 987654321))
        return root, files

    def outputs(self, out):
        return sorted(os.path.relpath(os.path.join(d, f), out)
                      for d, _, names in os.walk(out) for f in names)

    def test_a_tree(self):
        """The files of a tree keep their places below DIR, in the order of a sorted walk; what no
        format reads is counted, and named under -v; a link to a folder is followed with -L."""
        root, files = self.tree()
        expected = sorted(os.path.splitext(n)[0] + ".flac" for n in files)
        for jobs in (1, 3):
            with self.subTest(jobs=jobs):
                out = self.path("out-%d" % jobs)
                proc = run(["convert", "-r", root, "--to", "flac", "-o", out, "-j", jobs])
                self.assertOk(proc)
                self.assertEqual(stderr_lines(proc), [
                    "modemvoice: 4 converted, 0 failed; 2 files passed over "
                    "(not audio; -v names them)"])
                self.assertEqual(self.outputs(out), expected)
                self.assertNothingLeft(out)
                proc = run(["convert", "-r", root, "--to", "flac", "-o", out, "-j", jobs, "-v"])
                self.assertOk(proc)
                named = [l.split(": ")[1] for l in stderr_lines(proc)[:-1]]
                self.assertEqual(named, [os.path.join(out, "2026-12/Nachricht für Jürgen 01.flac"),
                                         os.path.join(out, "2026-12/b.flac"),
                                         os.path.join(root, "2026-12/link"),
                                         os.path.join(out, "2027-01/a.flac"),
                                         os.path.join(root, "2027-01/notes.txt"),
                                         os.path.join(out, "2027-01/sub/z.flac")])
        out = self.path("linked")
        self.assertOk(run(["convert", "-r", "-L", root, "--to", "flac", "-o", out]))
        self.assertEqual(self.outputs(out), sorted(expected + ["2026-12/link/a.flac",
                                                               "2026-12/link/sub/z.flac"]))

    def test_a_folder_needs_r(self):
        root, _ = self.tree()
        out = self.path("out")
        proc = run(["convert", root, "--to", "flac", "-o", out])
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(stderr_lines(proc)[0], r"Anrufe: cannot read: it is a directory "
                                                r"\(with -r its files are converted\)")

    def test_the_output_folder_inside_the_tree(self):
        """Outputs written into the tree that is walked are not taken as inputs, also on the next
        run."""
        root, files = self.tree()
        out = os.path.join(root, "archive")
        for _ in range(2):
            proc = run(["convert", "-r", root, "--to", "wav", "-o", out])
            self.assertOk(proc)
            self.assertRegex(stderr_lines(proc)[-1], r"^modemvoice: 4 converted, 0 failed")

    def test_one_folder_two_inputs_of_one_output(self):
        root = self.path("in")
        os.mkdir(root)
        shutil.copy(self.source("src.rmd"), os.path.join(root, "a.rmd"))
        shutil.copy(self.source("src.wav"), os.path.join(root, "a.wav"))
        proc = run(["convert", "-r", root, "--to", "flac", "-o", self.path("out")])
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(stderr_lines(proc)[0], r"in/a\.wav: its output .*a\.flac is also the "
                                                r"output of an earlier input; not converted")
        # Two trees whose files have the same places.
        other = self.path("other/sub")
        os.makedirs(other)
        shutil.copy(self.source("src.pvf"), os.path.join(other, "a.pvf"))
        os.makedirs(os.path.join(root, "sub"))
        shutil.copy(self.source("src.pvf"), os.path.join(root, "sub/a.pvf"))
        for jobs in (1, 3):
            proc = run(["convert", "-r", root, self.path("other"), "--to", "flac", "-o",
                        self.path("two-%d" % jobs), "-j", jobs])
            lines = stderr_lines(proc)
            self.assertEqual(len(lines), 3, lines)
            self.assertRegex(lines[1], r"other/sub/a\.pvf: its output .*sub/a\.flac is also the "
                                       r"output of an earlier input")
            self.assertEqual(lines[2], "modemvoice: 2 converted, 2 failed")

    def test_name_lists(self):
        """--files-from: the names in the order given, from a file or standard input, ended by
        lines (CR LF too) or NUL bytes; relative names keep their folders below DIR, taken from
        --base when given."""
        root, files = self.tree()
        names = ["2027-01/sub/z.rmd", "2026-12/b.wav", "./2027-01/a.pvf"]
        expected = ["2027-01/sub/z.opus", "2026-12/b.opus", "2027-01/a.opus"]
        for sep, flags in ((b"\n", []), (b"\r\n", []), (b"\0", ["-0"]), (b"\0", ["--null"])):
            for stdin in (False, True):
                with self.subTest(sep=sep, stdin=stdin):
                    out = self.path("out")
                    shutil.rmtree(out, ignore_errors=True)
                    data = sep.join(n.encode() for n in names) + sep
                    listed = self.path("list")
                    write_bytes(listed, data)
                    proc = run(["convert", "--files-from", "-" if stdin else listed, "--base",
                                root, "--to", "opus", "-o", out, "-v"] + flags,
                               stdin=data if stdin else None)
                    self.assertOk(proc)
                    written = [l.split(": ")[1] for l in stderr_lines(proc)
                               if l.endswith(": written")]
                    self.assertEqual(written, [os.path.join(out, e) for e in expected])
        # Without --base, from the current folder, which roots the tree below DIR.
        out = self.path("plain")
        proc = run(["convert", "--files-from", "-", "--to", "opus", "-o", out],
                   stdin=b"Anrufe/2027-01/a.pvf\nmissing.rmd\nAnrufe/2027-01\n", cwd=self.dir)
        self.assertEqual(proc.returncode, 1)
        lines = stderr_lines(proc)
        self.assertRegex(lines[0], r"missing\.rmd: cannot open")
        self.assertRegex(lines[1], r"Anrufe/2027-01: cannot read: it is a directory \(with -r")
        self.assertEqual(lines[2], "modemvoice: 1 converted, 2 failed")
        self.assertEqual(self.outputs(out), ["Anrufe/2027-01/a.opus"])

    def test_times(self):
        """Outputs take their inputs' access and modification times, unless
        --no-preserve-time."""
        root, files = self.tree()
        out = self.path("out")
        self.assertOk(run(["convert", "-r", root, "--to", "flac", "-o", out]))
        for name in files:
            src = os.stat(os.path.join(root, name))
            dst = os.stat(os.path.join(out, os.path.splitext(name)[0] + ".flac"))
            self.assertEqual(dst.st_mtime_ns, src.st_mtime_ns, name)
            self.assertEqual(dst.st_atime_ns, src.st_atime_ns, name)
        one = os.path.join(root, "2026-12/b.wav")
        self.assertOk(run(["convert", one, self.path("one.opus")]))
        self.assertEqual(os.stat(self.path("one.opus")).st_mtime_ns, os.stat(one).st_mtime_ns)
        before = time.time() - 5
        self.assertOk(run(["convert", one, self.path("now.opus"), "--no-preserve-time"]))
        self.assertGreater(os.stat(self.path("now.opus")).st_mtime, before)

    def test_update(self):
        """--update converts what is missing or older than its input, and says what was up to
        date only under -v; the same for any number of workers."""
        root, files = self.tree()
        for jobs in (1, 3):
            with self.subTest(jobs=jobs):
                out = self.path("out-%d" % jobs)
                argv = ["convert", "-r", "-u", root, "--to", "flac", "-o", out, "-j", jobs]
                proc = run(argv)
                self.assertOk(proc)
                self.assertRegex(stderr_lines(proc)[-1],
                                 r"^modemvoice: 4 converted, 0 up to date, 0 failed;")
                proc = run(argv)
                self.assertOk(proc)
                self.assertEqual(len(stderr_lines(proc)), 1)
                self.assertRegex(stderr_lines(proc)[0],
                                 r"^modemvoice: 0 converted, 4 up to date, 0 failed;")
                # A changed message, a lost output, and an output of an interrupted run that
                # never reached its name (only its temporary file was there).
                changed = os.path.join(root, "2026-12/b.wav")
                os.utime(changed, ns=(os.stat(changed).st_atime_ns,
                                      os.stat(changed).st_mtime_ns + 1))
                os.remove(os.path.join(out, "2027-01/a.flac"))
                kept = os.path.join(out, "2027-01/sub/z.flac")
                stamp = os.stat(kept).st_mtime_ns
                proc = run(argv + ["-v"])
                self.assertOk(proc)
                lines = stderr_lines(proc)
                self.assertIn("modemvoice: %s: written" % os.path.join(out, "2026-12/b.flac"),
                              lines)
                self.assertIn("modemvoice: %s: written" % os.path.join(out, "2027-01/a.flac"),
                              lines)
                self.assertIn("modemvoice: %s: up to date" % kept, lines)
                self.assertRegex(lines[-1], r"^modemvoice: 2 converted, 2 up to date, 0 failed;")
                self.assertEqual(os.stat(kept).st_mtime_ns, stamp)
        # One file too.
        one = self.path("one.flac")
        self.assertOk(run(["convert", "-u", os.path.join(root, "2026-12/b.wav"), one]))
        write_bytes(one, b"newer than its input")
        self.assertOk(run(["convert", "-u", os.path.join(root, "2026-12/b.wav"), one]))
        self.assertEqual(read_bytes(one), b"newer than its input")

    def test_the_readmes_commands(self):
        """The commands of the README's "I archive a spool", as they are written there, run
        twice: the second run converts nothing."""
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        section = text.split("## I archive a spool", 1)[1]
        block = section.split("```sh\n", 1)[1].split("```", 1)[0]
        commands = [l for l in block.splitlines() if l.strip()]
        self.assertEqual(len(commands), 2, block)
        self.tree()
        for first in (True, False):
            for line in commands:
                with self.subTest(line=line, first=first):
                    argv_line = line.replace("modemvoice ", "%s " % os.environ["MODEMVOICE"])
                    proc = subprocess.run(argv_line, shell=True, cwd=self.dir,
                                          stderr=subprocess.PIPE)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    summary = proc.stderr.decode().splitlines()[-1]
                    self.assertRegex(summary, r" 0 up to date," if first else r": 0 converted, ")
        self.assertEqual(self.outputs(self.path("Archiv")),
                         ["2026-12/Nachricht für Jürgen 01.opus", "2026-12/b.opus",
                          "2027-01/a.opus", "2027-01/sub/z.opus"])
        self.assertEqual(self.outputs(self.path("Verlustfrei")),
                         ["Anrufe/2026-12/Nachricht für Jürgen 01.flac",
                          "Anrufe/2027-01/sub/z.flac"])

    def test_usage(self):
        root, _ = self.tree()
        for argv, said in (
                (["-0", root], "-0 is for the names of --files-from"),
                (["--base", root, root], "--base is for the names of --files-from"),
                (["-L", root], "-L is for the folders that -r walks"),
                (["-r", root, "x.flac"], "-r needs -o DIR for the outputs"),
                (["--files-from", "-", "x.flac"], "--files-from needs -o DIR for the outputs")):
            with self.subTest(argv=argv):
                proc = run(["convert"] + argv)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(said, stderr_lines(proc)[0])


class Tags(CommandTest):
    """Tags as tools of their own read them: metaflac, opusinfo, ffprobe."""

    def tool(self, *argv):
        if not shutil.which(argv[0]):
            self.skipTest("%s is not installed (scripts/install-deps.sh installs it)" % argv[0])
        return subprocess.run(argv, check=True, stdout=subprocess.PIPE).stdout.decode()

    def vorbis_comments(self, path):
        if path.endswith(".flac"):
            text = self.tool("metaflac", "--export-tags-to=-", path)
        else:
            text = self.tool("opusinfo", path)
            text = text.split("User comments section follows...")[1]
            text = "\n".join(l.strip() for l in text.splitlines()
                             if l.startswith("\t") and "=" in l and ":" not in l.split("=")[0])
        return [tuple(l.split("=", 1)) for l in text.splitlines() if "=" in l]

    def ffprobe_tags(self, path):
        out = self.tool("ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json",
                        path)
        return {k.lower(): v for k, v in json.loads(out)["format"].get("tags", {}).items()}

    def spool(self):
        folder = self.path("Anrufe")
        os.mkdir(folder)
        rmd = os.path.join(folder, "Nachricht für Jürgen.rmd")
        shutil.copy(self.source("src.rmd"), rmd)
        os.utime(rmd, (1764583872, 1764583872))  # 2025-12-01T10:11:12Z
        return folder, rmd

    def test_an_archive_records_name_time_and_modem(self):
        folder, rmd = self.spool()
        for ext in ("flac", "opus"):
            with self.subTest(ext=ext):
                out = self.path("out-" + ext)
                self.assertOk(run(["convert", "-r", folder, "--to", ext, "-o", out,
                                   "--tag", "artist=Anrufbeantworter"]))
                comments = self.vorbis_comments(os.path.join(out, "Nachricht für Jürgen." + ext))
                self.assertEqual([(k.upper(), v) for k, v in comments], [
                    ("TITLE", "Nachricht für Jürgen"), ("ARTIST", "Anrufbeantworter"),
                    ("DATE", "2025-12-01T10:11:12Z"),
                    ("COMMENT", "RMD, US Robotics, GSM 06.10, 8000 Hz")])
        # MP3 (ID3v2) and WAV (LIST/INFO), where ffprobe reads them.
        for ext in ("mp3", "wav"):
            with self.subTest(ext=ext):
                out = self.path("out-" + ext)
                self.assertOk(run(["convert", "-r", folder, "--to", ext, "-o", out,
                                   "--tag", "TITLE=Grüße", "--tag", "GENRE=Speech"]))
                tags = self.ffprobe_tags(os.path.join(out, "Nachricht für Jürgen." + ext))
                self.assertEqual(tags["title"], "Grüße")
                self.assertEqual(tags["genre"], "Speech")
                self.assertEqual(tags["comment"], "RMD, US Robotics, GSM 06.10, 8000 Hz")
                self.assertTrue(tags.get("date", tags.get("tyer", "")).startswith("2025-12-01"))
        # --no-tags: nothing of ours.
        out = self.path("none")
        self.assertOk(run(["convert", "-r", folder, "--to", "flac", "-o", out, "--no-tags"]))
        self.assertEqual(self.vorbis_comments(os.path.join(out, "Nachricht für Jürgen.flac")), [])

    def test_tags_go_on_and_info_shows_them(self):
        """An ordinary input's own tags reach the output; info and --json show them."""
        _, rmd = self.spool()
        wav = self.path("tagged.wav")
        self.assertOk(run(["convert", rmd, wav, "--tag", "ALBUM=Spool", "--tag", "TITLE=Eins"]))
        flac = self.path("again.flac")
        self.assertOk(run(["convert", wav, flac, "--tag", "TITLE=Zwei"]))
        self.assertEqual([(k.upper(), v) for k, v in self.vorbis_comments(flac)],
                         [("TITLE", "Zwei"), ("ALBUM", "Spool"),
                          ("COMMENT", "RMD, US Robotics, GSM 06.10, 8000 Hz")])
        proc = run(["info", "--json", wav, flac])
        self.assertOk(proc)
        for line in proc.stdout.decode().splitlines():
            self.assertEqual(json.loads(line)["tags"]["ALBUM"], "Spool")
        proc = run(["info", flac])
        self.assertIn('tags:         TITLE="Zwei"; ALBUM="Spool"; ', proc.stdout.decode())

    def test_a_wav_keeps_the_librarys_bytes_unless_tags_are_given(self):
        folder, rmd = self.spool()
        self.assertOk(run(["convert", "-r", folder, "--to", "wav", "-o", self.path("out")]))
        self.assertOk(run(["convert", rmd, self.path("one.wav")]))
        self.assertEqual(read_bytes(self.path("out/Nachricht für Jürgen.wav")),
                         read_bytes(self.path("one.wav")))

    def test_refused_tags(self):
        for tag in ("NOEQUALS", "=value", "ENCODER_SOURCE=x"):
            with self.subTest(tag=tag):
                proc = run(["convert", self.source("src.rmd"), self.path("x.flac"), "--tag", tag])
                self.assertEqual(proc.returncode, 2)
                self.assertIn("--tag '%s' is not KEY=VALUE" % tag, stderr_lines(proc)[0])


if __name__ == "__main__":
    main()
