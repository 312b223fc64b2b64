#!/usr/bin/env python3
"""Compiles the translation catalogues (po/LANG.po) into a C++ table the program carries inside it:
po_table.py OUT.cpp po/ru.po [po/xx.po ...]. Untranslated and fuzzy entries are left out (the English
text shows instead); the header entry (an empty msgid) too."""
import os
import sys


def unquote(s):
    s = s.strip()
    assert s.startswith('"') and s.endswith('"'), s
    out, i, s = [], 0, s[1:-1]
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r"}
    while i < len(s):
        if s[i] == "\\":
            out.append(escapes[s[i + 1]])
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def read_po(path):
    """(key, msgstr) pairs of the translated, not fuzzy entries; a key is [msgctxt \\x04] msgid."""
    entries, cur, field, fuzzy = [], {}, None, False

    def flush():
        nonlocal cur, fuzzy
        if cur.get("msgid") and cur.get("msgstr") and not fuzzy and "msgid_plural" not in cur:
            key = cur["msgctxt"] + "\x04" + cur["msgid"] if "msgctxt" in cur else cur["msgid"]
            entries.append((key, cur["msgstr"]))
        cur, fuzzy = {}, False

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip():
                flush()
                field = None
            elif line.startswith("#,"):
                if cur:
                    flush()
                fuzzy = "fuzzy" in line
            elif line.startswith("#"):
                continue
            elif line.startswith('"'):
                cur[field] += unquote(line)
            else:
                key, _, rest = line.partition(" ")
                if key in ("msgid", "msgctxt") and "msgid" in cur:
                    flush()
                field = key
                cur[key] = unquote(rest)
    flush()
    return entries


def literal(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t").replace("\x04", "\\004") + '"'


def main():
    out, pos = sys.argv[1], sorted(sys.argv[2:])
    lines = ['// Made by cmake/po_table.py from the catalogues in po/; edit those, not this.',
             '#include "core/tr.h"', "", "namespace ruler {", "namespace {"]
    table = []
    for i, path in enumerate(pos):
        language = os.path.splitext(os.path.basename(path))[0]
        entries = sorted(read_po(path), key=lambda e: e[0].encode("utf-8"))
        lines.append(f"constexpr CatalogueEntry k{i}[] = {{")
        lines += [f"    {{{literal(a)}, {literal(b)}}}," for a, b in entries]
        lines.append("    {nullptr, nullptr}};")
        table.append(f'    {{"{language}", k{i}, {len(entries)}}},')
    lines += ["}  // namespace", "", "const Catalogue kCatalogues[] = {"] + (table or ['    {"", nullptr, 0},'])
    lines += ["};", f"const int kCatalogueCount = {len(table)};", "", "}  // namespace ruler", ""]
    text = "\n".join(lines)
    if not os.path.exists(out) or open(out, encoding="utf-8").read() != text:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
