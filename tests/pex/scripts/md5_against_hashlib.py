#!/usr/bin/env python3
"""The symbol server's MD5 against Python's hashlib over seeded inputs of
0 to 1000 bytes (every length around the 64-byte blocks among them).

    md5_against_hashlib.py DIGEST_TOOL
"""
import hashlib
import random
import subprocess
import sys


def main():
    rng = random.Random(1321)
    lengths = list(range(0, 130)) + [rng.randrange(1000) for _ in range(200)]
    inputs = [bytes(rng.randrange(256) for _ in range(n)) for n in lengths]
    text = "".join(data.hex() + "\n" for data in inputs)
    out = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True, timeout=60).stdout.split()
    if len(out) != len(inputs):
        print("FAIL: %d digests for %d inputs" % (len(out), len(inputs)))
        return 1
    for data, got in zip(inputs, out):
        if got != hashlib.md5(data).hexdigest():
            print("FAIL: %d bytes %s: %s, hashlib %s" % (len(data), data.hex()[:40], got, hashlib.md5(data).hexdigest()))
            return 1
    print("md5 against hashlib: ok (%d inputs)" % len(inputs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
