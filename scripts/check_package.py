#!/usr/bin/env python3
"""Checks a release zip: it holds msnp8.dll and readme.txt and nothing else; the DLL is byte for byte
the one given (the one built and tested), a release build with no symbols, no debug sections and
no path of the machine that built it (this tree, the zip's folder, the cross toolchain's); the readme
is Japanese text in CP932 with CR LF line ends that names the zip's version.
usage: check_package.py ZIP DLL"""
import os
import re
import struct
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLCHAIN_PATHS = ["/usr/lib/gcc/", "/usr/share/mingw-w64/", "/usr/i686-w64-mingw32/"]


def section_names(dll):
    """The PE file's section names (long ones read from the COFF string table), and whether it
    carries a COFF symbol table."""
    at = struct.unpack_from("<I", dll, 0x3C)[0]
    if dll[at:at + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, symbols_at, symbol_count, optional_size = struct.unpack_from("<2xH4xIIH", dll, at + 4)
    strings_at = symbols_at + 18 * symbol_count
    names = []
    for index in range(count):
        raw = dll[at + 24 + optional_size + 40 * index:][:8].rstrip(b"\0")
        if raw.startswith(b"/") and raw[1:].isdigit() and symbols_at:
            start = strings_at + int(raw[1:])
            raw = dll[start:dll.index(b"\0", start)]
        names.append(raw.decode("latin-1"))
    return names, symbols_at != 0 and symbol_count != 0


def dll_problems(dll, build_folder):
    try:
        names, has_symbols = section_names(dll)
    except (ValueError, struct.error) as error:
        return [f"msnp8.dll: {error}"]
    problems = []
    debug = [name for name in names if name.startswith((".debug", ".zdebug"))]
    if debug:
        problems.append(f"msnp8.dll has debug sections ({', '.join(debug)}): not a release build")
    if has_symbols:
        problems.append("msnp8.dll has a symbol table: not stripped")
    for path in [ROOT + "/", os.path.abspath(build_folder) + "/"] + TOOLCHAIN_PATHS:
        found = dll.count(path.encode()) + dll.count(path.encode("utf-16-le"))
        if found:
            problems.append(f"msnp8.dll holds the build path {path} {found} times")
    return problems


def readme_problems(data, version):
    try:
        text = data.decode("cp932")
    except UnicodeDecodeError as error:
        return [f"readme.txt is not CP932: {error}"]
    problems = []
    if "\n" in text.replace("\r\n", "") or "\r" in text.replace("\r\n", ""):
        problems.append("readme.txt has line ends other than CR LF")
    if "インストール" not in text:  # UTF-8 bytes read as CP932 would not give it
        problems.append("readme.txt has no Japanese heading \"インストール\"")
    if f"バージョン {version}" not in text:
        problems.append(f"readme.txt does not name version {version}")
    if "Permission is hereby granted" not in text:
        problems.append("readme.txt lacks the licence's text")
    return problems


def main(zip_path, dll_path):
    name = re.fullmatch(r"msnp8-(.+)\.zip", os.path.basename(zip_path))
    if not name:
        print(f"{zip_path}: not named msnp8-<version>.zip")
        return 1
    with zipfile.ZipFile(zip_path) as archive:
        names = sorted(archive.namelist())
        if names != ["msnp8.dll", "readme.txt"]:
            problems = [f"holds {names}, expected msnp8.dll and readme.txt"]
        else:
            dll = archive.read("msnp8.dll")
            problems = readme_problems(archive.read("readme.txt"), name.group(1))
            problems += dll_problems(dll, os.path.dirname(zip_path))
            if dll != open(dll_path, "rb").read():
                problems.append(f"its msnp8.dll differs from {dll_path}")
    for problem in problems:
        print(f"{zip_path}: {problem}")
    print(f"package {os.path.basename(zip_path)}: {'OK' if not problems else f'{len(problems)} problems'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
