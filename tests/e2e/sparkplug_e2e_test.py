#!/usr/bin/python3
"""kv27ctl publish --format sparkplug against kv27-sim on a pseudo-terminal and
a mosquitto of its own on a free loopback port, every message read with
paho-mqtt and decoded by Python's protobuf with code protoc makes here from
sparkplug_b.proto:
  - the node's birth (seq 0, bdSeq 0, the rebirth control) and the module's
    (seq 1, every setting with its unit), then its data with the readings
    kv27-sim holds; seq runs through every message of the node, 0-255 and
    round again;
  - an NCMD "Node Control/Rebirth": a new NBIRTH (seq 0, the same bdSeq) and
    DBIRTH, then data again in sequence;
  - a DCMD refused without --allow-writes, and with it written, read back
    and answered in the device's write/result, an out-of-range one refused;
  - the module disconnected (SIGUSR1 to kv27-sim): its DDEATH; connected
    again: its DBIRTH;
  - SIGTERM: the module's DDEATH, then the node's NDEATH with the session's
    bdSeq, status 0; a second run killed with SIGKILL: the broker says its
    NDEATH, the will.

  sparkplug_e2e_test.py KV27CTL KV27_SIM PROTO
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

KV27CTL, KV27_SIM, PROTO = sys.argv[1:4]
GROUP, NODE, LINE = "plant", "edge-1", "bench"
DEVICE = LINE + "-1"
HOLD = (25.3, -12.3)
# Generous bounds for a loaded machine: conditions are waited for, never
# a fixed time.
WAIT_S = 120


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for(what, condition, timeout=WAIT_S):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    fail("no " + what + " within %d s" % timeout)


work = tempfile.mkdtemp(prefix="kv27-sparkplug.")
processes = []


def start(args, name):
    log = open(os.path.join(work, name + ".log"), "w+b")
    process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, cwd=work)
    process.log = log
    processes.append(process)
    return process


def log_of(process):
    process.log.flush()
    with open(process.log.name, "rb") as f:
        return f.read().decode("utf-8", "replace")


def stop_all():
    for process in processes:
        if process.poll() is None:
            process.kill()
            process.wait()


# --- The schema's code, made by protoc -----------------------------------------
subprocess.run(["protoc", "--proto_path=" + os.path.dirname(PROTO), "--python_out=" + work, PROTO], check=True)
sys.path.insert(0, work)
import sparkplug_b_pb2 as spb  # noqa: E402

Payload = spb.Payload


def metric(payload, name):
    found = [m for m in payload.metrics if m.name == name]
    return found[0] if found else None


try:
    # --- The broker --------------------------------------------------------------
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    conf = os.path.join(work, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % port)
    broker = start([shutil.which("mosquitto") or "/usr/sbin/mosquitto", "-c", conf], "mosquitto")

    def broker_up():
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return broker.poll() is not None and fail("mosquitto ended: " + log_of(broker))

    wait_for("broker on port %d" % port, broker_up)

    # --- The reader: every message on spBv1.0/, decoded -----------------------------
    messages = []  # (kind, device, payload), in the order of arrival
    lock = threading.Lock()
    subscribed = threading.Event()

    def on_message(client, userdata, message):
        parts = message.topic.split("/")
        if len(parts) < 4 or parts[0] != "spBv1.0" or parts[1] != GROUP:
            return
        if parts[2] in ("NCMD", "DCMD"):
            return
        payload = Payload()
        try:
            payload.ParseFromString(message.payload)
        except Exception as e:  # noqa: BLE001
            fail("%s is not a Sparkplug B payload: %s" % (message.topic, e))
        with lock:
            messages.append((parts[2], parts[4] if len(parts) > 4 else None, payload, parts[3]))

    reader = mqtt.Client(client_id="reader")
    reader.on_message = on_message
    reader.on_subscribe = lambda *args: subscribed.set()
    reader.connect("127.0.0.1", port)
    reader.subscribe("spBv1.0/#", qos=1)
    reader.loop_start()
    wait_for("subscription", subscribed.is_set)

    def seen():
        with lock:
            return list(messages)

    def after(index, kind, device=None):
        def find():
            for i, m in enumerate(seen()[index:], index):
                if m[0] == kind and (device is None or m[1] == device):
                    return i + 1
            return None
        return find

    # --- The module and the publisher --------------------------------------------
    link = os.path.join(work, "module")
    sim = start([KV27_SIM, "--link", link, "--rate", "115200", "--hold", "%s,%s" % HOLD], "kv27-sim")
    wait_for("kv27-sim's terminal", lambda: os.path.exists(link) or (sim.poll() is not None and fail(log_of(sim))))

    def publisher(*extra):
        return start([KV27CTL, "-p", link, "-b", "115200", "-a", "1", "publish", "--broker",
                      "mqtt://127.0.0.1:%d" % port, "--format", "sparkplug", "--group", GROUP, "--name", NODE,
                      "--line-name", LINE, "--interval", "0"] + list(extra), "kv27ctl")

    def write(name, value):
        """A DCMD of one Double metric; the device's answer in write/result."""
        command = Payload()
        command.timestamp = int(time.time() * 1000)
        m = command.metrics.add()
        m.name, m.datatype, m.double_value = name, spb.Double, value
        mark = len(seen())
        reader.publish("spBv1.0/%s/DCMD/%s/%s" % (GROUP, NODE, DEVICE), command.SerializeToString(), qos=0)

        def answer():
            for kind, device, payload, _ in seen()[mark:]:
                result = metric(payload, "write/result") if kind == "DDATA" and device == DEVICE else None
                if result is not None:
                    return result.string_value
            return None
        return wait_for("the answer to the DCMD %s = %s" % (name, value), answer)

    ctl = publisher()

    # Births, then data until seq has gone round once.
    def wrapped():
        ok = ctl.poll() is None or fail("kv27ctl publish ended: " + log_of(ctl))
        data = [m for m in seen() if m[0] == "DDATA"]
        return ok and len(data) >= 300
    wait_for("300 DDATA", wrapped)
    got = seen()
    kinds = [m[0] for m in got]
    if kinds[:2] != ["NBIRTH", "DBIRTH"]:
        fail("the first messages are %s, not NBIRTH, DBIRTH" % kinds[:5])
    nbirth, dbirth = got[0][2], got[1][2]
    if nbirth.seq != 0 or metric(nbirth, "bdSeq") is None or metric(nbirth, "bdSeq").long_value != 0:
        fail("NBIRTH: seq %d, bdSeq %s" % (nbirth.seq, metric(nbirth, "bdSeq")))
    if metric(nbirth, "bdSeq").datatype != spb.Int64:
        fail("bdSeq is not Int64")
    rebirth = metric(nbirth, "Node Control/Rebirth")
    if rebirth is None or rebirth.datatype != spb.Boolean or rebirth.boolean_value:
        fail("NBIRTH lacks the rebirth control at false: %s" % rebirth)
    if got[1][1] != DEVICE or dbirth.seq != 1:
        fail("DBIRTH of %s with seq %d" % (got[1][1], dbirth.seq))
    limit = metric(dbirth, "upper-limit.ch1")
    if limit is None or limit.datatype != spb.Double or not limit.HasField("double_value"):
        fail("DBIRTH: upper-limit.ch1 is %s" % limit)
    units = dict(zip(limit.properties.keys, limit.properties.values))
    if units.get("engUnit") is None or units["engUnit"].string_value != "scale":
        fail("DBIRTH: upper-limit.ch1 has no unit: %s" % limit.properties)
    if metric(dbirth, "rate").datatype != spb.UInt16 or metric(dbirth, "address").datatype != spb.UInt8:
        fail("DBIRTH: rate or address of the wrong type")
    for payload in (m[2] for m in got if m[0] == "DDATA"):
        for channel, held in zip(("reading.ch1", "reading.ch2"), HOLD):
            m = metric(payload, channel)
            if m is None or m.datatype != spb.Double or abs(m.double_value - held) > 1e-9 or m.is_null:
                fail("DDATA %d: %s is %s, not %s" % (payload.seq, channel, m, held))
            if m.timestamp == 0 or m.timestamp > payload.timestamp:
                fail("DDATA %d: %s's time %d after the message's %d" % (payload.seq, channel, m.timestamp,
                                                                       payload.timestamp))

    def check_sequence(got):
        wraps = 0
        for before, now in zip(got, got[1:]):
            if now[0] in ("NDEATH",):
                continue
            expected = 0 if now[0] == "NBIRTH" else (before[2].seq + 1) % 256
            if now[2].seq != expected:
                fail("%s seq %d after %s seq %d" % (now[0], now[2].seq, before[0], before[2].seq))
            wraps += now[0] != "NBIRTH" and now[2].seq == 0
        return wraps

    if check_sequence(got) < 1:
        fail("seq did not go round in %d messages" % len(got))
    print("births, %d DDATA of %s, seq round %d time(s)" % (kinds.count("DDATA"), HOLD, check_sequence(got)))

    # --- A rebirth on the host's command -------------------------------------------
    command = Payload()
    command.timestamp = int(time.time() * 1000)
    m = command.metrics.add()
    m.name, m.datatype, m.boolean_value = "Node Control/Rebirth", spb.Boolean, True
    mark = len(seen())
    reader.publish("spBv1.0/%s/NCMD/%s" % (GROUP, NODE), command.SerializeToString(), qos=0)
    wait_for("NBIRTH after the rebirth command", after(mark, "NBIRTH"))
    index = after(mark, "NBIRTH")()
    wait_for("DDATA after the rebirth", lambda: len([m for m in seen()[index:] if m[0] == "DDATA"]) >= 5)
    got = seen()
    reborn = got[index - 1][2]
    if reborn.seq != 0 or metric(reborn, "bdSeq").long_value != 0:
        fail("the rebirth's NBIRTH: seq %d, bdSeq %d" % (reborn.seq, metric(reborn, "bdSeq").long_value))
    if got[index][0] != "DBIRTH" or got[index][2].seq != 1:
        fail("after the rebirth's NBIRTH came %s seq %d" % (got[index][0], got[index][2].seq))
    check_sequence(got)
    print("rebirth: NBIRTH seq 0 bdSeq 0, DBIRTH seq 1, data in sequence")

    # --- A write without --allow-writes: refused ----------------------------------
    answer = write("upper-limit.ch1", 12.5)
    if not answer.startswith("refused: writes are off"):
        fail("a DCMD without --allow-writes was answered '%s'" % answer)
    print("DCMD without --allow-writes: '%s'" % answer)

    # --- The module away and back ----------------------------------------------
    mark = len(seen())
    sim.send_signal(signal.SIGUSR1)
    wait_for("DDEATH of the disconnected module", after(mark, "DDEATH", DEVICE))
    mark = after(mark, "DDEATH", DEVICE)()
    sim.send_signal(signal.SIGUSR1)
    wait_for("DBIRTH of the module connected again", after(mark, "DBIRTH", DEVICE))
    back = seen()[after(mark, "DBIRTH", DEVICE)() - 1][2]
    if abs(metric(back, "upper-limit.ch1").double_value - limit.double_value) > 1e-9:
        fail("the module's birth again has upper-limit.ch1 %s" % metric(back, "upper-limit.ch1"))
    check_sequence(seen())
    print("module away: DDEATH; back: DBIRTH")

    # --- A clean end: the deaths -----------------------------------------------
    mark = len(seen())
    ctl.send_signal(signal.SIGTERM)
    status = ctl.wait(timeout=WAIT_S)
    wait_for("NDEATH of the clean end", after(mark, "NDEATH"))
    tail = [m[0] for m in seen()[mark:] if m[0] in ("DDEATH", "NDEATH")]
    if tail != ["DDEATH", "NDEATH"]:
        fail("a clean end said %s, not DDEATH, NDEATH" % tail)
    death = [m for m in seen()[mark:] if m[0] == "NDEATH"][0][2]
    if metric(death, "bdSeq").long_value != 0 or death.HasField("seq"):
        fail("the NDEATH has bdSeq %d and seq %s" % (metric(death, "bdSeq").long_value, death.HasField("seq")))
    if status != 0:
        fail("kv27ctl publish ended with %d on SIGTERM: %s" % (status, log_of(ctl)[-2000:]))
    check_sequence(seen())
    print("SIGTERM: DDEATH, NDEATH bdSeq 0, status 0")

    # --- Writes with --allow-writes, then killed: the will ---------------------------
    mark = len(seen())
    ctl = publisher("--allow-writes")
    wait_for("NBIRTH of the second run", after(mark, "NBIRTH"))
    wait_for("DDATA of the second run", after(mark, "DDATA"))
    new_limit = 12.5 if abs(limit.double_value - 12.5) > 1e-9 else 13.5
    mark = len(seen())
    answer = write("upper-limit.ch1", new_limit)
    if answer != "upper-limit.ch1 = %.1f: written, read back %.1f" % (new_limit, new_limit):
        fail("a DCMD with --allow-writes was answered '%s'" % answer)

    def settings_data():
        for kind, device, payload, _ in seen()[mark:]:
            m = metric(payload, "upper-limit.ch1") if kind == "DDATA" and device == DEVICE else None
            if m is not None and abs(m.double_value - new_limit) < 1e-9:
                return True
        return False
    wait_for("DDATA of the setting read back", settings_data)
    answer = write("upper-limit.ch1", 4000.0)
    if not answer.startswith("refused: ") or "upper-limit.ch1" not in answer:
        fail("an out-of-range DCMD was answered '%s'" % answer)
    print("DCMD with --allow-writes: written and read back %.1f; 4000 '%s'" % (new_limit, answer))
    check_sequence(seen()[mark:])
    mark = len(seen())
    ctl.kill()
    ctl.wait()
    wait_for("the will's NDEATH", after(mark, "NDEATH"))
    will = [m for m in seen()[mark:] if m[0] == "NDEATH"][0][2]
    if metric(will, "bdSeq") is None or metric(will, "bdSeq").long_value != 0:
        fail("the will's NDEATH carries bdSeq %s" % metric(will, "bdSeq"))
    print("SIGKILL: the broker said the will, NDEATH bdSeq 0; %d messages decoded in all" % len(seen()))
    reader.loop_stop()
finally:
    stop_all()
