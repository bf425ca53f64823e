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
from typing import (Any, BinaryIO, Callable, Dict, Iterator, List, Mapping, NamedTuple, Optional, Tuple,
                    Union)

import numpy as np

from . import _engine
from ._engine import Error

__all__ = ["Error", "Info", "Format", "Modem", "Option", "read", "write", "info", "convert",
           "available_formats", "formats", "modems", "option_table", "engine_version",
           "result_name", "result_meaning"]

PathLike = Union[str, "os.PathLike[str]"]
#: What names a file: a path, a binary file object, or (inputs only) the bytes of the file.
FileLike = Union[PathLike, bytes, bytearray, memoryview, BinaryIO]
#: Called with the input's frames done and all of them (-1 when not known); a true result
#: stops the call, which then raises Error with MVE_ERR_CANCELLED.
Progress = Callable[[int, int], Any]
OptionValue = Union[str, int, float, bool, None]

_log = logging.getLogger("modemvoice")
_CHUNK = 65536  # frames moved per engine call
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


class Modem(NamedTuple):
    """One row of the modem table."""
    word: str
    name: str
    index: int
    compressions: Tuple[int, ...]
    default_compression: int
    rates: Tuple[int, ...]
    default_rate: int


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
        rows.append(Modem(_engine.text(row.word), _engine.text(row.name), row.index,
                          tuple(row.compressions[k] for k in range(row.compression_count)),
                          row.default_compression,
                          tuple(row.rates[k] for k in range(row.rate_count)), row.default_rate))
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


class Info(Mapping[str, Any]):
    """What a file holds: the members of `modemvoice info --json`, as attributes and as a
    mapping (`info.rate`, `info["rate"]`). Every format has "file" (the path, a file object's
    name, or None), "format", "container", "codec", "channels", "rate", "bits", "frames" and
    "duration_seconds" (the last four None where unknown); each format adds its own.
    `str(info)` is the listing for people."""

    file: Optional[str]
    format: str
    container: str
    codec: str
    channels: Optional[int]
    rate: Optional[int]
    bits: Optional[int]
    frames: Optional[int]
    duration_seconds: Optional[float]

    def __init__(self, fields: Dict[str, Any], listing: List[Tuple[str, str]]):
        self.__dict__["_fields"] = fields
        self.__dict__["_listing"] = listing

    def __getattr__(self, name: str) -> Any:
        try:
            return self.__dict__["_fields"][name]
        except KeyError:
            raise AttributeError("%r has no member %r" % (type(self).__name__, name)) from None

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError("Info is read-only")

    def __getitem__(self, key: str) -> Any:
        return self._fields[key]

    def __iter__(self) -> Iterator[str]:
        return iter(self._fields)

    def __len__(self) -> int:
        return len(self._fields)

    def __dir__(self) -> List[str]:
        return sorted(set(super().__dir__()) | set(self._fields))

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
    if name not in ("float64", "float32", "int32", "int16"):
        raise _usage("dtype %r is not one of 'float64', 'float32', 'int32', 'int16'" % (dtype,))
    return name


def _from_float(frames: np.ndarray, dtype: str) -> np.ndarray:
    """Full-scale floats in `dtype`: integers are scaled, rounded and clipped, not wrapped."""
    if dtype in _INT_SCALES:
        scale = _INT_SCALES[dtype]
        return np.clip(np.rint(frames * scale), -scale, scale - 1).astype(dtype)
    return frames.astype(dtype)


def _frames_of(reader: int, call: _Call, channels: int, count: int, left: int,
               dtype: str = "float64") -> np.ndarray:
    """Up to `count` frames (all for -1) as a (frames, channels) array of `dtype`. `left`, the
    frames that remain when known (else -1), sizes one array for all of them; other dtypes
    than float64 pass through a chunk of floats, so the floats are never held whole."""
    size = count if left < 0 else (left if count < 0 else min(count, left))
    block = np.empty((size if size >= 0 else _CHUNK, channels), dtype=dtype)
    direct = dtype == "float64"
    scratch = np.empty((0 if direct else _CHUNK, channels), dtype=np.float64)
    pieces: List[np.ndarray] = []
    filled = got = 0
    pointer = ctypes.POINTER(ctypes.c_double)
    while True:
        if filled == len(block):  # full: go on in chunks, as the count may have been low
            pieces.append(block)
            want = _CHUNK if count < 0 else min(_CHUNK, count - got)
            if want <= 0:
                block, filled = block[:0], 0
                break
            block, filled = np.empty((want, channels), dtype=dtype), 0
        target = block[filled:] if direct else scratch[:len(block) - filled]
        moved = _engine.lib.mve_reader_read(reader, target.ctypes.data_as(pointer), len(target),
                                            ctypes.byref(call.status))
        if moved < 0:
            raise call.error(0, _engine.MVE_ERR_READ)
        if moved == 0:
            break
        if not direct:
            block[filled:filled + moved] = _from_float(scratch[:moved], dtype)
        filled += moved
        got += moved
    pieces.append(block[:filled])
    pieces = [piece for piece in pieces if len(piece)]
    if len(pieces) == 1:
        return pieces[0]
    return np.concatenate(pieces) if pieces else np.empty((0, channels), dtype=dtype)


def read(file: FileLike, dtype: Any = "float64", always_2d: bool = False, *,
         frames: int = -1, start: int = 0, stop: Optional[int] = None,
         format: Optional[str] = None, **options: OptionValue) -> Tuple[np.ndarray, int]:
    """Reads a file into a numpy array; returns (data, samplerate).

    `data` has the shape (frames, channels), or (frames,) for a mono file unless `always_2d`.
    With dtype float64 or float32 full scale is +-1.0 and nothing is clipped (modem data may
    go beyond); int16 and int32 are the values times 32768 and 2**31, rounded and clipped, so
    that 8-, 16- and 32-bit sources come back exactly. `start`, `stop` and `frames` choose a
    part, counted in frames. `format` names the format where neither the name nor the content
    tells it ("lin" for headerless samples); `options` are the engine's option keys with
    underscores for dashes (rate=9600, lin_16bit=True, lin_signed=True, modem="usr", ...).
    """
    name = _dtype_name(dtype)
    if start < 0 or (stop is not None and stop < start) or frames < -1:
        raise _usage("start must be 0 or more, stop at least start, frames -1 or more")
    if stop is not None:
        frames = stop - start if frames < 0 else min(frames, stop - start)
    if format is not None:
        options["from"] = format
    with _Call(options) as call:
        end, _ = call.input_end(file)
        reader = _engine.lib.mve_reader_open(end, call.options, ctypes.byref(call.status))
        if not reader:
            raise call.error(0, _engine.MVE_ERR_READ)
        call.log_notes()  # what opening found (an assumed LIN form); later calls reset them
        try:
            channels = _engine.lib.mve_reader_channels(reader)
            rate = _engine.lib.mve_reader_rate(reader)
            left = _engine.lib.mve_reader_frames(reader)
            while start > 0:  # skipped frames are decoded and dropped
                skipped = len(_frames_of(reader, call, channels, min(start, _CHUNK), -1))
                if skipped == 0:
                    break
                start -= skipped
                left = left - skipped if left >= 0 else -1
            data = _frames_of(reader, call, channels, frames, max(left, -1), name)
        finally:
            _engine.lib.mve_reader_close(reader)
    if channels == 1 and not always_2d:
        data = data[:, 0]
    return data, rate


# ---- write ----------------------------------------------------------------------------------


def _as_frames(data: Any) -> np.ndarray:
    """`data` checked and shaped (frames, channels); its values are left as they are."""
    array = np.asarray(data)
    if array.dtype.name not in _INT_SCALES and array.dtype.kind != "f":
        raise _usage("data must be float64, float32, int32 or int16, not %s" % array.dtype)
    if array.ndim == 1:
        array = array[:, np.newaxis]
    if array.ndim != 2 or array.shape[1] < 1:
        raise _usage("data must have the shape (frames,) or (frames, channels), not %s"
                     % (array.shape,))
    return array


def _to_float(frames: np.ndarray) -> np.ndarray:
    """A chunk of frames as C-ordered float64 at full scale +-1.0."""
    if frames.dtype.name in _INT_SCALES:
        return np.ascontiguousarray(frames / _INT_SCALES[frames.dtype.name])
    return np.ascontiguousarray(frames, dtype=np.float64)


def write(file: FileLike, data: Any, samplerate: int, format: Optional[str] = None,
          modem: Optional[str] = None, compression: Optional[int] = None, fit: bool = True,
          **options: OptionValue) -> None:
    """Writes a numpy array to a file.

    `data` is (frames,) for mono or (frames, channels), float64 or float32 at full scale
    +-1.0, or int16 or int32. The format comes from `format` ("rmd", "wav", "flac", ...; see
    available_formats()) or else from the file's name. An RMD output is for `modem` ("usr",
    "zyxel1496", "zyxel2864"; see modems()) with its `compression`, and audio it does not
    take is mixed down and resampled to the modem's rate unless `fit` is False. `options` are
    the engine's option keys with underscores for dashes (bits=16, rate=7200, pvf_bits=32,
    ...). A path is written whole or not at all: an existing file stays as it was when the
    call fails.
    """
    frames = _as_frames(data)
    if isinstance(samplerate, bool) or not isinstance(samplerate, (int, np.integer)) \
            or samplerate <= 0:
        raise _usage("samplerate must be a positive whole number, not %r" % (samplerate,))
    for key, value in (("to", format), ("modem", modem), ("compression", compression)):
        if value is not None:
            options[key] = value
    if not fit:
        options["fit"] = False
    with _Call(options) as call:
        end, _ = call.output_end(file)
        call.names[0] = call.names[1]  # every failure here is about the output
        writer = _engine.lib.mve_writer_open(end, int(samplerate), frames.shape[1],
                                             call.options, ctypes.byref(call.status))
        if not writer:
            raise call.error(0, _engine.MVE_ERR_WRITE)
        call.log_notes()  # the fitting it will do; later calls reset the notes
        code = _engine.MVE_OK
        try:
            pointer = ctypes.POINTER(ctypes.c_double)
            for first in range(0, len(frames), _CHUNK):
                block = _to_float(frames[first:first + _CHUNK])
                code = _engine.lib.mve_writer_write(writer, block.ctypes.data_as(pointer),
                                                    len(block), ctypes.byref(call.status))
                if code != _engine.MVE_OK:
                    break
        finally:
            # Closing frees the writer also after a failure; the first failure is reported.
            closing = call.status if code == _engine.MVE_OK else _engine.Status()
            closed = _engine.lib.mve_writer_close(writer, ctypes.byref(closing))
        call.check(code if code != _engine.MVE_OK else closed, _engine.MVE_ERR_WRITE)
        call.finish()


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
