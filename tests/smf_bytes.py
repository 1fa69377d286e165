"""Bytes of Standard MIDI Files for the scripted tests and the benchmarks."""


def var_len(value):
    """A variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)
