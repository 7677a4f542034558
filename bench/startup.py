#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the start-up of two commands, alternating run by run.

startup.py OUT.json RUNS OURS... -- PEER...

Runs each command RUNS times after 20 warm-up runs, ours and the peer in
turn, the one that goes first switching from pair to pair, so that a change
in the machine's load falls on both alike. Standard output goes to
/dev/null. The wall times land in OUT.json as hyperfine exports them, so
that summarize.py reads them like every other pair.
"""
import json
import os
import sys
import time

QUIET = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]


def once(argv):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=QUIET)
    _, status = os.waitpid(pid, 0)
    took = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"startup.py: {' '.join(argv)} failed")
    return took


def main():
    out, runs = sys.argv[1], int(sys.argv[2])
    cut = sys.argv.index("--")
    commands = {"ours": sys.argv[3:cut], "peer": sys.argv[cut + 1:]}
    times = {"ours": [], "peer": []}
    for n in range(-20, runs):
        order = ("ours", "peer") if n % 2 else ("peer", "ours")
        for name in order:
            took = once(commands[name])
            if n >= 0:
                times[name].append(took)
    results = [{"command": name, "times": times[name]} for name in ("ours", "peer")]
    with open(out, "w") as f:
        json.dump({"results": results}, f)


if __name__ == "__main__":
    main()
