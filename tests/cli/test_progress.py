#!/usr/bin/env python3
"""The progress line: drawn on a terminal for a long conversion (percentage, elapsed and
estimated time, in place), taken away before the command's own lines, never drawn under -q or
when standard error is not a terminal. What is asserted is what the line says, not when."""
import os
import re
import unicodedata

from helpers import COMMAND, run, run_in_pty, sox, read_bytes, CommandTest, main

# One drawing of the line: the label, then how far and how long.
DRAWN = re.compile(r"^(?P<label>.*?)  (?:(?P<percent>\d+)%  )?(?P<elapsed>\d+:\d\d(?::\d\d)?) "
                   r"elapsed(?:, (?P<left>\d+:\d\d(?::\d\d)?) left)?$")


def columns_of(text):
    """The columns a terminal gives `text`: two for each wide character."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def drawings(output):
    """The progress line's drawings in a terminal's output (text between carriage returns that
    is not blank), and what follows the last carriage return."""
    text = output.decode("utf-8", errors="replace").replace("\r\n", "\n")
    parts = text.split("\r")
    return [p for p in parts[1:-1] if p.strip()], parts[-1]


class Progress(CommandTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Half an hour of sound: a conversion long enough for several drawings (how many is not
        # asserted).
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, cls.source("long.wav"), "synth", 1800, "sine",
            "300-2400", "vol", 0.4)

    def in_terminal(self, args, columns=100, shell=False):
        argv = ["sh", "-c", args] if shell else [COMMAND] + args
        status, output = run_in_pty(argv, cwd=self.dir, columns=columns, timeout=300,
                                    env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(status, 0, output[-2000:])
        return output

    def assertWellDrawn(self, shown, label, sized=True, columns=100):
        """Every drawing names the file and says how far it is; percentages only grow; the line
        fits the terminal."""
        self.assertTrue(shown, "no progress was drawn")
        percents = []
        for text in shown:
            # A shorter drawing rubs out what is left of the one before with spaces.
            text = text.rstrip(" ")
            match = DRAWN.match(text)
            self.assertTrue(match, repr(text))
            self.assertLess(columns_of(text), columns, repr(text))
            self.assertTrue(label.endswith(match["label"].lstrip("\u2026")), repr(text))
            if sized is None:  # a file of a batch, before its worker has told its length
                if match["percent"]:
                    percents.append(int(match["percent"]))
            elif sized:
                self.assertIsNotNone(match["percent"], repr(text))
                percents.append(int(match["percent"]))
                if match["left"]:
                    self.assertGreater(int(match["percent"]), 0)
            else:
                self.assertIsNone(match["percent"], repr(text))
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(all(0 <= p <= 100 for p in percents), percents)
        if sized:
            self.assertEqual(percents[0], 0, "the line is drawn as soon as the conversion starts")
        return percents

    def test_long_conversion_on_a_terminal(self):
        output = self.in_terminal(["convert", self.source("long.wav"), "long.rmd", "--modem",
                                   "usr"])
        shown, rest = drawings(output)
        self.assertWellDrawn(shown, self.source("long.wav"))
        # Taken away at the end: the terminal's line is left blank, nothing else written.
        self.assertEqual(rest.strip(), "")
        self.assertEqual(read_bytes(self.path("long.rmd"))[:4], b"RMD1")

    def test_the_line_goes_before_the_commands_lines(self):
        """A note of what was done stands on a line of its own, after the line is taken away."""
        # The library's own encoder: the searching one's slower start is not what is tested.
        output = self.in_terminal(["convert", self.source("long.wav"), "long.rmd", "--modem",
                                   "zyxel2864", "--rate", "9600", "--quality", "standard"])
        shown, rest = drawings(output)
        self.assertWellDrawn(shown, self.source("long.wav"))
        self.assertRegex(rest, r"^ *\S*modemvoice: .*long\.wav: resampled 8000 Hz")
        self.assertEqual(rest.strip().count("\n"), 0, rest)

    def test_narrow_terminal_long_name(self):
        name = "Nachricht für Jürgen vom Montagmorgen, sehr lang ☎ 日本.wav"
        os.symlink(self.source("long.wav"), self.path(name))
        output = self.in_terminal(["convert", name, "x.rmd"], columns=40)
        shown, _ = drawings(output)
        self.assertWellDrawn(shown, name, columns=40)
        self.assertTrue(all(s.startswith("\u2026") for s in shown), shown)

    def test_standard_input_of_unknown_length(self):
        output = self.in_terminal("cat '%s' | '%s' convert - x.rmd --from wav"
                                  % (self.source("long.wav"), COMMAND), shell=True)
        shown, _ = drawings(output)
        self.assertWellDrawn(shown, "standard input", sized=False)

    def test_batch_shows_the_file_in_hand(self):
        """In a batch the line names the first file not yet done, its place in the batch, and
        how far its conversion is, in this process and in workers; the summary follows it."""
        os.mkdir(self.path("in"))
        inputs = []
        for name in ("a.wav", "b.wav"):
            inputs.append(self.path("in/" + name))
            os.symlink(self.source("long.wav"), inputs[-1])
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                out = self.path("out-" + jobs)
                output = self.in_terminal(["convert"] + inputs + ["--to", "rmd", "-o", out, "-j",
                                                                  jobs])
                shown, rest = drawings(output)
                places = []
                for place, name in (("1/2", inputs[0]), ("2/2", inputs[1])):
                    mine = [s for s in shown if s.startswith("[%s] " % place)]
                    if mine:
                        places.append(place)
                        self.assertWellDrawn([s[len(place) + 3:] for s in mine], name,
                                             sized=None)
                self.assertEqual(places[0], "1/2", shown[:3])
                self.assertTrue(all(s.startswith("[") for s in shown), shown)
                if jobs == "1":
                    # Converted here, a file's length is known from its first drawing.
                    self.assertRegex(shown[0], r"^\[1/2\] .*  0%  ")
                self.assertEqual(rest.strip(), "modemvoice: 2 converted, 0 failed")
                self.assertEqual(sorted(os.listdir(out)), ["a.rmd", "b.rmd"])

    def test_nothing_when_quiet_or_not_a_terminal(self):
        output = self.in_terminal(["convert", self.source("long.wav"), "q.rmd", "-q"])
        self.assertEqual(output, b"")
        proc = run(["convert", self.source("long.wav"), self.path("p.rmd")])
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        # Audio written to a terminal is not drawn over; written to a pipe, it is shown.
        output = self.in_terminal([
            "convert", self.source("src.wav"), "-", "--to", "wav"])
        self.assertNotIn(b"elapsed", output)
        output = self.in_terminal("'%s' convert '%s' - --to wav | cat >/dev/null"
                                  % (COMMAND, self.source("long.wav")), shell=True)
        self.assertWellDrawn(drawings(output)[0], self.source("long.wav"))

if __name__ == "__main__":
    main()
