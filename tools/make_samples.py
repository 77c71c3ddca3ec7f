#!/usr/bin/env python3
"""Writes the small sample recordings in data/samples/ (16-bit stereo WAV, 48000 Hz).

rc_4k7_200hz.wav: what the R,C,L meter records with a 4.7 kOhm resistor in the clamps, a
1 kOhm reference and a 47 kOhm sound-card input: the 200 Hz test tone on the left and the
divided tone on the right, with a little noise. Six capture blocks of 4096 frames.

hz_1500_440.wav: a 1500 Hz sine on the left and a 440 Hz sine on the right, for the
frequency meter. Four blocks of 12000 frames.
"""
import math
import os
import random
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "samples")


def write(name, frames, left, right):
    rng = random.Random(1)
    data = bytearray()
    for i in range(frames):
        l = round(left(i) + rng.gauss(0, 3))
        r = round(right(i) + rng.gauss(0, 3))
        data += struct.pack("<hh", max(-32768, min(32767, l)), max(-32768, min(32767, r)))
    with wave.open(os.path.join(OUT, name), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(bytes(data))


def main():
    os.makedirs(OUT, exist_ok=True)
    rp = 1 * 47 / (1 + 47)
    ratio = rp / (4.7 + rp)
    tone = lambda i: 16000 * math.sin(2 * math.pi * 200 * i / 48000)
    write("rc_4k7_200hz.wav", 6 * 4096, tone, lambda i: ratio * tone(i))
    write("hz_1500_440.wav", 4 * 12000,
          lambda i: 10000 * math.sin(2 * math.pi * 1500 * i / 48000),
          lambda i: 8000 * math.sin(2 * math.pi * 440 * i / 48000))


if __name__ == "__main__":
    main()
