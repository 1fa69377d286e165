#!/usr/bin/env python3
"""Prints a MIDI capture as an independent reader (mido) sees it.

The first line is "type TYPE tracks N"; then one line per MIDI message:
the time in microseconds from the start and the message's bytes in hex.
"""
import sys

import mido


def main(path):
    song = mido.MidiFile(path)
    print("type", song.type, "tracks", len(song.tracks))
    now = 0.0
    for message in song:  # times in seconds, by the file's own tempo and division
        now += message.time
        if not message.is_meta:
            print(round(now * 1e6), message.bin().hex())


if __name__ == "__main__":
    main(sys.argv[1])
