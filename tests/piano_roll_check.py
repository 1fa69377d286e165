#!/usr/bin/env python3
"""Checks the scan's piano roll: it parses as XML with one bar per note, the legend
names the instruments, the bar lines stand where the time signature and the tempo
put them, and a real SVG renderer (rsvg-convert) draws each note in its channel's
colour, as opaque as its velocity, where the song's times and note numbers put it
(the drums in their lane below), and nothing where no note plays. Songs that last a
year or hold a note for a year give a small picture that says what it folds or
leaves out, and a title holding a code point XML forbids still gives valid XML.

  piano_roll_check.py TONQUIL OUT_DIR

Exit code 77 (skipped) when rsvg-convert is not installed.
"""
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib
from smf_bytes import var_len

SVG = "{http://www.w3.org/2000/svg}"
DIVISION = 96




def song():
    """Format 0, 3/4, 120 BPM then 60 BPM at 3 s: channel 1 (Acoustic Bass) note 60 over
    0-1 s, channel 2 note 72 over 1-2 s at velocity 40, channel 10 note 36 over 2-3 s,
    channel 1 note 64 over 3-4 s, and channel 2 note 67 over 59.5-60.5 s, across the
    first system's end. Two more changes to 60 BPM follow at 3.02 s and 3.04 s, too
    close to the first for labels. Returns the file and the notes as (channel, note,
    start s, end s, velocity)."""
    events = [
        (0, b"\xff\x03\x0dRoll \xc3\xa9 & <x>"),  # the title, UTF-8 and markup
        (0, b"\xff\x58\x04\x03\x02\x18\x08"),
        (0, b"\xc0\x20"),
        (0, b"\xff\x51\x03\x07\xa1\x20"),
        (0, b"\x90\x3c\x64"), (192, b"\x80\x3c\x00"),
        (0, b"\x91\x48\x28"), (192, b"\x81\x48\x00"),
        (0, b"\x99\x24\x64"), (192, b"\x89\x24\x00"),
        (0, b"\xff\x51\x03\x0f\x42\x40"),
        (0, b"\x90\x40\x64"),
        (2, b"\xff\x51\x03\x0f\x42\x40"), (2, b"\xff\x51\x03\x0f\x42\x40"),  # crowded: lines, no labels
        (92, b"\x80\x40\x00"),
        (5328, b"\x91\x43\x64"), (96, b"\x81\x43\x00"),
        (0, b"\xff\x2f\x00"),
    ]
    body = b"".join(var_len(delta) + data for delta, data in events)
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, DIVISION)
    notes = [(1, 60, 0.0, 1.0, 100), (2, 72, 1.0, 2.0, 40), (10, 36, 2.0, 3.0, 100), (1, 64, 3.0, 4.0, 100),
             (2, 67, 59.5, 60.5, 100)]
    return header + b"MTrk" + struct.pack(">I", len(body)) + body, notes


def one_track(events, division=1):
    body = b"".join(var_len(delta) + data for delta, data in events) + b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) + b"MTrk" + struct.pack(">I", len(body)) + body


# At division 1 and the slowest tempo one tick is 16.8 s: 1,880,000 ticks are a year.
SLOWEST = (0, b"\xff\x51\x03\xff\xff\xff")
YEAR_TICKS = 1880000
BOUNDED = [
    # name, the song, a text the picture must hold, a text the console must hold
    ("year", one_track([(0, b"\xff\x03\x09Y \xef\xbf\xbf \xef\xbf\xbe"), SLOWEST, (0, b"\x90\x3c\x64"),
                        (1, b"\x80\x3c\x00"), (YEAR_TICKS, b"\x90\x3e\x64"), (1, b"\x80\x3e\x00")]),
     "of silence", ""),
    ("held", one_track([SLOWEST, (0, b"\x90\x3c\x64"), (YEAR_TICKS, b"\x80\x3c\x00")]),
     "The picture stops at 4:00:00", "the picture stops at 4:00:00"),
    ("century", one_track([SLOWEST, (0, b"\x90\x3c\x64"), (1, b"\x80\x3c\x00"), (0x0FFFFFFF, b"\x90\x3e\x64"),
                           (0x0FFFFFFF, b"\x80\x3e\x00")]),
     "of silence", "the picture stops at 1251003:48:48 of 2501999:38:21"),
]


def check_bounded(tonquil, out_dir):
    """Pictures of songs that last a year or more stay small, and say what they leave out."""
    for name, data, shown, said in BOUNDED:
        song_path, svg_path = os.path.join(out_dir, name + ".mid"), os.path.join(out_dir, name + ".svg")
        open(song_path, "wb").write(data)
        run = subprocess.run([tonquil, song_path, "S", "-g" + svg_path], stdin=subprocess.DEVNULL,
                             capture_output=True, start_new_session=True)
        assert run.returncode == 0, f"{name}: exit code {run.returncode}: {run.stderr[-300:]!r}"
        size = os.path.getsize(svg_path)
        assert size < 2_000_000, f"{name}: a picture of {size} bytes"
        text = open(svg_path, encoding="utf-8").read()
        ET.fromstring(text)  # valid XML, whatever the title holds
        assert shown in text, f"{name}: the picture does not say {shown!r}"
        assert said.encode() in run.stderr, f"{name}: the console does not say {said!r}: {run.stderr[-300:]!r}"
    title = ET.parse(os.path.join(out_dir, "year.svg")).getroot().find(f"{SVG}title").text
    assert title == "Y \ufffd \ufffd", repr(title)


def read_png(path):
    """(width, height, pixel(x, y) -> (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "an unexpected PNG form"
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + length
    bpp = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def main():
    tonquil, out_dir = sys.argv[1], sys.argv[2]
    renderer = shutil.which("rsvg-convert")
    if not renderer:
        print("rsvg-convert is not installed (Debian: librsvg2-bin): skipped")
        sys.exit(77)
    os.makedirs(out_dir, exist_ok=True)
    song_path, svg_path, png_path = (os.path.join(out_dir, n) for n in ("roll.mid", "roll.svg", "roll.png"))
    data, notes = song()
    open(song_path, "wb").write(data)
    run = subprocess.run([tonquil, song_path, "S", "-g" + svg_path], stdin=subprocess.DEVNULL, capture_output=True)
    assert run.returncode == 0, run.stderr

    root = ET.parse(svg_path).getroot()
    groups = root.findall(f"{SVG}g[@class='notes']")
    rects = [r for g in groups for r in g.findall(f"{SVG}rect")]
    bars = sum(1 for r in rects if r.get("class") != "continued")
    assert bars == len(notes), f"{bars} bars for {len(notes)} notes"
    assert len(rects) == bars + 1, "the note across the end of the first minute goes on below"
    fills = {int(g.get("data-channel")): colour(g.get("fill")) for g in groups}
    opacities = sorted({r.get("fill-opacity") for r in rects})
    assert opacities == ["0.52", "0.85"], f"velocities 40 and 100 as opacity: {opacities}"
    assert sorted(fills) == [1, 2, 10], fills
    assert len(set(fills.values())) == 3, "one colour per channel"
    tempo = root.find(f"{SVG}g[@class='tempo']")
    labels = [t.text for t in tempo.findall(f"{SVG}text")]
    assert labels == ["120 BPM", "60 BPM"], labels
    assert len(tempo.findall(f"{SVG}line")) == 4, "every tempo change has its line"
    title = root.find(f"{SVG}text").text
    assert title == "Roll \u00e9 & <x>", title
    legend = [t.text for t in root.find(f"{SVG}g[@class='legend']").findall(f"{SVG}text")]
    assert legend == ["Channel 1: Acoustic Bass", "Channel 2: Acoustic Grand Piano", "Channel 10: Standard Kit"], legend
    marks = [t.text for g in root.findall(f"{SVG}g[@class='times']") for t in g.findall(f"{SVG}text")]
    assert marks == [f"00:{s:02d}" for s in range(0, 60, 5)] + ["01:00"], marks

    subprocess.run([renderer, "-f", "png", "-o", png_path, svg_path], check=True)
    width, height, pixel = read_png(png_path)
    left, top = float(root.get("data-left")), float(root.get("data-top"))
    per_second, row = float(root.get("data-pixels-per-second")), float(root.get("data-row-height"))
    high, low = int(root.get("data-high-note")), int(root.get("data-low-note"))
    system_seconds, system_height = float(root.get("data-system-seconds")), float(root.get("data-system-height"))
    drum_top, drum_row = float(root.get("data-drum-top")), float(root.get("data-drum-row-height"))
    drums = [int(n) for n in root.get("data-drum-notes").split()]
    assert drums == [36], drums
    assert drum_top >= (high - low + 1) * row, "the drum lane lies below the pitched notes"
    assert (width, height) == (round(float(root.get("width"))), int(root.get("height")))

    # The grid: 3/4 at 120 BPM (a bar every 1.5 s), then at 3 s, on a bar line, 60 BPM
    # (a bar every 3 s); bar 1 starts the song and each bar line carries its number.
    grid = root.find(f"{SVG}g[@class='grid']")

    def line_time(line):
        system = round((float(line.get("y1")) - top) / system_height)
        return round(system * system_seconds + (float(line.get("x1")) - left) / per_second, 1)

    bar_times = [line_time(l) for l in grid.findall(f"{SVG}line[@class='bar']")]
    expected_bars = [0.0, 1.5] + [3.0 * k for k in range(1, 21)]
    assert bar_times == expected_bars, bar_times
    beat_times = [line_time(l) for l in grid.findall(f"{SVG}line[@class='beat']")]
    assert beat_times[:6] == [0.5, 1.0, 2.0, 2.5, 4.0, 5.0], beat_times[:6]
    assert len(beat_times) == 2 * 2 + 2 * 19, len(beat_times)
    numbers = [t.text for t in grid.findall(f"{SVG}text")]
    assert numbers[:4] == ["1", "2", "3", "4"] and numbers[-1] == "22", numbers

    def at(seconds, note, channel):
        system = int(seconds // system_seconds)
        x = left + (seconds - system * system_seconds) * per_second
        lane = drum_top + drums.index(note) * drum_row + drum_row / 2 if channel == 10 else (high - note) * row + row / 2
        return int(x), int(top + system * system_height + lane)

    def seen(channel, velocity):
        """The channel's colour as drawn over white at the velocity's opacity."""
        alpha = round(0.3 + 0.7 * velocity / 127, 2)
        return tuple(round(c * alpha + 255 * (1 - alpha)) for c in fills[channel])

    def near(a, b):
        return all(abs(p - q) <= 8 for p, q in zip(a, b))

    for channel, note, start, end, velocity in notes:
        for seconds in (start + 0.15, (start + end) / 2 - 0.15, (start + end) / 2 + 0.15, end - 0.15):
            x, y = at(seconds, note, channel)
            got = pixel(x, y)
            want = seen(channel, velocity)
            assert near(got, want), f"channel {channel} note {note} at {seconds} s: {got} at ({x}, {y}), not {want}"
    drawn = [seen(c, v) for c, _, _, _, v in notes]
    for channel, note, start, end, _ in notes:  # where the note does not play, no colour of a note
        for seconds in (end + 0.25, start - 0.25):
            if seconds < 0 or 4 < seconds < 59 or seconds > 61:
                continue
            got = pixel(*at(seconds, note, channel))
            assert not any(near(got, c) for c in drawn), f"note {note} drawn at {seconds} s: {got}"
    check_bounded(tonquil, out_dir)
    print(f"{bars} bars, each where its note plays, in its channel's colour ({width}x{height} pixels)")


if __name__ == "__main__":
    main()
