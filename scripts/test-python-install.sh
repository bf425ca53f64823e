#!/usr/bin/env bash
# Tries the README's steps for the Python module as a new user would: in a fresh clone of this
# repository (a copy of the tree where it is no git checkout), with the engine built in its
# build/ folder, a HOME of its own, and a python3 first on PATH that is not Debian's (CI's pyenv
# one, or a stand-in that refuses), then uses the module from elsewhere and checks that it found
# the engine of that clone.
#   scripts/test-python-install.sh [JOBS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "test-python-install: $*" >&2; exit 1; }

if command -v git >/dev/null && git -C "$here" rev-parse --git-dir >/dev/null 2>&1; then
  git clone -q "$here" "$work/clone"
else
  # A tree that is not a git checkout (an unpacked archive): its files without what builds leave.
  mkdir "$work/clone"
  tar -C "$here" --exclude='./build*' --exclude='./modemvoice-demo' --exclude='__pycache__' \
    --exclude='./python/build' --exclude='./python/*.egg-info' -cf - . | tar -C "$work/clone" -xf -
fi
cd "$work/clone"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target modemvoice_engine >/dev/null

# The steps: the sh block of the README's Python section.
steps=$(awk '/^### Python/ {in_section = 1} in_section && /^```sh/ {in_block = 1; next}
             in_block && /^```/ {exit} in_block {print}' README.md)
[ -n "$steps" ] || fail "no sh block in the README's Python section"
grep -q 'venv' <<<"$steps" || fail "the README's Python steps make no virtual environment"

mkdir -p "$work/home" "$work/first"
cat >"$work/first/python3" <<'STANDIN'
#!/bin/sh
echo "a python3 that is not Debian's: name /usr/bin/python3" >&2
exit 1
STANDIN
chmod +x "$work/first/python3"
path="$work/first:$PATH"
echo "== the README's Python steps in a fresh clone (python3 on PATH: not Debian's)"
HOME="$work/home" PATH="$path" PIP_NO_INDEX=1 bash -euo pipefail -c "$steps"

# From elsewhere: the module of the venv, with the clone's engine, on a modem recording.
cd /
HOME="$work/home" PATH="$path" "$work/home/venv/bin/python" - "$work" <<'CHECK' \
  || fail "the installed module does not work"
import os, sys
import numpy as np
import modemvoice
work = sys.argv[1]
engine = os.path.join(work, "clone", "build", "libmodemvoice-engine.so.1")
assert os.path.realpath(modemvoice._engine.path) == os.path.realpath(engine), modemvoice._engine.path
assert modemvoice.__file__.startswith(os.path.join(work, "home", "venv")), modemvoice.__file__
tone = 0.3 * np.sin(np.arange(8000) * 0.2)
modemvoice.write(os.path.join(work, "g.rmd"), tone, 8000, modem="usr")
data, rate = modemvoice.read(os.path.join(work, "g.rmd"), dtype="int16")
assert rate == 8000 and len(data) > 7000
print("python install: ok (%s, engine %s)" % (modemvoice.__file__, modemvoice._engine.path))
CHECK
