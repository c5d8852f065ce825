#!/usr/bin/env python3
"""Renders the JSON form of DISPLAY or of the analysis reports, read with
Python's json module, as the lines of the text form, so that a test can
compare the two field by field.

Usage: json_render.py display WIDTH < listing.json > listing.txt
       json_render.py report WIDTH < report.json > lines.txt

WIDTH is the longest section directory (the padding of a path include).
The display form is rendered as DISPLAY /Debug /Include=paths writes it;
the report form as the archive and finding lines (those holding " | ") of
ANALYZE /Include=(addresses,paths,descriptions). Strings go back to the
code page the names and descriptions were converted from (CP437), so that
the output is byte for byte the text form's.
"""
import json
import sys


def date(text):
    if text is None:
        return "00/00/0000 00:00:00"
    day, time = text.split("T")
    year, month, mday = day.split("-")
    return f"{month}/{mday}/{year} {time}"


def columns(obj):
    return f"{obj['name']:<12} | {obj['size']:>7} | {date(obj['datetime'])}"


def includes(obj, width):
    text = " [DAMAGED]" if obj["damaged"] else ""
    text += f" [ADDR:{obj['address']:07d}]"
    text += f" [{obj['section'] or '???':<{width}}]"
    description = obj["description"]
    text += f" [DESC: {'???' if description is None else description}]"
    return text


def mark(obj):
    return obj["mark"] if obj.get("mark") is not None else " "


def label(match):
    kind = match["label"]
    if kind == "perfect":
        return "Perfect Match   "
    if kind == "included":
        return "Included Within "
    if kind == "percentages":
        return "%3.0f%%/%3.0f%%/%3.0f%%  " % (
            match["percent_names"], match["percent_dates"], match["percent_sizes"])
    return ""


def display(objects, width, out):
    for a in objects:
        kinds = {"crc32": " [CRC-32]", "crc16": " [CRC-16]", None: " [NO CRC]"}
        line = "\nArchive: " + columns(a)
        line += " [DAMAGED]" if a["damaged"] else ""
        line += kinds[a["crc_kind"]]
        line += f" [{a['section'] or '???':<{width}}]"
        out.append(line)
        digits = 8 if a["crc_kind"] == "crc32" else 4
        for m in a["members"]:
            line = "         " + columns(m)
            if m["crc"] is not None:
                line += " [CRC:%0*X]" % (digits, m["crc"])
            out.append(line)


def report(objects, width, out):
    for g in objects:
        kind = g["report"]
        if kind == "DUPARCHIVENAMES":
            for a in g["archives"]:
                out.append(f"  {columns(a)} | {a['members']:>3}" + includes(a, width))
        elif kind == "DUPCONTENTS":
            s = g["source"]
            out.append(f"{mark(s)} Source : {columns(s)} | {s['members']:>3}" + " " * 19 +
                       includes(s, width))
            for k, m in enumerate(g["matches"]):
                tag = " Matches: " if k == 0 else " " * 10
                out.append(f"{mark(m)}{tag}{columns(m)} | {m['members']:>3} | " + label(m) +
                           includes(m, width))
        elif kind == "UNLISTED":
            tags = {"unlisted": "Unlisted File: ", "missing": "Missing Entry: ",
                    "empty": "Empty File: "}
            line = "  " + tags[g["kind"]] + f"{g['name']:<12} | "
            if g["kind"] == "missing":
                line += "        |                    "
            else:
                line += f"{g['size']:>7} | {date(g['datetime'])}"
            line += f" [PATH:{g['section']}]"
            line += f" [DESC: {g['description'] or ''}]"
            out.append(line)
        else:
            raise ValueError(kind)


def main():
    form, width = sys.argv[1], int(sys.argv[2])
    objects = [json.loads(line) for line in sys.stdin.buffer.read().decode("utf-8").splitlines()]
    out = []
    (display if form == "display" else report)(objects, width, out)
    sys.stdout.buffer.write("".join(line + "\n" for line in out).encode("cp437"))


main()
