#!/usr/bin/env python3
"""Makes a synthetic file collection for benchmarks.

The collection has SECTIONS directories, each with a FILES.BBS list and its
archives. An "archive" holds the listing that its archiver (cat) prints, so
BUILD and UPDATE can be measured without a real archiver's cost mixed in.
With --database the three database files are written as BUILD would write
them, so UPDATE, ANALYZE and DISPLAY can run without a build.

Two shapes of collection (--shape):

real (the default) is the shape of the real collections indexed so far
  (about 0.5 distinct member names per member, 80 % of the names held by one
  archive only): FILE_ID.DIZ in 90 % of the ordinary archives and a
  README-like name (README.TXT, README.1ST, READ.ME, README) in 12 %; each
  further member is a name of its own with probability 0.47, else drawn
  from a shared pool of 2 names per archive of the collection whose weights
  fall off as 1 / (rank + 300), so the pool grows with the collection and no
  shared name is in most archives. Of the archives, 3 % are perfect copies
  of an earlier one, 2 % near copies (its names, half of them with a new
  size and date) and 2 % subsets (each member of an earlier archive kept
  with probability 0.75, two at least). Measured at 100,000 archives of 20
  members: 0.50 distinct names per member, 83 % of the names in one archive.

stress is the old fixed pool: every member but FILE_ID.DIZ (90 %) and
  README.TXT (80 %) is drawn from 20,000 names with weights 1 / rank, and
  --copies percent of the archives are perfect copies. As the collection
  grows every name is held by more archives, which makes DUPCONTENTS do
  more work for each source: a stress case, reported apart.

--stats prints the shape's figures (distinct names per member, the share of
names held by one archive, of archives with FILE_ID.DIZ and with a README).
"""
import argparse
import bisect
import collections
import os
import random
import struct
import sys
import warnings
import zipfile

warnings.simplefilter("ignore")  # a member name may repeat within an archive

CAT_FORMAT = "zzzzzzzz  mm-dd-yy  hh:ii  ffffffff.fff"
UNZIP_FORMAT = "zzzzzzzzz  19yy-mm-dd hh:ii   ffffffffffffffffffff"
ARCHIVE_TIME = 820454400  # 1996-01-01 00:00:00 UTC, the archives' mtime

# The real shape's parameters (see above).
OWN_NAME_SHARE = 0.47
SHARED_NAMES_PER_ARCHIVE = 2
SHARED_RANK_OFFSET = 300
FILE_ID_SHARE = 0.9
README_SHARE = 0.12
README_NAMES = ["README.TXT", "README.1ST", "READ.ME", "README"]
COPY_SHARE, NEAR_COPY_SHARE, SUBSET_SHARE = 0.03, 0.02, 0.02
EXTENSIONS = ["EXE", "DOC", "TXT", "DAT", "COM", "HLP", "CFG", "BAT"]


def field(text, width):
    data = text.encode("latin-1")[: width - 1]
    return data + b"\0" * (width - len(data))


def member_pool(size):
    stems = ["SET", "INS", "MAI", "DAT", "HLP", "DOC", "UTL", "GAM", "LIB", "CFG"]
    return ["%s%d.%s" % (stems[i % len(stems)], i // len(stems), EXTENSIONS[i % len(EXTENSIONS)])
            for i in range(size)]


class Pool:
    """Names drawn with weights given by their rank."""

    def __init__(self, names, weight):
        self.names = names
        self.cum, total = [], 0.0
        for rank in range(len(names)):
            total += weight(rank)
            self.cum.append(total)

    def draw(self, rng):
        at = bisect.bisect_left(self.cum, rng.random() * self.cum[-1])
        return self.names[min(at, len(self.names) - 1)]


def random_stamp(rng):
    """A date and time of the years the 2-digit listing shows (1990-1997)."""
    return (90 + rng.randrange(8), 1 + rng.randrange(12), 1 + rng.randrange(28),
            rng.randrange(24), rng.randrange(60))


class StressShape:
    def __init__(self, a):
        self.a = a
        self.pool = Pool(member_pool(20000), lambda rank: 1.0 / (rank + 1))

    def archive(self, rng, made):
        if made and rng.random() * 100 < self.a.copies:
            return rng.choice(made), False
        names = []
        if rng.random() < 0.9:
            names.append(("FILE_ID.DIZ", rng.randrange(50, 400)))
        if rng.random() < 0.8:
            names.append(("README.TXT", rng.randrange(100, 5000)))
        while len(names) < self.a.members:
            names.append((self.pool.draw(rng), rng.randrange(1, 200000)))
        return [(name, size, (90 + m % 8, 1 + m % 12, 1 + m % 28, m % 12, m % 60))
                for m, (name, size) in enumerate(names)], True


class RealShape:
    def __init__(self, a):
        self.a = a
        shared = max(1000, SHARED_NAMES_PER_ARCHIVE * a.archives)
        names = ["S%05X.%s" % (i, EXTENSIONS[i % len(EXTENSIONS)]) for i in range(shared)]
        self.pool = Pool(names, lambda rank: 1.0 / (rank + 1 + SHARED_RANK_OFFSET))
        self.own = 0

    def member(self, rng, name):
        return (name, int(10 ** rng.uniform(2, 6)), random_stamp(rng))

    def archive(self, rng, made):
        kind = rng.random()
        if made and kind < COPY_SHARE:
            return rng.choice(made), False
        if made and kind < COPY_SHARE + NEAR_COPY_SHARE:
            return [self.member(rng, m[0]) if rng.random() < 0.5 else m
                    for m in rng.choice(made)], False
        if made and kind < COPY_SHARE + NEAR_COPY_SHARE + SUBSET_SHARE:
            earlier = rng.choice(made)
            kept = [m for m in earlier if rng.random() < 0.75]
            if len(kept) < 2 <= len(earlier):
                kept = earlier[:2]
            if len(kept) >= 2:
                return kept, False
        members, taken = [], set()
        if rng.random() < FILE_ID_SHARE:
            members.append(("FILE_ID.DIZ", rng.randrange(50, 400), random_stamp(rng)))
        if rng.random() < README_SHARE:
            members.append(self.member(rng, rng.choice(README_NAMES)))
        taken.update(m[0] for m in members)
        while len(members) < self.a.members:
            if rng.random() < OWN_NAME_SHARE:
                self.own += 1
                name = "U%07X.%s" % (self.own, EXTENSIONS[self.own % len(EXTENSIONS)])
            else:
                name = self.pool.draw(rng)
            if name in taken:
                continue
            taken.add(name)
            members.append(self.member(rng, name))
        return members, True


def print_stats(archives):
    holders, members, file_id, readme = collections.Counter(), 0, 0, 0
    for names in archives:
        members += len(names)
        distinct = set(m[0] for m in names)
        holders.update(distinct)
        file_id += "FILE_ID.DIZ" in distinct
        readme += bool(distinct & set(README_NAMES))
    single = sum(1 for count in holders.values() if count == 1)
    print("%d archives, %d members: %.3f distinct names per member, %.1f %% of names in one "
          "archive, FILE_ID.DIZ in %.1f %%, a README in %.1f %%"
          % (len(archives), members, len(holders) / max(1, members),
             100.0 * single / max(1, len(holders)), 100.0 * file_id / max(1, len(archives)),
             100.0 * readme / max(1, len(archives))), file=sys.stderr)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--archives", type=int, required=True)
    p.add_argument("--sections", type=int, default=50)
    p.add_argument("--members", type=int, default=20)
    p.add_argument("--shape", choices=["real", "stress"], default="real")
    p.add_argument("--copies", type=float, default=3.0,
                   help="--shape stress: percent of perfect copies")
    p.add_argument("--database", action="store_true")
    p.add_argument("--no-archives", action="store_true",
                   help="with --database: write no archive files (the reading actions need none)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--stats", action="store_true", help="print the shape's figures")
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
    shape = RealShape(a) if a.shape == "real" else StressShape(a)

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

    made = []  # the ordinary archives' member lists, for copies
    every = []  # every archive's, for --stats
    lists = {s: [] for s in sections}
    for n in range(a.archives):
        section = n % a.sections
        name = "A%07d.ZIP" % n
        members, ordinary = shape.archive(rng, made)
        if ordinary:
            made.append(members)
        if a.stats:
            every.append(members)
        lines = ["%8d  %02d-%02d-%02d  %02d:%02d  %s" % (size, month, day, year, hour, minute, mname)
                 for mname, size, (year, month, day, hour, minute) in members]
        path = os.path.join(out, sections[section], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if a.no_archives:
            size = sum(len(line) + 1 for line in lines)
            lists[sections[section]].append(("%-12s Synthetic archive number %d" % (name, n),
                                             name, section, members, size))
            continue
        if a.zip:
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                for mname, size, (year, month, day, hour, minute) in members:
                    info = zipfile.ZipInfo(mname, (1900 + year, month, day, hour, minute, 0))
                    info.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(info, b"x" * (size % 2000))
        else:
            with open(path, "w") as f:
                f.write("\n".join(lines) + "\n")
        os.utime(path, (ARCHIVE_TIME, ARCHIVE_TIME))
        lists[sections[section]].append(("%-12s Synthetic archive number %d" % (name, n),
                                         name, section, members, os.path.getsize(path)))
    if a.stats:
        print_stats(every)
    # The database holds the archives as BUILD adds them: section by section,
    # in FILES.BBS order.
    rec_pos = 0
    con_pos = 0
    for s in sections:
        for _, name, section, members, size in lists[s]:
            if not a.database:
                break
            arc_bytes.append(field(name, 21) + struct.pack("<i7hiiiB", size, 1996, 1, 1, 0, 0, 0,
                                                          len(members), section * 164, con_pos,
                                                          rec_pos, 0))
            rec_pos += 52
            for mname, msize, (year, month, day, hour, minute) in members:
                con_bytes.append(b"\0\0\0\0" + field(mname, 21) + struct.pack(
                    "<i6h", msize, 1900 + year, month, day, hour, minute, 0))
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
