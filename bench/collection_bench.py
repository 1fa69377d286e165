#!/usr/bin/env python3
"""Collection benchmark: a folder of songs rendered and scanned on every core.

Builds a collection of at least 200 songs: every .mid of the public corpus folder
given (if any) and generated songs (format 1, a melodic channel or three and drums,
30 to 90 seconds, fixed seeds), then measures:

  render  `tonquil DIR -wOUT/` (songs side by side, one process per song) against the
          same songs one after the other (`tonquil SONG -wOUT/SONG.wav`, one process
          at a time): songs per second and the speed-up;
  scan    `tonquil DIR S -q -o-` (JSON Lines) against one process per song one after
          the other (`tonquil SONG S -q -o-` in a loop).

  bench/collection_bench.py [--binary build/tonquil] [--corpus DIR] [--songs 200]
                            [--soundfont SF2] [--keep DIR]

Not a test: the figures depend on the machine, its cores and its load.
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

DIVISION = 96


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events):
    events.sort(key=lambda e: e[0])
    body, now = b"", 0
    for tick, data in events:
        body += var_len(tick - now) + data
        now = tick
    body += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def generated_song(seed):
    """A song of 30 to 90 s at 100 to 140 BPM: a few melodic channels and drums."""
    rng = random.Random(seed)
    bpm = rng.randint(100, 140)
    beats = int(rng.randint(30, 90) * bpm / 60)
    tempo = 60_000_000 // bpm
    name = f"Generated {seed}".encode()
    tracks = [track([(0, b"\xff\x03" + var_len(len(name)) + name),
                     (0, b"\xff\x58\x04\x04\x02\x18\x08"),
                     (0, b"\xff\x51\x03" + tempo.to_bytes(3, "big"))])]
    for channel in range(rng.randint(1, 3)):
        events = [(0, bytes([0xC0 | channel, rng.randrange(128)]))]
        for beat in range(beats):
            for _ in range(rng.randint(1, 3)):
                note = rng.randint(48, 84)
                start = beat * DIVISION + rng.choice((0, 24, 48, 72))
                events.append((start, bytes([0x90 | channel, note, rng.randint(50, 110)])))
                events.append((start + rng.choice((24, 48, 96)), bytes([0x80 | channel, note, 0])))
        tracks.append(track(events))
    drums = []
    for beat in range(beats):
        for note, offset in ((36, 0), (42, 0), (42, 48), (38, 96 if beat % 2 else 0)):
            drums.append((beat * DIVISION + offset % DIVISION, bytes([0x99, note, 100])))
            drums.append((beat * DIVISION + offset % DIVISION + 12, bytes([0x89, note, 0])))
    tracks.append(track(drums))
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION) + b"".join(tracks)


def build_collection(folder, corpus, count):
    songs = []
    if corpus and os.path.isdir(corpus):
        for root, _, names in os.walk(corpus):
            for name in sorted(names):
                if name.lower().endswith(".mid"):
                    target = os.path.join(folder, f"corpus-{len(songs):03d}-{name}")
                    shutil.copyfile(os.path.join(root, name), target)
                    songs.append(target)
    seed = 0
    while len(songs) < count:
        target = os.path.join(folder, f"generated-{seed:03d}.mid")
        open(target, "wb").write(generated_song(seed))
        songs.append(target)
        seed += 1
    return sorted(songs)


def timed(command, **kwargs):
    start = time.monotonic()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   **kwargs)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build/tonquil")
    parser.add_argument("--corpus", default="")
    parser.add_argument("--songs", type=int, default=200)
    parser.add_argument("--soundfont", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    parser.add_argument("--keep", default="")
    args = parser.parse_args()
    tonquil = os.path.abspath(args.binary)
    work = args.keep or tempfile.mkdtemp(prefix="collection-bench-")
    songs_dir = os.path.join(work, "songs")
    os.makedirs(songs_dir, exist_ok=True)
    songs = build_collection(songs_dir, args.corpus, args.songs)
    cores = len(os.sched_getaffinity(0))
    print(f"collection: {len(songs)} songs in {songs_dir}; {cores} cores")

    sf = "-f" + args.soundfont
    side = os.path.join(work, "side-by-side") + "/"
    shutil.rmtree(side, ignore_errors=True)
    parallel = timed([tonquil, songs_dir, "-w" + side, sf, "-q"])
    alone_dir = os.path.join(work, "one-after-another")
    shutil.rmtree(alone_dir, ignore_errors=True)
    os.makedirs(alone_dir)
    start = time.monotonic()
    for i, song in enumerate(songs):
        subprocess.run([tonquil, song, "-w" + os.path.join(alone_dir, f"{i:03d}.wav"), sf, "-q"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sequential = time.monotonic() - start
    print(f"render side by side:     {parallel:7.2f} s  {len(songs) / parallel:7.1f} songs/s")
    print(f"render one after other:  {sequential:7.2f} s  {len(songs) / sequential:7.1f} songs/s")
    print(f"render speed-up:         {sequential / parallel:7.2f}x on {cores} cores")

    jsonl = os.path.join(work, "songs.jsonl")
    start = time.monotonic()
    with open(jsonl, "wb") as out:
        subprocess.run([tonquil, songs_dir, "S", "-q", "-o-"], stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.DEVNULL)
    scan_parallel = time.monotonic() - start
    records = sum(1 for _ in open(jsonl, "rb"))
    start = time.monotonic()
    for song in songs:
        subprocess.run([tonquil, song, "S", "-q", "-o-"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    scan_sequential = time.monotonic() - start
    print(f"scan to JSON Lines:      {scan_parallel:7.2f} s  {len(songs) / scan_parallel:7.1f} songs/s"
          f"  ({records} records)")
    print(f"scan, process per song:  {scan_sequential:7.2f} s  {len(songs) / scan_sequential:7.1f} songs/s")
    print(f"scan speed-up:           {scan_sequential / scan_parallel:7.2f}x")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
