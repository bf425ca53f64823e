"""The README's C code blocks, compiled as shown (with -Wall -Wextra -Werror) against the built
library or engine and run in a folder that holds the files they read; each must end with
status 0 and leave every file it names.

  readme_code.py README CC INCLUDE_DIR LIBRARY ENGINE COMMAND [CFLAG...]
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

README, CC, INCLUDE, LIBRARY, ENGINE, COMMAND = sys.argv[1:7]
CFLAGS = sys.argv[7:]


def c_blocks(text):
    """(line number, code) of every ```c block."""
    blocks = []
    for match in re.finditer(r"^```c\n(.*?)^```$", text, re.S | re.M):
        blocks.append((text.count("\n", 0, match.start()) + 2, match.group(1)))
    return blocks


def write_tone(path, rate=44100, channels=2, seconds=1.0):
    """A 440 Hz tone, 16-bit, in every channel."""
    frames = int(rate * seconds)
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        one = [int(12000 * math.sin(2 * math.pi * 440 * i / rate)) for i in range(frames)]
        out.writeframes(b"".join(struct.pack("<" + "h" * channels, *([s] * channels))
                                 for s in one))


class ReadmeCode(unittest.TestCase):
    def test_every_c_block_compiles_and_runs(self):
        with open(README, encoding="utf-8") as f:
            blocks = c_blocks(f.read())
        self.assertGreaterEqual(len(blocks), 2, "the README's C examples were not found")
        for line, code in blocks:
            with self.subTest(line=line), tempfile.TemporaryDirectory() as work:
                # What the examples read: a 44.1 kHz stereo greeting, a modem message.
                write_tone(os.path.join(work, "greeting.wav"))
                made = subprocess.run([COMMAND, "convert", "greeting.wav", "message.rmd", "-q"],
                                      cwd=work, capture_output=True, text=True)
                self.assertEqual(made.returncode, 0, made.stderr)

                source = os.path.join(work, "example.c")
                with open(source, "w", encoding="utf-8") as f:
                    f.write(code)
                library = ENGINE if "modemvoice_engine.h" in code else LIBRARY
                program = os.path.join(work, "example")
                built = subprocess.run(
                    [CC, *CFLAGS, "-Wall", "-Wextra", "-Werror", "-I", INCLUDE, source,
                     library, "-Wl,-rpath," + os.path.dirname(library), "-o", program],
                    capture_output=True, text=True)
                self.assertEqual(built.returncode, 0,
                                 f"README line {line} does not compile:\n{built.stderr}")

                ran = subprocess.run([program], cwd=work, capture_output=True, text=True,
                                     timeout=120)
                self.assertEqual(ran.returncode, 0,
                                 f"README line {line}: status {ran.returncode}\n{ran.stderr}")
                for name in re.findall(r'"([\w.-]+\.(?:wav|rmd|pvf))"', code):
                    path = os.path.join(work, name)
                    self.assertTrue(os.path.isfile(path) and os.path.getsize(path) > 0,
                                    f"README line {line}: {name} is missing or empty")
                if library == ENGINE:
                    # The example prints the engine's notes: the greeting was fitted.
                    self.assertIn("resampled 44100 Hz stereo to", ran.stderr)
                    with open(os.path.join(work, "greeting.rmd"), "rb") as f:
                        self.assertEqual(f.read(4), b"RMD1")
                else:
                    self.assertEqual(ran.stdout, "done\n")
                    with open(os.path.join(work, "message.wav"), "rb") as f:
                        self.assertEqual(f.read(4), b"RIFF")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
