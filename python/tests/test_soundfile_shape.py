"""The module in python-soundfile's shape, held against python-soundfile itself on ordinary
audio (WAV, FLAC) and against its own whole reads on the modem formats: seeking reads, the
SoundFile object, blocks, typed reads and writes, Info's names, the module's names."""
import io
import os
import subprocess

import numpy as np
import pytest

import modemvoice

soundfile = pytest.importorskip("soundfile")  # Debian's python3-soundfile
COMMAND = os.environ.get("MODEMVOICE", "modemvoice")
SOX = os.environ.get("SOX", "sox")
DTYPES = ["float64", "float32", "int32", "int16"]
WITH_SNDFILE = "flac" in modemvoice.available_formats()


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """The demo's recording of each modem coding, and ordinary audio that sox makes."""
    folder = tmp_path_factory.mktemp("shape")
    subprocess.run([COMMAND, "demo", str(folder / "demo")], check=True, stdout=subprocess.DEVNULL)
    # The demo's recordings under the modem and compression each is for (modem/zyxel1496-2.rmd).
    (folder / "modem").mkdir()
    for rmd in (folder / "demo").glob("*.rmd"):
        about = modemvoice.info(rmd)
        os.link(rmd, folder / "modem" / ("%s-%d.rmd" % (about["modem_option"],
                                                         about["compression"])))

    def sox(*args):
        subprocess.run([SOX] + [str(a) for a in args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    sox("-n", "-r", 8000, "-c", 1, "-b", 16, folder / "mono16.wav", "synth", 2, "sine",
        "300-2400", "vol", 0.7)
    sox("-n", "-r", 44100, "-c", 2, "-b", 16, folder / "stereo16.wav", "synth", 1, "sine", 440,
        "sine", 1000, "vol", 0.5)
    sox(folder / "mono16.wav", "-b", 8, folder / "mono8.wav")
    if WITH_SNDFILE:
        sox(folder / "stereo16.wav", "-b", 24, folder / "stereo24.wav")
        sox(folder / "stereo16.wav", folder / "stereo16.flac")
        sox(folder / "stereo16.wav", "-b", 24, folder / "stereo24.flac")
        sox(folder / "stereo16.wav", "-e", "floating-point", "-b", 32, folder / "float.wav")
    sox(folder / "mono16.wav", "-t", "raw", "-e", "signed", "-b", 16, folder / "mono16.lin")
    modemvoice.convert(folder / "mono16.wav", folder / "mono16.pvf", pvf_bits=16)
    modemvoice.convert(folder / "mono16.wav", folder / "text.pvf", pvf_text=True)
    return folder


ORDINARY = ["mono16.wav", "stereo16.wav", "mono8.wav", "stereo24.wav", "stereo16.flac",
            "stereo24.flac", "float.wav"]
# The demo's recording of every compression of every modem of the table, and PVF.
MODEM = ["modem/%s-%d.rmd" % (m.word, c) for m in modemvoice.modems() for c in m.compressions] + [
    "mono16.pvf", "text.pvf"]
LIN = dict(format="lin", lin_16bit=True, lin_signed=True, rate=8000)


def ordinary(files, name):
    if not (files / name).exists():
        pytest.skip("this build of the engine has no libsndfile formats")
    return files / name


@pytest.mark.parametrize("name", ORDINARY)
@pytest.mark.parametrize("dtype", DTYPES)
def test_reads_give_soundfiles_samples(files, name, dtype):
    path = ordinary(files, name)
    ours, rate = modemvoice.read(path, dtype=dtype, always_2d=True)
    theirs, their_rate = soundfile.read(str(path), dtype=dtype, always_2d=True)
    assert (rate, ours.dtype, ours.shape) == (their_rate, theirs.dtype, theirs.shape)
    if dtype.startswith("int") and "float" in name:
        # Float data as integers: scaled to full scale here, where libsndfile's integers are
        # the floats' whole parts unless told otherwise.
        scale = {"int16": 32768.0, "int32": 2.0 ** 31}[dtype]
        floats, _ = soundfile.read(str(path), dtype="float64", always_2d=True)
        assert np.array_equal(ours, np.clip(np.rint(floats * scale), -scale, scale - 1))
    elif dtype == "int16" and "24" in name:
        # Wider data: rounded here, where libsndfile truncates.
        assert np.abs(ours.astype(np.int64) - theirs).max() <= 1
    else:
        assert np.array_equal(ours, theirs)


@pytest.mark.parametrize("name", ORDINARY)
def test_info_has_soundfiles_names(files, name):
    path = ordinary(files, name)
    ours, theirs = modemvoice.info(path), soundfile.info(str(path))
    assert (ours.samplerate, ours.channels, ours.frames, ours.subtype) == \
        (theirs.samplerate, theirs.channels, theirs.frames, theirs.subtype)
    assert ours.duration == pytest.approx(theirs.duration)
    # soundfile calls WAVE_FORMAT_EXTENSIBLE files WAVEX; here they are WAV files.
    assert theirs.format in (ours.format.upper(), ours.format.upper() + "EX")
    assert ours.name == str(path)
    # The names it had are there as they were.
    assert (ours.rate, ours.duration_seconds, ours.file) == \
        (ours.samplerate, ours.duration, ours.name)
    assert {"samplerate", "duration", "subtype"} <= set(dir(ours))
    with modemvoice.SoundFile(path) as f:
        assert (f.format, f.subtype) == (ours.format, ours.subtype)


@pytest.mark.parametrize("name,subtype", [("demo/usr-gsm.rmd", "GSM610"),
                                          ("demo/zyxel2864-adpcm2.rmd", "ZYXEL_ADPCM_2"),
                                          ("mono16.pvf", "PCM_16")])
def test_info_names_the_modem_codings_in_soundfiles_style(files, name, subtype):
    assert modemvoice.info(files / name).subtype == subtype


@pytest.mark.parametrize("name", ORDINARY + MODEM + ["mono16.lin"])
def test_a_read_from_a_start_gives_that_part_of_the_whole(files, name):
    path = files / name
    if not path.exists():
        pytest.skip("this build of the engine has no libsndfile formats")
    options = LIN if name.endswith(".lin") else {}
    whole, _ = modemvoice.read(path, dtype="int32", **options)
    for start, frames in ((0, 10), (1, 999), (len(whole) // 2, 1000), (len(whole) - 7, 100),
                          (len(whole), 5), (len(whole) + 1000, 5)):
        part, _ = modemvoice.read(path, dtype="int32", start=start, frames=frames, **options)
        assert np.array_equal(part, whole[start:start + frames]), (start, frames)
    with modemvoice.SoundFile(path, **options) as f:
        # Forward, back, from here and from the end, as soundfile counts them.
        assert f.seek(len(whole) // 3) == len(whole) // 3
        first = f.read(50, dtype="int32")
        assert f.tell() == len(whole) // 3 + 50
        assert f.seek(-50, modemvoice.SEEK_CUR) == len(whole) // 3
        assert np.array_equal(f.read(50, dtype="int32"), first)
        assert f.seek(10) == 10 and np.array_equal(f.read(5, dtype="int32"), whole[10:15])
        if f.frames >= 0:
            assert f.frames == len(whole)
            f.seek(-20, modemvoice.SEEK_END)
            assert np.array_equal(f.read(dtype="int32"), whole[-20:])


class Counted(io.BytesIO):
    """A file object that counts the bytes read from it."""
    taken = 0

    def read(self, size=-1):
        data = super().read(size)
        self.taken += len(data)
        return data


@pytest.mark.parametrize("name", ["mono16.wav", "mono8.wav", "stereo16.wav", "mono16.lin",
                                  "mono16.pvf", "stereo24.wav"])
def test_a_start_where_frames_have_places_is_not_decoded_to(files, name):
    # Straight to the frame: little more than the header and the frames asked for is read (the
    # engine's own PCM readers, and libsndfile's for 24-bit WAV; how libsndfile finds a frame
    # in FLAC is its own).
    path = files / name
    if not path.exists():
        pytest.skip("this build of the engine has no libsndfile formats")
    options = LIN if name.endswith(".lin") else {}
    # A minute of it, so that what a reader buffers ahead is a small part.
    piece, rate = modemvoice.read(path, dtype="int16", **options)
    target = io.BytesIO()
    bits = 24 if "24" in name else 16 if "16" in name else 8
    form = {k: v for k, v in LIN.items() if k != "format"} if options else {}
    modemvoice.write(target, np.concatenate([piece] * (60 * rate // len(piece))), rate,
                     format=name.rsplit(".", 1)[1], bits=bits, **form)
    data = target.getvalue()
    whole, _ = modemvoice.read(data, dtype="int16", **options)
    source = Counted(data)
    with modemvoice.SoundFile(source, **options) as f:
        f.seek(len(whole) - 100)
        assert np.array_equal(f.read(dtype="int16"), whole[-100:])
    assert source.taken < len(data) // 4, (source.taken, len(data))


@pytest.mark.parametrize("blocksize,overlap,frames,fill", [
    (1000, 0, -1, None), (1000, 300, -1, None), (4096, 1000, 7000, None), (3000, 0, -1, 0.0),
    (1, 0, 5, None)])
def test_blocks_are_soundfiles(files, blocksize, overlap, frames, fill):
    path = files / "stereo16.wav"
    theirs = list(soundfile.blocks(str(path), blocksize, overlap, frames, dtype="int16",
                                   fill_value=fill))
    ours = list(modemvoice.blocks(path, blocksize, overlap, frames, dtype="int16",
                                  fill_value=fill))
    assert len(ours) == len(theirs)
    for a, b in zip(ours, theirs):
        assert np.array_equal(a, b)


@pytest.mark.parametrize("name", MODEM)
def test_blocks_of_modem_data_with_overlap_cover_the_whole(files, name):
    whole, _ = modemvoice.read(files / name)
    blocks = list(modemvoice.blocks(files / name, 4000, overlap=500, start=123))
    assert np.array_equal(np.concatenate([blocks[0]] + [b[500:] for b in blocks[1:]]),
                          whole[123:])
    assert all(np.array_equal(a[-500:], b[:500]) for a, b in zip(blocks, blocks[1:]))
    out = np.empty((2000, 1), dtype="float32")
    with modemvoice.SoundFile(files / name) as f:
        for block in f.blocks(out=out, frames=4500):
            assert block.base is out or block is out
        assert f.tell() == 4500


@pytest.mark.parametrize("target", ["wav", "flac", "rmd", "pvf", "aiff"])
def test_every_dtype_writes_the_bytes_of_its_float64_values(files, tmp_path, target):
    if target in ("flac", "aiff") and not WITH_SNDFILE:
        pytest.skip("this build of the engine has no libsndfile formats")
    rate = 8000
    samples, _ = modemvoice.read(files / "mono16.wav", dtype="int16")
    wide = samples.astype(np.int32) * 65536 + 12345  # low bits that 16-bit outputs round away
    expected = {}
    for name, data in (("int16", samples), ("int32", wide),
                       ("float32", (samples / 32768.0).astype(np.float32))):
        out = tmp_path / ("%s.%s" % (name, target))
        modemvoice.write(out, data, rate)
        reference = tmp_path / ("%s-f64.%s" % (name, target))
        as_float = data / {"int16": 32768.0, "int32": 2.0 ** 31}.get(name, 1.0)
        modemvoice.write(reference, as_float.astype(np.float64), rate)
        assert out.read_bytes() == reference.read_bytes(), name
        expected[name] = out.read_bytes()
    # Strided and byte-swapped arrays are the same frames.
    swapped = tmp_path / ("swapped.%s" % target)
    modemvoice.write(swapped, np.repeat(samples, 2)[::2].astype(">i2"), rate)
    assert swapped.read_bytes() == expected["int16"]


def test_soundfile_writes_in_pieces_and_only_when_complete(files, tmp_path):
    samples, _ = soundfile.read(str(files / "stereo16.wav"), dtype="int16")
    whole = tmp_path / "whole.flac" if WITH_SNDFILE else tmp_path / "whole.wav"
    modemvoice.write(whole, samples, 44100)
    pieces = tmp_path / ("pieces" + whole.suffix)
    with modemvoice.SoundFile(pieces, "w", samplerate=44100, channels=2) as f:
        f.write(samples[:1000])
        f.write(samples[1000:5000].astype(np.int32) * 65536)
        f.write(samples[5000:] / 32768.0)
        assert not pieces.exists() and f.frames == len(samples)
    assert pieces.read_bytes() == whole.read_bytes()

    failed = tmp_path / "failed.wav"
    with pytest.raises(RuntimeError):
        with modemvoice.SoundFile(failed, "w", samplerate=8000, channels=1) as f:
            f.write(np.zeros(100, dtype=np.int16))
            raise RuntimeError("stopped")
    assert os.listdir(tmp_path) == sorted(os.listdir(tmp_path)) and not failed.exists()
    assert not [n for n in os.listdir(tmp_path) if n.startswith(".failed")]
    with modemvoice.SoundFile(pieces, "r") as f, pytest.raises(modemvoice.Error):
        f.write(samples)
    with pytest.raises(modemvoice.Error):
        modemvoice.SoundFile(tmp_path / "x.wav", "w", samplerate=8000, channels=1).write(
            np.zeros((10, 2)))


@pytest.mark.parametrize("name", [n for n in MODEM if n.endswith(".rmd")])
def test_progress_has_a_total_for_every_modem(files, name):
    calls = []
    modemvoice.convert(files / name, None, to="flac" if WITH_SNDFILE else "wav",
                       rate=44100 if WITH_SNDFILE else None,
                       progress=lambda done, total: calls.append((done, total)))
    frames = len(modemvoice.read(files / name)[0])
    assert calls and all(total == frames for _, total in calls)
    assert all(0 <= done <= frames for done, _ in calls)


def test_the_module_shows_its_own_names():
    shown = set(dir(modemvoice))
    assert not shown & {"np", "os", "json", "Any", "ctypes", "io", "re", "tempfile"}
    assert set(modemvoice.__all__) <= shown
    assert all(hasattr(modemvoice, name) for name in modemvoice.__all__)
    assert {"SoundFile", "read", "write", "blocks", "info", "convert"} <= shown


@pytest.mark.parametrize("target", ["pvf", "lin"])
def test_progress_goes_on_while_the_library_converts_and_stops_it(tmp_path, target):
    # RMD to PVF and PVF to LIN are each one of the library's conversions, start to end.
    tone = 0.3 * np.sin(np.arange(8000 * 120) * 0.05)
    source = tmp_path / ("long.rmd" if target == "pvf" else "long.pvf")
    modemvoice.write(source, tone, 8000, modem="zyxel2864", compression=2, rate=8000)
    frames = len(modemvoice.read(source)[0])
    calls = []
    modemvoice.convert(source, tmp_path / ("out." + target),
                       progress=lambda done, total: calls.append((done, total)))
    dones = [done for done, _ in calls]
    assert len(calls) > 3 and all(total == frames for _, total in calls)
    assert dones == sorted(dones) and dones[0] == 0 and dones[-1] == frames
    assert len(set(dones)) > 3  # between the start and the end, too
    with pytest.raises(modemvoice.Error) as stopped:
        modemvoice.convert(source, tmp_path / ("stopped." + target),
                           progress=lambda done, total: done > frames // 3)
    assert stopped.value.name == "MVE_ERR_CANCELLED"
    assert not (tmp_path / ("stopped." + target)).exists()
