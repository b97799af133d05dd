#!/usr/bin/env python3
"""The same work as bench_store, done with Python's json module, for comparison.

    py_store_bench.py load FILE          one json.load of FILE (fresh process)
    py_store_bench.py write FILE RUNS    json.load, then RUNS json.dump (ensure_ascii,
                                         default separators) into a file
"""
import json
import os
import resource
import statistics
import sys
import tempfile
import time


def maxrss_kb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def load(path):
    t = time.perf_counter()
    with open(path, encoding="utf-8") as f:
        d = json.load(f)
    s = time.perf_counter() - t
    n = sum(len(v) for v in d.values())
    print(json.dumps({"op": "load", "impl": "Python", "seconds": round(s, 4), "entries": n,
                      "maxrss_kb": maxrss_kb()}))


def write(path, runs):
    with open(path, encoding="utf-8") as f:
        d = json.load(f)
    times = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "日记数据_dict.txt")
        for _ in range(runs):
            t = time.perf_counter()
            with open(out, "w", encoding="utf-8") as f:
                json.dump(d, f)
            times.append(time.perf_counter() - t)
        size = os.path.getsize(out)
    m = statistics.median(times)
    print(json.dumps({"op": "write", "impl": "Python", "bytes": size, "runs": runs,
                      "median_seconds": round(m, 4), "mb_per_s": round(size / 1e6 / m),
                      "maxrss_kb": maxrss_kb()}))


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "load":
        load(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
