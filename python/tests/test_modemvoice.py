"""Tests of the Python module against the modemvoice command.

The command (MODEMVOICE), the library's own conversions (MODEMVOICE_DIRECT, cli_direct) and
sox (SOX) make the same source files as the command's tests; the module must give the bytes
the command gives. MODEMVOICE_ENGINE_LIBRARY names the engine under test and, when set,
MODEMVOICE_BUILD_DIR the build tree whose install rules are checked.
"""
import io
import json
import logging
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import wave

import numpy as np
import pytest

import modemvoice

COMMAND = os.environ.get("MODEMVOICE", "modemvoice")
DIRECT = os.environ.get("MODEMVOICE_DIRECT", "cli_direct")
SOX = os.environ.get("SOX", "sox")
PACKAGE = os.path.dirname(os.path.abspath(modemvoice.__file__))

# The engine's modem table: the word, the name its RMD header carries, the default compression
# and the rate a 44.1 kHz greeting is fitted to (the nearest one the modem takes, the higher of
# two as near).
MODEMS = {m.word: (m.name, m.default_compression,
                   min(m.rates, key=lambda r: (abs(r - 44100), -r))) for m in modemvoice.modems()}
LIN16 = dict(from_="lin", lin_16bit=True, lin_signed=True, rate=8000)
# Files that only the engine's libsndfile side reads or writes; a build without it skips them.
SNDFILE_FILES = {"src24.wav", "src.flac", "flac"}
WITH_SNDFILE = "flac" in modemvoice.available_formats()


def needs_sndfile(*names):
    if not WITH_SNDFILE and SNDFILE_FILES.intersection(names):
        pytest.skip("this build of the engine has no libsndfile formats")


def command(*args, stdin=None):
    proc = subprocess.run([COMMAND] + [str(a) for a in args], input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")
    return proc.stdout


def command_args(options):
    """The command's options for the module's: the same keys with dashes, switches as flags."""
    args = []
    for key, value in options.items():
        flag = "--" + key.rstrip("_").replace("_", "-")
        if key == "bits":
            flag = BITS_FLAG()
        if key == "fit":
            args += [] if value else ["--no-fit"]
        elif value is True:
            args.append(flag)
        else:
            args += [flag, str(value)]
    return args


def BITS_FLAG(cache=[]):  # noqa: B006 - asked once
    """The command's option for the width of WAV outputs (engine key "bits")."""
    if not cache:
        usage = command("convert", "--help").decode()
        cache.append("--bits" if "--bits " in usage or "--bits," in usage else "--wav-bits")
    return cache[0]


def direct(step, source, target, **settings):
    args = [DIRECT, step, str(source), str(target)] + ["%s=%d" % kv for kv in settings.items()]
    out = subprocess.run(args, stdout=subprocess.PIPE, check=True, timeout=300).stdout
    assert int(out.decode().strip()) == 40


def sox(*args):
    subprocess.run([SOX] + [str(a) for a in args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_wav(path, samples, rate):
    """A 16-bit PCM WAV of an int16 array (frames,) or (frames, channels)."""
    samples = np.asarray(samples, dtype="<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1 if samples.ndim == 1 else samples.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def pvf32_samples(data):
    """(channels, rate, samples as an int32 array) of a binary 32-bit PVF."""
    magic, line, samples = data[:5], data[5:data.index(b"\n", 5)], data[data.index(b"\n", 5) + 1:]
    assert magic == b"PVF1\n"
    channels, rate, bits = (int(v) for v in line.split())
    assert bits == 32
    return channels, rate, np.frombuffer(samples, dtype="<i4")


def greeting(seconds=1.0, rate=44100):
    """A 44.1 kHz stereo float greeting: a 440 Hz tone rising in level, the right channel a
    little behind the left."""
    t = np.arange(int(seconds * rate)) / rate
    envelope = 0.2 + 0.3 * t / seconds
    left = envelope * np.sin(2 * np.pi * 440 * t)
    right = envelope * np.sin(2 * np.pi * 440 * t - 0.3)
    return np.stack([left, right], axis=1)


def dominant_frequency(samples, rate):
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
    return np.argmax(spectrum) * rate / len(samples)


class Unseekable(io.RawIOBase):
    """A stream that reads or takes bytes front to back only, as a pipe does."""

    def __init__(self, data=b""):
        self.data = io.BytesIO(data)
        self.taken = io.BytesIO()

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, buffer):
        chunk = self.data.read(min(len(buffer), 1000))
        buffer[:len(chunk)] = chunk
        return len(chunk)

    def write(self, data):
        return self.taken.write(bytes(data))


@pytest.fixture(scope="session")
def src(tmp_path_factory):
    """The command's test sources (a second of a sweep at 8000 Hz in every library format)
    and a few more that the engine reads."""
    folder = tmp_path_factory.mktemp("sources")
    s = lambda name: folder / name  # noqa: E731
    sox("-n", "-r", 8000, "-c", 1, "-b", 16, "-e", "signed", s("ref.raw"), "synth", 1, "sine",
        "300-2400", "vol", 0.4)
    shutil.copy(s("ref.raw"), s("src.lin"))
    sox("-r", 8000, "-c", 1, "-b", 16, "-e", "signed", "-t", "raw", s("ref.raw"), s("src.wav"))
    direct("LinToPvf", s("src.lin"), s("src.pvf"), lin_16bit=1, lin_signed=1, pvf_bits=16)
    direct("PvfToRmd", s("src.pvf"), s("src.rmd"))
    direct("PvfToRmd", s("src.pvf"), s("zyxel.rmd"), modem=2, compression=2)
    sox(s("src.wav"), "-b", 24, s("src24.wav"))
    sox(s("src.wav"), s("src.flac"))
    sox("-n", "-r", 44100, "-c", 2, "-b", 16, s("stereo44.wav"), "synth", 1.5, "sine", 440,
        "sine", 1000, "vol", 0.5)
    # Left the sweep, right the sweep negated and halved: channel order shows.
    ref = np.fromfile(s("ref.raw"), dtype="<i2")
    write_wav(s("stereo.wav"), np.stack([ref, -(ref // 2)], axis=1), 8000)
    return folder


# ---- what the command does, the module does ---------------------------------------------

# (source, output format, options): the module's options and the same on the command line.
CONVERSIONS = [
    ("src.rmd", "wav", dict(bits=16)),
    ("src.rmd", "wav", dict(bits=8)),
    ("src.rmd", "flac", {}),
    ("src.rmd", "pvf", {}),
    ("src.rmd", "pvf", dict(pvf_bits=32)),
    ("zyxel.rmd", "wav", dict(rate=8000, bits=16)),
    ("src.pvf", "lin", dict(lin_16bit=True, lin_signed=True)),
    ("src.pvf", "rmd", {}),
    ("src.lin", "pvf", dict(LIN16, pvf_bits=16, pvf_text=True)),
    ("src.wav", "rmd", dict(modem="zyxel2864", compression=2)),
    ("src.wav", "rmd", dict(modem="zyxel2864", compression=4, quality="best")),
    ("src.pvf", "rmd", dict(modem="zyxel1496", compression=2, quality="standard")),
    ("src24.wav", "rmd", dict(modem="usr")),
    ("stereo44.wav", "rmd", dict(modem="zyxel1496")),
    ("stereo44.wav", "wav", dict(mono=True, normalize=True, bits=16)),
    ("src.flac", "pvf", {}),
]


@pytest.mark.parametrize("source,target,options", CONVERSIONS,
                         ids=["%s-%s-%d" % (c[0], c[1], i) for i, c in enumerate(CONVERSIONS)])
def test_convert_gives_the_commands_bytes(src, tmp_path, source, target, options):
    needs_sndfile(source, target)
    by_command = tmp_path / ("command." + target)
    command("convert", src / source, by_command, *command_args(options))
    expected = read_bytes(by_command)

    by_path = tmp_path / ("module." + target)
    assert modemvoice.convert(src / source, by_path, **options) is None
    assert read_bytes(by_path) == expected
    # From bytes into bytes, and between file objects: the same.
    given = dict(options)
    given.setdefault("from_", source.rsplit(".", 1)[1])
    assert modemvoice.convert(read_bytes(src / source), None, to=target, **given) == expected
    into = io.BytesIO()
    with open(src / source, "rb") as f:
        modemvoice.convert(f, into, to=target, **options)
    assert into.getvalue() == expected
    assert sorted(os.listdir(tmp_path)) == ["command." + target, "module." + target]


def test_quality_standard_is_the_librarys_zyxel_coding_and_good_the_default(src, tmp_path):
    direct("PvfToRmd", src / "src.pvf", tmp_path / "library.rmd", modem=2, compression=2)
    library = read_bytes(tmp_path / "library.rmd")
    coded = {quality: modemvoice.convert(src / "src.pvf", None, to="rmd", modem="zyxel2864",
                                         compression=2, **({"quality": quality} if quality else {}))
             for quality in ("standard", "good", "best", None)}
    assert coded["standard"] == library
    assert coded[None] == coded["good"]
    # The searched codes differ, in the same header and length.
    for quality in ("good", "best"):
        assert coded[quality] != library
        assert coded[quality][:32] == library[:32] and len(coded[quality]) == len(library)
    with pytest.raises(modemvoice.Error, match="quality 'worst' is not standard, good or best"):
        modemvoice.convert(src / "src.pvf", None, to="rmd", modem="zyxel2864", quality="worst")


@pytest.mark.parametrize("source,options", [
    ("src.rmd", {}), ("zyxel.rmd", {}), ("src.pvf", {}), ("src.wav", {}), ("src24.wav", {}),
    ("src.flac", {}), ("stereo.wav", {}), ("src.lin", LIN16)])
def test_read_gives_the_samples_the_command_writes(src, tmp_path, source, options):
    """read() is exact: the command's 32-bit PVF of the same file holds the values times
    0x800000."""
    needs_sndfile(source)
    command("convert", src / source, tmp_path / "out.pvf", "--pvf-bits", "32",
            *command_args(options))
    channels, rate, samples = pvf32_samples(read_bytes(tmp_path / "out.pvf"))

    data, samplerate = modemvoice.read(src / source, always_2d=True, **options)
    assert (samplerate, data.shape[1], data.dtype) == (rate, channels, np.float64)
    np.testing.assert_array_equal(data.reshape(-1) * 0x800000, samples)


@pytest.mark.parametrize("source", ["src.rmd", "zyxel.rmd", "src.pvf", "src.wav", "src24.wav",
                                    "src.flac", "stereo44.wav"])
def test_info_has_the_commands_fields(src, source):
    needs_sndfile(source)
    line = command("info", "--json", src / source).decode()
    expected = json.loads(line)

    got = modemvoice.info(src / source)
    assert got.as_dict() == expected
    assert list(got) == list(expected)
    assert (got.rate, got.channels, got.frames) == (expected["rate"], expected["channels"],
                                                    expected["frames"])
    from_bytes = modemvoice.info(read_bytes(src / source))
    assert from_bytes.file is None
    assert dict(from_bytes, file=expected["file"]) == expected
    assert "%d" % expected["rate"] in str(got)


# ---- read: dtypes, shapes, parts ----------------------------------------------------------


@pytest.mark.parametrize("dtype,expected", [
    ("float64", lambda ref: ref / 32768.0),
    (np.float32, lambda ref: (ref / 32768.0).astype(np.float32)),
    ("int32", lambda ref: ref.astype(np.int32) << 16),
    ("int16", lambda ref: ref),
])
def test_read_dtypes_scale_as_soundfile(src, dtype, expected):
    ref = np.fromfile(src / "ref.raw", dtype="<i2")
    data, rate = modemvoice.read(src / "src.wav", dtype=dtype)
    assert rate == 8000 and data.shape == ref.shape and data.dtype == np.dtype(dtype)
    np.testing.assert_array_equal(data, expected(ref))


def test_read_shapes_and_parts(src):
    ref = np.fromfile(src / "ref.raw", dtype="<i2")
    mono, _ = modemvoice.read(src / "src.wav", "int16", True)
    assert mono.shape == (len(ref), 1)
    stereo, _ = modemvoice.read(src / "stereo.wav", dtype="int16")
    np.testing.assert_array_equal(stereo, np.stack([ref, -(ref // 2)], axis=1))
    for part, expected in [(dict(start=100, stop=300), ref[100:300]),
                           (dict(frames=50), ref[:50]),
                           (dict(start=7000, frames=5000), ref[7000:]),
                           (dict(start=len(ref) + 10), ref[:0])]:
        data, _ = modemvoice.read(src / "src.wav", dtype="int16", **part)
        np.testing.assert_array_equal(data, expected, err_msg=str(part))


def test_int_reads_clip_what_lies_beyond_full_scale(tmp_path):
    """Modem data may go beyond full scale: floats keep it, integers clip rather than wrap."""
    values = np.array([0x7FFFFF, 0x1000000, -0x1000000, -0x800000, 0x100], dtype="<i4")
    path = tmp_path / "loud.pvf"
    path.write_bytes(b"PVF1\n1 8000 32\n" + values.tobytes())
    floats, _ = modemvoice.read(path)
    np.testing.assert_array_equal(floats, values / 0x800000)
    shorts, _ = modemvoice.read(path, dtype="int16")
    np.testing.assert_array_equal(shorts, [32767, 32767, -32768, -32768, 1])
    ints, _ = modemvoice.read(path, dtype="int32")
    np.testing.assert_array_equal(ints, [0x7FFFFF00, 0x7FFFFFFF, -0x80000000, -0x80000000,
                                         0x10000])


# ---- write: a greeting for each modem ------------------------------------------------------


@pytest.mark.parametrize("word", sorted(MODEMS))
def test_write_a_greeting_for_each_modem(tmp_path, caplog, word):
    name, compression, rate = MODEMS[word]
    data = greeting(1.0)
    path = tmp_path / "greeting.rmd"
    with caplog.at_level(logging.INFO, logger="modemvoice"):
        modemvoice.write(path, data, 44100, modem=word)
    assert "resampled" in caplog.text and "%d Hz" % rate in caplog.text  # the engine's note

    header = read_bytes(path)[:32]
    assert header[:4] == b"RMD1"
    assert header[4:20] == name.encode().ljust(16, b"\0")
    assert struct.unpack("<hh", header[20:24]) == (compression, rate)
    details = modemvoice.info(path)
    assert (details.rate, details.channels) == (rate, 1)
    assert abs(details.duration_seconds - 1.0) < 0.03

    back, samplerate = modemvoice.read(path)
    assert samplerate == rate and back.ndim == 1
    assert abs(len(back) - rate) <= rate * 0.03
    assert abs(dominant_frequency(back, rate) - 440) < 5
    level = 20 * np.log10(np.sqrt(np.mean(back ** 2)) / np.sqrt(np.mean(data ** 2)))
    assert abs(level) < 3, "level changed by %.1f dB" % level

    # The same greeting as a WAV, converted by the command: the same bytes.
    shorts = np.clip(np.rint(data * 32768), -32768, 32767).astype(np.int16)
    write_wav(tmp_path / "greeting.wav", shorts, 44100)
    command("convert", tmp_path / "greeting.wav", tmp_path / "command.rmd", "--modem", word)
    from_shorts = io.BytesIO()
    modemvoice.write(from_shorts, shorts, 44100, format="rmd", modem=word)
    assert from_shorts.getvalue() == read_bytes(tmp_path / "command.rmd")


def test_write_round_trips_and_takes_soundfile_dtypes(tmp_path):
    ref = (np.arange(-3000, 3000, 7) * 5).astype(np.int16)
    stereo = np.stack([ref, ref[::-1]], axis=1)
    for data in (stereo, stereo.astype(np.int32) << 16, stereo / 32768.0,
                 (stereo / 32768.0).astype(np.float32), np.asfortranarray(stereo)):
        path = tmp_path / "out.wav"
        modemvoice.write(path, data, 8000, bits=16)
        back, rate = modemvoice.read(path, dtype="int16")
        assert rate == 8000
        np.testing.assert_array_equal(back, stereo, err_msg=str(data.dtype))
    modemvoice.write(tmp_path / "mono.wav", ref, 8000, bits=16)
    np.testing.assert_array_equal(modemvoice.read(tmp_path / "mono.wav", dtype="int16")[0], ref)


# ---- failures ----------------------------------------------------------------------------


def failure(call):
    with pytest.raises(modemvoice.Error) as caught:
        call()
    e = caught.value
    assert e.name == modemvoice.result_name(e.code) and e.message
    assert e.name in str(e) and e.message in str(e)
    return e


@pytest.mark.parametrize("call,code,named", [
    (lambda d: modemvoice.read(d / "missing.rmd"), 52, "missing.rmd"),
    (lambda d: modemvoice.read(b"this is not audio in any format"), 51, None),
    (lambda d: modemvoice.info(b"RMD1"), 14, None),
    (lambda d: modemvoice.convert(d / "src.rmd", None, to="wav", no_such_option=1), 50, None),
    (lambda d: modemvoice.convert(d / "src.wav", None, to="rmd", compression=3), 50, None),
    (lambda d: modemvoice.write(io.BytesIO(), np.zeros(100), 8000), 51, None),
    (lambda d: modemvoice.write(d / "out.rmd", greeting(), 44100, fit=False), 23, "out.rmd"),
    (lambda d: modemvoice.write(d / "no" / "such" / "folder.wav", np.zeros(10), 8000), 53,
     "folder.wav"),
    (lambda d: modemvoice.read(d / "src.wav", dtype="int8"), 50, None),
    (lambda d: modemvoice.write(io.BytesIO(), np.zeros((2, 2, 2)), 8000, format="wav"), 50,
     None),
    (lambda d: modemvoice.write(io.BytesIO(), np.zeros(10, dtype=np.uint8), 8000,
                                format="wav"), 50, None),
    (lambda d: modemvoice.write(io.BytesIO(), np.zeros(10), 0, format="wav"), 50, None),
], ids=["missing", "not-audio", "short-rmd", "unknown-option", "bad-compression", "no-format",
        "no-fit", "no-folder", "dtype", "shape", "data-type", "rate"])
def test_failures_raise_error_with_code_name_and_message(src, tmp_path, call, code, named):
    e = failure(lambda: call(src if named != "out.rmd" else tmp_path))
    assert e.code == code, e
    if named:
        assert named + ": " in e.message, e
    assert os.listdir(tmp_path) == []


def test_a_failed_call_leaves_an_existing_file_and_nothing_beside_it(src, tmp_path):
    target = tmp_path / "greeting.rmd"
    target.write_bytes(b"the old greeting")
    os.chmod(target, 0o640)
    failure(lambda: modemvoice.write(target, greeting(), 44100, modem="usr", fit=False))
    e = failure(lambda: modemvoice.convert(src / "stereo44.wav", target,
                                           progress=lambda done, total: done > 0))
    assert e.code == 56
    assert read_bytes(target) == b"the old greeting"
    assert os.listdir(tmp_path) == ["greeting.rmd"]
    # A successful call replaces it whole and keeps its mode.
    modemvoice.write(target, greeting(), 44100, modem="usr")
    assert read_bytes(target)[:4] == b"RMD1" and os.stat(target).st_mode & 0o777 == 0o640
    assert os.listdir(tmp_path) == ["greeting.rmd"]


def test_a_full_disk_raises_and_leaves_the_old_file(src, tmp_path):
    # A small tmpfs filled but for a few blocks (where the test may mount one): every write
    # failure is an error with the system's reason, the earlier file stays, nothing beside it.
    disk = tmp_path / "disk"
    disk.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(disk)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE).returncode == 0
    if not mounted:
        pytest.skip("cannot mount a small file system here")
    try:
        target = disk / "old.wav"
        target.write_bytes(b"the earlier output")
        st = os.statvfs(disk)
        (disk / "filler").write_bytes(b"\0" * ((st.f_bavail - 2) * st.f_frsize))
        for out, options in ((target, {}), (disk / "old.flac", {}), (target, {"bits": 32})):
            e = failure(lambda: modemvoice.convert(src / "stereo44.wav", out, **options))
            assert e.code == 53 and "No space left on device" in e.message, e
            assert target.read_bytes() == b"the earlier output"
            assert sorted(os.listdir(disk)) == ["filler", "old.wav"]
    finally:
        subprocess.run(["umount", str(disk)])


def test_the_input_is_never_written_over(src, tmp_path):
    # By its path, another path, a hard link, a symbolic link, or an open file of it.
    original = tmp_path / "message.rmd"
    shutil.copy(src / "src.rmd", original)
    os.link(original, tmp_path / "hard.rmd")
    os.symlink(original, tmp_path / "soft.rmd")
    os.mkdir(tmp_path / "x")
    before = read_bytes(original)
    names = ["message.rmd", "hard.rmd", "soft.rmd", "x"]
    for out in [original, tmp_path / "x" / ".." / "message.rmd", tmp_path / "hard.rmd",
                tmp_path / "soft.rmd"]:
        for source in (original, tmp_path / "soft.rmd"):
            e = failure(lambda: modemvoice.convert(source, out))
            assert e.code == 53 and "is the input itself" in e.message, e
        with open(original, "rb") as f:
            e = failure(lambda: modemvoice.convert(f, out))
            assert "is the input itself" in e.message, e
        assert read_bytes(original) == before
        assert sorted(os.listdir(tmp_path)) == sorted(names), os.listdir(tmp_path)


def test_exceptions_from_file_objects_and_callbacks(src):
    class Failing(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, buffer):
            raise OSError(5, "the disk went away")

    e = failure(lambda: modemvoice.read(Failing()))
    assert isinstance(e.__cause__, OSError) and e.__cause__.errno == 5

    def progress(done, total):
        raise KeyError("the caller's own")

    with pytest.raises(KeyError):
        modemvoice.convert(src / "src.rmd", None, to="wav", progress=progress)


# ---- file objects, progress, threads ------------------------------------------------------


def test_file_objects_from_their_position_and_unseekable(src, tmp_path):
    for source, target in [("src.rmd", "wav"), ("src.wav", "rmd")]:
        data = read_bytes(src / source)
        expected = modemvoice.convert(src / source, None, to=target)
        # Read from where the file object stands, as python-soundfile does.
        shifted = io.BytesIO(b"ignore me" + data)
        shifted.seek(9)
        assert modemvoice.convert(shifted, None, to=target) == expected
        out = io.BytesIO(b"keep")
        out.seek(4)
        modemvoice.convert(io.BytesIO(data), out, to=target)
        assert out.getvalue() == b"keep" + expected
        # A stream that cannot seek, in and out.
        pipe = Unseekable(data)
        modemvoice.convert(pipe, pipe, to=target)
        assert pipe.taken.getvalue() == expected
        np.testing.assert_array_equal(modemvoice.read(Unseekable(data))[0],
                                      modemvoice.read(src / source)[0])
    # A named file object's name tells the format.
    with open(tmp_path / "named.wav", "wb") as f:
        modemvoice.convert(src / "src.rmd", f)
    assert read_bytes(tmp_path / "named.wav") == modemvoice.convert(src / "src.rmd", None,
                                                                     to="wav")


def test_progress_reports_frames_in_order(src):
    calls = []
    modemvoice.convert(src / "stereo44.wav", None, to="rmd",
                       progress=lambda done, total: calls.append((done, total)))
    assert calls
    dones = [done for done, _ in calls]
    assert dones == sorted(dones) and all(t == -1 or t >= d for d, t in calls)


def test_threads_give_the_bytes_of_a_serial_run(src):
    jobs = [
        lambda: modemvoice.convert(src / "src.rmd", None, to="wav", bits=16),
        lambda: modemvoice.convert(read_bytes(src / "stereo44.wav"), None, from_="wav",
                                   to="rmd", modem="zyxel2864", compression=2),
        lambda: modemvoice.read(src / "zyxel.rmd")[0].tobytes(),
        lambda: modemvoice.convert(io.BytesIO(read_bytes(src / ("src.flac" if WITH_SNDFILE
                                                                else "src.wav"))), None, to="pvf"),
        lambda: write_to_bytes(greeting(0.5), modem="usr"),
    ]
    serial = [job() for job in jobs]
    results = [[None] * 6 for _ in range(8)]
    errors = []

    def worker(t):
        try:
            for k in range(6):
                results[t][k] = jobs[(t + k) % len(jobs)]()
        except BaseException as e:  # noqa: B902
            errors.append(e)

    threads = [threading.Thread(target=worker, args=(t,)) for t in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors
    for t in range(8):
        for k in range(6):
            assert results[t][k] == serial[(t + k) % len(jobs)], (t, k)


def write_to_bytes(data, **options):
    out = io.BytesIO()
    modemvoice.write(out, data, 44100, format="rmd", **options)
    return out.getvalue()


def test_tables_describe_the_engine():
    words = [m.word for m in modemvoice.modems()]
    assert words and len(set(words)) == len(words) and all(w == w.lower() for w in words)
    for modem in modemvoice.modems():
        assert 0 < len(modem.name.encode()) < 16  # the header's field, with its terminator
        assert modem.default_compression in modem.compressions
        assert list(modem.rates) == sorted(modem.rates) and modem.default_rate in modem.rates
    names = modemvoice.available_formats()
    assert {"rmd", "pvf", "wav", "lin"} <= set(names)
    keys = {option.key for option in modemvoice.option_table()}
    assert {"modem", "compression", "rate", "pvf_bits", "lin_16bit", "fit"} <= keys
    assert modemvoice.engine_version() == modemvoice.__version__


def test_each_modems_codings_are_the_commands(tmp_path):
    """A modem's codings, one per compression in its order, are the files the command's demo
    writes for it ("zyxel2864-adpcm4.rmd"), each of which info reads as that coding; the
    fields before them keep their places."""
    command("demo", tmp_path)
    demo = sorted(p.name for p in tmp_path.glob("*.rmd"))
    made = []
    for modem in modemvoice.modems():
        assert modem[:7] == (modem.word, modem.name, modem.index, modem.compressions,
                             modem.default_compression, modem.rates, modem.default_rate)
        assert modem[7] is modem.codings
        assert tuple(c.compression for c in modem.codings) == modem.compressions
        assert len({c.word for c in modem.codings}) == len({c.name for c in modem.codings}) \
            == len(modem.codings)
        for coding in modem.codings:
            path = tmp_path / ("%s-%s.rmd" % (modem.word, coding.word))
            made.append(path.name)
            got = modemvoice.info(path)
            assert (got.modem_option, got.compression, got.codec) == (
                modem.word, coding.compression, coding.name)
    assert sorted(made) == demo


# ---- finding the engine, installing the package --------------------------------------------


def python(code, **env):
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("MODEMVOICE_ENGINE_LIBRARY", "PYTHONPATH")}
    environment.update(env)
    return subprocess.run([sys.executable, "-c", code], env=environment, cwd="/",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def test_the_engine_is_found_beside_the_package_or_where_named(tmp_path):
    engine = os.environ["MODEMVOICE_ENGINE_LIBRARY"]
    shutil.copytree(PACKAGE, tmp_path / "modemvoice",
                    ignore=shutil.ignore_patterns("__pycache__"))
    beside = tmp_path / "modemvoice" / os.path.basename(modemvoice._engine.LIBRARY_NAME)
    shutil.copy(engine, beside)
    show = "import modemvoice; print(modemvoice._engine.path)"
    proc = python(show, PYTHONPATH=str(tmp_path))
    assert proc.returncode == 0, proc.stderr.decode()
    assert proc.stdout.decode().strip() == str(beside)

    proc = python(show, PYTHONPATH=str(tmp_path), MODEMVOICE_ENGINE_LIBRARY=engine)
    assert proc.stdout.decode().strip() == engine

    proc = python(show, PYTHONPATH=str(tmp_path), MODEMVOICE_ENGINE_LIBRARY="/nowhere/libx.so")
    assert proc.returncode != 0
    assert b"MODEMVOICE_ENGINE_LIBRARY" in proc.stderr and b"/nowhere/libx.so" in proc.stderr


def test_pip_installs_the_package_offline(src, tmp_path):
    # As the README says: offline, with the setuptools and wheel already installed, from the
    # package's folder in a source tree, whose CMakeLists.txt gives the version and whose
    # build folder the installed module then finds the engine in.
    if subprocess.run([sys.executable, "-m", "pip", "--version"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        pytest.skip("no pip for %s" % sys.executable)
    tree = tmp_path / "tree"
    source = tree / "python"
    shutil.copytree(os.path.dirname(PACKAGE), source,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests",
                                                  "_build_info.py"))
    top = os.path.join(os.path.dirname(os.path.dirname(PACKAGE)), "CMakeLists.txt")
    shutil.copy(top, tree / "CMakeLists.txt")
    (tree / "build").mkdir()
    engine = tree / "build" / os.path.basename(modemvoice._engine.LIBRARY_NAME)
    shutil.copy(os.environ["MODEMVOICE_ENGINE_LIBRARY"], engine)
    proc = subprocess.run([sys.executable, "-m", "pip", "install", "--no-index", "--no-deps",
                           "--no-build-isolation", "--target", str(tmp_path / "site"),
                           str(source)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    assert proc.returncode == 0, proc.stdout.decode()
    installed = tmp_path / "site" / "modemvoice"
    assert {"__init__.py", "_engine.py", "_build_info.py", "py.typed"} <= set(os.listdir(installed))
    proc = python("import modemvoice; print(modemvoice.__file__); print(modemvoice._engine.path); "
                  "print(modemvoice.info(%r).rate)" % str(src / "src.rmd"),
                  PYTHONPATH=str(tmp_path / "site"))
    assert proc.returncode == 0, proc.stderr.decode()
    assert proc.stdout.decode().split() == [str(installed / "__init__.py"), str(engine), "8000"]
    with open(top) as f:
        version = re.search(r"project\(modemvoice VERSION ([0-9.]+)", f.read()).group(1)
    metadata = [name for name in os.listdir(tmp_path / "site") if name.endswith(".dist-info")]
    assert metadata == ["modemvoice-%s.dist-info" % version]


def test_the_install_rule_puts_a_working_package_under_the_prefix(src, tmp_path):
    build = os.environ.get("MODEMVOICE_BUILD_DIR")
    if not build:
        pytest.skip("no build tree named (MODEMVOICE_BUILD_DIR)")
    for component in ("python", "engine"):
        subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path),
                        "--component", component], check=True, stdout=subprocess.DEVNULL)
    package = tmp_path / "lib" / "python3" / "dist-packages" / "modemvoice"
    assert {"__init__.py", "_engine.py", "_location.py", "py.typed"} <= set(os.listdir(package))
    proc = python("import modemvoice; print(modemvoice._engine.path); "
                  "print(modemvoice.info(%r).format)" % str(src / "src.rmd"),
                  PYTHONPATH=str(package.parent))
    assert proc.returncode == 0, proc.stderr.decode()
    engine, form = proc.stdout.decode().split()
    assert os.path.realpath(engine).startswith(str(tmp_path)) and form == "rmd"
