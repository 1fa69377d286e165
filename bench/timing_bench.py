#!/usr/bin/env python3
"""Timing benchmark: how close to its due time each message reaches an output.

Generates a dense song (16 channels, about 2,000 events a minute) and plays it in
real time into an output where something outside the player notes when each
message arrives: the real-time MIDI capture (-c, which stamps each message with the
time it is delivered at), or the JACK output connected to a recorder client on a
JACK server with the dummy backend (frame resolution: 20.8 us at 48 kHz). A
message's error is its arrival less its due time, less the median of that over the
run (the output latency). Reports the size of the error (median, p99 and maximum,
in microseconds) and the player's CPU time as a share of its wall time.

  bench/timing_bench.py [--seconds 120] [--binary build/tonquil] [--keep DIR] [--terminal]
  bench/timing_bench.py --output jack --as ordinary --latency 0 --load 15
  bench/timing_bench.py --matrix --seconds 30      # the table of bench/TIMING.md
  bench/timing_bench.py --overload --seconds 60    # JACK on an overloaded machine, five runs a row

--as ordinary runs the player as the user nobody (no real-time priority), --as
realtime as root (the player then takes SCHED_FIFO 10); --load N runs N busy
processes beside it; --latency MS is the player's -b option. Run it as root.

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
import shutil
import signal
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


def busy_processes(count):
    """count processes that keep one core each busy, until they are ended."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def user_prefix(who):
    """The command that runs the player as who: self; ordinary, the user nobody, whom
    the player's request for a real-time priority is refused; realtime, root, whom it
    is granted (where the machine lets root raise another user's rtprio limit, that
    user with the limit would do as well)."""
    if who == "ordinary":
        return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    return []


class JackRecorder:
    """A dummy-backend JACK server of its own and the outside recorder on it."""

    def __init__(self, recorder_binary, folder):
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=f"tonquil-timing-{os.getpid()}",
                        JACK_PROMISCUOUS_SERVER="nogroup", HOME=folder)
        self.server = subprocess.Popen(["jackd", "-n", self.env["JACK_DEFAULT_SERVER"], "-d", "dummy", "-r", "48000",
                                        "-p", "256"], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.path = os.path.join(folder, "jack-recording.txt")
        for _ in range(100):
            time.sleep(0.1)
            self.recorder = subprocess.Popen([recorder_binary, self.path], env=self.env, stdout=subprocess.PIPE,
                                             stderr=subprocess.DEVNULL, text=True)
            line = self.recorder.stdout.readline()
            if line.startswith("# ready "):
                self.port = line.split()[2]
                return
            self.recorder.wait()
        raise SystemExit("the JACK server did not come up")

    def stop(self):
        """The recorded (time_us, message) of every message, from the frames."""
        self.recorder.send_signal(signal.SIGTERM)
        self.recorder.wait()
        self.server.send_signal(signal.SIGTERM)
        self.server.wait()
        lines = open(self.path).read().split("\n")
        rate = int(lines[0].split()[1])
        out = []
        for line in lines[1:]:
            if line:
                frame, *hex_bytes = line.split()
                out.append((int(frame) * 1_000_000 / rate, bytes(int(b, 16) for b in hex_bytes)))
        return out


def measure(args, output, who, latency, load):
    """One run; returns a dict of the figures."""
    here = os.path.dirname(os.path.abspath(__file__))
    folder = args.keep or tempfile.mkdtemp(prefix="tonquil-timing-")
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o777)  # the player may run as another user
    song_path = os.path.join(folder, "dense.mid")
    capture_path = os.path.join(folder, "dense-capture.mid")
    song, due = make_song(args.seconds)
    with open(song_path, "wb") as f:
        f.write(song)
    if os.path.exists(capture_path):
        os.remove(capture_path)

    jack = None
    env = None
    options = args.options.split() + ([f"-b{latency}"] if latency is not None else [])
    if output == "jack":
        recorder = args.recorder or os.path.join(os.path.dirname(args.binary), "bench", "jack_timing_recorder")
        jack = JackRecorder(recorder, folder)
        env = jack.env
        target = ["-n", "-r", "-j" + jack.port]
    else:
        target = ["-c" + capture_path]
    busy = busy_processes(load)
    load_before = os.getloadavg()[0]
    code = -1
    try:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        command = user_prefix(who) + args.wrap.split() + [args.binary, song_path] + target + options
        screen = bytearray()
        if args.terminal:
            code = run_on_terminal(command, screen)
        else:
            with open(os.devnull, "rb") as no_keys, open(os.devnull, "wb") as quiet:
                run = subprocess.run(command, stdin=no_keys, stdout=quiet, stderr=subprocess.PIPE, env=env)
                code = run.returncode
                screen.extend(run.stderr)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        load_after = os.getloadavg()[0]
    finally:
        for p in busy:
            p.kill()
            p.wait()
        if code == -1 and jack:  # the player could not be run at all
            jack.stop()
    # The busy processes are ended and waited for only after the player's time is
    # taken, so it holds the player's alone.
    recorded = jack.stop() if jack else None  # the server and recorder end whatever the run gave
    if code != 0:
        sys.exit(f"tonquil ended with exit code {code}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if recorded is None:
        recorded = read_capture(capture_path)

    # The silence sweep (all notes off, all sound off) is no message of the song; it may
    # be stamped before the song's last messages, which leave an output latency late.
    heard = [m for m in recorded if not (m[1][0] & 0xF0 == 0xB0 and m[1][1] in (120, 123))]
    # Each message heard is matched with the next message of the song that has its bytes
    # (looked for among the next 64, so that a message heard twice or out of place is
    # not matched far ahead): those passed over were lost; a heard message with no match
    # came twice or out of order.
    pairs, at, unmatched = [], 0, 0
    for h in heard:
        k = at
        while k < min(len(due), at + 64) and due[k][1] != h[1]:
            k += 1
        if k == min(len(due), at + 64):
            unmatched += 1
            continue
        pairs.append((h, due[k]))
        at = k + 1
    lost = len(due) - len(pairs)
    in_order = unmatched == 0 and len(heard) == len(pairs)
    # An unmatched message that repeats one heard just before: a period read twice.
    repeats = 0
    for i, h in enumerate(heard):
        if any(h[1] == earlier[1] for earlier in heard[max(0, i - 64):i]) and \
                sum(1 for d in due if d[1] == h[1]) < sum(1 for e in heard[:i + 1] if e[1] == h[1]):
            repeats += 1
    if not pairs:
        sys.exit(f"the {output} recording holds none of the song's messages")
    # Each message's lateness beside the others': its arrival less its due time, less
    # the median of that over the run (the output latency and the clocks' offset).
    offsets = sorted(h[0] - d[0] for h, d in pairs)
    reference = offsets[len(offsets) // 2]
    errors = sorted(round(h[0] - d[0] - reference) for h, d in pairs)
    late = sorted(abs(e) for e in errors)
    text = screen.decode(errors="replace")
    late_periods = 0
    for line in text.splitlines():
        if line.startswith("JACK: ") and " late;" in line:
            late_periods = int(line.split()[1])
    return {"messages": len(due), "median": percentile(late, 50), "p99": percentile(late, 99), "max": late[-1],
            "min": errors[0], "over200": sum(1 for e in late if e > 200), "over1000": sum(1 for e in late if e > 1000),
            "lost": lost, "in_order": in_order, "repeats": repeats, "late_periods": late_periods,
            "cpu": cpu, "wall": wall, "load": (load_before + load_after) / 2, "screen": screen}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=120, help="length of the song (default 120)")
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "tonquil"))
    parser.add_argument("--recorder", help="the JACK recorder (default: bench/jack_timing_recorder beside the binary)")
    parser.add_argument("--keep", help="write the song and the capture into this folder")
    parser.add_argument("--wrap", default="", help="a command to run the player under, e.g. 'chrt -f 10'")
    parser.add_argument("--terminal", action="store_true", help="run on a pseudo-terminal: the status line is drawn")
    parser.add_argument("--options", default="", help="more options for the player, e.g. '-i' (no status line)")
    parser.add_argument("--output", choices=["capture", "jack"], default="capture")
    parser.add_argument("--as", dest="who", choices=["self", "ordinary", "realtime"], default="self")
    parser.add_argument("--latency", type=int, help="the player's output latency in ms (-b); default: its own")
    parser.add_argument("--load", type=int, default=0, help="busy processes beside the player")
    parser.add_argument("--matrix", action="store_true", help="every output, user, load and latency 0 / 10 ms")
    parser.add_argument("--overload", action="store_true",
                        help="JACK, default latency: as an ordinary user with twice as many busy processes as "
                             "cores, and at real-time priority with one per core; --runs runs of each")
    parser.add_argument("--runs", type=int, default=5, help="runs of each row of --overload (default 5)")
    args = parser.parse_args()

    if args.overload:
        cores = os.cpu_count() or 1
        print("| user | busy | run | load average | messages | lost | order kept | heard twice | median | p99 | max | "
              "late periods |")
        print("|---|---|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|")
        for who, load in (("ordinary", 2 * cores), ("realtime", cores)):
            for run in range(1, args.runs + 1):
                r = measure(args, "jack", who, None, load)
                print(f"| {who} | x{load} | {run} | {r['load']:.1f} | {r['messages']} | {r['lost']} | "
                      f"{'yes' if r['in_order'] else 'no'} | {r['repeats']} | {r['median']} us | {r['p99']} us | {r['max']} us | "
                      f"{r['late_periods']} |", flush=True)
        return

    if args.matrix:
        cores = os.cpu_count() or 1
        print("| output | user | load | -b | load average | median | p99 | max | > 200 us | > 1 ms | CPU |")
        print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for output in ("jack", "capture"):
            for who in ("ordinary", "realtime"):
                for load in (0, cores):
                    for latency in (0, 10):
                        r = measure(args, output, who, latency, load)
                        cpu = f"{100 * r['cpu'] / r['wall']:.2f}%"
                        print(f"| {output} | {who} | {'busy x' + str(load) if load else 'idle'} | {latency} | "
                              f"{r['load']:.1f} | {r['median']} us | {r['p99']} us | {r['max']} us | {r['over200']} | "
                              f"{r['over1000']} | {cpu} |", flush=True)
        return

    r = measure(args, args.output, args.who, args.latency, args.load)
    print(f"song: {args.seconds} s, {r['messages']} messages on 16 channels "
          f"({r['messages'] * 60 / args.seconds:.0f} a minute); output {args.output}, as {args.who}, "
          f"{args.load} busy processes, load average {r['load']:.1f}")
    print(f"arrival error, us: median {r['median']}, p99 {r['p99']}, max {r['max']} (min {r['min']})")
    print(f"messages later than 200 us: {r['over200']}, later than 1 ms: {r['over1000']}")
    print(f"messages lost: {r['lost']}, order kept: {'yes' if r['in_order'] else 'no'}, heard twice: {r['repeats']}, "
          f"late periods reported: {r['late_periods']}")
    print(f"CPU: {r['cpu']:.3f} s in {r['wall']:.3f} s wall = {100 * r['cpu'] / r['wall']:.2f}% of one core")
    if args.terminal:
        print(f"status line: drawn {r['screen'].count(b'any key stops')} times ({len(r['screen'])} bytes on the terminal)")
    print("targets (ordinary user, loaded machine, JACK): p99 <= 50 us, max <= 200 us, CPU <= 1%")


if __name__ == "__main__":
    main()
