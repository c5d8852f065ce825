#!/usr/bin/env python3
"""Writes an analysis report with COUNT archives marked "-" for PURGE.

The archives are spread evenly over the database's archive file; each line
has the name column and the address include that PURGE reads back. Prints
the FILES.BBS lists the marks touch, one per line, on standard output.
"""
import struct
import sys


def main():
    db, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    arc = open(db + ".arc", "rb").read()
    directories = open(db + ".dir", "rb").read()
    lists = {}
    for at in range(0, len(directories) - 163, 164):
        path = directories[at:at + 80].split(b"\0")[0].decode("latin-1")
        lists[struct.unpack("<i", directories[at + 160:at + 164])[0]] = path
    total = len(arc) // 52
    step = max(1, total // count)
    touched = set()
    with open(out, "w") as f:
        f.write("\n  Hand-made report for the purge benchmark\n\n")
        for n in range(0, min(total, step * count), step):
            rec = arc[n * 52:(n + 1) * 52]
            name = rec[:21].split(b"\0")[0].decode("latin-1")
            size, = struct.unpack("<i", rec[21:25])
            dir_pos, = struct.unpack("<i", rec[39:43])
            pos, = struct.unpack("<i", rec[47:51])
            f.write("- %-12s | %7d | 01/01/1996 00:00:00 |  20 [ADDR:%07d]\n" % (name, size, pos))
            touched.add(lists[dir_pos])
    for path in sorted(touched):
        print(path)


if __name__ == "__main__":
    main()
