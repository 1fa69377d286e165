#!/usr/bin/env python3
"""Piano roll benchmark: the size of the SVG picture of a long, dense song, the
time the scan takes to write it, and the time a real renderer (rsvg-convert)
takes to draw it.

Generates a 20-minute song of 30,000 notes on 16 channels (format 1, one track a
channel, a tempo change every minute), scans it with and without -g, and draws
the picture into a PNG file.

  bench/piano_roll_bench.py [--minutes 20] [--notes 30000] [--binary build/tonquil] [--keep DIR]

Not a test: the figures depend on the machine and its load.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from smf_bytes import var_len  # noqa: E402

DIVISION = 480




def track(events):
    body, last = bytearray(), 0
    for tick, data in sorted(events, key=lambda e: e[0]):
        body += var_len(tick - last) + data
        last = tick
    body += var_len(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def make_song(minutes, notes, seed=1):
    rng = random.Random(seed)
    ticks_per_minute = 120 * DIVISION  # at 120 BPM; the tempo wanders around it
    total = minutes * ticks_per_minute
    tempo = [(m * ticks_per_minute, b"\xff\x51\x03" + rng.randint(400000, 600000).to_bytes(3, "big"))
             for m in range(minutes)]
    tracks = [tempo + [(0, b"\xff\x03\x0dBenchmark \xe2\x99\xab")]]
    per_channel = notes // 16
    for channel in range(16):
        events = []
        for _ in range(per_channel):
            start = rng.randrange(total - DIVISION)
            note = 36 if channel == 9 else rng.randint(40, 90)
            events.append((start, bytes([0x90 | channel, note, rng.randint(40, 127)])))
            events.append((start + rng.randint(30, DIVISION), bytes([0x80 | channel, note, 0])))
        tracks.append(events)
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION)
    return header + b"".join(track(t) for t in tracks), per_channel * 16


def timed(command):
    start = time.monotonic()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=int, default=20)
    parser.add_argument("--notes", type=int, default=30000)
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "tonquil"))
    parser.add_argument("--keep", help="write the song, the picture and its PNG into this folder")
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="tonquil-roll-")
    os.makedirs(folder, exist_ok=True)
    song_path, svg_path, png_path = (os.path.join(folder, n) for n in ("long.mid", "long.svg", "long.png"))
    song, count = make_song(args.minutes, args.notes)
    open(song_path, "wb").write(song)

    scan = min(timed([args.binary, song_path, "S"]) for _ in range(3))
    with_roll = min(timed([args.binary, song_path, "S", "-g" + svg_path]) for _ in range(3))
    size = os.path.getsize(svg_path)
    print(f"song: {args.minutes} minutes, {count} notes on 16 channels, {len(song)} bytes")
    print(f"scan alone {scan:.3f} s; scan writing the piano roll {with_roll:.3f} s "
          f"(the picture costs {with_roll - scan:.3f} s)")
    print(f"picture: {size} bytes ({size / count:.1f} bytes a note)")
    renderer = shutil.which("rsvg-convert")
    if renderer:
        drawn = timed([renderer, "-f", "png", "-o", png_path, svg_path])
        print(f"rsvg-convert draws it in {drawn:.3f} s ({os.path.getsize(png_path)} bytes of PNG)")
    else:
        print("rsvg-convert is not installed (Debian: librsvg2-bin): drawing not timed")


if __name__ == "__main__":
    sys.exit(main())
