#!/usr/bin/env python3
"""Checks the resources compiled into msnp8.dll: the string table must equal resources/Strings.def
text for text, the two dialog templates must be the classic templates of the settings dialogs
with every control in order, and the version information must be the plug-in's own version,
description and copyright (plugin/PluginVersion.h). Input: a .res file (windres -i msnp8.dll -O res).
scripts/package.py reads the version back through version_info()."""
import re
import struct
import sys

WS_CHILD, WS_VISIBLE, WS_POPUP = 0x40000000, 0x10000000, 0x80000000
WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX = 0x00C00000, 0x00080000, 0x00020000
WS_BORDER, WS_DLGFRAME, WS_VSCROLL = 0x00800000, 0x00400000, 0x00200000
WS_GROUP, WS_TABSTOP, DS_SETFONT = 0x00020000, 0x00010000, 0x40
BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX, BS_GROUPBOX = 0, 1, 3, 7
SS_NOTIFY, ES_AUTOHSCROLL, ES_NUMBER = 0x100, 0x80, 0x2000
UDS_SETBUDDYINT, UDS_ALIGNRIGHT, UDS_AUTOBUDDY, UDS_ARROWKEYS, UDS_NOTHOUSANDS = 2, 4, 0x10, 0x20, 0x80
CBS_DROPDOWNLIST, CBS_SORT = 3, 0x100
WS_EX_DLGMODALFRAME, WS_EX_STATICEDGE = 1, 0x20000
VFT_DLL = 2
BUTTON, EDIT, STATIC, COMBOBOX = "BUTTON", "EDIT", "STATIC", "COMBOBOX"
# A predefined class may be stored as its ordinal or by its name; both name the same class.
CLASS_ORDINALS = {0x80: BUTTON, 0x81: EDIT, 0x82: STATIC, 0x85: COMBOBOX}
UPDOWN = "MSCTLS_UPDOWN32"

OPTION = ("IDD_OPTION", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, (232, 339), "MSNP8のオプション", [
    (100, BUTTON, "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, (116, 316, 52, 16)),
    (101, BUTTON, "キャンセル", WS_TABSTOP | BS_PUSHBUTTON, 0, (172, 316, 52, 16)),
    (102, STATIC, "ホスト(&H):", WS_GROUP | SS_NOTIFY, 0, (20, 22, 60, 8)),
    (103, EDIT, "", WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL, 0, (60, 18, 152, 12)),
    (104, STATIC, "ポート(&P):", WS_GROUP | SS_NOTIFY, 0, (20, 38, 60, 8)),
    (105, EDIT, "", WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER, 0, (60, 36, 152, 12)),
    (121, BUTTON, "プロキシ設定", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, (154, 52, 56, 16)),
    (109, BUTTON, "一定時間毎に PNG コマンドを送信する(&N)", WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, 0, (20, 94, 192, 10)),
    (106, STATIC, "送信間隔（分）(&I):", WS_GROUP | SS_NOTIFY, 0, (20, 114, 60, 10)),
    (107, EDIT, "", WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER, 0, (80, 112, 130, 12)),
    (108, UPDOWN, "", WS_GROUP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0,
     (200, 110, 10, 14)),
    (120, BUTTON, "起動時に未読を通知する", WS_TABSTOP | BS_AUTOCHECKBOX, 0, (20, 156, 160, 12)),
    (114, BUTTON, "受信トレイ以外のフォルダを未読に含める", WS_TABSTOP | BS_AUTOCHECKBOX, 0, (20, 170, 160, 12)),
    (117, STATIC, "ブラウザ", SS_NOTIFY, 0, (18, 188, 26, 8)),
    (116, EDIT, "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, (48, 186, 154, 14)),
    (115, BUTTON, "...", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, (200, 186, 12, 14)),
    (110, BUTTON, "接続されたら会話ウィンドウを開く", WS_TABSTOP | BS_AUTOCHECKBOX, 0, (22, 226, 142, 14)),
    (119, BUTTON, "タイピング状況を通知する", WS_TABSTOP | BS_AUTOCHECKBOX, 0, (22, 240, 140, 12)),
    (112, BUTTON, "接続先", BS_GROUPBOX, 0, (6, 6, 220, 68)),
    (113, BUTTON, "PNG コマンド", BS_GROUPBOX, 0, (6, 80, 220, 56)),
    (118, BUTTON, "Hotmail", BS_GROUPBOX, 0, (6, 142, 220, 68)),
    (111, BUTTON, "セッション", BS_GROUPBOX, 0, (6, 216, 220, 42)),
    (123, BUTTON, "ルータのアドレスではなくPCのアドレスを使う", WS_TABSTOP | BS_AUTOCHECKBOX, 0, (22, 278, 189, 10)),
    (122, BUTTON, "強制クライアントモード", WS_TABSTOP | BS_AUTOCHECKBOX, 0, (22, 290, 84, 10)),
    (124, BUTTON, "ファイル送信", BS_GROUPBOX, 0, (6, 264, 220, 42)),
])
PROXY = ("IDD_PROXYDLG", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT, (245, 112), "プロキシの設定", [
    (203, COMBOBOX, "ProxyType", WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT, 0, (66, 28, 168, 60)),
    (204, BUTTON, "プロキシを利用する", BS_AUTOCHECKBOX, 0, (12, 10, 86, 14)),
    (206, EDIT, "", WS_DLGFRAME | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_STATICEDGE, (66, 45, 168, 13)),
    (207, STATIC, "プロキシの種類", SS_NOTIFY, 0, (12, 30, 52, 8)),
    (208, STATIC, "プロキシサーバ", SS_NOTIFY, 0, (11, 48, 50, 8)),
    (209, EDIT, "", WS_DLGFRAME | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_STATICEDGE, (66, 63, 168, 13)),
    (210, STATIC, "ポート番号", SS_NOTIFY, 0, (25, 66, 35, 8)),
    (200, BUTTON, "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, (123, 84, 53, 16)),
    (201, BUTTON, "CANCEL", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, (179, 84, 53, 16)),
])


class Reader:
    def __init__(self, data, at=0):
        self.data, self.at = data, at

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.at
        while self.data[end:end + 2] != b"\0\0":
            end += 2
        value = self.data[self.at:end].decode("utf-16-le")
        self.at = end + 2
        return value

    def name(self):  # a name or an ordinal
        if self.take("H") == 0xFFFF:
            return self.take("H")
        self.at -= 2
        return self.text()

    def align(self):
        self.at = (self.at + 3) & ~3


def resources(data):
    at, found = 0, {}
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        r = Reader(data, at + 8)
        kind, name = r.name(), r.name()
        r.align()
        _, _, language = r.take("IHH")
        if size:
            found[(kind, name)] = (language, data[at + header:at + header + size])
        at = (at + header + size + 3) & ~3
    return found


def strings_def(path):
    text = open(path, encoding="utf-8").read()
    table = {}
    for m in re.finditer(r'^TEXT\(\w+, (\d+), "(.*)"\)$', text, re.M):
        table[int(m.group(1))] = m.group(2)
    for m in re.finditer(r'^ERROR_TEXT\((\d+), "(.*)"\)$', text, re.M):
        table[10000 + int(m.group(1))] = m.group(2)
    return table


def string_table(found):
    table = {}
    for (kind, block), (_, data) in found.items():
        if kind != 6:
            continue
        r = Reader(data)
        for index in range(16):
            length = r.take("H")
            if length:
                table[(block - 1) * 16 + index] = data[r.at:r.at + 2 * length].decode("utf-16-le")
                r.at += 2 * length
    return table


def dialog(data):
    r = Reader(data)
    style, exstyle, count, x, y, cx, cy = r.take("IIHhhhh")
    menu, cls, title = r.name(), r.name(), r.text()
    font = (r.take("H"), r.text()) if style & DS_SETFONT else None
    items = []
    for _ in range(count):
        r.align()
        istyle, iex, ix, iy, icx, icy, iid = r.take("IIhhhhH")
        icls, ititle = r.name(), r.name()
        extra = r.take("H")
        r.at += extra
        icls = CLASS_ORDINALS.get(icls, icls.upper() if isinstance(icls, str) else icls)
        items.append((iid, icls, ititle, istyle, iex, (ix, iy, icx, icy)))
    return dict(style=style, exstyle=exstyle, pos=(x, y), size=(cx, cy), menu=menu, cls=cls, title=title,
                font=font, items=items)


def version_info(found):
    """The fixed part of the version resource (file and product version as four numbers each, the file
    type) and its string values, or None without one."""
    entry = found.get((16, 1))
    if not entry:
        return None
    data = entry[1]

    def node(at):  # (key, value bytes, children) of the block at this offset, and where it ends
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        r = Reader(data, at + 6)
        key = r.text()
        r.align()
        value = data[r.at:r.at + (2 * value_length if kind == 1 else value_length)]
        r.at += len(value)
        children = []
        r.align()
        while r.at < at + length:
            child, r.at = node(r.at)
            children.append(child)
            r.align()
        return (key, value, children), at + length

    (key, fixed, blocks), _ = node(0)
    signature, _, file_ms, file_ls, product_ms, product_ls, _, _, _, file_type = struct.unpack_from("<10I", fixed)
    strings = {}
    for block_key, _, tables in blocks:
        if block_key == "StringFileInfo":
            for _, _, values in tables:
                for name, text, _ in values:
                    strings[name] = text.decode("utf-16-le").rstrip("\0")
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return dict(key=key, signature=signature, file_version=split(file_ms, file_ls),
                product_version=split(product_ms, product_ls), file_type=file_type, strings=strings)


def plugin_version(path):
    """The version numbers and the information strings as the header defines them, macros expanded."""
    defines = dict(re.findall(r"^#define (\w+) (.+)$", open(path, encoding="utf-8").read(), re.M))

    def text(name):
        value = re.sub(r"MSNP8_TEXT_OF\((\w+)\)", lambda m: f'"{defines[m.group(1)]}"', defines[name])
        return "".join(re.findall(r'"([^"]*)"', value))

    numbers = (int(defines["MSNP8_VERSION_MAJOR"]), int(defines["MSNP8_VERSION_MINOR"]), 0, 0)
    return numbers, {"FileVersion": text("MSNP8_VERSION_TEXT"), "ProductVersion": text("MSNP8_VERSION_TEXT"),
                     "FileDescription": text("MSNP8_DESCRIPTION"), "CompanyName": text("MSNP8_AUTHOR"),
                     "LegalCopyright": text("MSNP8_COPYRIGHT"), "OriginalFilename": "msnp8.dll"}


def version_problems(found, header_path):
    info = version_info(found)
    if not info:
        return ["no version information"]
    numbers, texts = plugin_version(header_path)
    want = dict(key="VS_VERSION_INFO", signature=0xFEEF04BD, file_version=numbers, product_version=numbers,
                file_type=VFT_DLL)
    problems = [f"version {k}: {info[k]!r}, expected {v!r}" for k, v in want.items() if info[k] != v]
    problems += [f"version string {k}: {info['strings'].get(k)!r}, expected {v!r}"
                 for k, v in texts.items() if info["strings"].get(k) != v]
    return problems


def main(res_path, def_path, header_path):
    found = resources(open(res_path, "rb").read())
    problems = version_problems(found, header_path)
    expected, actual = strings_def(def_path), string_table(found)
    for ident in sorted(set(expected) | set(actual)):
        if expected.get(ident) != actual.get(ident):
            problems.append(f"string {ident}: Strings.def {expected.get(ident)!r}, DLL {actual.get(ident)!r}")
    for name, style, size, title, controls in (OPTION, PROXY):
        entry = found.get((5, name))
        if not entry:
            problems.append(f"no dialog {name}")
            continue
        language, data = entry
        if data[:4] == b"\x01\x00\xff\xff":
            problems.append(f"{name} is an extended template")
            continue
        d = dialog(data)
        want = dict(style=style, exstyle=WS_EX_DLGMODALFRAME, pos=(0, 0), size=size, menu="", cls="",
                    title=title, font=(9, "MS UI Gothic"))
        for key, value in want.items():
            if d[key] != value:
                problems.append(f"{name} {key}: {d[key]!r}, expected {value!r}")
        if language != 0:
            problems.append(f"{name} language {language:#x}, expected neutral")
        want_items = [(i, c, t, WS_CHILD | WS_VISIBLE | s, e, g) for i, c, t, s, e, g in controls]
        for index, (got, wanted) in enumerate(zip(d["items"], want_items)):
            if got != wanted:
                problems.append(f"{name} control {index}: {got!r}, expected {wanted!r}")
        if len(d["items"]) != len(want_items):
            problems.append(f"{name}: {len(d['items'])} controls, expected {len(want_items)}")
    for problem in problems:
        print(problem)
    print(f"resources: {len(actual)} strings, {'OK' if not problems else f'{len(problems)} problems'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
