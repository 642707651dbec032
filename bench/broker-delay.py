# The broker's share of a delivery: publishes N messages at QoS 1 to a
# broker on HOST:PORT, each holding its send time (CLOCK_REALTIME, ns), one
# every GAP seconds, and takes each at a subscriber in the same process on a
# connection of its own. Prints one JSON line: count, p50, p99, max in ms.
#
#   /usr/bin/python3 bench/broker-delay.py HOST PORT [N [GAP]]
import json
import sys
import time

import paho.mqtt.client as mqtt

host, port = sys.argv[1], int(sys.argv[2])
n = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
gap = float(sys.argv[4]) if len(sys.argv) > 4 else 0.01
delays = []
ready = []


def on_message(c, u, m):
    delays.append((time.clock_gettime_ns(time.CLOCK_REALTIME) - int(m.payload)) / 1e6)


sub = mqtt.Client()
sub.on_message = on_message
sub.on_subscribe = lambda c, u, mid, g: ready.append(1)
sub.connect(host, port)
sub.subscribe("bench/delay", qos=1)
pub = mqtt.Client()
pub.connect(host, port)
while not ready:
    sub.loop(timeout=0.05)
for _ in range(n):
    pub.publish("bench/delay", str(time.clock_gettime_ns(time.CLOCK_REALTIME)), qos=1)
    pub.loop(timeout=0)
    until = time.time() + gap
    while time.time() < until:
        sub.loop(timeout=max(0.0, until - time.time()))
        pub.loop(timeout=0)
end = time.time() + 2
while len(delays) < n and time.time() < end:
    sub.loop(timeout=0.05)
delays.sort()


def pct(p):
    return round(delays[min(len(delays) - 1, int(len(delays) * p))], 2) if delays else None


print(json.dumps({"count": len(delays), "p50": pct(0.5), "p99": pct(0.99),
                  "max": round(delays[-1], 2) if delays else None}))
