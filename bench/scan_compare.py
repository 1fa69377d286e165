#!/usr/bin/env python3
"""The cost of a scan beside a plain dump tool: `tonquil SONG S` against `midicsv SONG`.

In one run of this script, taking turns so that the machine's load falls on both:
- the demo song: CPU time (user + system) of one process, the median of --runs;
- a folder of songs (every .mid under it, one process per song): the folder's total
  CPU and wall time, the median of --folder-runs;
- what the program maps for a scan: the shared objects the dynamic loader opens and
  the relocations it does (its LD_DEBUG=files and LD_DEBUG=statistics traces).

  bench/scan_compare.py [--runs 200] [--folder-runs 5] [--binary B]... [--folder DIR]

Default folder: fuzz/corpus/load_scan (118 songs). Needs midicsv (Debian package midicsv).

Not a test: the figures depend on the machine and its load.
"""
import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpu_of(cmds):
    """CPU and wall seconds of running the commands one after the other."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    for cmd in cmds:
        subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wall


def loader_trace(cmd, what):
    env = dict(os.environ, LD_DEBUG=what)
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          env=env, text=True).stderr


def mapped_objects(cmd):
    return sorted(set(re.findall(r"file=(\S+)", loader_trace(cmd, "files"))))


def relocations(cmd):
    found = re.search(r"number of relocations: (\d+)", loader_trace(cmd, "statistics"))
    return int(found.group(1)) if found else -1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--folder-runs", type=int, default=5)
    ap.add_argument("--binary", action="append", help="tonquil binaries (default build-bench/tonquil)")
    ap.add_argument("--folder", default=os.path.join(ROOT, "fuzz", "corpus", "load_scan"))
    ap.add_argument("--song", default=os.path.join(ROOT, "examples", "demo.mid"))
    ap.add_argument("--list-objects", action="store_true", help="print the shared objects each maps")
    a = ap.parse_args()
    binaries = a.binary or [os.path.join(ROOT, "build-bench", "tonquil")]
    songs = sorted(os.path.join(d, f) for d, _, files in os.walk(a.folder) for f in files
                   if f.lower().endswith(".mid"))
    # midicsv never ends on some damaged songs: those are left out of the folder.
    hanging = []
    for song in list(songs):
        try:
            subprocess.run(["midicsv", song], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=5)
        except subprocess.TimeoutExpired:
            songs.remove(song)
            hanging.append(os.path.relpath(song, a.folder))
    programs = [(b, lambda b, s: [b, s, "S"]) for b in binaries] + [("midicsv", lambda _, s: ["midicsv", s])]

    demo = {name: [] for name, _ in programs}
    for _ in range(a.runs):
        for name, cmd in programs:
            demo[name].append(cpu_of([cmd(name, a.song)])[0])
    folder = {name: [] for name, _ in programs}
    for _ in range(a.folder_runs):
        for name, cmd in programs:
            folder[name].append(cpu_of([cmd(name, s) for s in songs]))

    print("demo: %s, %d runs; folder: %d songs, %d runs (medians)" %
          (os.path.basename(a.song), a.runs, len(songs), a.folder_runs))
    if hanging:
        print("left out, midicsv does not end on them: " + " ".join(hanging))
    print("%-40s %12s %14s %15s %9s %12s" %
          ("program", "demo CPU ms", "folder CPU s", "folder wall s", "objects", "relocations"))
    for name, cmd in programs:
        objects = mapped_objects(cmd(name, a.song))
        print("%-40s %12.2f %14.3f %15.3f %9d %12d" %
              (name[-40:], 1000 * statistics.median(demo[name]), statistics.median(c for c, _ in folder[name]),
               statistics.median(w for _, w in folder[name]), len(objects), relocations(cmd(name, a.song))))
        if a.list_objects:
            print("    " + " ".join(objects))


if __name__ == "__main__":
    sys.exit(main())
