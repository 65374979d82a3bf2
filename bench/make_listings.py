#!/usr/bin/env python3
"""Writes a CSV of N listings for the tool benchmark, every column filled.

The columns are those `keystead-files export` writes for the standard form
(the header is read from such an export, so the two never drift apart); the
field lengths come from the form's readable source. Values are plain ASCII,
fill their fields, and follow from the listing's number, so every run of the
benchmark imports the same file.

usage: make_listings.py HEADER_CSV MASK_TXT N > listings.csv
"""
import csv
import re
import sys

header_file, mask_file, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(header_file, newline="", encoding="utf-8") as f:
    header = next(csv.reader(f))

# Field lengths in order: a colon and two characters in lines 1 to 24.
lengths = []
with open(mask_file, encoding="utf-8") as f:
    for n, line in enumerate(f):
        if n >= 24:
            break
        for m in re.finditer(r":(..)", line):
            text = m.group(1).strip()
            if text.isdigit():
                lengths.append(int(text))
fields = len(lengths)
market = header[fields:]
WORDS = ["ELM", "OAK", "MAPLE", "CEDAR", "PARK", "HILL", "LAKE", "RIVER", "STONE", "BROOK"]
STATUS = ["ACTIVE", "PENDING", "SOLD", "EXPIRED"]


def word_fill(i, salt, length):
    out = []
    k = i * 7919 + salt * 104729
    while len(" ".join(out)) < length:
        out.append(WORDS[k % len(WORDS)])
        k = k // len(WORDS) + 31 * salt + 1
    return " ".join(out)[:length].rstrip()


w = csv.writer(sys.stdout, lineterminator="\n", quoting=csv.QUOTE_MINIMAL)
w.writerow(header)
for i in range(count):
    row = []
    for k, length in enumerate(lengths, start=1):
        if k == 1:
            row.append("L%09d" % (i * 7 % 1000000007))
        elif k == 3:
            row.append(str(80000 + (i * 37) % 400000))
        else:
            row.append(word_fill(i, k, length))
    for name in market:
        low = name.lower()
        if "date" in low:
            row.append("%02d/%02d/%02d" % (1 + i % 12, 1 + i % 28, 80 + i % 20))
        elif "%" in low:
            row.append(str(1 + i % 6))
        elif "price" in low or "fee" in low or "residual" in low:
            row.append(str(1000 + (i * 13) % 90000))
        elif "status" in low:
            row.append(STATUS[i % len(STATUS)])
        else:
            row.append(word_fill(i, len(row), 12))
    w.writerow(row)
