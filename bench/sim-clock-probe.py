# Ties kv27-sim's --verbose times (CLOCK_MONOTONIC from the sim's start, in
# ms) to CLOCK_REALTIME: asks the sim at HOST:PORT for station 1's readings
# N times, one request at a time, and prints the receive time of each reply
# (CLOCK_REALTIME, ns), one a line. The sim logs each reply ("->") just
# before it writes it, so for the k-th reply, receive time minus the logged
# time is the offset plus the loopback's delivery; the smallest over the
# replies is the offset to within that delivery (tens of microseconds).
#
#   python3 bench/sim-clock-probe.py HOST PORT [N]
import socket
import sys
import time

host, port = sys.argv[1], int(sys.argv[2])
n = int(sys.argv[3]) if len(sys.argv) > 3 else 20
request = bytes.fromhex("01 03 00 28 00 02 44 03")
s = socket.create_connection((host, port))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
for _ in range(n):
    s.sendall(request)
    got = b""
    while len(got) < 9:
        piece = s.recv(9 - len(got))
        if not piece:
            sys.exit("the sim closed the connection")
        got += piece
    print(time.clock_gettime_ns(time.CLOCK_REALTIME), flush=True)
    time.sleep(0.01)  # a gap between requests, as a master keeps
s.close()
