#!/usr/bin/env python3
"""Writes a reproducible file of mixed text and binary for timing the LZFSE
tool as a whole process: the same size and seed give the same bytes on any
machine, so figures taken apart can be set side by side.

    python3 bench/lzfse_sample.py OUT [MEGABYTES=80] [SEED=48]

The file is made of 64 KiB pieces, each one kind picked at random: prose from
a fixed vocabulary, log lines of JSON with counters and times, little-endian
records whose fields change slowly, float samples, long runs of one pattern
and a few pieces of noise that do not compress at all. Each kind drives the
decoder down another path (long literal runs, short matches, long matches).
"""

import array
import math
import random
import struct
import sys

PIECE = 64 * 1024

WORDS = (
    "the of and to in a is that for it as was with be by on not he this are or his from at which but have an they "
    "you were her she there one all we their been has when who will more no if out so said what up its about into "
    "than them can only other new some could time these two may then do first any my now such like our over man me "
    "even most made after also did many before must through back years where much your way well down should because "
    "each just those people how too little state good very make world still own see men work long get here between "
    "both life being under never day same another know while last might us great old year off come since against go "
    "came right used take three drawing screen phone stroke canvas overlay presenter marker colour width pointer"
).split()
WEIGHTS = [1.0 / (rank + 1) for rank in range(len(WORDS))]


def prose(rng):
    out = []
    size = 0
    while size < PIECE:
        sentence = " ".join(rng.choices(WORDS, WEIGHTS, k=rng.randint(4, 22)))
        sentence = sentence[0].upper() + sentence[1:] + rng.choice((". ", ". ", ", ", "; ", "? ", ".\n\n"))
        out.append(sentence)
        size += len(sentence)
    return "".join(out).encode()[:PIECE]


def log_lines(rng, clock):
    out = []
    size = 0
    while size < PIECE:
        clock[0] += rng.randint(1, 900)
        line = ('{"t":%d,"device":"%08x","kind":"%s","x":%.3f,"y":%.3f,"n":%d}\n' %
                (clock[0], rng.getrandbits(12), rng.choice(("begin", "points", "points", "points", "end")), rng.random(),
                 rng.random(), rng.randint(0, 4000)))
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:PIECE]


def records(rng):
    ids = array.array("I")
    values = array.array("i")
    level = rng.randint(-1000, 1000)
    for i in range(PIECE // 8):
        level += rng.randint(-3, 3)
        ids.append(i // 4)
        values.append(level)
    out = bytearray()
    for a, b in zip(ids, values):
        out += struct.pack("<Ii", a, b)
    return bytes(out)


def samples(rng):
    phase = rng.random() * 6.283
    step = rng.uniform(0.001, 0.05)
    data = array.array("f", (math.sin(phase + i * step) for i in range(PIECE // 4)))
    if sys.byteorder != "little":
        data.byteswap()
    return data.tobytes()


def runs(rng):
    pattern = bytes(rng.getrandbits(8) for _ in range(rng.choice((1, 2, 4, 16, 100))))
    return (pattern * (PIECE // len(pattern) + 1))[:PIECE]


def noise(rng):
    return rng.getrandbits(PIECE * 8).to_bytes(PIECE, "little")


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 80
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 48)
    clock = [1_700_000_000_000]
    kinds = (prose, prose, prose, lambda r: log_lines(r, clock), lambda r: log_lines(r, clock), records, samples, runs,
             noise)
    with open(sys.argv[1], "wb") as out:
        for _ in range(megabytes * 1024 * 1024 // PIECE):
            out.write(rng.choice(kinds)(rng))


if __name__ == "__main__":
    main()
