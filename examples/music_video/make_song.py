#!/usr/bin/env python3
"""Renders examples/midi/song.mid into song.wav, the sound of the music-video example.

A small synthesiser of its own, so that the example's sound is made here and nothing of it is
downloaded: the melody (channel 0) a soft square wave, the broken chords (channel 1) a plucked
sine, the kick (key 36 on channel 9) a falling sine and the hi-hat (key 42) a burst of noise.
Each note sounds from its note-on to its note-off, as the MIDI reader of Glimmerbox times it, so
the notes that MidiBlock shows and the sound that AudioBlock hears agree.

    python3 examples/music_video/make_song.py     # writes examples/music_video/song.wav
"""
import math
import os
import random
import struct
import wave

RATE = 48000
HERE = os.path.dirname(os.path.abspath(__file__))


def read_quantity(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, at


def read_midi(path):
    """The notes of a format 0 or 1 file as (start s, end s, channel, key, velocity 0..1)."""
    data = open(path, "rb").read()
    _, _, count, division = struct.unpack(">IHHH", data[4:14])
    at = 14
    tempos = [(0, 500000)]  # (tick, microseconds a beat)
    events = []  # (tick, channel, key, velocity) with velocity 0 for a note-off
    for _ in range(count):
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        at += 8
        end = at + length
        tick, status = 0, 0
        while at < end:
            delta, at = read_quantity(data, at)
            tick += delta
            if data[at] & 0x80:
                status = data[at]
                at += 1
            if status == 0xFF:
                kind = data[at]
                size, at = read_quantity(data, at + 1)
                if kind == 0x51:
                    tempos.append((tick, int.from_bytes(data[at:at + size], "big")))
                at += size
            elif status in (0xF0, 0xF7):
                size, at = read_quantity(data, at)
                at += size
            else:
                kind, channel = status & 0xF0, status & 0x0F
                width = 1 if kind in (0xC0, 0xD0) else 2
                if kind in (0x80, 0x90):
                    key, velocity = data[at], data[at + 1]
                    events.append((tick, channel, key, velocity if kind == 0x90 else 0))
                at += width
        at = end
    tempos.sort()

    def seconds(tick):
        total, last_tick, tempo = 0.0, 0, 500000
        for change_tick, change in tempos:
            if change_tick >= tick:
                break
            total += (change_tick - last_tick) * tempo / division / 1e6
            last_tick, tempo = change_tick, change
        return total + (tick - last_tick) * tempo / division / 1e6

    notes, open_notes = [], {}
    for tick, channel, key, velocity in sorted(events, key=lambda e: (e[0], e[3] > 0)):
        if velocity > 0:
            open_notes[(channel, key)] = (seconds(tick), velocity / 127.0)
        elif (channel, key) in open_notes:
            start, strength = open_notes.pop((channel, key))
            notes.append((start, seconds(tick), channel, key, strength))
    return notes


def render(notes):
    length = max(end for _, end, _, _, _ in notes) + 1.0
    left = [0.0] * int(length * RATE)
    right = [0.0] * int(length * RATE)
    noise = random.Random(7)
    for start, end, channel, key, strength in notes:
        first = int(start * RATE)
        frequency = 440.0 * 2 ** ((key - 69) / 12.0)
        if channel == 9:
            count = int((0.25 if key == 36 else 0.06) * RATE)
        else:
            count = int((end - start + (0.05 if channel == 0 else 0.3)) * RATE)
        pan = {0: 0.6, 1: 0.4, 9: 0.5}.get(channel, 0.5)
        phase = 0.0
        for i in range(count):
            t = i / RATE
            if channel == 9 and key == 36:
                phase += 2 * math.pi * (45 + 90 * math.exp(-t * 30)) / RATE
                value = 0.9 * math.sin(phase) * math.exp(-t * 12)
            elif channel == 9:
                value = 0.25 * (noise.random() * 2 - 1) * math.exp(-t * 60)
            elif channel == 0:
                attack = min(1.0, t / 0.01)
                release = 1.0 if t < end - start else math.exp(-(t - (end - start)) * 60)
                square = 1.0 if math.sin(2 * math.pi * frequency * t) >= 0 else -1.0
                value = 0.16 * square * attack * release * (0.7 + 0.3 * math.exp(-t * 4))
            else:
                value = 0.35 * math.sin(2 * math.pi * frequency * t) * math.exp(-t * 3)
            value *= strength
            at = first + i
            if at < len(left):
                left[at] += value * (1 - pan) * 1.2
                right[at] += value * pan * 1.2
    return left, right


def main():
    left, right = render(read_midi(os.path.join(HERE, "..", "midi", "song.mid")))
    frames = bytearray()
    for l, r in zip(left, right):
        frames += struct.pack("<hh", int(max(-1.0, min(1.0, l)) * 32767),
                              int(max(-1.0, min(1.0, r)) * 32767))
    with wave.open(os.path.join(HERE, "song.wav"), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
