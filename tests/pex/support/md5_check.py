#!/usr/bin/env python3
"""Writes seeded inputs with their hashlib MD5 digests and runs the MD5 test
of test_pex against them: md5_check.py <test_pex> <work file>."""
import hashlib
import os
import random
import subprocess
import sys


def main():
    test_pex, work = sys.argv[1], sys.argv[2]
    rng = random.Random(20261219)
    with open(work, "w") as f:
        for n in list(range(0, 130)) + [rng.randrange(130, 5000) for _ in range(40)]:
            data = bytes(rng.randrange(256) for _ in range(n))
            f.write("%s %s\n" % (data.hex() or "-", hashlib.md5(data).hexdigest()))
    env = dict(os.environ, KV_MD5_REFERENCE=work)
    r = subprocess.run([test_pex, "--gtest_filter=Md5.MatchesReferenceFile"], env=env, capture_output=True,
                       text=True)
    sys.stdout.write(r.stdout[-4000:])
    if r.returncode != 0 or "[  PASSED  ] 1 test" not in r.stdout or "SKIPPED" in r.stdout:
        return 1
    return 0

if __name__ == "__main__":
    sys.exit(main())
