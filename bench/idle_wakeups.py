#!/usr/bin/env python3
"""What the program costs while nothing happens: at the title (waiting for
any key) and at the menu's question, in the local mode on a pseudo-terminal
and as a door on a loopback TCP connection. For each, the context switches
of all its threads (/proc/PID/task/*/status) and its CPU time (utime and
stime of /proc/PID/stat) over a few seconds, and with
--strace the system calls strace -c -f counts over the same time.

    bench/idle_wakeups.py [--program build/crform] [--seconds 5] [--strace]

Figures only; nothing is checked.
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import time

TITLE = b"Press Any Key"
QUESTION = b"To:"  # "Where To: ", the renderer may skip the space


def switches(pid):
    total = {"voluntary": 0, "nonvoluntary": 0}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        total["voluntary"] += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        total["nonvoluntary"] += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


class Run:
    """The program and the caller's end of its line."""

    def __init__(self, proc, fd, reader, writer, on_bytes=None):
        self.proc, self.fd, self.read, self.write = proc, fd, reader, writer
        self.on_bytes = on_bytes
        self.seen = b""

    def pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return b""
        try:
            data = self.read()
        except OSError:
            data = b""
        self.seen += data
        if self.on_bytes:
            self.on_bytes(self)
        return data

    def until(self, mark, limit=10.0):
        end = time.monotonic() + limit
        while mark not in self.seen:
            if time.monotonic() > end:
                raise SystemExit(f"{mark!r} never came")
            self.pump(end - time.monotonic())
        self.seen = b""

    def quiet(self, quiet=0.3):
        last = time.monotonic()
        while time.monotonic() - last < quiet:
            if self.pump(quiet - (time.monotonic() - last)):
                last = time.monotonic()

    def measure(self, seconds, trace):
        tracer = None
        if trace:
            tracer = subprocess.Popen(["strace", "-c", "-f", "-p", str(self.proc.pid)],
                                      stderr=subprocess.PIPE, text=True)
            time.sleep(0.5)  # strace attaches
        before = switches(self.proc.pid)
        before["cpu"] = cpu_ms(self.proc.pid)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(end - time.monotonic())
        after = switches(self.proc.pid)
        after["cpu"] = cpu_ms(self.proc.pid)
        report = ""
        if tracer:
            tracer.send_signal(signal.SIGINT)
            report = tracer.communicate()[1]
        return {k: after[k] - before[k] for k in after}, report

    def end(self):
        self.proc.send_signal(signal.SIGTERM)
        end = time.monotonic() + 5
        while self.proc.poll() is None and time.monotonic() < end:
            self.pump(0.05)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def local(program, directory):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def own_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    proc = subprocess.Popen([program], stdin=slave, stdout=slave, stderr=slave, cwd=directory,
                            env=env, preexec_fn=own_terminal)
    os.close(slave)
    return Run(proc, master, lambda: os.read(master, 65536), lambda b: os.write(master, b))


def door(program, directory):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    accepted, _ = listener.accept()
    listener.close()
    fd = accepted.fileno()
    drop = os.path.join(directory, "DOOR32.SYS")
    with open(drop, "w", newline="") as f:
        f.write("2\r\n%d\r\n38400\r\nbench 1.0\r\n1\r\nJohn Doe\r\nJohnny\r\n100\r\n60\r\n1\r\n1\r\n" % fd)
    proc = subprocess.Popen([program, "--door", drop, "--socket", str(fd)], pass_fds=(fd,),
                            cwd=directory, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    accepted.close()
    answered = []

    def answer(run):
        # The screen check: an 80x25 ANSI-BBS client.
        if not answered and b"\x1b[6n" in run.seen and b"\x1b[c" in run.seen:
            answered.append(True)
            caller.sendall(b"\x1b[25;80R\x1b[?1;0c")

    return Run(proc, caller.fileno(), lambda: caller.recv(65536), caller.sendall, answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/crform")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--strace", action="store_true")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    print("| mode | screen | voluntary switches/s | involuntary/s | CPU ms/s |")
    print("| --- | --- | ---: | ---: | ---: |")
    traces = []
    for mode, start in (("local", local), ("door", door)):
        with tempfile.TemporaryDirectory() as directory:
            run = start(program, directory)
            run.until(TITLE)
            run.quiet()
            for screen, key, mark in (("title", None, None), ("menu question", b"x", QUESTION)):
                if key:
                    run.write(key)
                    run.until(mark)
                    run.quiet()
                counts, trace = run.measure(args.seconds, args.strace)
                print(f"| {mode} | {screen} | {counts['voluntary'] / args.seconds:.1f} | "
                      f"{counts['nonvoluntary'] / args.seconds:.1f} | "
                      f"{counts['cpu'] / args.seconds:.1f} |")
                if trace:
                    traces.append((mode, screen, trace))
            run.end()
    for mode, screen, trace in traces:
        print(f"\nstrace -c -f, {mode}, {screen}, {args.seconds:g} s:\n{trace}")


if __name__ == "__main__":
    main()
