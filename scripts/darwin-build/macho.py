"""Stand-in Mach-O files for the stand-in Mac (scripts/check-darwin-build), shared by its ld,
otool, install_name_tool and codesign. A file is a real thin 64-bit little-endian Mach-O header
(<mach-o/loader.h>: mach_header_64) with two real load commands, LC_BUILD_VERSION (platform,
minos, sdk) and LC_CODE_SIGNATURE (where the signature lies), then a body of text lines naming
the file's install name ("id …") and the libraries it loads ("load …"), then the signature.

The signature is a stand-in too: what codesign would record (identity, hardened runtime, secure
timestamp) and a SHA-256 of every byte before it, load commands included, plus what a bundle's
executable binds (the hashes of Info.plist and of the bundle's seal). Changing any byte before
it (an install name, say) breaks it, as it breaks a real one.

As a command, for the check's stand-in Homebrew:
  macho.py make <file> --arch arm64 --type dylib --minos 14.0 [--id NAME] [--load NAME ...]
  (signed ad hoc, as Homebrew's bottles and the linker's output on Apple silicon are)
"""
import argparse
import hashlib
import json
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPES = {"arm64": 0x0100000C, "x86_64": 0x01000007}
FILE_TYPES = {"execute": 2, "dylib": 6, "bundle": 8}
LC_BUILD_VERSION = 0x32
LC_CODE_SIGNATURE = 0x1D
PLATFORM_MACOS = 1
HEADER = struct.Struct("<IiiIIIII")  # magic cputype cpusubtype filetype ncmds sizeofcmds flags reserved
BUILD_VERSION = struct.Struct("<IIIIII")  # cmd cmdsize platform minos sdk ntools
CODE_SIGNATURE = struct.Struct("<IIII")  # cmd cmdsize dataoff datasize
SIGNATURE_MAGIC = b"ZSDKSIG1"
SIGNATURE_SIZE = 1024


class NotMachO(ValueError):
    pass


def encode_version(text):
    """X.Y.Z as LC_BUILD_VERSION holds it: xxxx.yy.zz in nibbles."""
    parts = [int(p) for p in text.split(".")] + [0, 0]
    return (parts[0] << 16) | (parts[1] << 8) | parts[2]


def decode_version(value):
    """As otool prints a version: X.Y, and X.Y.Z when Z is not 0."""
    major, minor, patch = value >> 16, (value >> 8) & 0xFF, value & 0xFF
    return f"{major}.{minor}.{patch}" if patch else f"{major}.{minor}"


def make(arch, filetype, minos, sdk="14.5", install_id=None, loads=()):
    """An unsigned file: header, LC_BUILD_VERSION, an empty LC_CODE_SIGNATURE, the body."""
    commands = BUILD_VERSION.pack(LC_BUILD_VERSION, BUILD_VERSION.size, PLATFORM_MACOS,
                                  encode_version(minos), encode_version(sdk), 0)
    commands += CODE_SIGNATURE.pack(LC_CODE_SIGNATURE, CODE_SIGNATURE.size, 0, 0)
    header = HEADER.pack(MH_MAGIC_64, CPU_TYPES[arch], 0, FILE_TYPES[filetype], 2, len(commands),
                         0, 0)
    lines = ([f"id {install_id}"] if install_id else []) + [f"load {name}" for name in loads]
    return header + commands + "".join(line + "\n" for line in lines).encode()


def parse(data):
    """The file's fields; NotMachO when it is no stand-in Mach-O file."""
    if len(data) < HEADER.size or struct.unpack_from("<I", data)[0] != MH_MAGIC_64:
        raise NotMachO("is not an object file")
    _, cputype, _, filetype, ncmds, sizeofcmds, _, _ = HEADER.unpack_from(data)
    info = {"arch": next((a for a, c in CPU_TYPES.items() if c == cputype), str(cputype)),
            "filetype": filetype, "commands": [], "sig_offset": None, "sig_size": 0}
    offset = HEADER.size
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", data, offset)
        if cmd == LC_BUILD_VERSION:
            _, _, platform, minos, sdk, ntools = BUILD_VERSION.unpack_from(data, offset)
            info["commands"].append({"cmd": "LC_BUILD_VERSION", "cmdsize": cmdsize,
                                     "platform": platform, "minos": decode_version(minos),
                                     "sdk": decode_version(sdk), "ntools": ntools})
        elif cmd == LC_CODE_SIGNATURE:
            _, _, dataoff, datasize = CODE_SIGNATURE.unpack_from(data, offset)
            info["commands"].append({"cmd": "LC_CODE_SIGNATURE", "cmdsize": cmdsize,
                                     "dataoff": dataoff, "datasize": datasize})
            if datasize:
                info["sig_offset"], info["sig_size"] = dataoff, datasize
        offset += cmdsize
    if offset != HEADER.size + sizeofcmds:
        raise NotMachO("has inconsistent load commands")
    info["body_offset"] = offset
    end = info["sig_offset"] if info["sig_offset"] is not None else len(data)
    body = data[offset:end].decode(errors="replace").splitlines()
    info["id"] = next((l[3:] for l in body if l.startswith("id ")), None)
    info["loads"] = [l[5:] for l in body if l.startswith("load ")]
    return info


def unsigned_part(data):
    info = parse(data)
    return data[:info["sig_offset"]] if info["sig_offset"] is not None else data


def with_loads(data, install_id, loads):
    """The file with another install name and load list, its signature left as it was (and so
    broken), as install_name_tool leaves it."""
    info = parse(data)
    lines = ([f"id {install_id}"] if install_id else []) + [f"load {name}" for name in loads]
    body = "".join(line + "\n" for line in lines).encode()
    signature = data[info["sig_offset"]:] if info["sig_offset"] is not None else b""
    head = bytearray(data[:info["body_offset"]])
    if signature:
        _set_signature_command(head, len(head) + len(body), len(signature))
    return bytes(head) + body + signature


def sign(data, identity, runtime=False, timestamp=False, binds=None):
    """The file signed again: the old signature dropped, the new one over every byte before it."""
    head = bytearray(unsigned_part(data))
    _set_signature_command(head, len(head), SIGNATURE_SIZE)
    record = {"identity": identity, "runtime": runtime, "timestamp": timestamp,
              "binds": binds or {}, "digest": hashlib.sha256(head).hexdigest()}
    blob = SIGNATURE_MAGIC + json.dumps(record, sort_keys=True).encode()
    if len(blob) > SIGNATURE_SIZE:
        raise ValueError("signature record too large")
    return bytes(head) + blob.ljust(SIGNATURE_SIZE, b"\0")


def signature(data):
    """(record, problem): the signature's record, and why it does not verify (None when it
    does); (None, "code object is not signed at all") for an unsigned file."""
    info = parse(data)
    if info["sig_offset"] is None:
        return None, "code object is not signed at all"
    blob = data[info["sig_offset"]:info["sig_offset"] + info["sig_size"]]
    if not blob.startswith(SIGNATURE_MAGIC):
        return None, "invalid signature (code or signature have been modified)"
    record = json.loads(blob[len(SIGNATURE_MAGIC):].rstrip(b"\0"))
    if hashlib.sha256(data[:info["sig_offset"]]).hexdigest() != record["digest"]:
        return record, "invalid signature (code or signature have been modified)"
    return record, None


def _set_signature_command(head, dataoff, datasize):
    info = parse(bytes(head))
    offset = HEADER.size
    for command in info["commands"]:
        if command["cmd"] == "LC_CODE_SIGNATURE":
            CODE_SIGNATURE.pack_into(head, offset, LC_CODE_SIGNATURE, CODE_SIGNATURE.size,
                                     dataoff, datasize)
            return
        offset += command["cmdsize"]
    raise ValueError("no LC_CODE_SIGNATURE to fill in")


def main():
    parser = argparse.ArgumentParser(description="make a stand-in Mach-O file")
    sub = parser.add_subparsers(dest="verb", required=True)
    m = sub.add_parser("make")
    m.add_argument("file")
    m.add_argument("--arch", required=True, choices=sorted(CPU_TYPES))
    m.add_argument("--type", required=True, choices=sorted(FILE_TYPES))
    m.add_argument("--minos", required=True)
    m.add_argument("--id")
    m.add_argument("--load", action="append", default=[])
    args = parser.parse_args()
    data = sign(make(args.arch, args.type, args.minos, install_id=args.id, loads=args.load), "-")
    with open(args.file, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    sys.exit(main())
