#!/usr/bin/env python3
"""The shared library's dynamic symbol table holds the 19 decorated entry points, callable by
name through ctypes, and otherwise only the C-level names that modemvoice.h declares."""
import ctypes
import subprocess
import sys

DECORATED = [
    "__SetPvfParameters@8", "__GetPvfParameters@8", "__SetRmdParameters@8",
    "__GetRmdParameters@8", "__SetWavParameters@4", "__GetWavParameters@4",
    "__SetLinParameters@12", "__GetLinParameters@12", "__SetInputLocation@4",
    "__SetOutputLocation@4", "__GetInputLocation@0", "__GetOutputLocation@0",
    "__RmdToPvf@8", "__PvfToRmd@8", "__PvfToWav@8", "__WavToPvf@8", "__PvfToLin@8",
    "__LinToPvf@8", "_qwe@0",
]
C_LEVEL = [name.lstrip("_").split("@")[0] for name in DECORATED]


def main():
    library, nm = sys.argv[1], sys.argv[2]
    listing = subprocess.run([nm, "-D", "--defined-only", library], check=True,
                             capture_output=True, text=True).stdout
    defined = {line.split()[-1] for line in listing.splitlines() if line.strip()}
    failures = []
    missing = [n for n in DECORATED if n not in defined]
    if missing:
        failures.append(f"missing exports: {missing}")
    extra = sorted(defined - set(DECORATED) - set(C_LEVEL))
    if extra:
        failures.append(f"unexpected exports: {extra}")

    lib = ctypes.CDLL(library)
    if getattr(lib, "__GetInputLocation@0")() != 1:
        failures.append("__GetInputLocation@0() did not return 1")
    if getattr(lib, "__GetOutputLocation@0")() != 1:
        failures.append("__GetOutputLocation@0() did not return 1")
    # The decorated name and the C-level name are one function.
    getattr(lib, "__SetWavParameters@4")(16)
    bits = ctypes.c_int32()
    lib.GetWavParameters(ctypes.byref(bits))
    if bits.value != 16:
        failures.append(f"GetWavParameters after __SetWavParameters@4(16) gave {bits.value}")

    for f in failures:
        print(f)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
