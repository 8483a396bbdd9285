#!/usr/bin/env python3
"""python-dateutil's reading of recurrence rules, for the differential test of the rule walk.

Reads one JSON case a line on standard input and writes, a line each, the Unix instants of the
rule's instances in the case's window (at most 1000, the earliest), or {"error": ...} when
dateutil refuses the rule. Wall times become instants as RFC 5545 3.3.5 places them: a time
in a gap of the clocks with the offset before it, a repeated one as its first (Python's fold=0).

  case: {"start": "20260101T100000" | "20260101", "zone": "Europe/Berlin" | "" (floating or a
         day), "rule": "FREQ=...", "from": unix, "to": unix}
  usage: rrule_reference.py LOCAL-ZONE < cases
"""
import datetime as dt
import json
import signal
import sys
from zoneinfo import ZoneInfo

from dateutil.rrule import rrulestr

local = ZoneInfo(sys.argv[1])


class Slow(Exception):
    pass


def too_slow(signum, frame):
    raise Slow()


# dateutil looks at UNTIL only when it has an instance, so a rule that has none steps on to
# the year 9999: such a rule is given up after a second and answered as refused.
signal.signal(signal.SIGALRM, too_slow)
for line in sys.stdin:
    case = json.loads(line)
    text = case["start"]
    day = "T" not in text
    start = dt.datetime.strptime(text, "%Y%m%d" if day else "%Y%m%dT%H%M%S")
    zone = ZoneInfo(case["zone"]) if case["zone"] else None
    wall_zone = zone or local
    dtstart = start.replace(tzinfo=zone) if zone else start
    to = case["to"]
    signal.setitimer(signal.ITIMER_REAL, 1)
    try:
        rule = rrulestr(case["rule"], dtstart=dtstart)
        # Nothing after the window matters: a rule without COUNT stops two days after it.
        if rule._count is None:
            end = dt.datetime.fromtimestamp(to + 2 * 86400, dt.timezone.utc)
            end = end if zone else end.astimezone(local).replace(tzinfo=None)
            if rule._until is None or rule._until > end:
                rule = rule.replace(until=end)
        found = set()
        for t in rule:
            at = int(t.replace(tzinfo=wall_zone, fold=0).timestamp())
            if at >= to + 2 * 86400:
                break
            if case["from"] <= at < to:
                found.add(at)
        signal.setitimer(signal.ITIMER_REAL, 0)
        print(json.dumps(sorted(found)[:1000]))
    except Slow:
        print(json.dumps({"error": "no answer within a second"}))
    except Exception as e:
        signal.setitimer(signal.ITIMER_REAL, 0)
        # A rule whose interval never meets its parts is one without instances; anything else
        # dateutil refuses.
        print(json.dumps([] if "generates an empty set" in str(e) else {"error": str(e)}))
    sys.stdout.flush()
