#!/usr/bin/env python3
"""Builds the release zip, msnp8-<version>.zip, with msnp8.dll and readme.txt. Plug-ins for the host
ship their readme in the system code page of the target systems (CP932) with CR LF line ends; its
source (UTF-8, LF) has the placeholders @VERSION@ and @COPYRIGHT@, filled from the DLL's own version
resource, which also names the zip, and @LICENSE@, filled with the tree's LICENSE, whose copyright
line must be the version resource's.
usage: package.py DLL RES README_SOURCE FOLDER  (RES: windres -i DLL -O res; prints the zip's path)"""
import os
import re
import sys
import time
import zipfile

from check_resources import resources, version_info


LICENSE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "LICENSE")


def readme_bytes(source, strings):
    licence = open(LICENSE, encoding="utf-8").read().rstrip("\n")
    if strings["LegalCopyright"] not in licence.splitlines():
        raise SystemExit(f"{LICENSE}: no line \"{strings['LegalCopyright']}\" as the DLL's version information has")
    text = open(source, encoding="utf-8").read()
    text = text.replace("@VERSION@", strings["ProductVersion"]).replace("@COPYRIGHT@", strings["LegalCopyright"])
    text = text.replace("@LICENSE@", licence)
    left = re.search(r"@[A-Z]+@", text)
    if left:
        raise SystemExit(f"{source}: unknown placeholder {left.group(0)}")
    return text.replace("\n", "\r\n").encode("cp932")


def main(dll, res, readme, folder):
    info = version_info(resources(open(res, "rb").read()))
    if not info:
        raise SystemExit(f"{res}: no version information")
    path = os.path.join(folder, f"msnp8-{info['strings']['ProductVersion']}.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.write(dll, "msnp8.dll")
        entry = zipfile.ZipInfo("readme.txt", time.localtime(os.path.getmtime(readme))[:6])
        archive.writestr(entry, readme_bytes(readme, info["strings"]), zipfile.ZIP_DEFLATED)
    print(path)


if __name__ == "__main__":
    main(*sys.argv[1:5])
