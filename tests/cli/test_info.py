#!/usr/bin/env python3
"""`info`: the fields of every format, in text and JSON, and files it cannot read."""
import os
import subprocess

from helpers import (COMMAND, run, stderr_lines, read_bytes, write_bytes, json_lines, modems,
                     CommandTest, main)


class Info(CommandTest):
    def test_every_coding_of_the_modem_table(self):
        """An RMD written for each modem and coding of the table says so in info, with the
        table's names for them and a rate the modem takes."""
        for modem in modems():
            for compression, coding in zip(modem["compressions"], modem["coding_names"]):
                with self.subTest(modem=modem["word"], compression=compression):
                    out = self.path("%s-%d.rmd" % (modem["word"], compression))
                    self.assertOk(run(["convert", self.source("src.wav"), out, "--modem",
                                       modem["word"], "--compression", str(compression)]))
                    got = json_lines(run(["info", "--json", out]))[0]
                    self.assertEqual((got["modem"], got["modem_option"], got["compression"],
                                      got["codec"]),
                                     (modem["name"], modem["word"], compression, coding))
                    self.assertIn(got["speed"], modem["rates"])
                    self.assertIn("(%s)" % modem["word"], run(["info", out]).stdout.decode())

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
        empty_wav = self.path("empty.wav")
        write_bytes(empty_wav, b"")
        cases = [
            (self.source("bad.wav"), r"WAV file is refused: Sorry, not a RIFF file"),
            (self.path("missing.rmd"), r"cannot open: No such file or directory"),
            (self.dir, r"it is a directory"),
            (empty, r"(: |^)it is empty, with no PVF header$"),
            (empty_wav, r"(: |^)it is empty, with no WAV header$"),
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

    def test_closed_standard_output_ends_quietly(self):
        """`info FILE... | head -1`: the reader has what it wanted; a full disk is a failure."""
        files = [self.source("src.rmd")] * 3000  # far more text than a pipe holds
        proc = subprocess.Popen([COMMAND, "info"] + files, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.assertTrue(proc.stdout.readline().endswith(b":\n"))
        proc.stdout.close()
        err = proc.stderr.read()
        self.assertEqual((proc.wait(timeout=300), err), (0, b""))
        if os.path.exists("/dev/full"):
            with open("/dev/full", "wb") as full:
                proc = subprocess.run([COMMAND, "info", self.source("src.rmd")], stdout=full,
                                      stderr=subprocess.PIPE, timeout=300)
            self.assertOneFailure(proc, "standard output", r"cannot write: No space left")

    def test_good_and_bad_together(self):
        proc = run(["info", "--json", self.source("src.rmd"), self.source("bad.wav"),
                    self.source("src.wav")])
        self.assertEqual(proc.returncode, 1)
        got = json_lines(proc)
        self.assertEqual([("error" in g) for g in got], [False, True, False])
        self.assertEqual(len(stderr_lines(proc)), 1)


if __name__ == "__main__":
    main()
