"""Voice-modem data (RMD), PVF, WAV, LIN and every audio format of the engine, as numpy arrays.

    import modemvoice
    data, rate = modemvoice.read("message.rmd")             # float64, 1-D for mono
    modemvoice.write("greeting.rmd", data, 44100, modem="usr")  # fitted to the modem
    modemvoice.convert("message.rmd", "message.flac")
    print(modemvoice.info("message.rmd").duration_seconds)

`read`, `write` and `info` take the names, argument order and shapes of python-soundfile's.
A file is a path, a binary file object, or (for inputs) the file's bytes. Every failure raises
`modemvoice.Error`, which carries the result code, its name and the engine's message. The
functions keep no shared state: they may be called from several threads at once.
"""
from __future__ import annotations

import ctypes
import io
import json
import logging
import os
import stat
import tempfile
import re
from typing import (Any, BinaryIO, Callable, Dict, Iterator, List, Mapping, NamedTuple, Optional,
                    Tuple, Union)

import numpy as np

from . import _engine
from ._engine import Error

__all__ = ["Error", "Info", "Format", "Modem", "Coding", "Option", "SoundFile", "read", "write",
           "blocks", "info", "convert", "available_formats", "formats", "modems", "option_table",
           "engine_version", "result_name", "result_meaning", "SEEK_SET", "SEEK_CUR",
           "SEEK_END", "FileLike", "Progress", "OptionValue"]

SEEK_SET, SEEK_CUR, SEEK_END = os.SEEK_SET, os.SEEK_CUR, os.SEEK_END


def __dir__() -> List[str]:
    # What the module offers, not what it imported (np, os, json, typing's names).
    return sorted(__all__ + ["__version__", "__doc__", "__file__", "__name__", "__path__"])


PathLike = Union[str, "os.PathLike[str]"]
#: What names a file: a path, a binary file object, or (inputs only) the bytes of the file.
FileLike = Union[PathLike, bytes, bytearray, memoryview, BinaryIO]
#: Called with the input's frames done and all of them (-1 when not known); a true result
#: stops the call, which then raises Error with MVE_ERR_CANCELLED.
Progress = Callable[[int, int], Any]
OptionValue = Union[str, int, float, bool, None]

_log = logging.getLogger("modemvoice")
_CHUNK = 65536  # frames read at a time where the count is not known
_INT_SCALES = {"int16": 32768.0, "int32": 2147483648.0}


# ---- Tables and result codes ----------------------------------------------------------------


class Format(NamedTuple):
    """One row of the engine's format table."""
    name: str
    description: str
    extensions: Tuple[str, ...]
    options: Tuple[str, ...]
    readable: bool
    writable: bool


class Coding(NamedTuple):
    """A modem's coding of one compression: its name in words ("4-bit ZyXEL ADPCM") and its
    word in file names ("adpcm4")."""
    compression: int
    name: str
    word: str


class Modem(NamedTuple):
    """One row of the modem table: the command's word for the modem ("zyxel2864"), the name its
    RMD header carries, the library's modem number, its compressions and rates with their
    defaults, and `codings`, one Coding per compression in the same order."""
    word: str
    name: str
    index: int
    compressions: Tuple[int, ...]
    default_compression: int
    rates: Tuple[int, ...]
    default_rate: int
    codings: Tuple[Coding, ...]


class Option(NamedTuple):
    """One option key: what it takes and one sentence about it. In Python the key is written
    with underscores for dashes (pvf_bits for "pvf-bits")."""
    key: str
    value: str
    help: str


def engine_version() -> str:
    """The engine library's version ("1.2.0"), the project's one version."""
    return _engine.text(_engine.lib.mve_version())


__version__ = engine_version()


def result_name(code: int) -> str:
    """The name of a result code: "CONVERT_OK", "ERR_OPEN_INPUT", "MVE_ERR_FORMAT", ..."""
    return _engine.result_name(code)


def result_meaning(code: int) -> str:
    """The meaning of a result code in words."""
    return _engine.result_meaning(code)


def formats() -> List[Format]:
    """The engine's format table, in the order in which it tells formats apart."""
    rows = []
    for i in range(_engine.lib.mve_format_count()):
        row = _engine.lib.mve_format_get(i).contents
        rows.append(Format(_engine.text(row.name), _engine.text(row.description),
                           tuple(_engine.text(row.extensions).split()),
                           tuple(_engine.text(row.options).split()), bool(row.readable),
                           bool(row.writable)))
    return rows


def available_formats() -> Dict[str, str]:
    """The format names that `format=` takes, with their descriptions."""
    return {row.name: row.description for row in formats()}


def modems() -> List[Modem]:
    """The modems that RMD data is written for and read from."""
    rows = []
    for i in range(_engine.lib.mve_modem_count()):
        row = _engine.lib.mve_modem_get(i).contents
        compressions = tuple(row.compressions[k] for k in range(row.compression_count))
        codings = tuple(Coding(c, _engine.text(row.coding_names[k]),
                               _engine.text(row.coding_words[k]))
                        for k, c in enumerate(compressions))
        rows.append(Modem(_engine.text(row.word), _engine.text(row.name), row.index,
                          compressions, row.default_compression,
                          tuple(row.rates[k] for k in range(row.rate_count)), row.default_rate,
                          codings))
    return rows


def option_table() -> List[Option]:
    """Every option key the calls take, with underscores for dashes."""
    rows = []
    for i in range(_engine.lib.mve_option_count()):
        row = _engine.lib.mve_option_get(i).contents
        rows.append(Option(_engine.text(row.key).replace("-", "_"), _engine.text(row.value),
                           _engine.text(row.help)))
    return rows


# ---- One call's C objects -------------------------------------------------------------------


def _usage(message: str) -> Error:
    return Error(_engine.MVE_ERR_USAGE, message)


def _option_text(value: OptionValue) -> str:
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    return str(value)


class _Call:
    """The C objects of one call, freed together when it ends, and the first exception that
    a callback caught (callbacks cannot raise through the engine)."""

    def __init__(self, options: Mapping[str, OptionValue], progress: Optional[Progress] = None):
        self.status = _engine.Status()
        self.keep: List[Any] = []  # what the engine points at: buffers, callbacks
        self.ends: List[int] = []
        self.temporaries: List[Tuple[str, str]] = []  # (temporary file, final path)
        self.exception: Optional[BaseException] = None
        self.names: List[Optional[str]] = [None, None]  # the input's and the output's
        self.progress = progress
        self.progress_function = _engine.PROGRESS_FN(self._progress)
        self.options = _engine.lib.mve_options_new()
        if not self.options:
            raise Error(_engine.MVE_ERR_MEMORY, "memory ran out")
        try:
            for key, value in options.items():
                if value is None:
                    continue
                name = key.rstrip("_").replace("_", "-")  # from_ -> from, pvf_bits -> pvf-bits
                if _engine.lib.mve_options_set(self.options, name.encode("utf-8"),
                                               _option_text(value).encode("utf-8"),
                                               ctypes.byref(self.status)) != _engine.MVE_OK:
                    raise self.error(self.status.code, _engine.MVE_ERR_USAGE)
        except BaseException:
            _engine.lib.mve_options_free(self.options)
            raise

    def __enter__(self) -> "_Call":
        return self

    def __exit__(self, kind, value, traceback) -> None:
        for end in self.ends:
            _engine.lib.mve_end_free(end)
        self.ends = []
        _engine.lib.mve_options_free(self.options)
        self.options = None
        for temporary, _ in self.temporaries:  # not renamed into place: a failure
            _remove(temporary)
        self.temporaries = []
        # The callbacks refer back to this call: freed now rather than by the cycle collector.
        self.keep = []
        self.progress_function = None

    def caught(self, exception: BaseException) -> None:
        if self.exception is None:
            self.exception = exception

    def _progress(self, user, done, total) -> int:
        # Python's signal handlers run here too, so that Ctrl-C stops a long conversion.
        try:
            if self.progress is not None and self.progress(done, total):
                return 1
            return 0
        except BaseException as e:  # noqa: B902 - handed back to the caller after the call
            self.caught(e)
            return 1

    def error(self, code: int, default: int) -> BaseException:
        """What a failed call raises: an exception of the caller's own (from a progress
        callable, or Ctrl-C) as it is, else Error, chained to a file object's exception."""
        failure = _engine.error_from(self.status, code, default, self.names)
        caught, self.exception = self.exception, None
        if caught is None:
            return failure
        if not isinstance(caught, Exception) or failure.code == _engine.MVE_ERR_CANCELLED:
            return caught
        failure.__cause__ = caught
        return failure

    def check(self, code: int, default: int) -> None:
        if code != _engine.MVE_OK:
            raise self.error(code, default)
        self.log_notes()

    def log_notes(self) -> None:
        for line in _engine.text(self.status.notes).splitlines():
            if line:
                _log.info("%s", line)

    def add_end(self, end: Optional[int]) -> int:
        if not end:
            raise Error(_engine.MVE_ERR_MEMORY, "memory ran out")
        self.ends.append(end)
        return end

    # -- ends --

    def input_end(self, file: FileLike) -> Tuple[int, Optional[str]]:
        """An end reading `file`, and the name to report it by."""
        end, self.names[0] = self._input_end(file)
        return end, self.names[0]

    def output_end(self, file: Optional[FileLike]) -> Tuple[int, Optional[str]]:
        """An end writing `file` (None: into memory). A path to a regular file is written to
        a hidden temporary file beside it that `finish` renames into place, so that a failed
        call leaves an existing file as it was and no partial one."""
        end, self.names[1] = self._output_end(file)
        return end, self.names[1]

    def _input_end(self, file: FileLike) -> Tuple[int, Optional[str]]:
        if isinstance(file, (bytes, bytearray, memoryview)):
            data = bytes(file)
            self.keep.append(data)
            return self.add_end(_engine.lib.mve_end_memory(data, len(data))), None
        if isinstance(file, (str, os.PathLike)):
            name = os.fsdecode(os.fspath(file))
            return self.add_end(_engine.lib.mve_end_path(_encode_path(name))), name
        if hasattr(file, "read"):
            return self.io_end(file, writing=False), _file_name(file)
        raise TypeError("a file is a path, a binary file object or bytes, not %s"
                        % type(file).__name__)

    def _output_end(self, file: Optional[FileLike]) -> Tuple[int, Optional[str]]:
        if file is None:
            return self.add_end(_engine.lib.mve_end_buffer()), None
        if isinstance(file, (str, os.PathLike)):
            name = os.fsdecode(os.fspath(file))
            target = os.path.realpath(name) if os.path.islink(name) else name
            if _is_special(target):  # /dev/null, a pipe, a folder: written (or refused) as is
                return self.add_end(_engine.lib.mve_end_path(_encode_path(name))), name
            folder, base = os.path.split(target)
            try:
                fd, temporary = tempfile.mkstemp(prefix="." + base + ".", suffix=".tmp",
                                                 dir=folder or ".")
            except OSError as e:
                raise Error(_engine.MVE_ERR_WRITE, "%s: cannot write: %s"
                            % (name, e.strerror or e)) from e
            os.close(fd)
            self.temporaries.append((temporary, target))
            end = self.add_end(_engine.lib.mve_end_path(_encode_path(temporary)))
            _engine.lib.mve_end_set_name(end, _encode_path(target))  # formats by its name
            return end, name
        if hasattr(file, "write"):
            return self.io_end(file, writing=True), _file_name(file)
        raise TypeError("an output is a path, a binary file object or None, not %s"
                        % type(file).__name__)

    def finish(self) -> None:
        """Moves written temporary files into place."""
        while self.temporaries:
            temporary, target = self.temporaries[0]
            try:
                os.chmod(temporary, _new_file_mode(target))
                os.replace(temporary, target)
            except OSError as e:
                raise Error(_engine.MVE_ERR_WRITE, "%s: cannot write: %s"
                            % (target, e.strerror or e)) from e
            self.temporaries.pop(0)

    def io_end(self, file: Any, writing: bool) -> int:
        if isinstance(file, io.TextIOBase):
            raise TypeError("the file object must be opened in binary mode ('rb', 'wb')")
        adapter = _FileAdapter(self, file, writing)
        functions = _engine.IO()
        if writing:
            functions.write = _engine.WRITE_FN(adapter.write)
        else:
            functions.read = _engine.READ_FN(adapter.read)
        if adapter.seekable:
            functions.seek = _engine.SEEK_FN(adapter.seek)
            functions.size = _engine.SIZE_FN(adapter.size)
        self.keep.extend([adapter, functions])
        end = self.add_end(_engine.lib.mve_end_io(ctypes.byref(functions)))
        name = _file_name(file)
        if name:
            _engine.lib.mve_end_set_name(end, _encode_path(name))
        return end


class _FileAdapter:
    """A Python file object as the engine's I/O. Positions count from where the file stood
    when the call began, as python-soundfile reads and writes from the current position."""

    def __init__(self, call: _Call, file: Any, writing: bool):
        self.call = call
        self.file = file
        self.base = 0
        try:
            self.seekable = bool(file.seekable())
        except (AttributeError, OSError, ValueError):
            self.seekable = False
        if self.seekable:
            try:
                self.base = file.tell()
            except (OSError, ValueError):
                self.seekable = False

    def read(self, user, buffer, count) -> int:
        try:
            data = self.file.read(count)
            if data is None:  # a non-blocking stream with nothing yet
                raise OSError("the file object gave no data (non-blocking?)")
            size = len(data)
            ctypes.memmove(buffer, data, size)
            return size
        except BaseException as e:  # noqa: B902
            self.call.caught(e)
            return -1

    def write(self, user, buffer, count) -> int:
        try:
            view = memoryview(ctypes.string_at(buffer, count))
            done = 0
            while done < count:
                moved = self.file.write(view[done:])
                if moved is None:  # some writers return nothing: all was taken
                    moved = count - done
                if moved <= 0:
                    raise OSError("the file object took no data")
                done += moved
            return count
        except BaseException as e:  # noqa: B902
            self.call.caught(e)
            return -1

    def seek(self, user, offset, whence) -> int:
        try:
            if whence == 0:
                offset += self.base
            position = self.file.seek(offset, whence) - self.base
            return position if position >= 0 else -1
        except BaseException as e:  # noqa: B902
            self.call.caught(e)
            return -1

    def size(self, user) -> int:
        try:
            here = self.file.tell()
            end = self.file.seek(0, 2)
            self.file.seek(here, 0)
            return max(end - self.base, 0)
        except BaseException as e:  # noqa: B902
            self.call.caught(e)
            return -1


def _encode_path(path: str) -> bytes:
    # The engine takes UTF-8 on Windows; elsewhere the file system's own bytes.
    return path.encode("utf-8") if os.name == "nt" else os.fsencode(path)


def _file_name(file: Any) -> Optional[str]:
    name = getattr(file, "name", None)
    return os.fsdecode(name) if isinstance(name, (str, bytes)) else None


def _is_special(path: str) -> bool:
    try:
        return not stat.S_ISREG(os.stat(path).st_mode)
    except OSError:
        return False  # not there yet: a new regular file


def _remove(path: str) -> None:
    try:
        os.unlink(path)
    except OSError:
        pass


def _umask() -> int:
    # Read without os.umask(), which would change it for every thread for a moment.
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    return 0o022


def _new_file_mode(target: str) -> int:
    """The mode a replaced file keeps, or a new file's (0666 less the umask)."""
    try:
        return stat.S_IMODE(os.stat(target).st_mode)
    except OSError:
        return 0o666 & ~_umask()


# ---- info -----------------------------------------------------------------------------------


# soundfile's subtype names for the engine's codings ("16-bit PCM" is PCM_16, see _subtype).
_SUBTYPES = {"8-bit unsigned PCM": "PCM_U8", "8-bit PCM": "PCM_S8", "8-bit signed PCM": "PCM_S8",
             "32-bit float": "FLOAT", "64-bit float": "DOUBLE", "mu-law": "ULAW",
             "A-law": "ALAW", "GSM 06.10": "GSM610", "IMA ADPCM": "IMA_ADPCM",
             "Microsoft ADPCM": "MS_ADPCM", "Vorbis": "VORBIS", "Opus": "OPUS"}


def _subtype(codec: str) -> str:
    """soundfile's name of a coding ("PCM_16", "FLOAT", "GSM610", ...); for codings it has no
    name for, the engine's in its style ("ZYXEL_ADPCM_4")."""
    codec = codec.split(",")[0].strip()  # "8-bit PCM, binary" (PVF) is its PCM
    if codec in _SUBTYPES:
        return _SUBTYPES[codec]
    pcm = re.fullmatch(r"(\d+)-bit (signed |unsigned )?PCM", codec)
    if pcm:
        return "PCM_%s" % pcm.group(1)
    zyxel = re.fullmatch(r"(\d)-bit ZyXEL ADPCM", codec)
    if zyxel:
        return "ZYXEL_ADPCM_%s" % zyxel.group(1)
    return re.sub(r"[^A-Z0-9]+", "_", codec.upper()).strip("_")


class Info(Mapping[str, Any]):
    """What a file holds: the members of `modemvoice info --json`, as attributes and as a
    mapping (`info.rate`, `info["rate"]`). Every format has "file" (the path, a file object's
    name, or None), "format", "container", "codec", "channels", "rate", "bits", "frames" and
    "duration_seconds" (the last four None where unknown); each format adds its own.
    `str(info)` is the listing for people.

    python-soundfile's names are attributes too: `samplerate` (rate), `duration`
    (duration_seconds), `name` (file) and `subtype` (the coding in soundfile's words:
    "PCM_16", "FLOAT", "GSM610", "ZYXEL_ADPCM_4", ...). `format` is the engine's name of the
    format ("wav", "rmd"), which `format=` takes; soundfile's capitals are `format.upper()`.
    """

    file: Optional[str]
    format: str
    container: str
    codec: str
    channels: Optional[int]
    rate: Optional[int]
    bits: Optional[int]
    frames: Optional[int]
    duration_seconds: Optional[float]
    samplerate: Optional[int]
    duration: Optional[float]
    name: Optional[str]
    subtype: str

    # soundfile's names for members, and what they stand for.
    _ALIASES = {"samplerate": "rate", "duration": "duration_seconds", "name": "file"}

    def __init__(self, fields: Dict[str, Any], listing: List[Tuple[str, str]]):
        self.__dict__["_fields"] = fields
        self.__dict__["_listing"] = listing

    def __getattr__(self, name: str) -> Any:
        fields = self.__dict__["_fields"]
        if name in fields:
            return fields[name]
        if name in Info._ALIASES:
            return fields.get(Info._ALIASES[name])
        if name == "subtype":
            return _subtype(str(fields.get("codec") or ""))
        raise AttributeError("%r has no member %r" % (type(self).__name__, name))

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError("Info is read-only")

    def __getitem__(self, key: str) -> Any:
        return self._fields[key]

    def __iter__(self) -> Iterator[str]:
        return iter(self._fields)

    def __len__(self) -> int:
        return len(self._fields)

    def __dir__(self) -> List[str]:
        return sorted(set(super().__dir__()) | set(self._fields) | set(Info._ALIASES)
                      | {"subtype"})

    def as_dict(self) -> Dict[str, Any]:
        """The members as a new dict, in their order."""
        return dict(self._fields)

    def __repr__(self) -> str:
        return "modemvoice.Info(%r)" % (self._fields,)

    def __str__(self) -> str:
        width = max((len(label) for label, _ in self._listing), default=0)
        lines = [str(self._fields.get("file") or "<data>")]
        lines += ["  %-*s  %s" % (width + 1, label + ":", value) for label, value in self._listing]
        return "\n".join(lines)


def info(file: FileLike, **options: OptionValue) -> Info:
    """What `file` holds, read from its header (and, where the format needs it, its data).

    `options` are the engine's option keys with underscores for dashes, for instance
    from_="lin", rate=8000, lin_16bit=True for headerless samples.
    """
    with _Call(options) as call:
        end, name = call.input_end(file)
        handle = _engine.lib.mve_info_read(end, call.options, ctypes.byref(call.status))
        if not handle:
            raise call.error(0, _engine.MVE_ERR_READ)
        try:
            fields: Dict[str, Any] = {"file": name}
            fields.update(json.loads(_engine.text(_engine.lib.mve_info_json(handle))))
            listing = []
            for i in range(_engine.lib.mve_info_count(handle)):
                fact = _engine.lib.mve_info_fact(handle, i).contents
                if fact.label:  # facts without a label are for JSON only
                    listing.append((_engine.text(fact.label), _engine.text(fact.text)))
        finally:
            _engine.lib.mve_info_free(handle)
        call.log_notes()
        return Info(fields, listing)


# ---- read -----------------------------------------------------------------------------------


def _dtype_name(dtype: Any) -> str:
    try:
        name = np.dtype(dtype).name
    except TypeError:
        name = str(dtype)
    if name not in _engine.SAMPLE_TYPES:
        raise _usage("dtype %r is not one of 'float64', 'float32', 'int32', 'int16'" % (dtype,))
    return name


class SoundFile:
    """A file open for reading or writing frames, as python-soundfile's SoundFile.

        with modemvoice.SoundFile("message.rmd") as f:
            for block in f.blocks(8000, overlap=800):
                ...
        with modemvoice.SoundFile("out.flac", "w", samplerate=8000, channels=1) as f:
            f.write(data)

    Reading (mode "r"): `samplerate`, `channels`, `frames` (-1 where the format does not
    tell it before decoding: text PVF, and GSM, whose data a frame the codec refuses may end
    early), `format`, `subtype`, `read`, `seek`, `tell`, `blocks`. Writing (mode
    "w"): give `samplerate` and `channels`; the format comes from `format` or the name, and
    `modem`, `compression`, `fit` and `options` are those of `write`. A path is written whole
    or not at all: the file appears when the SoundFile is closed, and not when the `with` block
    ends by an exception.

    `seek` goes straight to a frame where every frame has a place of its own in the file (PCM
    WAV, LIN, binary PVF, and libsndfile's formats: FLAC, Ogg, MP3, AIFF, ...). ZyXEL ADPCM and
    GSM in RMD files carry their decoder's state from frame to frame, and text PVF has lines
    of any length: there the frames before are decoded and dropped, so that the frames read are
    always those that reading from the start gives.
    """

    def __init__(self, file: FileLike, mode: str = "r", samplerate: Optional[int] = None,
                 channels: Optional[int] = None, format: Optional[str] = None, *,
                 modem: Optional[str] = None, compression: Optional[int] = None,
                 fit: bool = True, **options: OptionValue) -> None:
        if mode not in ("r", "rb", "w", "wb"):
            raise _usage("mode %r is not 'r' or 'w'" % (mode,))
        self.mode = mode[0]
        self._reader: Optional[int] = None
        self._writer: Optional[int] = None
        self._position = 0
        self._closed = True
        if self.mode == "r":
            if format is not None:
                options["from"] = format
        else:
            if isinstance(samplerate, bool) or not isinstance(samplerate, (int, np.integer)) \
                    or samplerate <= 0:
                raise _usage("samplerate must be a positive whole number, not %r"
                             % (samplerate,))
            if isinstance(channels, bool) or not isinstance(channels, (int, np.integer)) \
                    or channels <= 0:
                raise _usage("channels must be a positive whole number, not %r" % (channels,))
            for key, value in (("to", format), ("modem", modem), ("compression", compression)):
                if value is not None:
                    options[key] = value
            if not fit:
                options["fit"] = False
        self._source = (file, dict(options))  # for format and subtype, told by info()
        self._info: Optional[Info] = None
        self._call = _Call(options).__enter__()
        try:
            if self.mode == "r":
                self._open_reader(file)
            else:
                self._open_writer(file, int(samplerate), int(channels))
        except BaseException:
            self._call.__exit__(None, None, None)
            raise
        self._closed = False

    def _open_reader(self, file: FileLike) -> None:
        call = self._call
        end, self.name = call.input_end(file)
        self._reader = _engine.lib.mve_reader_open(end, call.options, ctypes.byref(call.status))
        if not self._reader:
            raise call.error(0, _engine.MVE_ERR_READ)
        call.log_notes()  # what opening found (an assumed LIN form); later calls reset them
        self.channels: int = _engine.lib.mve_reader_channels(self._reader)
        self.samplerate: int = _engine.lib.mve_reader_rate(self._reader)
        self.frames: int = _engine.lib.mve_reader_frames(self._reader)

    def _open_writer(self, file: FileLike, samplerate: int, channels: int) -> None:
        call = self._call
        end, self.name = call.output_end(file)
        call.names[0] = call.names[1]  # every failure here is about the output
        self._writer = _engine.lib.mve_writer_open(end, samplerate, channels, call.options,
                                                   ctypes.byref(call.status))
        if not self._writer:
            raise call.error(0, _engine.MVE_ERR_WRITE)
        call.log_notes()  # the fitting it will do; later calls reset the notes
        self.samplerate = samplerate
        self.channels = channels
        self.frames = 0

    # -- both --

    @property
    def closed(self) -> bool:
        return self._closed

    def __enter__(self) -> "SoundFile":
        return self

    def __exit__(self, kind, value, traceback) -> None:
        self._close(complete=kind is None)

    def __del__(self) -> None:
        if not getattr(self, "_closed", True):
            self._close(complete=False)

    def __repr__(self) -> str:
        return "modemvoice.SoundFile(%r, mode=%r, samplerate=%r, channels=%r)" % (
            self.name, self.mode, self.samplerate, self.channels)

    def close(self) -> None:
        """Ends reading, or completes the written file (which then takes its place)."""
        self._close(complete=True)

    def _close(self, complete: bool) -> None:
        if self._closed:
            return
        self._closed = True
        call = self._call
        try:
            if self._reader:
                _engine.lib.mve_reader_close(self._reader)
                self._reader = None
            if self._writer:
                writer, self._writer = self._writer, None
                status = call.status if complete else _engine.Status()
                closed = _engine.lib.mve_writer_close(writer, ctypes.byref(status))
                if complete:
                    call.check(closed, _engine.MVE_ERR_WRITE)
                    call.finish()
        finally:
            call.__exit__(None, None, None)

    def _check_open(self, mode: str) -> None:
        if self._closed:
            raise _usage("the file is closed")
        if self.mode != mode:
            raise _usage("the file is open for %s" % ("reading" if self.mode == "r" else
                                                     "writing"))

    # -- reading --

    @property
    def format(self) -> Optional[str]:
        """The format's name ("wav", "rmd"; what `format=` takes), as info() tells it; None
        for a file object being read, which cannot be looked at twice."""
        found = self._about()
        return found.format if found is not None else None

    @property
    def subtype(self) -> Optional[str]:
        """The coding in soundfile's words ("PCM_16", "GSM610"), as Info.subtype."""
        found = self._about()
        return found.subtype if found is not None else None

    def _about(self) -> Optional[Info]:
        file, options = self._source
        if self.mode != "r" or not isinstance(file, (str, os.PathLike, bytes, bytearray,
                                                     memoryview)):
            return None
        if self._info is None:
            self._info = info(file, **options)
        return self._info

    def seekable(self) -> bool:
        """True: a file read can always go to any frame (see the class's note on how)."""
        return self.mode == "r"

    def tell(self) -> int:
        """The frame that the next read starts at (frames written, when writing)."""
        return self._position

    def seek(self, frames: int, whence: int = SEEK_SET) -> int:
        """Moves to a frame, counted from the start (SEEK_SET), from here (SEEK_CUR) or from
        the end (SEEK_END, where `frames` is known); returns the new position. A frame past the
        end leaves nothing to read."""
        self._check_open("r")
        if whence == SEEK_CUR:
            frames += self._position
        elif whence == SEEK_END:
            if self.frames < 0:
                raise _usage("the end of this file is not known before decoding it")
            frames += self.frames
        elif whence != SEEK_SET:
            raise _usage("whence must be SEEK_SET, SEEK_CUR or SEEK_END")
        if frames < 0:
            raise _usage("cannot seek before the first frame")
        call = self._call
        code = _engine.lib.mve_reader_seek(self._reader, int(frames), ctypes.byref(call.status))
        if code != _engine.MVE_OK:
            raise call.error(code, _engine.MVE_ERR_READ)
        self._position = frames if self.frames < 0 else min(frames, self.frames)
        return self._position

    def _fill(self, out: np.ndarray) -> int:
        """Frames read into `out` ((n, channels), C-ordered, of a sample type) until it is
        full or the input ends; one engine call where nothing runs short."""
        call = self._call
        kind = _engine.SAMPLE_TYPES[out.dtype.name]
        done = 0
        while done < len(out):
            target = out[done:]
            moved = _engine.lib.mve_reader_read_as(self._reader, target.ctypes.data, len(target),
                                                   kind, ctypes.byref(call.status))
            if moved < 0:
                raise call.error(0, _engine.MVE_ERR_READ)
            if moved == 0:
                break
            done += moved
        self._position += done
        return done

    def read(self, frames: int = -1, dtype: Any = "float64", always_2d: bool = False,
             fill_value: Optional[float] = None, out: Optional[np.ndarray] = None) -> np.ndarray:
        """Up to `frames` frames from here (all that remain for -1) as an array of `dtype`
        ((frames, channels), or (frames,) for mono unless `always_2d`), as soundfile's read.
        With `fill_value`, a short read is filled up to `frames` with it; with `out`, the frames
        land in that array (its length is then the count) and it, or the part filled, is
        returned."""
        self._check_open("r")
        if out is not None:
            data = self._read_into(out, fill_value)
            return data
        name = _dtype_name(dtype)
        if frames < -1:
            raise _usage("frames must be -1 or more")
        left = self.frames - self._position if self.frames >= 0 else -1
        if frames < 0 and left < 0:
            data = self._read_unknown(name)
        else:
            size = frames if left < 0 else (left if frames < 0 else min(frames, left))
            if fill_value is not None and frames >= 0:
                size = frames
            data = np.empty((max(size, 0), self.channels), dtype=name)
            got = self._fill(data)
            if got < len(data) and fill_value is not None:
                data[got:] = fill_value
            elif got < len(data):
                data = data[:got]
            elif frames < 0:  # the count said was low (an estimate): the rest as well
                rest = self._read_unknown(name)
                if len(rest):
                    data = np.concatenate([data, rest])
        if self.channels == 1 and not always_2d:
            data = data[:, 0]
        return data

    def _read_into(self, out: np.ndarray, fill_value: Optional[float]) -> np.ndarray:
        if out.ndim == 1 and self.channels == 1:
            frames2d = out[:, np.newaxis]
        else:
            frames2d = out
        if frames2d.ndim != 2 or frames2d.shape[1] != self.channels:
            raise _usage("out must have the shape (frames, %d)" % self.channels)
        _dtype_name(out.dtype)
        if frames2d.flags.c_contiguous and out.dtype.isnative:
            got = self._fill(frames2d)
        else:
            scratch = np.empty(frames2d.shape, dtype=out.dtype.name)
            got = self._fill(scratch)
            frames2d[:got] = scratch[:got]
        if got < len(out):
            if fill_value is not None:
                out[got:] = fill_value
                return out
            return out[:got]
        return out

    def _read_unknown(self, name: str) -> np.ndarray:
        """All the frames that remain, where their count is not known: read in pieces."""
        pieces = []
        while True:
            piece = np.empty((_CHUNK, self.channels), dtype=name)
            got = self._fill(piece)
            if got:
                pieces.append(piece[:got])
            if got < _CHUNK:
                break
        if len(pieces) == 1:
            return pieces[0]
        return np.concatenate(pieces) if pieces else np.empty((0, self.channels), dtype=name)

    def blocks(self, blocksize: Optional[int] = None, overlap: int = 0, frames: int = -1,
               dtype: Any = "float64", always_2d: bool = False,
               fill_value: Optional[float] = None,
               out: Optional[np.ndarray] = None) -> Iterator[np.ndarray]:
        """Frames from here in blocks of `blocksize`, each starting with the last `overlap`
        frames of the one before, as soundfile's blocks: `frames` in all (-1: to the end); the
        last block is shorter unless `fill_value` fills it up. With `out`, every block is that
        array (its length is the block size), filled anew."""
        self._check_open("r")
        if blocksize is None:
            if out is None:
                raise _usage("give blocksize or out")
            blocksize = len(out)
        if blocksize <= 0 or overlap < 0 or overlap >= blocksize:
            raise _usage("blocksize must be above 0 and overlap between 0 and blocksize - 1")
        name = _dtype_name(out.dtype if out is not None else dtype)
        left = frames
        if left < 0:
            left = self.frames - self._position if self.frames >= 0 else -1
        copy_out = out is None
        block = out if out is not None else np.empty(
            (blocksize, self.channels) if self.channels > 1 or always_2d else (blocksize,),
            dtype=name)
        block2d = block[:, np.newaxis] if block.ndim == 1 else block
        if block2d.shape[1] != self.channels:
            raise _usage("out must have the shape (blocksize, %d)" % self.channels)
        kept = 0  # frames at the start of block2d from the block before
        while left != 0:
            want = blocksize - kept if left < 0 else min(blocksize - kept, left)
            got = len(self._read_into(block2d[kept:kept + want], None))
            if got == 0:  # nothing new: the block before held the last frames
                break
            filled = kept + got
            if left > 0:
                left -= got
            if filled < blocksize and fill_value is not None:
                block2d[filled:] = fill_value
                piece = block
            else:
                piece = block[:filled]
            yield np.copy(piece) if copy_out else piece
            if got < want:
                break
            if overlap:
                block2d[:overlap] = block2d[filled - overlap:filled]
                kept = overlap

    # -- writing --

    def write(self, data: Any) -> None:
        """Appends frames: (frames,) for mono or (frames, channels), float64 or float32 at
        full scale +-1.0, or int16 or int32, as `write` takes them."""
        self._check_open("w")
        frames = _as_frames(data)
        if frames.shape[1] != self.channels:
            raise _usage("data has %d channels, the file %d" % (frames.shape[1], self.channels))
        _write_frames(self._call, self._writer, frames)
        self._position += len(frames)
        self.frames += len(frames)


def blocks(file: FileLike, blocksize: Optional[int] = None, overlap: int = 0, frames: int = -1,
           start: int = 0, stop: Optional[int] = None, dtype: Any = "float64",
           always_2d: bool = False, fill_value: Optional[float] = None,
           out: Optional[np.ndarray] = None, format: Optional[str] = None,
           **options: OptionValue) -> Iterator[np.ndarray]:
    """The frames of a file in blocks, as soundfile's blocks(): see SoundFile.blocks. `start`
    and `stop` choose a part (seeking as SoundFile.seek does); `format` and `options` are
    read's."""
    frames = _part(frames, start, stop)
    with SoundFile(file, "r", format=format, **options) as f:
        if start:
            f.seek(start)
        yield from f.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)


def _part(frames: int, start: int, stop: Optional[int]) -> int:
    if start < 0 or (stop is not None and stop < start) or frames < -1:
        raise _usage("start must be 0 or more, stop at least start, frames -1 or more")
    if stop is not None:
        frames = stop - start if frames < 0 else min(frames, stop - start)
    return frames


def read(file: FileLike, dtype: Any = "float64", always_2d: bool = False, *,
         frames: int = -1, start: int = 0, stop: Optional[int] = None,
         fill_value: Optional[float] = None, out: Optional[np.ndarray] = None,
         format: Optional[str] = None, **options: OptionValue) -> Tuple[np.ndarray, int]:
    """Reads a file into a numpy array; returns (data, samplerate).

    `data` has the shape (frames, channels), or (frames,) for a mono file unless `always_2d`.
    With dtype float64 or float32 full scale is +-1.0 and nothing is clipped (modem data may
    go beyond); int16 and int32 are the values times 32768 and 2**31, rounded and clipped, so
    that 8-, 16- and 32-bit sources come back exactly. The samples go from the engine into the
    array in the asked type, without a detour through float64.

    `start`, `stop` and `frames` choose a part, counted in frames. `start` is reached as
    SoundFile.seek reaches it: straight where every frame has a place of its own (PCM WAV, LIN,
    binary PVF, FLAC, Ogg, MP3, AIFF, ...); by decoding the frames before it for ZyXEL ADPCM
    and GSM in RMD files (their decoders carry state from frame to frame) and for text PVF.
    `fill_value` and `out` are soundfile's (see SoundFile.read). `format` names the format
    where neither the name nor the content tells it ("lin" for headerless samples); `options`
    are the engine's option keys with underscores for dashes (rate=9600, lin_16bit=True,
    lin_signed=True, modem="usr", ...).
    """
    name = _dtype_name(dtype)
    frames = _part(frames, start, stop)
    with SoundFile(file, "r", format=format, **options) as f:
        if start:
            f.seek(start)
        data = f.read(frames, name, always_2d, fill_value, out)
        return data, f.samplerate


# ---- write ----------------------------------------------------------------------------------


def _as_frames(data: Any) -> np.ndarray:
    """`data` checked and shaped (frames, channels), C-ordered in a sample type the engine
    takes (float16 and wider floats as float64); values are left as they are."""
    array = np.asarray(data)
    if array.dtype.name not in _INT_SCALES and array.dtype.kind != "f":
        raise _usage("data must be float64, float32, int32 or int16, not %s" % array.dtype)
    if array.ndim == 1:
        array = array[:, np.newaxis]
    if array.ndim != 2 or array.shape[1] < 1:
        raise _usage("data must have the shape (frames,) or (frames, channels), not %s"
                     % (array.shape,))
    kind = array.dtype.newbyteorder("=").name
    if kind not in _engine.SAMPLE_TYPES:
        kind = "float64"
    return np.ascontiguousarray(array, dtype=kind)  # a copy only where it is not so already


def _write_frames(call: "_Call", writer: int, frames: np.ndarray) -> None:
    code = _engine.lib.mve_writer_write_as(writer, frames.ctypes.data, len(frames),
                                           _engine.SAMPLE_TYPES[frames.dtype.name],
                                           ctypes.byref(call.status))
    if code != _engine.MVE_OK:
        raise call.error(code, _engine.MVE_ERR_WRITE)


def write(file: FileLike, data: Any, samplerate: int, format: Optional[str] = None,
          modem: Optional[str] = None, compression: Optional[int] = None, fit: bool = True,
          **options: OptionValue) -> None:
    """Writes a numpy array to a file.

    `data` is (frames,) for mono or (frames, channels), float64 or float32 at full scale
    +-1.0, or int16 or int32; the engine takes it in its own type. The format comes from
    `format` ("rmd", "wav", "flac", ...; see available_formats()) or else from the file's name.
    An RMD output is for `modem` (one of the words modems() lists) with its
    `compression`, and audio it does not take is mixed down and resampled to the modem's rate
    unless `fit` is False. `options` are the engine's option keys with underscores for dashes
    (bits=16, rate=7200, pvf_bits=32, ...). A path is written whole or not at all: an existing
    file stays as it was when the call fails.
    """
    frames = _as_frames(data)
    with SoundFile(file, "w", samplerate, frames.shape[1], format, modem=modem,
                   compression=compression, fit=fit, **options) as f:
        f.write(frames)


# ---- convert --------------------------------------------------------------------------------


def convert(src: FileLike, dst: Optional[FileLike], *, progress: Optional[Progress] = None,
            **options: OptionValue) -> Optional[bytes]:
    """Converts `src` to `dst` as the command's `modemvoice convert` does; with `dst` None
    the output's bytes are returned (give `to`).

    `options` are the engine's option keys (see option_table()) with underscores for dashes;
    `from_` and `to` name the formats where the names do not (from_="lin", to="wav"), and
    modem="zyxel2864", compression=2, rate=8000, bits=16, mono=True, normalize=True, ... as on
    the command line. `progress(done, total)` is called now and then; a true result stops the
    conversion. A path is written whole or not at all.
    """
    with _Call(options, progress) as call:
        source, _ = call.input_end(src)
        target, _ = call.output_end(dst)
        code = _engine.lib.mve_convert(source, target, call.options, call.progress_function,
                                       None, ctypes.byref(call.status))
        call.check(code, _engine.MVE_ERR_WRITE)
        call.finish()
        if dst is None:
            size = ctypes.c_size_t(0)
            pointer = _engine.lib.mve_end_data(target, ctypes.byref(size))
            return ctypes.string_at(pointer, size.value) if pointer and size.value else b""
        return None
