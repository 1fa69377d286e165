#!/usr/bin/env python3
"""Timing benchmark: how close to its due time each message leaves the player.

Generates a dense song (16 channels, about 2,000 events a minute), plays it in
real time into the real-time MIDI capture (-c), and compares each captured
message's arrival with its due time, both counted from the first message.
Reports the error (median, p99, maximum, in microseconds) and the process's CPU
time as a share of its wall time.

  bench/timing_bench.py [--seconds 120] [--binary build/tonquil] [--keep DIR] [--terminal]

With --terminal the player runs on a pseudo-terminal of its own (its controlling
terminal and standard input, no key typed), so it draws its status line while it
plays, as at a user's terminal; --terminal --options=-i is the same run without it.

Not a test: the figures depend on the machine and its load.
"""
import argparse
import fcntl
import os
import random
import resource
import subprocess
import sys
import tempfile
import termios
import threading
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from smf_bytes import var_len  # noqa: E402

DIVISION = 480
TEMPO_US = 500_000
MICROS_PER_TICK = TEMPO_US // DIVISION  # the player truncates the rate: 1041 us
EVENTS_PER_MINUTE = 2000




def chunk(kind, body):
    return kind + len(body).to_bytes(4, "big") + body


def make_song(seconds, seed=1):
    """A format 0 song: notes on all 16 channels at irregular times, chords
    included. Returns the file's bytes and the list of (due_us, message)."""
    rng = random.Random(seed)
    events = []  # (tick, message bytes)
    total_ticks = seconds * 1_000_000 // MICROS_PER_TICK
    chord_share = 0.2  # of the notes start with the one before
    # A note gives two events; the gaps between notes that are not chord notes make up the time.
    mean_gap = 60_000_000 / EVENTS_PER_MINUTE / MICROS_PER_TICK * 2 / (1 - chord_share)
    tick = 0
    while True:
        tick += int(rng.expovariate(1 / mean_gap)) if rng.random() >= chord_share else 0
        length = rng.randint(20, 960)
        if tick + length >= total_ticks:
            break
        channel = rng.randrange(16)
        note = rng.randint(36, 96)
        events.append((tick, bytes([0x90 | channel, note, rng.randint(30, 127)])))
        events.append((tick + length, bytes([0x80 | channel, note, 64])))
    events.sort(key=lambda e: e[0])  # stable: simultaneous events keep their order

    body = bytearray(b"\x00\xff\x51\x03" + TEMPO_US.to_bytes(3, "big"))
    last = 0
    for tick, message in events:
        body += var_len(tick - last) + message
        last = tick
    body += var_len(0) + b"\xff\x2f\x00"
    header = chunk(b"MThd", (0).to_bytes(2, "big") + (1).to_bytes(2, "big") + DIVISION.to_bytes(2, "big"))
    song = header + chunk(b"MTrk", bytes(body))
    return song, [(tick * MICROS_PER_TICK, message) for tick, message in events]


def read_capture(path):
    """(time_us, message) of every MIDI message in a capture: one track, one tick a
    microsecond, every event with its status byte."""
    data = open(path, "rb").read()
    assert data[:4] == b"MThd" and data[14:18] == b"MTrk", "not a capture"
    at, tick, out = 22, 0, []

    def read_var():
        nonlocal at
        value = 0
        while True:
            byte = data[at]
            at += 1
            value = (value << 7) | (byte & 0x7F)
            if not byte & 0x80:
                return value

    while at < len(data):
        tick += read_var()
        status = data[at]
        if status == 0xFF:
            at += 2
            n = read_var()
            at += n
        elif status in (0xF0, 0xF7):
            at += 1
            n = read_var()
            out.append((tick, bytes([0xF0]) + data[at:at + n]))
            at += n
        else:
            n = 2 if (status & 0xE0) == 0xC0 else 3
            out.append((tick, data[at:at + n]))
            at += n
    return out


def run_on_terminal(command, screen):
    """Runs command with a new pseudo-terminal as its controlling terminal and
    standard input (standard output to /dev/null); what it shows there goes into screen."""
    master, slave = os.openpty()

    def take_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    def read_screen():
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            screen.extend(data)

    reader = threading.Thread(target=read_screen, daemon=True)
    reader.start()
    with open(os.devnull, "wb") as quiet:
        code = subprocess.call(command, stdin=slave, stdout=quiet, stderr=slave, preexec_fn=take_terminal)
    os.close(slave)
    reader.join(timeout=2)
    os.close(master)
    return code


def percentile(sorted_values, p):
    index = min(len(sorted_values) - 1, max(0, round(p / 100 * (len(sorted_values) - 1))))
    return sorted_values[index]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=120, help="length of the song (default 120)")
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "tonquil"))
    parser.add_argument("--keep", help="write the song and the capture into this folder")
    parser.add_argument("--wrap", default="", help="a command to run the player under, e.g. 'chrt -f 10'")
    parser.add_argument("--terminal", action="store_true", help="run on a pseudo-terminal: the status line is drawn")
    parser.add_argument("--options", default="", help="more options for the player, e.g. '-i' (no status line)")
    args = parser.parse_args()

    folder = args.keep or tempfile.mkdtemp(prefix="tonquil-timing-")
    os.makedirs(folder, exist_ok=True)
    song_path = os.path.join(folder, "dense.mid")
    capture_path = os.path.join(folder, "dense-capture.mid")
    song, due = make_song(args.seconds)
    with open(song_path, "wb") as f:
        f.write(song)

    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    command = args.wrap.split() + [args.binary, song_path, "-c" + capture_path] + args.options.split()
    screen = bytearray()
    if args.terminal:
        code = run_on_terminal(command, screen)
    else:
        with open(os.devnull, "rb") as no_keys, open(os.devnull, "wb") as quiet:
            code = subprocess.call(command, stdin=no_keys, stdout=quiet)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if code != 0:
        sys.exit(f"tonquil ended with exit code {code}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

    # The silence sweep (all notes off) is no message of the song; it may be stamped
    # before the song's last messages, which leave an output latency after their due time.
    heard = [m for m in read_capture(capture_path) if not (m[1][0] & 0xF0 == 0xB0 and m[1][1] == 123)]
    if len(heard) != len(due) or any(h[1] != d[1] for h, d in zip(heard, due)):
        sys.exit("the capture does not hold the song's messages in order")
    errors = sorted((h[0] - heard[0][0]) - (d[0] - due[0][0]) for h, d in zip(heard, due))
    late = sorted(abs(e) for e in errors)

    print(f"song: {args.seconds} s, {len(due)} messages on 16 channels "
          f"({len(due) * 60 / args.seconds:.0f} a minute)")
    print(f"arrival error, us: median {percentile(errors, 50)}, p99 {percentile(late, 99)}, "
          f"max {late[-1]} (min {errors[0]})")
    print(f"messages later than 200 us: {sum(1 for e in late if e > 200)}, later than 1 ms: {sum(1 for e in late if e > 1000)}")
    print(f"CPU: {cpu:.3f} s in {wall:.3f} s wall = {100 * cpu / wall:.2f}% of one core")
    if args.terminal:
        print(f"status line: drawn {screen.count(b'any key stops')} times ({len(screen)} bytes on the terminal)")
    print("targets: p99 <= 200 us, max <= 1000 us, CPU <= 2%")


if __name__ == "__main__":
    main()
