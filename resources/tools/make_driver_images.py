#!/usr/bin/env python3
"""Writes the three stand-in builds of the proxy driver into resources/DRIVER.

Each is a PE header stub with its machine, the bench's driver marker and a
version block, padded to the size the installer expects. Deterministic: run it
again after changing the version and commit the result.
"""
import pathlib
import struct

VERSION = "2.1.0.7"
MARKER = b"TARVOLIN-BENCH-KERNEL-DRIVER\0"
BUILDS = [  # (resource id, name, machine, size)
    (3101, "x86", 0x014C, 29208),
    (3102, "x64", 0x8664, 35864),
    (3104, "arm64", 0xAA64, 35864),
]


def image(machine: int, size: int) -> bytes:
    b = bytearray(size)
    b[0:2] = b"MZ"
    struct.pack_into("<I", b, 0x3C, 0x80)
    b[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<H", b, 0x84, machine)
    b[0x200:0x200 + len(MARKER)] = MARKER
    b[0x200 + len(MARKER):0x200 + len(MARKER) + 7] = b"ZelUpx\0"
    block = ("VS_VERSION_INFO:\n"
             f"FileVersion={VERSION}\n"
             f"ProductVersion={VERSION}\n"
             "OriginalFilename=ZelUpx.sys\n").encode() + b"\0"
    b[0x400:0x400 + len(block)] = block
    return bytes(b)


def main() -> None:
    out = pathlib.Path(__file__).resolve().parent.parent / "DRIVER"
    out.mkdir(exist_ok=True)
    for rid, name, machine, size in BUILDS:
        (out / f"{rid}_zelupx_{name}.sys").write_bytes(image(machine, size))


if __name__ == "__main__":
    main()
