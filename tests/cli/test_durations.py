#!/usr/bin/env python3
"""Durations that hold: every output as long as its source whatever the rates (nothing cut off
at the resampler's end), and MP3 durations from the frames, not from a guess."""
import os
import random
import shutil
import struct
import subprocess
import unittest

from helpers import (run, sox, write_bytes, read_bytes, wav_samples, json_lines, tables,
                     CommandTest, main)

SOURCE_RATES = [7000, 8000, 9600, 11025, 22050, 44100, 48000]


def writable_formats():
    return [row for row in tables()["format_rows"] if row["writable"]]


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(picture_bytes, version=3, footer=False, extended=False):
    """An ID3v2 tag holding a picture of that many bytes (cover art), optionally with an
    extended header and (version 4) a footer."""
    body = b"\0image/jpeg\0\x03\0" + os.urandom(picture_bytes)
    size = syncsafe(len(body)) if version == 4 else struct.pack(">I", len(body))
    frames = b"APIC" + size + b"\0\0" + body
    if extended:
        frames = (syncsafe(6) + b"\x01\0" if version == 4 else struct.pack(">IH", 6, 0) +
                  b"\0\0\0\0") + frames
    flags = (0x40 if extended else 0) | (0x10 if footer else 0)
    tag = b"ID3" + bytes([version, 0, flags]) + syncsafe(len(frames)) + frames
    if footer:
        tag += b"3DI" + bytes([version, 0, flags]) + syncsafe(len(frames))
    return tag


def ape_tag():
    item = struct.pack("<II", 5, 0) + b"Title\0" + b"hello"
    def part(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, len(item) + 32, 1, flags) + b"\0" * 8
    return part(0xA0000000) + item + part(0x80000000)


def wav_frames(path):
    channels, _, _, samples = wav_samples(path)
    return len(samples) // channels


def id3v1():
    return b"TAG" + b"a title".ljust(30, b"\0") + b"\0" * 95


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

    def test_mp3_durations_from_the_frames(self):
        # What lame writes, constant and variable bit rate, with and without its Xing/Info
        # header (-t), MPEG-1 and MPEG-2.5, bare and inside large tags: info's duration is the
        # source's within 0.1 %, exactly where a LAME header gives the encoder's delay and
        # padding (which the decoder takes off), and the JSON says which. A conversion to WAV
        # has that many frames, from a file or a pipe.
        lame = shutil.which("lame")
        if not lame:
            self.skipTest("no lame to make MP3 files with")
        ffmpeg = shutil.which("ffmpeg")
        for rate, seconds in ((44100, 60), (8000, 240)):
            source = self.path("s%d.wav" % rate)
            sox("-n", "-r", rate, "-c", 1, "-b", 16, source, "synth", seconds, "sine", 300,
                "vol", 0.5)
            samples = rate * seconds
            for mode in (["-b", "64"], ["-V", "5"]):
                for header in ([], ["-t"]):
                    bare = self.path("bare.mp3")
                    subprocess.run([lame, "--quiet"] + mode + header + [source, bare],
                                   check=True)
                    data = read_bytes(bare)
                    wrapped = {
                        "bare": data,
                        "id3v2.3 2.7 MB, id3v1": id3v2(2_700_000) + data + id3v1(),
                        "id3v2.4 extended, footer, ape, id3v1":
                            id3v2(300_000, 4, footer=True, extended=True) + data + ape_tag() +
                            id3v1(),
                    }
                    for tags, content in wrapped.items():
                        with self.subTest(rate=rate, mode=mode, header=header, tags=tags):
                            path = self.path("t.mp3")
                            write_bytes(path, content)
                            got = json_lines(run(["info", "--json", path]))[0]
                            self.assertEqual(got["duration_exact"], not header)
                            if not header:
                                self.assertEqual(got["frames"], samples)
                            self.assertAlmostEqual(got["frames"] / samples, 1.0, delta=0.001)
                            self.assertAlmostEqual(got["duration_seconds"], seconds,
                                                   delta=seconds * 0.001)
                            if ffmpeg:  # the count is what a decoder gives
                                pcm = subprocess.run([ffmpeg, "-v", "quiet", "-i", path, "-f",
                                                      "s16le", "-"], stdout=subprocess.PIPE,
                                                     check=True).stdout
                                self.assertEqual(got["frames"], len(pcm) // 2)
                            # A conversion decodes every one of those frames, also where no
                            # header counts them and the first frame's bit rate is not the
                            # stream's (VBR with -t).
                            wav = self.path("t.wav")
                            self.assertOk(run(["convert", path, wav]))
                            self.assertEqual(wav_frames(wav), got["frames"])
                            if mode == ["-V", "5"] and header and tags == "bare":
                                # Also from a pipe.
                                piped = self.path("piped.wav")
                                self.assertOk(run(["convert", "-", piped], stdin=content))
                                self.assertEqual(read_bytes(piped), read_bytes(wav))

    def test_mp3_damaged_in_the_middle_is_decoded_past_the_damage(self):
        # 3000 bytes of noise in the middle of a VBR stream: the decoder finds the next frame
        # and goes on to the end, saying nothing (the frame count passes over the damage too).
        lame = shutil.which("lame")
        if not lame:
            self.skipTest("no lame to make MP3 files with")
        source, mp3, wav = self.path("s.wav"), self.path("d.mp3"), self.path("d.wav")
        sox("-n", "-r", 44100, "-c", 1, "-b", 16, source, "synth", 20, "sine", 300, "vol", 0.5)
        subprocess.run([lame, "--quiet", "-V", "5", "-t", source, mp3], check=True)
        data = bytearray(read_bytes(mp3))
        noise = random.Random(1)
        for i in range(len(data) // 2, len(data) // 2 + 3000):
            data[i] = noise.randrange(256)
        write_bytes(mp3, bytes(data))
        frames = json_lines(run(["info", "--json", mp3]))[0]["frames"]
        proc = run(["convert", mp3, wav])
        self.assertOk(proc)
        self.assertEqual(proc.stderr, b"")
        self.assertEqual(wav_frames(wav), frames)
        self.assertGreater(frames, 44100 * 19)


if __name__ == "__main__":
    main()
