#!/usr/bin/env python3
"""Generates a diary store (or a backup history of snapshots of it) for the
benchmarks: owners x entries x text size, Chinese text, the same bytes for the
same arguments on every machine.

    gen_diary.py OUT [--preset 10y|year|20y] [--owners 3] [--entries 3650]
                     [--text-bytes 1024] [--text-bytes-max N]
                     [--seed 1] [--first-day 2015-01-01] [--marker WORD]
                     [--raw] [--snapshots N]

Each entry's text is about --text-bytes bytes of UTF-8; with --text-bytes-max
its size is drawn for each entry, uniformly from --text-bytes to
--text-bytes-max. Presets (explicit arguments after them still win):

    10y    --owners 3 --entries 3650 --text-bytes 1024 (the defaults)
    year   --owners 3 --entries 365 --text-bytes 1024 --text-bytes-max 3072
    20y    --owners 3 --entries 7300 --text-bytes 1024 --text-bytes-max 3072

The store is written in the program's writing form (ASCII, \\uXXXX escapes,
", " and ": " separators, no final line feed), or with raw UTF-8 text when
--raw is given. --snapshots N writes a backup history instead: an object of N
snapshots of the same diary under consecutive snapshot keys, one day apart.
"""

import argparse
import datetime
import json
import random
import sys

# Common characters and the punctuation of running Chinese text.
HANZI = ("的一是不了人我在有他这中大来上个国到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可"
         "她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三"
         "已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女"
         "问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北少关并内加化由"
         "却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安表原车白应路"
         "期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接它许八"
         "特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管夫连远资队跟带花")
PUNCT = "，，，。、；！？"


def entry_text(rng, size):
    """About `size` bytes of UTF-8: sentences of hanzi with punctuation and
    a line break now and then, ending in a line feed as the program stores it."""
    out = []
    n = 0
    while n < size - 3:
        if rng.random() < 0.08:
            out.append(rng.choice(PUNCT))
        elif rng.random() < 0.004:
            out.append("\n")
            n -= 2
        else:
            out.append(rng.choice(HANZI))
        n += 3
    out.append("\n")
    return "".join(out)


def make_diary(owners, entries, text_bytes, seed, first_day=datetime.date(2015, 1, 1), marker="",
               text_bytes_max=None):
    rng = random.Random(seed)
    names = ["张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄丽"]
    diary = {}
    for o in range(owners):
        name = names[o % len(names)] + ("" if o < len(names) else str(o))
        days = {}
        for e in range(entries):
            key = (first_day + datetime.timedelta(days=e)).isoformat()
            title = "".join(rng.choice(HANZI) for _ in range(rng.randint(2, 10)))
            # Without a maximum no size is drawn: the same bytes as before it existed.
            size = text_bytes if text_bytes_max is None else rng.randint(text_bytes, text_bytes_max)
            text = entry_text(rng, size)
            if marker and o == 0 and e == entries // 2:
                text = text[:-1] + marker + "\n"
            days[key] = {"标题": title, "内容": text}
        diary[name] = days
    return diary


PRESETS = {
    "10y": {"owners": 3, "entries": 3650, "text_bytes": 1024, "text_bytes_max": None},
    "year": {"owners": 3, "entries": 365, "text_bytes": 1024, "text_bytes_max": 3072},
    "20y": {"owners": 3, "entries": 7300, "text_bytes": 1024, "text_bytes_max": 3072},
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--preset", choices=sorted(PRESETS), help="a diary size (see above)")
    ap.add_argument("--owners", type=int)
    ap.add_argument("--entries", type=int)
    ap.add_argument("--text-bytes", type=int)
    ap.add_argument("--text-bytes-max", type=int, help="draw each text size from --text-bytes to this")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--first-day", type=datetime.date.fromisoformat, default=datetime.date(2015, 1, 1),
                    help="date of every owner's first entry (YYYY-MM-DD); one entry a day from there")
    ap.add_argument("--marker", default="",
                    help="a word added to the end of the first owner's middle entry, for a search to find")
    ap.add_argument("--raw", action="store_true", help="raw UTF-8 text instead of escapes")
    ap.add_argument("--snapshots", type=int, default=0, help="write a backup history of N snapshots")
    a = ap.parse_args()
    for name, value in PRESETS[a.preset or "10y"].items():
        if getattr(a, name) is None:
            setattr(a, name, value)
    if a.text_bytes_max is not None and a.text_bytes_max < a.text_bytes:
        ap.error("--text-bytes-max is below --text-bytes")

    diary = make_diary(a.owners, a.entries, a.text_bytes, a.seed, a.first_day, a.marker, a.text_bytes_max)
    text = json.dumps(diary, ensure_ascii=not a.raw)
    with open(a.out, "w", encoding="utf-8", newline="") as f:
        if a.snapshots <= 0:
            f.write(text)
        else:
            first = datetime.datetime(2024, 1, 1, 21, 30, 0, 123456)
            f.write("{")
            for i in range(a.snapshots):
                key = (first + datetime.timedelta(days=i)).isoformat()
                f.write(("" if i == 0 else ", ") + json.dumps(key) + ": ")
                f.write(text)
            f.write("}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
