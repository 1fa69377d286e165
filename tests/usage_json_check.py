#!/usr/bin/env python3
"""Checks the scan's JSON report against its printed report on every song in the
folders given: the same header, track lengths, text events, program changes,
channels, notes and playing time.

  usage_json_check.py TONQUIL OUT_DIR FOLDER...

Every .mid below each folder is scanned with -o; the printed report is read back
from standard output and each number compared with the JSON. A song that does not
load writes a record of its own: its name, the printed status text and a reason.
Every record carries the schema version. Each song is scanned again with -o-: then
standard output holds the same record on one line and nothing else, and the
printed texts reach the console (standard error here: the run has no terminal)
byte for byte. Exit code 0 when every song agrees.
"""
import json
import os
import subprocess
import sys


def mmss(seconds):
    seconds = int(seconds)
    return f"{seconds // 60:02d}:{seconds % 60:02d}"


def right(value, width):
    return str(value).rjust(width)


def raw_forms(text):
    """The bytes the printed report may hold for a JSON text: UTF-8 as it is, or the
    Latin-1 bytes it was read from."""
    forms = [text.encode("utf-8")]
    try:
        forms.append(text.encode("latin-1"))
    except UnicodeEncodeError:
        pass
    return forms


def expected_playback_lines(report):
    """The queues of lines the scan prints as it meets them, each in printed order:
    a track's text events, and a track's program changes on one channel."""
    queues = {}
    for track in report["tracks"]:
        queues[("text", track["track"])] = [
            [prefix + form + b"\n" for form in raw_forms(event["text"])]
            for event in track["text_events"]
            for prefix in [f"{mmss(event['time'])} Track {right(track['track'], 2)}: ".encode()]
        ]
    for channel in report["channels"]:  # in printed order within each track and channel
        for p in channel["program_changes"]:
            line = (f"{mmss(p['time'])} Track {right(p['track'], 2)} Chan {right(channel['channel'], 2)} "
                    f"Program change: {right(p['program'], 3)}\n").encode()
            queues.setdefault(("program", p["track"], channel["channel"]), []).append([line])
    return queues


def check_playback_lines(region, report):
    """The lines between "Scanning..." and the report: each is the next line of one
    track's queue, and every queue is used up."""
    queues = expected_playback_lines(report)
    at = 0
    while at < len(region):
        for key, queue in queues.items():
            if queue and any(region.startswith(form, at) for form in queue[0]):
                form = next(form for form in queue[0] if region.startswith(form, at))
                at += len(form)
                queue.pop(0)
                break
        else:
            return f"unexpected printed line at byte {at}: {region[at:at + 80]!r}"
    left = {key: len(queue) for key, queue in queues.items() if queue}
    return f"lines never printed: {left}" if left else None


SCHEMA = 1
STATUS = b"MIDI File Status: "


def run_scan(tonquil, song, json_arg):
    # A session of its own: no controlling terminal, so the console is standard error.
    return subprocess.run([tonquil, song, "S", "-o" + json_arg], stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True)


def check_stdout_form(tonquil, song, run, report):
    """-o-: the same record on one line on standard output, the texts on the console."""
    piped = run_scan(tonquil, song, "-")
    lines = piped.stdout.split(b"\n")
    if len(lines) != 2 or lines[1] != b"":
        return f"-o- wrote {len(lines) - 1} lines on standard output"
    if json.loads(lines[0]) != report:
        return "-o- wrote another record than the file holds"
    if piped.stderr != run.stdout or piped.returncode != run.returncode:
        return f"-o-: the console's text differs from the printed text: {piped.stderr[-200:]!r}"
    return None


def check_failed_load(out, report):
    status = out[out.index(STATUS) + len(STATUS):].split(b"\n")[0].decode("latin-1")
    if set(report) != {"schema", "file", "status", "reason"}:
        return f"a failed load's record holds {sorted(report)}"
    if report["status"] != status or not report["reason"]:
        return f"a failed load's record says {report['status']!r} ({report['reason']!r}), the printed status {status!r}"
    return None


def check(tonquil, song, json_path):
    if os.path.exists(json_path):
        os.unlink(json_path)
    run = run_scan(tonquil, song, json_path)
    out = run.stdout
    if not os.path.exists(json_path):
        return f"no JSON written (exit code {run.returncode}: {run.stderr!r})"
    report = json.load(open(json_path, encoding="utf-8"))
    if report.get("schema") != SCHEMA:
        return f"schema {report.get('schema')!r}, not {SCHEMA}"
    problem = check_stdout_form(tonquil, song, run, report)
    if problem:
        return problem
    if STATUS in out:
        return check_failed_load(out, report)
    if run.returncode != 0:
        return f"exit code {run.returncode}: {run.stderr!r}"
    if report["status"] != "No error":
        return f"a loaded song's status is {report['status']!r}"

    h = report["header"]
    header = f"\nFormat {h['format']}     Tracks {h['tracks']}     Division {h['division']}\n\n".encode()
    if header not in out:
        return f"header {h} not printed"
    for track in report["tracks"]:
        line = f"Reading track {track['track']}, length = {track['length']}\n".encode()
        if line not in out:
            return f"track {track['track']}: {line!r} not printed"

    start = out.index(b"Scanning...\n") + len(b"Scanning...\n")
    end = out.index(b"Channels used by track\n", start)
    problem = check_playback_lines(out[start:end], report)
    if problem:
        return problem

    lines = ["Channels used by track"]
    for track in report["tracks"]:
        if track["channels"]:
            lines.append(f" Track {right(track['track'], 2)}   Channels: " +
                         "".join(right(c, 3) for c in track["channels"]))
    lines.append("Notes used by channel")
    for c in report["channels"]:
        if c["max_notes"] > 0:
            lines.append(f" Channel {right(c['channel'], 2)}   Max notes: {right(c['max_notes'], 2)}"
                         f"    Low: {right(c['low_note']['name'], 4)}  High: {right(c['high_note']['name'], 4)}"
                         f"  Volume: {right(c['loudest_velocity'], 4)}")
    if mmss(report["playing_time_seconds"]) != report["playing_time"] and report["playing_time_seconds"] < 32768:
        return "playing_time and playing_time_seconds differ"
    lines.append(f"Total playing time = {report['playing_time']}")
    expected = ("\n".join(lines) + "\nTonquil 1.5d\n").encode()
    if not out[end:].startswith(expected):
        return f"report differs:\n{out[end:]!r}\nfrom the JSON:\n{expected!r}"
    return None


def main():
    tonquil, out_dir, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(out_dir, exist_ok=True)
    songs = sorted(os.path.join(root, name) for folder in folders for root, _, names in os.walk(folder)
                   for name in names if name.lower().endswith(".mid"))
    failures = 0
    for n, song in enumerate(songs):
        problem = check(tonquil, song, os.path.join(out_dir, f"{n}.json"))
        if problem:
            failures += 1
            print(f"{song}: {problem}")
    print(f"{len(songs) - failures} of {len(songs)} songs: the JSON report holds the printed report's numbers")
    sys.exit(1 if failures or not songs else 0)


if __name__ == "__main__":
    main()
