"""Real peers for the network serial port tests, from python3-serial.

  rfc2217_peer.py server        pyserial's RFC 2217 server (PortManager) over a
                                loop:// port that echoes what it is sent; prints
                                "listening PORT", then each setting made on the
                                port ("set baudrate 19200", "purge input").
  rfc2217_peer.py client PORT   pyserial's rfc2217:// client: sets the line up,
                                sends every byte value, expects them echoed, sends
                                a break, drops DTR and RTS, purges, changes rate.
  rfc2217_peer.py instrument PORT
                                pyserial's rfc2217:// client to a simulated
                                instrument: prints the lines it drives ("lines
                                cts=1 dsr=1 cd=1"), wakes it with a break and
                                prints the banner's line with the version.

Either ends by itself after LIFETIME seconds at the latest.
"""
import socket
import sys
import time

import serial
import serial.rfc2217

LIFETIME = 30


def say(*words):
    print(*words, flush=True)


class RecordingPort:
    """The loop:// port behind the server; reports each setting made on it."""

    def __init__(self, port):
        object.__setattr__(self, '_port', port)

    def __getattr__(self, name):
        return getattr(self._port, name)

    def __setattr__(self, name, value):
        setattr(self._port, name, value)
        say('set', name, value)

    def reset_input_buffer(self):
        self._port.reset_input_buffer()
        say('purge', 'input')

    def reset_output_buffer(self):
        self._port.reset_output_buffer()
        say('purge', 'output')


class Connection:
    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        self.sock.sendall(data)


def serve():
    port = RecordingPort(serial.serial_for_url('loop://', timeout=0))
    listener = socket.create_server(('127.0.0.1', 0))
    listener.settimeout(LIFETIME)
    say('listening', listener.getsockname()[1])
    sock, _ = listener.accept()
    sock.settimeout(0.005)
    manager = serial.rfc2217.PortManager(port, Connection(sock))
    deadline = time.monotonic() + LIFETIME
    while time.monotonic() < deadline:
        try:
            data = sock.recv(4096)
            if not data:
                break
            port.write(b''.join(manager.filter(data)))
        except socket.timeout:
            pass
        waiting = port.in_waiting
        if waiting:
            sock.sendall(b''.join(manager.escape(port.read(waiting))))
    say('closed')


def client(port_number):
    port = serial.serial_for_url('rfc2217://127.0.0.1:%d' % port_number, baudrate=19200, bytesize=7,
                                 parity='E', stopbits=2, timeout=5)
    data = bytes(range(256)) * 2
    port.write(data)
    got = port.read(len(data))
    say('echo', 'ok' if got == data else 'wrong, %d bytes' % len(got))
    port.send_break(0.05)
    port.dtr = False
    port.rts = False
    port.reset_input_buffer()
    port.baudrate = 57600
    say('done')
    port.close()


def instrument(port_number):
    port = serial.serial_for_url('rfc2217://127.0.0.1:%d' % port_number, baudrate=9600, timeout=5)
    say('lines', 'cts=%d' % port.cts, 'dsr=%d' % port.dsr, 'cd=%d' % port.cd)
    port.send_break(0.3)
    banner = port.read_until(b'>').decode('ascii', 'replace')
    say('banner', *[line.strip() for line in banner.splitlines() if 'Version' in line])
    port.close()


if __name__ == '__main__':
    if sys.argv[1:] == ['server']:
        serve()
    elif len(sys.argv) == 3 and sys.argv[1] == 'client':
        client(int(sys.argv[2]))
    elif len(sys.argv) == 3 and sys.argv[1] == 'instrument':
        instrument(int(sys.argv[2]))
    else:
        sys.exit(__doc__)
