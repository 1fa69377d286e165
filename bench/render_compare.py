#!/usr/bin/env python3
"""Offline rendering beside FluidSynth's own file renderer, song by song.

For each song, `tonquil SONG -wOUT.wav -fSOUNDFONT` (for each binary given) and
`fluidsynth -ni -q -F OUT.wav SOUNDFONT SONG` run in turn, `--runs` times, in one
run of this script, so the machine's load falls on all of them alike. Reports the
median wall and CPU time (user + system, the process and its threads) of each, the
ratio of FluidSynth's wall time to tonquil's (above 1: tonquil is faster) and the
geometric mean of the ratios.

  bench/render_compare.py [--runs 5] [--soundfont SF2] [--binary B]... [SONG...]

Without songs it renders the demo, the larger songs of fuzz/corpus/load_scan and two
generated dense songs (written into --work). FluidSynth's defaults hold for both
programs: 44,100 Hz, reverb and chorus on. Needs the fluidsynth program (Debian
package fluidsynth).

Not a test: the figures depend on the machine and its load.
"""
import argparse
import math
import os
import random
import resource
import statistics
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_SONGS = [
    "examples/demo.mid",
    "fuzz/corpus/load_scan/fq/midi/twinkle.mid",
    "fuzz/corpus/load_scan/test-midi-files/test-all-gm-sounds.mid",
    "fuzz/corpus/load_scan/test-midi-files/test-all-gm2-sounds.mid",
    "fuzz/corpus/load_scan/test-midi-files/test-all-gm-percussion.mid",
    "fuzz/corpus/load_scan/test-midi-files/test-all-microsoft-gs-wavetable-synth-sounds.mid",
    "fuzz/corpus/load_scan/test-midi-files/test-rpn-00-00-pitch-bend-range.mid",
]


def varlen(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def track(events):
    body, now = b"", 0
    for tick, data in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        body += varlen(tick - now) + data
        now = tick
    body += varlen(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def dense_song(path, minutes, voices_per_channel, seed):
    """Eight melodic channels in chords and runs plus drums: dozens of voices at once."""
    division, beats = 96, int(minutes * 120)
    rng = random.Random(seed)
    tracks = [track([(0, b"\xff\x51\x03\x07\xa1\x20")])]
    for channel, program in enumerate([0, 24, 33, 48, 56, 73, 80, 89]):
        ev = [(0, bytes([0xC0 | channel, program]))]
        step = division // (1 + channel % 4)
        for t in range(0, beats * division, step):
            for _ in range(voices_per_channel):
                key = 36 + 6 * channel + rng.randrange(24)
                ev.append((t, bytes([0x90 | channel, key, 60 + rng.randrange(60)])))
                ev.append((t + step - 1, bytes([0x80 | channel, key, 0])))
        tracks.append(track(ev))
    drums = []
    for beat in range(beats * 2):
        t = beat * division // 2
        for key in ([36] if beat % 2 == 0 else [38]) + [42]:
            drums.append((t, bytes([0x99, key, 100])))
            drums.append((t + division // 4, bytes([0x89, key, 0])))
    tracks.append(track(drums))
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), division)
    with open(path, "wb") as f:
        f.write(header + b"".join(tracks))


def measure(cmd):
    """Wall and CPU seconds of one run of cmd."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--soundfont", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    ap.add_argument("--binary", action="append", help="tonquil binaries (default build-bench/tonquil)")
    ap.add_argument("--work", default=os.path.join(ROOT, "build-bench", "render-compare"))
    ap.add_argument("--options", default="", help="extra tonquil options, space-separated")
    ap.add_argument("songs", nargs="*")
    a = ap.parse_args()
    binaries = a.binary or [os.path.join(ROOT, "build-bench", "tonquil")]
    os.makedirs(a.work, exist_ok=True)
    songs = a.songs
    if not songs:
        songs = [os.path.join(ROOT, s) for s in DEFAULT_SONGS]
        for name, minutes, voices in (("dense-1min.mid", 1, 1), ("dense-3min.mid", 3, 1), ("denser-2min.mid", 2, 3)):
            path = os.path.join(a.work, name)
            dense_song(path, minutes, voices, 1)
            songs.append(path)
    out = os.path.join(a.work, "out.wav")
    extra = a.options.split()

    head = "%-44s" % "song"
    for i, _ in enumerate(binaries):
        head += " %9s %9s" % ("t%d wall" % i, "t%d cpu" % i)
    head += " %9s %9s" + " %7s" * len(binaries)
    print(head % (("fs wall", "fs cpu") + tuple("ratio%d" % i for i in range(len(binaries)))))
    ratios = [[] for _ in binaries]
    for song in songs:
        runs = {b: [] for b in binaries}
        theirs = []
        for _ in range(a.runs):
            for b in binaries:
                runs[b].append(measure([b, song, "-w" + out, "-f" + a.soundfont] + extra))
            theirs.append(measure(["fluidsynth", "-ni", "-q", "-F", out, a.soundfont, song]))
        fs_wall = statistics.median(w for w, _ in theirs)
        fs_cpu = statistics.median(c for _, c in theirs)
        line = "%-44s" % os.path.basename(song)[:44]
        row_ratios = []
        for i, b in enumerate(binaries):
            wall = statistics.median(w for w, _ in runs[b])
            cpu = statistics.median(c for _, c in runs[b])
            line += " %9.3f %9.3f" % (wall, cpu)
            ratios[i].append(fs_wall / wall)
            row_ratios.append(fs_wall / wall)
        line += " %9.3f %9.3f" % (fs_wall, fs_cpu)
        line += "".join(" %7.2f" % r for r in row_ratios)
        print(line, flush=True)
    print("geometric mean of the ratios: " +
          ", ".join("%.2f" % math.exp(sum(map(math.log, r)) / len(r)) for r in ratios))


if __name__ == "__main__":
    sys.exit(main())
