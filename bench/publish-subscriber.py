# A subscriber for scripts/figures/publish.sh: counts the reading messages
# that come on kv27/# (and on bench/loop, the plain loop's) for a given
# time, and how long after its sample's own time each was delivered.
# Prints one JSON line: count, rate and the delivery delays' percentiles.
# With a fifth argument, also writes each reading there as it arrives:
# topic, the receive time (CLOCK_REALTIME, ns) and the payload's time, one
# line each, tab-separated. A sixth argument: seconds after the first
# arrival not counted (a publisher's start: its identity reads share the
# line with the first readings).
import json
import sys
import time

import paho.mqtt.client as mqtt

host, port, seconds, topic = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
record = open(sys.argv[5], "w") if len(sys.argv) > 5 and sys.argv[5] else None
skip = float(sys.argv[6]) if len(sys.argv) > 6 else 0.0
first = None
delays = []
counted = 0
started = None


def on_connect(c, u, f, rc):
    c.subscribe(topic, qos=1)


def on_subscribe(c, u, mid, granted):
    print("subscribed", flush=True)


def on_message(c, u, m):
    global counted, started, first
    now_ns = time.clock_gettime_ns(time.CLOCK_REALTIME)
    now = now_ns / 1e9
    if not m.topic.endswith("reading") and not m.topic.startswith("bench/"):
        return
    if first is None:
        first = now
    if now < first + skip:
        return
    if started is None:
        started = now
    counted += 1
    try:
        o = json.loads(m.payload)
    except ValueError:
        return
    t = o.get("time")
    if not t:
        return
    # "2027-01-01T08:00:00.125Z" (publish), or watch's local time with offset.
    from datetime import datetime
    sent = datetime.fromisoformat(t.replace("Z", "+00:00")).timestamp()
    delays.append((now - sent) * 1000.0)
    if record:
        record.write(f"{m.topic}\t{now_ns}\t{t}\n")


c = mqtt.Client()
c.on_connect, c.on_subscribe, c.on_message = on_connect, on_subscribe, on_message
c.connect(host, port)
end = None
given_up = time.time() + seconds + 20  # nothing came: a count of 0
while True:
    c.loop(timeout=0.05)
    if started is None and time.time() > given_up + skip:
        break
    if started is not None and end is None:
        end = started + seconds
    if end is not None and time.time() >= end:
        break
delays.sort()
if record:
    record.close()


def pct(p):
    return round(delays[min(len(delays) - 1, int(len(delays) * p))], 2) if delays else None


print(json.dumps({"count": counted, "rate": round(counted / seconds, 1), "p50": pct(0.5),
                  "p99": pct(0.99), "max": round(delays[-1], 2) if delays else None}), flush=True)
