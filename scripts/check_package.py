#!/usr/bin/env python3
"""Checks a release zip: it holds msnp8.dll and readme.txt and nothing else; the DLL is byte for byte
the one given (the one built and tested); the readme is Japanese text in CP932 with CR LF line ends
that names the zip's version.
usage: check_package.py ZIP DLL"""
import os
import re
import sys
import zipfile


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
            problems = readme_problems(archive.read("readme.txt"), name.group(1))
            if archive.read("msnp8.dll") != open(dll_path, "rb").read():
                problems.append(f"its msnp8.dll differs from {dll_path}")
    for problem in problems:
        print(f"{zip_path}: {problem}")
    print(f"package {os.path.basename(zip_path)}: {'OK' if not problems else f'{len(problems)} problems'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
