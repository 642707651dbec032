#!/usr/bin/python3
"""A pymodbus client of the simulated module, for the figures beside
kv27ctl's (scripts/figures/peers.sh). Debian's python3-pymodbus, no retries.

  pymodbus-client.py LINE RATE blocks FN:REG:COUNT...   reads each block once
  pymodbus-client.py LINE RATE watch N                  N reads of both readings
                                                        (0x0028, 2 registers);
                                                        prints samples a second
  pymodbus-client.py LINE RATE scan FROM TO TIMEOUT_MS  reads the hardware ID
                                                        (0x0021) at each address;
                                                        prints the stations found

LINE is a serial device or mbtcp://HOST:PORT (RATE is then ignored).
Exit status 1 when a read of blocks or watch failed.
"""
import sys
import time

from pymodbus.client import ModbusSerialClient, ModbusTcpClient


def connect(line, rate, timeout_s):
    if line.startswith("mbtcp://"):
        host, port = line[len("mbtcp://"):].rsplit(":", 1)
        client = ModbusTcpClient(host, port=int(port), retries=0, retry_on_empty=False)
    else:
        client = ModbusSerialClient(line, baudrate=rate, retries=0, retry_on_empty=False)
    # The constructor keeps whole seconds only.
    client.params.timeout = timeout_s
    if not client.connect():
        sys.exit("cannot connect to " + line)
    return client


def read(client, function, reg, count, slave=1):
    if function == 4:
        return client.read_input_registers(reg, count, slave=slave)
    return client.read_holding_registers(reg, count, slave=slave)


def main():
    line, rate, command = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    args = sys.argv[4:]
    if command == "scan":
        first, last, timeout_ms = int(args[0]), int(args[1]), int(args[2])
        client = connect(line, rate, timeout_ms / 1000.0)
        found = [a for a in range(first, last + 1) if not read(client, 3, 0x21, 1, a).isError()]
        print(" ".join(map(str, found)))
        return 0
    client = connect(line, rate, 1.0)
    if command == "blocks":
        failed = 0
        for block in args:
            function, reg, count = (int(x, 0) for x in block.split(":"))
            failed += read(client, function, reg, count).isError()
        return 1 if failed else 0
    if command == "watch":
        n = int(args[0])
        times = []
        for _ in range(n):
            if read(client, 3, 0x28, 2).isError():
                return 1
            times.append(time.monotonic())
        print("%.2f" % ((n - 1) / (times[-1] - times[0])))
        return 0
    sys.exit("unknown command " + command)


if __name__ == "__main__":
    sys.exit(main())
