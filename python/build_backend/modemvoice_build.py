"""The package's PEP 517 backend: setuptools' own, after writing modemvoice/_build_info.py with
the project's version (from project() in the top-level CMakeLists.txt) and the source tree the
package is built from, so that an installed module finds the engine in that tree's build folder."""
import os
import re

from setuptools import build_meta as _setuptools
from setuptools.build_meta import *  # noqa: F401,F403 - the hooks that are not wrapped

_PACKAGE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_TREE = os.path.dirname(_PACKAGE)


def _project_version() -> str:
    try:
        with open(os.path.join(_TREE, "CMakeLists.txt"), encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise RuntimeError("modemvoice: the package is built from its source tree, whose "
                           "CMakeLists.txt gives the version: %s" % e) from e
    found = re.search(r"^\s*project\s*\(\s*modemvoice\b[^)]*?\bVERSION\s+([0-9][0-9.]*)", text,
                      re.MULTILINE | re.IGNORECASE)
    if not found:
        raise RuntimeError("modemvoice: no project(modemvoice VERSION ...) in %s"
                           % os.path.join(_TREE, "CMakeLists.txt"))
    return found.group(1)


def _write_build_info() -> None:
    content = ('"""Written when the package was built: its version and the source tree it was '
               'built from."""\nVERSION = %r\nSOURCE_TREE = %r\n' % (_project_version(), _TREE))
    path = os.path.join(_PACKAGE, "modemvoice", "_build_info.py")
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def _wrapped(hook):
    def run(*args, **kwargs):
        _write_build_info()
        return hook(*args, **kwargs)
    run.__name__ = hook.__name__
    return run


for _name in ("get_requires_for_build_wheel", "get_requires_for_build_sdist",
              "get_requires_for_build_editable", "prepare_metadata_for_build_wheel",
              "prepare_metadata_for_build_editable", "build_wheel", "build_sdist",
              "build_editable"):
    if hasattr(_setuptools, _name):
        globals()[_name] = _wrapped(getattr(_setuptools, _name))
