#!/usr/bin/env python3
"""Conversions between every pair of formats, with every option set, against the library's own
result; standard input and output, pipes and format detection."""
import os
import re
import shutil
import struct
import subprocess

from helpers import (COMMAND, FORMATS, STEP_TO_PVF, STEP_FROM_PVF, run, stderr_lines, direct, sox,
                     read_bytes, write_bytes, wav_samples, json_lines, tables, modems,
                     lin_notes, without_lin_notes, CommandTest, main)


# Option sets: the command's options and the library settings they stand for.
OPTION_SETS = {
    # The library's defaults, but WAV outputs 16-bit: what users can listen to.
    "defaults": ([], dict(wav_bits=16)),
    "wide": (["--pvf-bits", "16", "--pvf-text", "--wav-bits", "16", "--lin-16bit", "--lin-signed"],
             dict(pvf_text=1, pvf_bits=16, wav_bits=16, lin_16bit=1, lin_signed=1)),
    # The library's own ZyXEL encoder (the command's default searches for closer codes).
    "zyxel": (["--modem", "zyxel2864", "--compression", "2", "--quality", "standard",
               "--pvf-bits", "32", "--wav-bits", "32", "--rate", "8000"],
              dict(modem=2, compression=2, pvf_bits=32, wav_bits=32, lin_rate=8000)),
}


class Conversions(CommandTest):
    """Every format to every other through the command, against the library's own result."""

    def expected(self, source, target_format, settings, out):
        """What the library makes of `source`: one call, or two with a 32-bit PVF between."""
        source_format = source.rsplit(".", 1)[1]
        if source_format == "pvf" and target_format == "pvf":
            # The PVF code rewrites the samples in the asked form: the same as LIN 16-bit
            # (lossless for this 16-bit source) back to PVF.
            lin = out + ".lin"
            self.assertEqual(direct("PvfToLin", source, lin, lin_16bit=1, lin_signed=1), 40)
            wide = dict(settings, lin_16bit=1, lin_signed=1, lin_rate=8000)
            return direct("LinToPvf", lin, out, **wide)
        if source_format == "pvf":
            return direct(STEP_FROM_PVF[target_format], source, out, **settings)
        if target_format == "pvf":
            return direct(STEP_TO_PVF[source_format], source, out, **settings)
        middle = out + ".pvf"
        lossless = dict(settings, pvf_text=0, pvf_bits=32)
        code = direct(STEP_TO_PVF[source_format], source, middle, **lossless)
        if code != 40:
            return code
        return direct(STEP_FROM_PVF[target_format], middle, out, **settings)

    def test_each_pair(self):
        for set_name, (options, settings) in OPTION_SETS.items():
            for source_format in FORMATS:
                for target_format in FORMATS:
                    with self.subTest(options=set_name, source=source_format, target=target_format):
                        source = self.source("src." + source_format)
                        out = self.path("%s-%s-%s.%s" % (set_name, source_format, target_format,
                                                         target_format))
                        proc = run(["convert", source, out] + options)
                        self.assertOk(proc)
                        reference = self.path("expected-" + os.path.basename(out))
                        self.assertEqual(self.expected(source, target_format, settings, reference), 40)
                        if target_format == "wav" and settings["wav_bits"] == 32:
                            # The library's 32-bit WAV holds its internal values (full scale
                            # 2^23); the command writes standard 32-bit PCM, 256 times larger.
                            got, want = wav_samples(out), wav_samples(reference)
                            self.assertEqual(got[:3], want[:3])
                            self.assertEqual(got[3], [min(v * 256, 2**31 - 1) for v in want[3]])
                        else:
                            self.assertEqual(read_bytes(out), read_bytes(reference))
                        lines = stderr_lines(proc)
                        # An RMD re-coded for another modem or coding says so.
                        recoded = [l for l in lines if ": re-coded " in l]
                        changes = (source_format == target_format == "rmd" and
                                   "--modem" in options)
                        self.assertEqual(len(recoded), changes, lines)
                        self.assertEqual([l for l in without_lin_notes(lines) if l not in recoded],
                                         [], "nothing else to say")
                        # LIN read without a form given, or written in another form than 8-bit
                        # offset binary at 8000 Hz, is said so.
                        given = any(o in options for o in ("--lin-16bit", "--lin-signed", "--rate"))
                        wide = "--lin-16bit" in options or "--lin-signed" in options
                        said = (source_format == "lin" and not given) + (target_format == "lin" and wide)
                        self.assertEqual(len(lin_notes(lines)), said, lines)

    def test_the_middle_pvf_loses_nothing(self):
        """Between two steps the command keeps as narrow a PVF as the source allows: every
        value of every source width comes out as through a 32-bit PVF."""
        every16 = struct.pack("<65536h", *range(-32768, 32768))
        every8 = bytes(range(256))

        def wav(name, tag, channels, bits, data):
            block = channels * bits // 8
            fmt = struct.pack("<HHIIHH", tag, channels, 8000, 8000 * block, block, bits)
            body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + \
                struct.pack("<I", len(data)) + data
            write_bytes(self.path(name), b"RIFF" + struct.pack("<I", len(body)) + body)

        wav("pcm16.wav", 1, 1, 16, every16)
        wav("pcm16-stereo.wav", 1, 2, 16, every16)
        wav("pcm8.wav", 1, 1, 8, every8)
        wav("alaw.wav", 6, 1, 8, every8)
        wav("mulaw.wav", 7, 1, 8, every8)
        write_bytes(self.path("every16.lin"), every16)
        write_bytes(self.path("every8.lin"), every8)
        lin16 = ["--lin-16bit", "--lin-signed"]
        sources = [
            ("pcm16.wav", [], {}),
            ("pcm16-stereo.wav", [], {}),
            ("pcm8.wav", [], {}),
            ("alaw.wav", [], {}),
            ("mulaw.wav", [], {}),
            ("every16.lin", lin16, dict(lin_16bit=1, lin_signed=1)),
            ("every8.lin", ["--lin-signed"], dict(lin_signed=1)),
            ("every8.lin", [], {}),
        ]
        targets = [
            ("lin", lin16, dict(lin_16bit=1, lin_signed=1)),
            ("lin", [], {}),
            ("wav", ["--wav-bits", "16"], dict(wav_bits=16)),
            ("rmd", ["--modem", "zyxel2864", "--compression", "4", "--quality", "standard"],
             dict(modem=2, compression=4)),
        ]
        for name, source_options, source_settings in sources:
            for target, target_options, target_settings in targets:
                if target == "lin" and name.endswith(".lin"):
                    continue
                if target == "rmd" and (name.endswith(".lin") or "stereo" in name):
                    continue  # fitted for the modem first: not a plain two-step conversion
                with self.subTest(source=name, source_options=source_options, target=target,
                                  target_options=target_options):
                    source = self.path(name)
                    out = self.path("out." + target)
                    # LIN is mixed down to mono by default (it reads back as one channel);
                    # unfitted, more channels are interleaved as the library writes them.
                    unfitted = ["--no-fit"] if target == "lin" and "stereo" in name else []
                    self.assertOk(run(["convert", source, out] + source_options +
                                      target_options + unfitted))
                    settings = dict(source_settings, **target_settings)
                    middle = self.path("middle.pvf")
                    step = STEP_TO_PVF[name.rsplit(".", 1)[1]]
                    self.assertEqual(direct(step, source, middle, pvf_text=0, pvf_bits=32,
                                            **settings), 40)
                    reference = self.path("reference." + target)
                    self.assertEqual(direct(STEP_FROM_PVF[target], middle, reference,
                                            **settings), 40)
                    self.assertEqual(read_bytes(out), read_bytes(reference))

    def test_raw_extension_is_lin(self):
        """An extension's word names its format, in a file name and as --to."""
        for out, options in ((self.path("out.raw"), []), (self.path("out.bin"), ["--to", "RAW"])):
            with self.subTest(out=out, options=options):
                self.assertOk(run(["convert", self.source("src.wav"), out, "--lin-16bit",
                                   "--lin-signed"] + options))
                self.assertEqual(read_bytes(out), read_bytes(self.source("ref.raw")))

    def test_from_and_to_override_the_names(self):
        data = self.path("data.bin")
        shutil.copy(self.source("src.lin"), data)
        out = self.path("out.bin")
        self.assertOk(run(["convert", data, out, "--from", "lin", "--to", "wav", "--lin-16bit",
                           "--lin-signed", "--wav-bits", "16"]))
        self.assertEqual(wav_samples(out)[3], wav_samples(self.source("src.wav"))[3])

    def test_name_and_content_disagree(self):
        mislabelled = self.path("message.wav")
        shutil.copy(self.source("src.rmd"), mislabelled)
        proc = run(["convert", mislabelled, self.path("out.pvf")])
        self.assertOneFailure(proc, "message.wav", r"name says WAV but it holds RMD")
        self.assertFalse(os.path.exists(self.path("out.pvf")))
        # --from decides.
        self.assertOk(run(["convert", mislabelled, self.path("out.pvf"), "--from", "rmd"]))

    def test_output_that_is_a_folder(self):
        """The file goes into the folder under the input's base name: in the format --to names,
        else in the input's."""
        folder = self.path("folder")
        os.mkdir(folder)
        for options, name in (([], "src.rmd"), (["--to", "wav"], "src.wav")):
            with self.subTest(options=options):
                self.assertOk(run(["convert", self.source("src.rmd"), folder] + options))
                self.assertOk(run(["convert", self.source("src.rmd"), self.path(name)] + options))
                self.assertEqual(read_bytes(os.path.join(folder, name)), read_bytes(self.path(name)))
        proc = run(["convert", "-", folder], stdin=read_bytes(self.source("src.rmd")))
        self.assertOneFailure(proc, folder, r"standard input has no name", status=2)

    def test_content_decides_without_a_known_extension(self):
        unnamed = self.path("recording")
        shutil.copy(self.source("src.rmd"), unnamed)
        self.assertOk(run(["convert", unnamed, self.path("out.wav")]))
        shutil.copy(self.source("src.lin"), unnamed)
        proc = run(["convert", unnamed, self.path("out2.wav")])
        self.assertOneFailure(proc, "recording", r"cannot tell its format.*--from")


# ---- standard input and output -------------------------------------------------------------

class Streams(CommandTest):
    def test_dash_in_and_out(self):
        rmd = read_bytes(self.source("src.rmd"))
        file_out = self.path("file.wav")
        self.assertOk(run(["convert", self.source("src.rmd"), file_out, "--wav-bits", "16"]))
        expected = read_bytes(file_out)
        cases = [
            (["convert", "-", self.path("in.wav"), "--wav-bits", "16"], rmd, "in.wav"),
            (["convert", self.source("src.rmd"), "-", "--to", "wav", "--wav-bits", "16"], None, None),
            (["convert", "-", "-", "--to", "wav", "--wav-bits", "16"], rmd, None),
            (["convert", "-", "-", "--from", "rmd", "--to", "wav", "--wav-bits", "16"], rmd, None),
        ]
        for args, stdin, name in cases:
            with self.subTest(args=args):
                proc = run(args, stdin=stdin)
                self.assertOk(proc)
                self.assertEqual(read_bytes(self.path(name)) if name else proc.stdout, expected)

    def test_lin_on_standard_input_needs_from(self):
        lin = read_bytes(self.source("src.lin"))
        proc = run(["convert", "-", self.path("x.wav")], stdin=lin)
        self.assertOneFailure(proc, "standard input", r"cannot tell its format")
        proc = run(["convert", "-", self.path("x.wav"), "--from", "lin", "--lin-16bit",
                    "--lin-signed", "--wav-bits", "16"], stdin=lin)
        self.assertOk(proc)
        self.assertEqual(wav_samples(self.path("x.wav"))[3], wav_samples(self.source("src.wav"))[3])

    def test_standard_output_of_a_fit(self):
        sox("-n", "-r", 44100, "-c", 2, "-b", 16, self.path("g.wav"), "synth", 1, "sine", 440)
        proc = run(["convert", self.path("g.wav"), "-", "--to", "rmd"])
        self.assertOk(proc)
        self.assertEqual(proc.stdout[:4], b"RMD1")
        self.assertIn("resampled 44100 Hz stereo to 8000 Hz mono for usr", proc.stderr.decode())

    def test_closed_standard_output_ends_quietly(self):
        """`convert long.wav - --to wav | head -c 100`: the reader has what it wanted."""
        # Far more than a pipe holds, so the command is still writing when the reader leaves.
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, self.path("long.wav"), "synth", 120, "sine", 440)
        proc = subprocess.Popen([COMMAND, "convert", self.path("long.wav"), "-", "--to", "wav",
                                 "--wav-bits", "16"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.assertEqual(proc.stdout.read(100)[:4], b"RIFF")
        proc.stdout.close()
        err = proc.stderr.read()
        self.assertEqual(proc.wait(timeout=300), 0, err)
        self.assertEqual(err, b"")

    def test_a_pipe_as_input(self):
        fifo = self.path("pipe.rmd")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", self.source("src.rmd"), fifo])
        try:
            self.assertOk(run(["convert", fifo, self.path("out.wav")]))
        finally:
            writer.wait(timeout=60)
        self.assertOk(run(["convert", self.source("src.rmd"), self.path("ref.wav")]))
        self.assertEqual(read_bytes(self.path("out.wav")), read_bytes(self.path("ref.wav")))


# Values tried for option keys whose value is open-ended (a number), by key.
OPEN_VALUES = {"rate": ["11025"], "bits": ["8", "16", "24", "32"],
               "opus-bitrate": ["8000", "64000"], "compression": []}


def option_sets(row):
    """The command's options for each value of each option key a format row takes: the
    modem with each of its compressions, a switch (0|1) as its flag, a list (a|b|c) or a range
    (0-9) value by value, an open-ended value from OPEN_VALUES."""
    takes = {o["key"]: o["value"] for o in tables()["options"]}
    sets = [[]]
    for key in row["options"]:
        values = takes[key]
        if key == "modem":
            sets += [["--modem", m["word"], "--compression", str(c)]
                     for m in modems() for c in m["compressions"]]
        elif key == "fit":
            sets.append(["--no-fit"])
        elif values == "0|1":
            sets.append(["--" + key])
        elif "|" in values:
            sets += [["--" + key, v] for v in values.split("|")]
        elif re.fullmatch(r"\d+-\d+", values):
            low, high = values.split("-")
            sets += [["--" + key, low], ["--" + key, high]]
        else:
            sets += [["--" + key, v] for v in OPEN_VALUES[key]]
    return sets


def read_form(row, options):
    """The options among `options` that say what a file of `row`'s format holds where the file
    cannot (the table's read options, of a headerless format): reading it back needs them."""
    form = []
    for key in row["read_options"]:
        flag = "--" + key
        if flag in options:
            at = options.index(flag)
            value = options[at + 1:at + 2]
            form += [flag] + (value if value and not value[0].startswith("-") else [])
    return form


class ReadBack(CommandTest):
    """Every output form the command writes, it reads back: each writable format of the table
    with each value of each option it takes, converted back to WAV and shown by info, with
    the duration written."""

    def test_every_form(self):
        for row in tables()["format_rows"]:
            if not row["writable"]:
                continue
            for options in option_sets(row):
                with self.subTest(format=row["name"], options=options):
                    out = self.path("out" + row["extensions"][0])
                    proc = run(["convert", self.source("src.wav"), out] + options)
                    if proc.returncode != 0 and options and options[-1] in proc.stderr.decode():
                        # A value this form does not take, said so: nothing written. Every
                        # option key of the table is one of the command's.
                        self.assertNotRegex(proc.stderr.decode(), r"is not an option")
                        self.assertFalse(os.path.exists(out))
                        continue
                    self.assertOk(proc)
                    reading = read_form(row, options)
                    info = run(["info", "--json", out] + reading)
                    self.assertOk(info)
                    facts = json_lines(info)[0]
                    # Within what a codec's frames add or take.
                    self.assertAlmostEqual(facts["duration_seconds"], 1.0, delta=0.25)
                    back = self.path("back.wav")
                    self.assertOk(run(["convert", out, back, "--wav-bits", "16"] + reading))
                    channels, rate, _, samples = wav_samples(back)
                    self.assertAlmostEqual(len(samples) / channels / rate, 1.0, delta=0.25)
                    os.remove(out)


if __name__ == "__main__":
    main()
