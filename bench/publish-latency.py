# The time from a reply's last byte (kv27-sim --verbose writes each reply as
# that byte is written) to the delivery of its reading to a subscriber.
#
#   python3 bench/publish-latency.py RECORD BUS...
#
# RECORD: the subscriber's lines (topic, receive time in CLOCK_REALTIME ns,
# the payload's time), from bench/publish-subscriber.py. Each BUS is
# PORT:SIMLOG:PROBE: the sim's TCP port, its --verbose stderr and the
# output of bench/sim-clock-probe.py run against it first. A reading is
# paired with the first reading reply ("03 00 28 00 02" asked) of its
# station that the sim wrote after the reading's own time (taken as the
# request goes out). Prints one JSON line: the readings paired, p50, p99,
# max in ms.
import bisect
import json
import re
import sys
from datetime import datetime

record = sys.argv[1]
replies = {}  # (port, station) -> sorted reply times, CLOCK_REALTIME ns
for bus in sys.argv[2:]:
    port, simlog, probe = bus.split(":")
    lines = open(simlog).read().splitlines()
    probes = [int(x) for x in open(probe).read().split()]
    # The probe's own exchanges: the first client's, before it went.
    own = []
    asked = None
    rest = []
    probing = True
    for ln in lines:
        f = ln.split()
        if len(f) < 2:
            continue
        if probing and f[1:4] == ["client", "1", "gone"]:
            probing = False
            continue
        if f[1] == "<-":
            asked = f[2:]
        elif f[1] == "->" and asked and asked[1:6] == ["03", "00", "28", "00", "02"]:
            ms = float(f[0])
            (own if probing else rest).append((int(asked[0], 16), ms))
    if len(own) != len(probes):
        sys.exit(f"{simlog}: {len(own)} probe replies logged, {len(probes)} received")
    offset = min(p - int(ms * 1e6) for (_, ms), p in zip(own, probes))
    for station, ms in rest:
        replies.setdefault((port, station), []).append(int(ms * 1e6) + offset)
delays = []
unpaired = 0
for ln in open(record):
    topic, recv, t = ln.rstrip("\n").split("\t")
    m = re.match(r".*_(\d+)/(\d+)/reading$", topic)
    if not m:
        continue
    key = (m.group(1), int(m.group(2)))
    sent = int(datetime.fromisoformat(t.replace("Z", "+00:00")).timestamp() * 1e9)
    times = replies.get(key, [])
    i = bisect.bisect_left(times, sent)
    if i == len(times) or times[i] > int(recv):
        unpaired += 1
        continue
    delays.append((int(recv) - times[i]) / 1e6)
delays.sort()


def pct(p):
    return round(delays[min(len(delays) - 1, int(len(delays) * p))], 2) if delays else None


print(json.dumps({"paired": len(delays), "unpaired": unpaired, "p50": pct(0.5), "p99": pct(0.99),
                  "max": round(delays[-1], 2) if delays else None}))
