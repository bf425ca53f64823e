"""The engine library through ctypes: finding and loading it, its structures and prototypes,
and the one exception type that every failure becomes."""
from __future__ import annotations

import ctypes
import os
import sys
from typing import List, Optional

MVE_OK = 40
MVE_ERR_USAGE = 50
MVE_ERR_READ = 52
MVE_ERR_WRITE = 53
MVE_ERR_MEMORY = 55
MVE_ERR_CANCELLED = 56

# The sample types of mve_reader_read_as and mve_writer_write_as, by numpy's names.
SAMPLE_TYPES = {"float64": 0, "float32": 1, "int16": 2, "int32": 3}

if sys.platform == "win32":
    LIBRARY_NAME = "modemvoice-engine.dll"
elif sys.platform == "darwin":
    LIBRARY_NAME = "libmodemvoice-engine.1.dylib"
else:
    LIBRARY_NAME = "libmodemvoice-engine.so.1"

# A tree installed by CMake records where its libraries lie relative to this package
# (_location.py); a package built by pip records the source tree it was built from
# (_build_info.py), whose build folder holds the engine that tree built. A checkout has neither.
try:
    from ._location import LIBRARY_DIR_FROM_PACKAGE  # type: ignore[import]
except ImportError:  # pragma: no cover - depends on how the package was installed
    LIBRARY_DIR_FROM_PACKAGE = None
try:
    from ._build_info import SOURCE_TREE  # type: ignore[import]
except ImportError:  # pragma: no cover - depends on how the package was installed
    SOURCE_TREE = None

#: The folder of the source tree that the README's build steps build into.
BUILD_FOLDER = "build"


class Error(Exception):
    """A failure of a modemvoice call.

    `code` is the result code (the library's 11 ... 30 or the engine's 50 ... 56), `name` its
    name ("ERR_OPEN_INPUT", "MVE_ERR_FORMAT", ...) and `message` one line saying what was found
    and what to do.
    """

    code: int
    name: str
    message: str

    def __init__(self, code: int, message: str, name: Optional[str] = None) -> None:
        self.code = int(code)
        self.name = name if name is not None else result_name(self.code)
        self.message = message or result_meaning(self.code)
        super().__init__(self.code, self.message)

    def __str__(self) -> str:
        return "%s [%s]" % (self.message, self.name)

    def __repr__(self) -> str:
        return "modemvoice.Error(%d, %r, name=%r)" % (self.code, self.message, self.name)

    def __reduce__(self):  # picklable across processes, with its name
        return (Error, (self.code, self.message, self.name))


# ---- C structures --------------------------------------------------------------------------


class Status(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("code", ctypes.c_int32),
                ("about_output", ctypes.c_int32), ("message", ctypes.c_char * 1024),
                ("notes", ctypes.c_char * 1024)]

    def __init__(self):
        super().__init__(ctypes.sizeof(Status))  # the caller sets the size of its mve_status


class FormatInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("description", ctypes.c_char_p),
                ("extensions", ctypes.c_char_p), ("options", ctypes.c_char_p),
                ("readable", ctypes.c_int32), ("writable", ctypes.c_int32)]


class ModemInfo(ctypes.Structure):
    _fields_ = [("word", ctypes.c_char_p), ("name", ctypes.c_char_p), ("index", ctypes.c_int32),
                ("compressions", ctypes.POINTER(ctypes.c_int32)),
                ("compression_count", ctypes.c_int32),
                ("default_compression", ctypes.c_int32),
                ("rates", ctypes.POINTER(ctypes.c_int32)), ("rate_count", ctypes.c_int32),
                ("default_rate", ctypes.c_int32),
                ("coding_names", ctypes.POINTER(ctypes.c_char_p)),
                ("coding_words", ctypes.POINTER(ctypes.c_char_p))]


class OptionInfo(ctypes.Structure):
    _fields_ = [("key", ctypes.c_char_p), ("value", ctypes.c_char_p), ("help", ctypes.c_char_p)]


class Fact(ctypes.Structure):
    _fields_ = [("key", ctypes.c_char_p), ("label", ctypes.c_char_p), ("json", ctypes.c_char_p),
                ("text", ctypes.c_char_p)]


READ_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64)
WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64)
SEEK_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int)
SIZE_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p)
PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64)


class IO(ctypes.Structure):
    _fields_ = [("read", READ_FN), ("write", WRITE_FN), ("seek", SEEK_FN), ("size", SIZE_FN),
                ("user", ctypes.c_void_p)]


# ---- Loading -------------------------------------------------------------------------------


def _candidates() -> List[str]:
    """Where the engine is looked for, in order: MODEMVOICE_ENGINE_LIBRARY, beside this
    package, the build folder of the source tree the package was built from, the installed
    tree's library folder, the system's loader."""
    here = os.path.dirname(os.path.abspath(__file__))
    explicit = os.environ.get("MODEMVOICE_ENGINE_LIBRARY")
    if explicit:
        # Named explicitly: nothing else is tried, so that a wrong setting is not hidden.
        return [explicit]
    found = [os.path.join(here, LIBRARY_NAME)]
    if SOURCE_TREE:
        found.append(os.path.join(SOURCE_TREE, BUILD_FOLDER, LIBRARY_NAME))
    if LIBRARY_DIR_FROM_PACKAGE:
        found.append(os.path.normpath(os.path.join(here, LIBRARY_DIR_FROM_PACKAGE, LIBRARY_NAME)))
    found.append(LIBRARY_NAME)
    return found


def _load() -> ctypes.CDLL:
    tried = []
    for candidate in _candidates():
        if os.sep in candidate and not os.path.exists(candidate):
            tried.append("%s (not there)" % candidate)
            continue
        try:
            return ctypes.CDLL(candidate)
        except OSError as e:
            tried.append("%s (%s)" % (candidate, e))
    raise OSError("modemvoice: cannot load the engine library %s; tried %s. Build it in the "
                  "source tree (cmake -S . -B build && cmake --build build), install it, or set "
                  "MODEMVOICE_ENGINE_LIBRARY to its path." % (LIBRARY_NAME, "; ".join(tried)))


lib = _load()
path: str = getattr(lib, "_name", LIBRARY_NAME)

_P = ctypes.c_void_p
_S = ctypes.POINTER(Status)
_PROTOTYPES = {
    "mve_version": (ctypes.c_char_p, []),
    "mve_result_name": (ctypes.c_char_p, [ctypes.c_int32]),
    "mve_result_meaning": (ctypes.c_char_p, [ctypes.c_int32]),
    "mve_format_count": (ctypes.c_int32, []),
    "mve_format_get": (ctypes.POINTER(FormatInfo), [ctypes.c_int32]),
    "mve_modem_count": (ctypes.c_int32, []),
    "mve_modem_get": (ctypes.POINTER(ModemInfo), [ctypes.c_int32]),
    "mve_option_count": (ctypes.c_int32, []),
    "mve_option_get": (ctypes.POINTER(OptionInfo), [ctypes.c_int32]),
    "mve_options_new": (_P, []),
    "mve_options_free": (None, [_P]),
    "mve_options_set": (ctypes.c_int32, [_P, ctypes.c_char_p, ctypes.c_char_p, _S]),
    "mve_end_path": (_P, [ctypes.c_char_p]),
    "mve_end_memory": (_P, [_P, ctypes.c_size_t]),
    "mve_end_buffer": (_P, []),
    "mve_end_io": (_P, [ctypes.POINTER(IO)]),
    "mve_end_set_name": (None, [_P, ctypes.c_char_p]),
    "mve_end_data": (_P, [_P, ctypes.POINTER(ctypes.c_size_t)]),
    "mve_end_free": (None, [_P]),
    "mve_convert": (ctypes.c_int32, [_P, _P, _P, PROGRESS_FN, _P, _S]),
    "mve_info_read": (_P, [_P, _P, _S]),
    "mve_info_count": (ctypes.c_int32, [_P]),
    "mve_info_fact": (ctypes.POINTER(Fact), [_P, ctypes.c_int32]),
    "mve_info_json": (ctypes.c_char_p, [_P]),
    "mve_info_free": (None, [_P]),
    "mve_reader_open": (_P, [_P, _P, _S]),
    "mve_reader_channels": (ctypes.c_int32, [_P]),
    "mve_reader_rate": (ctypes.c_int32, [_P]),
    "mve_reader_frames": (ctypes.c_int64, [_P]),
    "mve_reader_read": (ctypes.c_int64, [_P, ctypes.POINTER(ctypes.c_double), ctypes.c_int64,
                                          _S]),
    "mve_reader_read_as": (ctypes.c_int64, [_P, _P, ctypes.c_int64, ctypes.c_int32, _S]),
    "mve_reader_seek": (ctypes.c_int32, [_P, ctypes.c_int64, _S]),
    "mve_reader_close": (None, [_P]),
    "mve_writer_open": (_P, [_P, ctypes.c_int32, ctypes.c_int32, _P, _S]),
    "mve_writer_write": (ctypes.c_int32, [_P, ctypes.POINTER(ctypes.c_double), ctypes.c_int64,
                                          _S]),
    "mve_writer_write_as": (ctypes.c_int32, [_P, _P, ctypes.c_int64, ctypes.c_int32, _S]),
    "mve_writer_close": (ctypes.c_int32, [_P, _S]),
}
for _name, (_restype, _argtypes) in _PROTOTYPES.items():
    _function = getattr(lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes


def text(value: Optional[bytes]) -> str:
    return value.decode("utf-8", "replace") if value is not None else ""


def result_name(code: int) -> str:
    """The name of a result code ("CONVERT_OK", "MVE_ERR_FORMAT"), or "code N"."""
    name = lib.mve_result_name(code)
    return text(name) if name is not None else "code %d" % code


def result_meaning(code: int) -> str:
    """The meaning of a result code in words."""
    meaning = lib.mve_result_meaning(code)
    return text(meaning) if meaning is not None else "result code %d" % code


def error_from(status: Status, code: int, default: int, names=(None, None)) -> Error:
    """The exception for a failed call: the code it returned, else the one its status holds,
    else `default` (a failure that the engine did not describe). The message starts with the
    name of the input or the output (`names`) that it is about, where that has one."""
    for candidate in (code, status.code, default):
        if candidate != MVE_OK and candidate > 0:
            code = candidate
            break
    message = text(status.message).strip() or result_meaning(code)
    name = names[1 if status.about_output else 0]
    if name and not message.startswith(name + ":"):
        message = "%s: %s" % (name, message)
    return Error(code, message)
