#!/usr/bin/env python3
"""Makes a synthetic file collection for benchmarks.

The collection has SECTIONS directories, each with a FILES.BBS list and its
archives. An "archive" holds the listing that its archiver (cat) prints, so
BUILD and UPDATE can be measured without a real archiver's cost mixed in.
Member names are drawn from a Zipf-like pool, most archives hold a
FILE_ID.DIZ and a README, and a few percent are perfect copies of an earlier
archive. With --database the three database files are written as BUILD
would write them, so UPDATE, ANALYZE and DISPLAY can run without a build.
"""
import argparse
import os
import random
import struct
import warnings
import zipfile

warnings.simplefilter("ignore")  # a member name may repeat within an archive

CAT_FORMAT = "zzzzzzzz  mm-dd-yy  hh:ii  ffffffff.fff"
UNZIP_FORMAT = "zzzzzzzzz  19yy-mm-dd hh:ii   ffffffffffffffffffff"
ARCHIVE_TIME = 820454400  # 1996-01-01 00:00:00 UTC, the archives' mtime


def field(text, width):
    data = text.encode("latin-1")[: width - 1]
    return data + b"\0" * (width - len(data))


def member_pool(size):
    stems = ["SET", "INS", "MAI", "DAT", "HLP", "DOC", "UTL", "GAM", "LIB", "CFG"]
    exts = ["EXE", "DOC", "TXT", "DAT", "COM", "HLP", "CFG", "BAT"]
    return ["%s%d.%s" % (stems[i % len(stems)], i // len(stems), exts[i % len(exts)])
            for i in range(size)]


def zipf_choice(rng, pool, weights_cum):
    x = rng.random() * weights_cum[-1]
    lo, hi = 0, len(weights_cum) - 1
    while lo < hi:
        mid = (lo + hi) // 2
        if weights_cum[mid] < x:
            lo = mid + 1
        else:
            hi = mid
    return pool[lo]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--archives", type=int, required=True)
    p.add_argument("--sections", type=int, default=50)
    p.add_argument("--members", type=int, default=20)
    p.add_argument("--copies", type=float, default=3.0, help="percent of perfect copies")
    p.add_argument("--database", action="store_true")
    p.add_argument("--no-archives", action="store_true",
                   help="with --database: write no archive files (the reading actions need none)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--zip", action="store_true",
                   help="real ZIP archives listed by unzip -l (small members)")
    p.add_argument("out")
    a = p.parse_args()
    if a.no_archives and not a.database:
        p.error("--no-archives needs --database")
    if a.zip and a.database:
        p.error("--database writes what cat listings give; it cannot be used with --zip")
    rng = random.Random(a.seed)
    out = os.path.abspath(a.out)
    os.makedirs(os.path.join(out, "work"), exist_ok=True)
    os.makedirs(os.path.join(out, "db"), exist_ok=True)

    pool = member_pool(20000)
    cum, total = [], 0.0
    for i in range(len(pool)):
        total += 1.0 / (i + 1)
        cum.append(total)

    sections = ["s%02d" % i for i in range(a.sections)]
    config = ["WorkDirectory %s/work" % out, "DatabaseName BENCH", "DatabaseDirectory %s/db" % out]
    for s in sections:
        config.append("FileSection_FILESBBS %s/%s/FILES.BBS" % (out, s))
    if a.zip:
        config += ["ArchiveExtension ZIP", 'ArchiveList "unzip -l %a"',
                   'ArchiveListFormat "%s"' % UNZIP_FORMAT]
    else:
        config += ["ArchiveExtension ZIP", 'ArchiveList "cat %a"',
                   'ArchiveListFormat "%s"' % CAT_FORMAT]
    with open(os.path.join(out, "Dupsift.cfg"), "w") as f:
        f.write("\n".join(config) + "\n")

    dir_bytes, arc_bytes, con_bytes = [], [], []
    for i, s in enumerate(sections):
        dir_bytes.append(field("%s/%s/FILES.BBS" % (out, s), 80) + field("%s/%s" % (out, s), 80)
                         + struct.pack("<i", i * 164))

    made = []  # member lists, for copies
    lists = {s: [] for s in sections}
    con_pos = 0
    for n in range(a.archives):
        section = n % a.sections
        name = "A%07d.ZIP" % n
        if made and rng.random() * 100 < a.copies:
            members = rng.choice(made)
        else:
            members = []
            if rng.random() < 0.9:
                members.append(("FILE_ID.DIZ", rng.randrange(50, 400)))
            if rng.random() < 0.8:
                members.append(("README.TXT", rng.randrange(100, 5000)))
            while len(members) < a.members:
                members.append((zipf_choice(rng, pool, cum), rng.randrange(1, 200000)))
            made.append(members)
        lines = []
        for m, (mname, size) in enumerate(members):
            month, day, year = 1 + m % 12, 1 + m % 28, 90 + m % 8
            lines.append("%8d  %02d-%02d-%02d  %02d:%02d  %s" % (size, month, day, year, m % 12, m % 60, mname))
        path = os.path.join(out, sections[section], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if a.no_archives:
            size = sum(len(line) + 1 for line in lines)
            lists[sections[section]].append(("%-12s Synthetic archive number %d" % (name, n),
                                             name, section, members, size))
            continue
        if a.zip:
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                for m, (mname, size) in enumerate(members):
                    info = zipfile.ZipInfo(mname, (1990 + m % 8, 1 + m % 12, 1 + m % 28,
                                                   m % 12, m % 60, 0))
                    info.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(info, b"x" * (size % 2000))
        else:
            with open(path, "w") as f:
                f.write("\n".join(lines) + "\n")
        os.utime(path, (ARCHIVE_TIME, ARCHIVE_TIME))
        lists[sections[section]].append(("%-12s Synthetic archive number %d" % (name, n),
                                         name, section, members, os.path.getsize(path)))
    # The database holds the archives as BUILD adds them: section by section,
    # in FILES.BBS order.
    rec_pos = 0
    for s in sections:
        for _, name, section, members, size in lists[s]:
            if not a.database:
                break
            arc_bytes.append(field(name, 21) + struct.pack("<i7hiiiB", size, 1996, 1, 1, 0, 0, 0,
                                                          len(members), section * 164, con_pos,
                                                          rec_pos, 0))
            rec_pos += 52
            for m, (mname, msize) in enumerate(members):
                month, day, year = 1 + m % 12, 1 + m % 28, 90 + m % 8
                con_bytes.append(b"\0\0\0\0" + field(mname, 21) + struct.pack(
                    "<i6h", msize, 1900 + year, month, day, m % 12, m % 60, 0))
                con_pos += 41
    for s in sections:
        with open(os.path.join(out, s, "FILES.BBS"), "w") as f:
            f.write("".join(entry[0] + "\n" for entry in lists[s]))
    if a.database:
        for ext, chunks in (("dir", dir_bytes), ("arc", arc_bytes), ("con", con_bytes)):
            with open(os.path.join(out, "db", "bench." + ext), "wb") as f:
                f.write(b"".join(chunks))


if __name__ == "__main__":
    main()
