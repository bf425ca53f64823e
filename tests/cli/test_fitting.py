#!/usr/bin/env python3
"""Fitting audio to a modem: mixing down, resampling to the modem's rates, --rate, --mono and
--normalize."""
import os
import subprocess

from helpers import (COMMAND, run, stderr_lines, sox, read_bytes, wav_samples, aligned_snr, json_lines,
                     modems, fitted_rate, direct, CONVERT_OK, CommandTest, main)


# The lowest SNR (dB) accepted for the 44.1 kHz greeting fitted to a modem and decoded, against
# sox's resampling of it, by the table's word for the coding: what each coding keeps of it, with
# room to spare.
MIN_SNR = {"gsm": 6.0, "adpcm2": 3.0, "adpcm3": 4.5, "adpcm4": 6.0}


def fits():
    """Every modem of the table with every compression it takes: (modem row, compression, the
    rate the 44.1 kHz greeting is fitted to, the lowest SNR accepted)."""
    cases = []
    for modem in modems():
        for compression, coding in zip(modem["compressions"], modem["coding_words"]):
            if coding not in MIN_SNR:
                raise KeyError("no lowest SNR for the coding %r of %s: measure one for MIN_SNR"
                               % (coding, modem["word"]))
            cases.append((modem, compression, fitted_rate(modem, 44100), MIN_SNR[coding]))
    return cases


class Fitting(CommandTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # What a user has: 44.1 kHz stereo from a common tool; a voiced sweep on both channels.
        sox("-n", "-r", 44100, "-c", 2, "-b", 16, cls.source("greeting.wav"), "synth", 2,
            "sawtooth", "120-240", "sine", "150-300", "lowpass", 3000, "vol", 0.5)

    def test_each_modem(self):
        seconds = 2.0
        for row, compression, rate, min_snr in fits():
            modem = row["word"]
            with self.subTest(modem=modem, compression=compression):
                rmd, back = self.path("%s%d.rmd" % (modem, compression)), self.path("back.wav")
                proc = run(["convert", self.source("greeting.wav"), rmd, "--modem", modem,
                            "--compression", compression])
                self.assertOk(proc)
                self.assertEqual(stderr_lines(proc), [
                    "modemvoice: %s: resampled 44100 Hz stereo to %d Hz mono for %s"
                    % (self.source("greeting.wav"), rate, modem)])
                info = json_lines(run(["info", "--json", rmd]))[0]
                self.assertEqual((info["speed"], info["compression"]), (rate, compression))
                self.assertOk(run(["convert", rmd, back, "--wav-bits", "16"]))
                channels, got_rate, bits, samples = wav_samples(back)
                self.assertEqual((channels, got_rate, bits), (1, rate, 16))
                self.assertLessEqual(abs(len(samples) - seconds * rate), 2 * 160)
                # Against the same sound mixed down and resampled by sox.
                reference = self.path("reference.wav")
                sox(self.source("greeting.wav"), "-r", rate, "-c", 1, "-b", 16, reference)
                snr = aligned_snr(wav_samples(reference)[3], samples)
                self.assertGreater(snr, min_snr)

    def test_no_fit_lets_the_refusal_through(self):
        out = self.path("x.rmd")
        proc = run(["convert", self.source("greeting.wav"), out, "--no-fit"])
        self.assertOneFailure(proc, "greeting.wav",
                              r"sample rate not accepted for the modem.*44100 Hz stereo.*8000 Hz")
        self.assertFalse(os.path.exists(out))
        self.assertNothingLeft()

    def test_rate_on_wav_output(self):
        rmd = self.path("m.rmd")
        self.assertOk(run(["convert", self.source("greeting.wav"), rmd, "--modem", "zyxel1496"]))
        for rate in (8000, 44100):
            with self.subTest(rate=rate):
                out = self.path("r%d.wav" % rate)
                proc = run(["convert", rmd, out, "--rate", rate, "--wav-bits", "16"])
                self.assertOk(proc)
                self.assertIn("resampled 9600 Hz mono to %d Hz mono" % rate, proc.stderr.decode())
                channels, got, _, samples = wav_samples(out)
                self.assertEqual((channels, got), (1, rate))
                self.assertLessEqual(abs(len(samples) - 2.0 * rate), 2 * 160 * rate / 9600)

    def test_names_in_any_case(self):
        out = self.path("x.rmd")
        self.assertOk(run(["convert", self.source("src.wav"), out, "--modem", "ZyXEL2864",
                           "--to", "RMD"]))
        self.assertEqual(json_lines(run(["info", "--json", out]))[0]["modem_option"], "zyxel2864")

    def test_rate_is_the_rate_of_a_lin_input(self):
        out = self.path("x.pvf")
        self.assertOk(run(["convert", self.source("src.lin"), out, "--rate", 11025]))
        self.assertTrue(read_bytes(out).startswith(b"PVF1\n1 11025 8\n"))

    def test_a_rate_the_modem_takes(self):
        out = self.path("x.rmd")
        proc = run(["convert", self.source("greeting.wav"), out, "--modem", "zyxel2864",
                    "--rate", 7200])
        self.assertOk(proc)
        self.assertEqual(json_lines(run(["info", "--json", out]))[0]["speed"], 7200)

    def test_normalize(self):
        quiet = self.path("quiet.wav")
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, quiet, "synth", 1, "sine", 440, "vol", 0.05)
        out = self.path("loud.wav")
        proc = run(["convert", quiet, out, "--normalize", "--wav-bits", "16"])
        self.assertOk(proc)
        self.assertIn("to -1.0 dBFS", proc.stderr.decode())
        peak = max(abs(s) for s in wav_samples(out)[3])
        self.assertAlmostEqual(peak / 32768.0, 10 ** (-1 / 20.0), delta=0.01)

    def test_normalize_from_standard_input(self):
        """A pipe is read twice through a temporary copy: the bytes of the file's conversion,
        for the library's formats and libsndfile's, in bounded memory."""
        quiet = self.path("quiet.wav")
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, quiet, "synth", 1, "sine", 440, "vol", 0.05)
        inputs = {"wav": quiet, "pvf": self.path("quiet.pvf"), "rmd": self.path("quiet.rmd"),
                  "flac": self.path("quiet.flac")}
        for name in ("pvf", "rmd", "flac"):
            self.assertOk(run(["convert", quiet, inputs[name]]))
        for name, path in inputs.items():
            with self.subTest(source=name):
                by_file, by_pipe = self.path("file.rmd"), self.path("pipe.rmd")
                self.assertOk(run(["convert", path, by_file, "--normalize", "--modem", "usr"]))
                proc = run(["convert", "-", by_pipe, "--from", name, "--normalize", "--modem",
                            "usr"], stdin=read_bytes(path))
                self.assertOk(proc)
                self.assertIn("to -1.0 dBFS", proc.stderr.decode())
                self.assertEqual(read_bytes(by_pipe), read_bytes(by_file))
        # 40 MB through the pipe: the command's memory stays far below it.
        long_wav = self.path("long.wav")
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, long_wav, "synth", 2700, "sine", 440, "vol",
            0.05)
        with open(long_wav, "rb") as f:
            child = subprocess.Popen([COMMAND, "convert", "-", self.path("long-out.wav"),
                                      "--from", "wav", "--normalize"], stdin=f,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(child.returncode, 0, child.stderr.read())
        self.assertGreater(os.path.getsize(long_wav), 40 * 1024 * 1024)
        if not os.environ.get("ASAN_OPTIONS"):  # a sanitized build's own memory is no measure
            self.assertLess(usage.ru_maxrss * 1024, 24 * 1024 * 1024)

    def test_a_quiet_greeting_names_normalize(self):
        # Below -20 dBFS a greeting for any modem gets the note; at -10 dBFS, or normalized,
        # or a modem message re-coded, none.
        for volume, said in ((0.01, True), (0.3, False)):
            source = self.path("g.wav")
            sox("-n", "-r", 8000, "-c", 1, "-b", 16, source, "synth", 1, "sine", 440, "vol",
                volume)
            for modem in modems():
                with self.subTest(volume=volume, modem=modem["word"]):
                    out = self.path("g.rmd")
                    proc = run(["convert", source, out, "--modem", modem["word"]])
                    self.assertOk(proc)
                    notes = [l for l in stderr_lines(proc) if "--normalize" in l]
                    self.assertEqual(len(notes), said, stderr_lines(proc))
                    if said:
                        self.assertIn("its peak is -40.0 dBFS", notes[0])
                    proc = run(["convert", source, out, "--modem", modem["word"], "--normalize"])
                    self.assertEqual([l for l in stderr_lines(proc) if "give --normalize" in l],
                                     [])
                    proc = run(["convert", out, self.path("again.rmd")])
                    self.assertEqual(stderr_lines(proc), [])

    def test_mono(self):
        out = self.path("mono.wav")
        self.assertOk(run(["convert", self.source("greeting.wav"), out, "--mono", "--wav-bits", "16"]))
        channels, rate, _, samples = wav_samples(out)
        self.assertEqual((channels, rate, len(samples)), (1, 44100, 88200))

    def test_more_channels_than_the_output_holds(self):
        """One line that names the option to give, nothing left behind; with it, done."""
        six = self.path("c6.wav")
        sox("-n", "-r", 8000, "-c", 6, "-b", 16, six, "synth", 0.2, "sine", 440)
        out = self.path("c6.mp3")
        proc = run(["convert", six, out])
        self.assertOneFailure(proc, "c6.wav", r"^modemvoice: \S*c6.wav: MP3 holds at most 2 "
                              r"channels, not 6: give --mono to mix it down$")
        self.assertFalse(os.path.exists(out))
        self.assertOk(run(["convert", six, out, "--mono"]))

    def test_an_rmd_of_an_rmd_keeps_its_modem(self):
        """Without --modem or --compression an RMD output of an RMD input is the input's modem,
        coding and rate (what the library's two steps through PVF make of it); options that
        change them are said in a note."""
        modem_names = {m["word"]: m["name"] for m in modems()}
        coding_names = {(m["word"], c): name for m in modems()
                        for c, name in zip(m["compressions"], m["coding_names"])}
        for row, compression, rate, _ in fits():
            modem = row["word"]
            with self.subTest(modem=modem, compression=compression):
                source = self.path("in-%s-%d.rmd" % (modem, compression))
                self.assertOk(run(["convert", self.source("greeting.wav"), source, "--modem",
                                   modem, "--compression", compression]))
                folder = self.path("out-%s-%d" % (modem, compression))
                os.mkdir(folder)
                for args in ([source, self.path("copy.rmd")], [source, folder + "/"]):
                    proc = run(["convert"] + args)
                    self.assertOk(proc)
                    self.assertEqual(stderr_lines(proc), [])
                pvf, expected = self.path("middle.pvf"), self.path("expected.rmd")
                self.assertEqual(direct("RmdToPvf", source, pvf, pvf_bits=32), CONVERT_OK)
                self.assertEqual(direct("PvfToRmd", pvf, expected, modem=row["index"],
                                        compression=compression), CONVERT_OK)
                copy = os.path.join(folder, os.path.basename(source))
                for path in (self.path("copy.rmd"), copy):
                    self.assertEqual(read_bytes(path), read_bytes(expected))
                # Another modem or coding: re-coded, and said so in the table's names of the
                # modems and their codings.
                for other_row, other_compression, _, _ in fits():
                    other = other_row["word"]
                    if (other, other_compression) == (modem, compression):
                        continue
                    out = self.path("re.rmd")
                    proc = run(["convert", source, out, "--modem", other, "--compression",
                                other_compression])
                    self.assertOk(proc)
                    got = json_lines(run(["info", "--json", out]))[0]
                    self.assertEqual((got["modem_option"], got["compression"]),
                                     (other, other_compression))

                    # The input's rate where the other modem takes it, else its nearest.
                    new_rate = fitted_rate(other_row, rate)
                    self.assertEqual(got["speed"], new_rate)

                    def words(word, c, r):
                        at = " at %d Hz" % r if rate != new_rate else ""
                        return "%s (%s)%s" % (modem_names[word], coding_names[word, c], at)

                    self.assertIn("re-coded %s as %s" % (words(modem, compression, rate),
                                                         words(other, other_compression,
                                                               new_rate)),
                                  proc.stderr.decode())
        # A coding alone keeps the modem.
        source = self.path("in-zyxel2864-4.rmd")
        out = self.path("two.rmd")
        proc = run(["convert", source, out, "--compression", 2])
        self.assertOk(proc)
        got = json_lines(run(["info", "--json", out]))[0]
        self.assertEqual((got["modem_option"], got["compression"], got["speed"]),
                         ("zyxel2864", 2, 11025))
        self.assertIn("re-coded %s (%s) as %s (%s)" % (
            modem_names["zyxel2864"], coding_names["zyxel2864", 4], modem_names["zyxel2864"],
            coding_names["zyxel2864", 2]), proc.stderr.decode())


if __name__ == "__main__":
    main()
