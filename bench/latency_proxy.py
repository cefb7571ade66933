"""The receive side of a USB serial adapter, between the program and sondrel-sim.

  latency_proxy.py --to HOST:PORT --latency-ms N [--listen HOST:PORT]

Prints "listening on HOST:PORT" and relays every connection to its own
connection to HOST:PORT. Bytes to the instrument pass at once. Data from the
instrument is held until the latency timer, started by the first byte held,
runs out, or until a full USB packet's 62 bytes are held, as the adapter's
chip does. Telnet commands and subnegotiations travel on a real adapter as
control transfers, not through its receive buffer: they pass at once.
"""

import argparse
import selectors
import socket
import sys
import time

IAC, SB, SE = 255, 250, 240
WILL, WONT, DO, DONT = 251, 252, 253, 254
PACKET = 62


class TelnetSplitter:
    """Splits what the server sends into data bytes and control bytes, in
    order; a data 0xFF comes as IAC IAC and leaves as the one byte."""

    def __init__(self):
        self.state = "data"

    def feed(self, chunk):
        """A list of ("data" | "control", bytes), neighbours of a kind joined."""
        pieces = []

        def add(kind, byte):
            if pieces and pieces[-1][0] == kind:
                pieces[-1][1].append(byte)
            else:
                pieces.append((kind, bytearray([byte])))

        for byte in chunk:
            if self.state == "data":
                if byte == IAC:
                    self.state = "iac"
                else:
                    add("data", byte)
            elif self.state == "iac":
                if byte == IAC:
                    add("data", IAC)
                    self.state = "data"
                    continue
                add("control", IAC)
                add("control", byte)
                self.state = {SB: "sub", WILL: "option", WONT: "option",
                              DO: "option", DONT: "option"}.get(byte, "data")
            elif self.state == "option":
                add("control", byte)
                self.state = "data"
            elif self.state == "sub":
                add("control", byte)
                if byte == IAC:
                    self.state = "sub-iac"
            else:  # after an IAC inside a subnegotiation
                add("control", byte)
                self.state = "data" if byte == SE else "sub"
        return [(kind, bytes(data)) for kind, data in pieces]


def escaped(data):
    return data.replace(b"\xff", b"\xff\xff")


class Relay:
    """One connection of the program and its own connection to the server."""

    def __init__(self, client, server, latency):
        self.client = client
        self.server = server
        self.latency = latency
        self.splitter = TelnetSplitter()
        self.held = bytearray()
        self.deadline = None

    def from_client(self):
        chunk = self.client.recv(65536)
        if chunk:
            self.server.sendall(chunk)
        return bool(chunk)

    def from_server(self):
        chunk = self.server.recv(65536)
        if not chunk:
            self.release(len(self.held))
            return False
        for kind, data in self.splitter.feed(chunk):
            if kind == "control":
                self.client.sendall(data)
                continue
            if not self.held:
                self.deadline = time.monotonic() + self.latency
            self.held += data
            full = len(self.held) - len(self.held) % PACKET
            if full:
                self.release(full)
                if self.held:
                    self.deadline = time.monotonic() + self.latency
        return True

    def on_time(self, now):
        if self.held and now >= self.deadline:
            self.release(len(self.held))

    def release(self, count):
        data, self.held = bytes(self.held[:count]), self.held[count:]
        if data:
            self.client.sendall(escaped(data))

    def close(self):
        self.client.close()
        self.server.close()


def address(text):
    host, port = text.rsplit(":", 1)
    return host, int(port)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", type=address, required=True)
    parser.add_argument("--latency-ms", type=float, required=True)
    parser.add_argument("--listen", type=address, default=("127.0.0.1", 0))
    options = parser.parse_args()

    listener = socket.create_server(options.listen)
    host, port = listener.getsockname()[:2]
    print(f"listening on {host}:{port}", flush=True)

    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    relays = []
    while True:
        deadlines = [r.deadline for r in relays if r.held]
        timeout = max(0.0, min(deadlines) - time.monotonic()) if deadlines else None
        for key, _ in selector.select(timeout):
            if key.fileobj is listener:
                client, _ = listener.accept()
                server = socket.create_connection(options.to)
                for sock in (client, server):
                    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                relay = Relay(client, server, options.latency_ms / 1000.0)
                relays.append(relay)
                selector.register(client, selectors.EVENT_READ, (relay, relay.from_client))
                selector.register(server, selectors.EVENT_READ, (relay, relay.from_server))
                continue
            relay, handler = key.data
            if relay not in relays:
                continue  # closed by its other socket in this round
            try:
                alive = handler()
            except OSError:
                alive = False
            if not alive:
                selector.unregister(relay.client)
                selector.unregister(relay.server)
                relay.close()
                relays.remove(relay)
        now = time.monotonic()
        for relay in relays:
            try:
                relay.on_time(now)
            except OSError:
                pass


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
