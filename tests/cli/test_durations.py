#!/usr/bin/env python3
"""Durations that hold: every output as long as its source whatever the rates (nothing cut off
at the resampler's end), and MP3 durations from the frames, not from a guess."""
import os
import shutil
import subprocess
import unittest

from helpers import run, sox, write_bytes, read_bytes, json_lines, tables, CommandTest, main

SOURCE_RATES = [7000, 8000, 9600, 11025, 22050, 44100, 48000]


def writable_formats():
    return [row for row in tables()["format_rows"] if row["writable"]]


class Durations(CommandTest):
    def duration(self, path, options=()):
        proc = run(["info", "--json", path] + list(options))
        self.assertOk(proc)
        return json_lines(proc)[0]["duration_seconds"]

    def test_every_format_keeps_the_length_at_every_rate(self):
        # One second at each rate into each writable format, read back by the command: within
        # 2 ms of the source, also where the format's rate differs from the source's.
        for rate in SOURCE_RATES:
            source = self.path("s%d.wav" % rate)
            sox("-n", "-r", rate, "-c", 1, "-b", 16, source, "synth", 1.0, "sine", 440, "vol", 0.5)
            for row in writable_formats():
                name = row["name"]
                with self.subTest(format=name, rate=rate):
                    out = self.path("o%d%s" % (rate, row["extensions"][0]))
                    self.assertOk(run(["convert", source, out, "--to", name]))
                    options = []
                    if "rate" in row["options"]:  # headerless: its rate is given to read it
                        options = ["--rate", str(rate)]
                    self.assertAlmostEqual(self.duration(out, options), 1.0, delta=0.002)


if __name__ == "__main__":
    main()
