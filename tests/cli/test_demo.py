#!/usr/bin/env python3
"""The demo: every modem coding, its table, and the same files on every run."""
import os
import re
import shlex

from helpers import run, read_bytes, json_lines, modems, CommandTest, main


class Demo(CommandTest):
    def test_demo(self):
        proc = run(["demo", self.path("d")])
        self.assertOk(proc)
        text = proc.stdout.decode()
        rows = re.findall(r"^([a-z0-9]+) +(\d+) \(([^)]*)\) +(\d+) +(\d+) +"
                          r"([\d.]+) s +(-?[\d.]+) dB", text, re.M)
        # Every coding of every modem of the table, in its order, named as the table names it.
        codings = [(m["word"], str(c), name, word) for m in modems()
                   for c, name, word in zip(m["compressions"], m["coding_names"], m["coding_words"])]
        self.assertEqual([r[:3] for r in rows], [c[:3] for c in codings])
        for (modem, compression, _, rate, size, duration, snr), coding in zip(rows, codings):
            with self.subTest(modem=modem, compression=compression):
                base = self.path("d/%s-%s" % (modem, coding[3]))
                self.assertEqual(os.path.getsize(base + ".rmd"), int(size))
                self.assertAlmostEqual(float(duration), 3.0, delta=2 * 160 / 8000.0)
                self.assertGreater(float(snr), 5.0)
                info = json_lines(run(["info", "--json", base + ".rmd", base + ".wav"]))
                self.assertEqual(info[0]["speed"], int(rate))
                self.assertEqual((info[1]["rate"], info[1]["channels"]), (8000, 1))
        # Deterministic: the same files again.
        self.assertOk(run(["demo", self.path("e")]))
        for name in sorted(os.listdir(self.path("d"))):
            self.assertEqual(read_bytes(self.path("d/" + name)), read_bytes(self.path("e/" + name)))

    def test_listen_line(self):
        """The line to play the first coding is a command line a shell takes as it is: the
        player, then the WAV's path as one word, whatever the folder's name holds."""
        for folder in ("plain", "demo dir", "it's $HOME `x`", "für Jürgen ☎"):
            with self.subTest(folder=folder):
                proc = run(["demo", folder], cwd=self.dir)
                self.assertOk(proc)
                listen = re.findall(r"^Listen: (.*)$", proc.stdout.decode(), re.M)
                self.assertEqual(len(listen), 1, proc.stdout)
                words = shlex.split(listen[0])
                self.assertEqual(words, ["aplay", os.path.join(folder, "usr-gsm.wav")])
                self.assertTrue(os.path.isfile(os.path.join(self.dir, words[1])))

    def test_default_folder(self):
        proc = run(["demo"], cwd=self.dir)
        self.assertOk(proc)
        self.assertTrue(os.path.exists(self.path("modemvoice-demo/speech.wav")))


if __name__ == "__main__":
    main()
