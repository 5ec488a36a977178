#!/usr/bin/env python3
"""Drive Zarn PSU control from a script, through its control endpoint.

The program must run with the endpoint on (Settings -> Control endpoint in the
communication window, or [Control] Enabled=1 in ZarnPSU.ini). The script reads
the program's state, asks the supply for its measured voltage and current, and
with --start loads a sequence (optional) and starts it, which needs
[Control] AllowWrites=1. Standard library only.

    zarn_control.py                         # the default socket
    zarn_control.py --socket /run/user/1000/zarnpsu/control.sock
    zarn_control.py --tcp 127.0.0.1:5025    # with [Control] Listen=127.0.0.1:5025
    zarn_control.py --sequence ~/burn-in.time --start
"""

import argparse
import getpass
import json
import os
import socket
import sys


def default_socket():
    runtime = os.environ.get("XDG_RUNTIME_DIR") or "/tmp/runtime-" + getpass.getuser()
    return os.path.join(runtime, "zarnpsu", "control.sock")


class ControlError(Exception):
    """An error line of the endpoint, such as -203,"Command protected"."""


class Endpoint:
    """One connection to the endpoint. Lines go out in order and their answers come back in order."""

    def __init__(self, path=None, tcp=None, timeout=20.0):
        if tcp:
            host, port = tcp.rsplit(":", 1)
            self.sock = socket.create_connection((host.strip("[]"), int(port)), timeout=timeout)
        else:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.settimeout(timeout)
            self.sock.connect(path or default_socket())
        self.reader = self.sock.makefile("r", encoding="latin-1", newline="\n")

    def close(self):
        self.reader.close()
        self.sock.close()

    def _read(self):
        line = self.reader.readline()
        if not line:
            raise ControlError("the endpoint closed the connection")
        return line.rstrip("\r\n")

    def query(self, line):
        """A query for the supply or the program; its answer line."""
        self.sock.sendall(line.encode("ascii") + b"\n")
        answer = self._read()
        if is_error(answer):
            raise ControlError(answer)
        return answer

    def state(self):
        return json.loads(self.query("ZARN:STATE?"))

    def command(self, line):
        """A command that answers nothing when it succeeds. The state asked right
        after it comes back once it has been carried out; an error line before it
        says why it was not."""
        self.sock.sendall(line.encode("ascii") + b"\nZARN:STATE?\n")
        answer = self._read()
        if is_error(answer):
            self._read()  # the state's own answer
            raise ControlError(answer)
        return json.loads(answer)


def is_error(answer):
    # -113,"Undefined header": a negative number, a comma and a quoted text.
    number, _, text = answer.partition(",")
    return number.startswith("-") and number[1:].isdigit() and text.startswith('"')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--socket", help="the Unix socket (default: %(default)s)", default=default_socket())
    parser.add_argument("--tcp", metavar="HOST:PORT", help="the TCP port instead of the socket")
    parser.add_argument("--sequence", help="a sequence file to load before --start (absolute path)")
    parser.add_argument("--start", action="store_true", help="start the sequence (needs AllowWrites=1)")
    args = parser.parse_args()

    try:
        endpoint = Endpoint(args.socket, args.tcp)
    except OSError as e:
        print(f"cannot reach the control endpoint: {e}", file=sys.stderr)
        return 2
    try:
        state = endpoint.state()
        connection = state["connection"]
        print(f"connected: {str(connection['connected']).lower()}  supply: {connection['identity']}")
        if connection["connected"]:
            volts, amperes = endpoint.query("meas:volt?;meas:curr?").split(",")[:2]
            print(f"measured: {float(volts):.3f} V  {float(amperes):.3f} A")
        if args.sequence:
            endpoint.command("ZARN:LOAD " + os.path.abspath(args.sequence))
            print(f"loaded: {args.sequence}")
        if args.start:
            state = endpoint.command("ZARN:START")
            run = state["run"]
            print(f"running: {str(run['running']).lower()}  run time: {run['runTime']}  step: {run['step']}")
    except ControlError as e:
        print(f"refused: {e}", file=sys.stderr)
        return 1
    finally:
        endpoint.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
