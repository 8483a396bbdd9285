#!/usr/bin/env python3
"""Two builds of olvex-apple side by side on one account-sized store (account_store), each on a
copy of its own so that their summary caches do not meet: the median of interleaved runs of a
listing, warm and on an emptied cache.

    bench/calendar/compare_listings.py BASE_BUILD NEW_BUILD [EVENTS TODOS]
    (Release builds; e.g. main's tree built in /tmp/base and this one in build/release)
"""
import os, shutil, statistics, subprocess, sys, tempfile, time

base, new = sys.argv[1], sys.argv[2]
events, todos = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else ("50000", "10000")
work = tempfile.mkdtemp()
try:
    homes = [os.path.join(work, "a"), os.path.join(work, "b")]
    subprocess.run([os.path.join(new, "bench/calendar/account_store"), homes[0], events, todos],
                   check=True)
    shutil.copytree(homes[0], homes[1], symlinks=True)
    time.sleep(4)  # the files settle, so that both builds keep their summaries
    apples = [os.path.join(b, "native/bridge/olvex-apple") for b in (base, new)]

    def once(i, words, cold):
        if cold:
            shutil.rmtree(os.path.join(homes[i], "Library/Caches"), ignore_errors=True)
        env = dict(os.environ, HOME=homes[i], TZ="Europe/Berlin", LANG="C.UTF-8")
        t = time.monotonic()
        subprocess.run([apples[i]] + words, env=env, stdout=subprocess.DEVNULL)
        return (time.monotonic() - t) * 1000

    for words, cold in [(["calendar", "events", "--from", "2026-11-01", "--to", "2026-11-30"], False),
                        (["calendar", "events", "--from", "2026-11-01", "--to", "2026-11-30"], True),
                        (["calendar", "events", "--from", "2026-01-01", "--to", "2026-12-31",
                          "--limit", "500"], False),
                        (["reminders", "list"], False)]:
        for _ in range(3):
            once(0, words, cold), once(1, words, cold)
        runs = [[], []]
        for _ in range(15):
            for i in (0, 1):
                runs[i].append(once(i, words, cold))
        b, n = statistics.median(runs[0]), statistics.median(runs[1])
        print(f"{' '.join(words)}{' (empty cache)' if cold else ''}: "
              f"base {b:.1f} ms, new {n:.1f} ms, new/base {n / b:.2f}")
finally:
    shutil.rmtree(work)
