#!/usr/bin/env python3
"""Writes the program's notification sounds into data/sounds/.

Each sound is a short sequence of sine tones with soft edges, 16-bit mono
PCM at 22050 Hz. The files are committed; run this again only to change a
sound:  python3 scripts/make-sounds.py
"""

import math
import os
import struct
import wave

RATE = 22050
VOLUME = 0.35

# name: a list of (frequency in Hz, length in seconds); frequency 0 is a rest.
SOUNDS = {
    # A new line in a chat that is not shown: two quick high notes.
    "chat_alert.wav": [(880, 0.07), (0, 0.03), (1175, 0.09)],
    # Someone entered or left a game room: a rising or a falling third.
    "gameroom-join.wav": [(523, 0.09), (659, 0.13)],
    "gameroom-left.wav": [(659, 0.09), (523, 0.13)],
    # Someone joined or left the voice channel of a launched game.
    "newplayer.wav": [(587, 0.06), (740, 0.06), (880, 0.1)],
    "playerleft.wav": [(880, 0.06), (740, 0.06), (587, 0.1)],
    # The voice test sound: one soft chime.
    "contact.wav": [(784, 0.25)],
}


def tone(frequency, seconds):
    count = int(RATE * seconds)
    edge = max(1, int(RATE * 0.008))
    samples = []
    for i in range(count):
        if frequency == 0:
            samples.append(0.0)
            continue
        # Short fades at both ends keep the tone from clicking.
        gain = min(1.0, i / edge, (count - 1 - i) / edge)
        # A faint octave above makes the tone less bare.
        t = i / RATE
        value = math.sin(2 * math.pi * frequency * t) + 0.2 * math.sin(4 * math.pi * frequency * t)
        samples.append(VOLUME * gain * value / 1.2)
    return samples


def write(path, notes):
    samples = []
    for frequency, seconds in notes:
        samples.extend(tone(frequency, seconds))
    frames = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, notes in SOUNDS.items():
        write(os.path.join(folder, name), notes)


if __name__ == "__main__":
    main()
