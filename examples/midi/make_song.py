#!/usr/bin/env python3
"""Writes song.mid, a short tune for the MIDI example: eight bars of 3/4 in a format 1 file.

Track 0 is the conductor: the song's name, a 3/4 time signature, 120 beats a minute and a faster
tempo (150) from bar 5 on. Tracks 1 to 3 hold a melody (channel 0), broken chords (channel 1,
ending its notes with note-ons of velocity 0 and using running status, as many exported files
do) and a hi-hat and kick (channel 9).

Play it along with the piano roll:
    scripts/run console examples/midi/song.mid
    shader 0 examples/midi/piano_roll.glsl
    render start
"""
import struct

DIVISION = 480  # ticks per quarter note
BEAT = DIVISION
BAR = 3 * BEAT


def quantity(value):
    """A variable-length quantity: seven bits a byte, most significant first."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def meta(kind, data):
    return bytes([0xFF, kind]) + quantity(len(data)) + data


def track_chunk(events):
    """events: (absolute tick, bytes) pairs; written in tick order with delta times."""
    body = b""
    now = 0
    for tick, data in sorted(events, key=lambda e: e[0]):
        body += quantity(tick - now) + data
        now = tick
    body += quantity(0) + meta(0x2F, b"")
    return b"MTrk" + struct.pack(">I", len(body)) + body


def notes(channel, played, zero_velocity_off=False):
    """played: (start tick, length in ticks, key, velocity). Running status is left to the
    caller's order of events; note-offs are note-ons of velocity 0 when asked."""
    events = []
    for start, length, key, velocity in played:
        events.append((start, bytes([0x90 | channel, key, velocity])))
        if zero_velocity_off:
            events.append((start + length, bytes([0x90 | channel, key, 0])))
        else:
            events.append((start + length, bytes([0x80 | channel, key, 64])))
    return events


def running_status(events):
    """Drops a status byte equal to the one before it, as MIDI writers do."""
    out = []
    last = None
    for tick, data in sorted(events, key=lambda e: e[0]):
        if data[0] < 0xF0 and data[0] == last:
            out.append((tick, data[1:]))
        else:
            out.append((tick, data))
        last = data[0] if data[0] < 0xF0 else None
    return out


def main():
    conductor = [
        (0, meta(0x03, b"Little tune")),
        (0, meta(0x58, bytes([3, 2, 24, 8]))),  # 3/4
        (0, meta(0x51, (500000).to_bytes(3, "big"))),  # 120 beats a minute
        (4 * BAR, meta(0x51, (400000).to_bytes(3, "big"))),  # 150 from bar 5
    ]

    # Melody: (bar, beat, beats long, key)
    tune = [
        (0, 0, 1, 67), (0, 1, 1, 69), (0, 2, 1, 71),
        (1, 0, 2, 72), (1, 2, 1, 71),
        (2, 0, 1, 69), (2, 1, 1, 67), (2, 2, 1, 64),
        (3, 0, 3, 67),
        (4, 0, 1, 72), (4, 1, 1, 74), (4, 2, 1, 76),
        (5, 0, 2, 77), (5, 2, 1, 76),
        (6, 0, 1, 74), (6, 1, 1, 71), (6, 2, 1, 67),
        (7, 0, 3, 72),
    ]
    melody = notes(0, [(bar * BAR + beat * BEAT, beats * BEAT - 30, key, 96)
                       for bar, beat, beats, key in tune])

    # Broken chords, one chord a bar: C, F, G, C twice.
    chords = []
    for bar, root in enumerate([48, 53, 55, 48, 48, 53, 55, 48]):
        for i, key in enumerate([root, root + 7, root + 16]):  # root, fifth, tenth
            chords.append((bar * BAR + i * BEAT, BEAT - 20, key, 70))
    accompaniment = running_status(notes(1, chords, zero_velocity_off=True))

    beats = []
    for bar in range(8):
        beats.append((bar * BAR, 60, 36, 110))  # kick on the bar
        for beat in range(3):
            beats.append((bar * BAR + beat * BEAT + BEAT // 2, 40, 42, 60))  # hi-hat off-beats
    drums = notes(9, beats)

    tracks = [conductor,
              [(0, meta(0x03, b"Melody"))] + melody,
              [(0, meta(0x03, b"Chords"))] + accompaniment,
              [(0, meta(0x03, b"Drums"))] + drums]
    data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION)
    data += b"".join(track_chunk(events) for events in tracks)
    with open(__file__.rsplit("/", 1)[0] + "/song.mid", "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
