#!/usr/bin/env python3
"""The close of bench_backup done with Python's json module, for comparison.

    py_backup_bench.py close HOME

Loads the store of HOME's default data folder (not timed, as the program's
start-up load is not), then does what the close does: reads the backup history
(json.load), starts it afresh when it holds more than 50 snapshots, adds the
diary under the snapshot key of now, writes the history (json.dump with the
default ensure_ascii and separators: the program's writing form) and writes
the store the same way. Prints one JSON line.
"""
import datetime
import json
import os
import resource
import sys
import time


def close(home):
    folder = os.path.join(home, "Orvo_fold", "日记_Voranel_data")
    store = os.path.join(folder, "日记数据_dict.txt")
    history = os.path.join(folder, "日记数据_dict(备份).txt")
    with open(store, encoding="utf-8") as f:
        diary = json.load(f)
    t = time.perf_counter()
    with open(history, encoding="utf-8") as f:
        snapshots = json.load(f)
    if len(snapshots) > 50:
        snapshots = {}
    snapshots[datetime.datetime.now().isoformat()] = diary
    with open(history, "w", encoding="utf-8") as f:
        json.dump(snapshots, f)
    backup = time.perf_counter() - t
    with open(store, "w", encoding="utf-8") as f:
        json.dump(diary, f)
    s = time.perf_counter() - t
    print(json.dumps({"op": "close", "impl": "Python", "seconds": round(s, 4), "backup_seconds": round(backup, 4),
                      "store_write_seconds": round(s - backup, 4), "snapshots": len(snapshots),
                      "maxrss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "close":
        close(sys.argv[2])
    else:
        sys.exit(__doc__)
