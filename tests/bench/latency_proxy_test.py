"""The latency proxy's telnet split and its holding of the instrument's data."""

import os
import socket
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
import latency_proxy as proxy  # noqa: E402

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
COM_PORT = 44


def data(*values):
    return ("data", bytes(values))


def control(*values):
    return ("control", bytes(values))


class SplitterTest(unittest.TestCase):
    CASES = [
        ("plain data", [b"ok\r\n"], [data(*b"ok\r\n")]),
        ("a data 0xFF", [bytes([1, IAC, IAC, 2])], [data(1, IAC, 2)]),
        ("IAC IAC across chunks", [bytes([1, IAC]), bytes([IAC, 2])], [data(1), data(IAC, 2)]),
        ("negotiation between data", [bytes([1, IAC, WILL, COM_PORT, 2])],
         [data(1), control(IAC, WILL, COM_PORT), data(2)]),
        ("negotiation split after its command", [bytes([IAC, DO]), bytes([COM_PORT, 7])],
         [control(IAC, DO), control(COM_PORT), data(7)]),
        # A subnegotiation's own doubled IAC is a value of it, not data.
        ("subnegotiation with an escaped 0xFF", [bytes([IAC, SB, COM_PORT, 101, IAC, IAC, IAC, SE, 3])],
         [control(IAC, SB, COM_PORT, 101, IAC, IAC, IAC, SE), data(3)]),
        ("subnegotiation across chunks", [bytes([IAC, SB, COM_PORT, 1, IAC]), bytes([SE, 4])],
         [control(IAC, SB, COM_PORT, 1, IAC), control(SE), data(4)]),
        ("a data SE after a subnegotiation's value", [bytes([IAC, SB, COM_PORT, SE, IAC, SE, SE])],
         [control(IAC, SB, COM_PORT, SE, IAC, SE), data(SE)]),
    ]

    def test_cases(self):
        for name, chunks, expected in self.CASES:
            with self.subTest(name):
                splitter = proxy.TelnetSplitter()
                pieces = [piece for chunk in chunks for piece in splitter.feed(chunk)]
                self.assertEqual(pieces, expected)


class RelayTest(unittest.TestCase):
    def setUp(self):
        self.program, client = socket.socketpair()
        self.sim, server = socket.socketpair()
        self.relay = proxy.Relay(client, server, 0.016)
        for sock in (self.program, self.sim):
            sock.settimeout(1)
            self.addCleanup(sock.close)
        self.addCleanup(self.relay.close)

    def arrived(self):
        self.program.setblocking(False)
        try:
            return self.program.recv(65536)
        except BlockingIOError:
            return b""
        finally:
            self.program.settimeout(1)

    def from_sim(self, chunk):
        self.sim.sendall(chunk)
        self.assertTrue(self.relay.from_server())

    def test_data_waits_for_the_timer_and_control_does_not(self):
        self.from_sim(b"\n")
        deadline = self.relay.deadline
        self.from_sim(bytes([IAC, SB, COM_PORT, 107, 3, IAC, SE, IAC, IAC]))
        self.assertEqual(self.arrived(), bytes([IAC, SB, COM_PORT, 107, 3, IAC, SE]))
        self.relay.on_time(deadline - 0.001)
        self.assertEqual(self.arrived(), b"")
        self.assertEqual(self.relay.deadline, deadline, "the timer runs from the first byte held")
        self.relay.on_time(deadline)
        self.assertEqual(self.arrived(), bytes([10, IAC, IAC]))

    def test_a_full_packet_goes_at_once(self):
        self.from_sim(bytes(range(100)))
        self.assertEqual(self.arrived(), bytes(range(62)))
        self.relay.on_time(self.relay.deadline)
        self.assertEqual(self.arrived(), bytes(range(62, 100)))

    def test_what_is_held_goes_when_the_instrument_hangs_up(self):
        self.from_sim(b"ok")
        self.sim.shutdown(socket.SHUT_WR)
        self.assertFalse(self.relay.from_server())
        self.assertEqual(self.arrived(), b"ok")

    def test_bytes_to_the_instrument_pass_at_once(self):
        self.program.sendall(bytes([IAC, IAC, 1]))
        self.assertTrue(self.relay.from_client())
        self.assertEqual(self.sim.recv(16), bytes([IAC, IAC, 1]))


if __name__ == "__main__":
    unittest.main()
