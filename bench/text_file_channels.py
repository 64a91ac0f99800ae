#!/usr/bin/env python3
"""The program itself (-debug) on text files named by many UDP channels: peak memory, the time from exec
to the last channel's bind line and to the first line sent, and how long a stop (SIGTERM) takes.

Each case runs in a working folder of its own, named through a registry file of its own; the channels
send "Each Minute" to a UDP sink of this script on 127.0.0.1, so that sending stays light. The program is
copied into the folder first, so that its service log lands there too.

    bench/text_file_channels.py PROGRAM FOLDER [--port P] [--channels 1,20,200,2000] [--large]

--large adds one channel on a 50 MB file and two on a sparse 2 GB file, each run once to the bind lines
and once with the stop asked 1 s after exec.
"""
import argparse
import os
import random
import shutil
import signal
import socket
import subprocess
import threading
import time

LINES_FILE_LINES = 100_000
BIND_TEXT = b"Text File: "
REFUSED_TEXTS = (b"Error: File Too", b"Error: Failed to Load File")


def table_text(rows):
    """The stored form of a settings table: cells closed by TAB, rows by "LAST", TAB and byte 30,
    with CR, LF, TAB and byte 30 stored as 139, 155, 171 and 187."""
    text = b"".join(b"".join(cell + b"\t" for cell in row) + b"LAST\t\x1e" for row in rows)
    return text.translate(bytes.maketrans(b"\r\n\t\x1e", b"\x8b\x9b\xab\xbb"))


def write_log_like_file(path, lines, seed=5):
    """Syslog-like lines of about 77 bytes: 100,000 of them make about 7.7 MB."""
    rnd = random.Random(seed)
    hosts = ["web1", "web2", "db1", "cache3", "gw"]
    programs = ["sshd", "nginx", "cron", "kernel", "postfix/smtpd", "systemd"]
    texts = ["Accepted publickey for deploy from 10.1.{}.{} port {}", "GET /api/v1/items/{} 200 {} {}ms",
             "session opened for uid={} by {} {}", "connect from unknown[10.2.{}.{}] {}",
             "Started apt upgrade job {} {} {}"]
    with open(path, "w", newline="\n") as out:
        for i in range(lines):
            text = rnd.choice(texts).format(rnd.randint(0, 255), rnd.randint(0, 255), rnd.randint(1, 65535))
            out.write("Dec {:2d} {:02d}:{:02d}:{:02d} {} {}[{}]: {}\n".format(
                1 + i % 28, i // 3600 % 24, i // 60 % 60, i % 60, rnd.choice(hosts), rnd.choice(programs),
                rnd.randint(100, 9999), text))


def write_settings(folder, text_file, channels, port):
    data_types = [[b"Log", b"Text File - Repeat", text_file.encode(), b"False"]]
    network = [[b"Log %d" % i, b"UDP Client", b"True", b"0.0.0.0", b"0", b"IPv4", b"False", b"127.0.0.1",
                str(port).encode(), b"1", b"0", b"Log", b"Each Minute", b"1", b"1", b"", str(i).encode()]
               for i in range(1, channels + 1)]
    with open(os.path.join(folder, "pylfex5.ini"), "wb") as ini:
        ini.write(b"[FormMain]\r\nAutoStart_Checked=True\r\nLogFileEnabled_Checked=True\r\n"
                  b"LogFileDir_Text=" + os.path.join(folder, "logs").encode() + b"\r\nNetworkNoPing_Checked=True\r\n"
                  b"DataType=" + table_text(data_types) + b"\r\nNetwork=" + table_text(network) + b"\r\nComPort=\r\n")


class Sink:
    """Counts the datagrams that reach the port and notes when the first came."""

    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        # 2,000 channels send their first lines in one tick: a default buffer would drop some of them.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sock.bind(("127.0.0.1", port))
        self.sock.settimeout(0.2)
        self.first = None
        self.count = 0
        self.stopping = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopping:
            try:
                self.sock.recv(65536)
            except socket.timeout:
                continue
            self.count += 1
            if self.first is None:
                self.first = time.monotonic()

    def close(self):
        self.stopping = True
        self.thread.join()
        self.sock.close()


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def log_text(folder):
    logs = os.path.join(folder, "logs")
    return b"".join(open(os.path.join(logs, name), "rb").read() for name in sorted(os.listdir(logs)))


def run_case(program, folder, text_file, channels, port, stop_after=None, settle=3.0, limit=150.0):
    """Returns a dict of figures; `stop_after` asks the stop that many seconds after exec."""
    os.makedirs(os.path.join(folder, "logs"), exist_ok=True)
    shutil.copy(program, os.path.join(folder, "pylfex5"))
    write_settings(folder, text_file, channels, port)
    registry = os.path.join(folder, "registry.ini")
    with open(registry, "w") as reg:
        reg.write("[Software\\Tarvelo-Systems]\r\ndravon5DirIni=%s\r\n" % folder)
    env = dict(os.environ, PYLFEX5_REGISTRY=registry, QT_QPA_PLATFORM="offscreen")
    sink = Sink(port)
    # Channels are bound twice: by the load at start-up and by the load of the automatic start.
    wanted = 2 * channels
    started = time.monotonic()
    proc = subprocess.Popen([os.path.join(folder, "pylfex5"), "-debug"], cwd=folder, env=env,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "stderr.txt"), "wb"))
    figures = {"channels": channels, "file_bytes": os.path.getsize(text_file)}
    bound_at = None
    hwm = 0
    while time.monotonic() - started < limit and proc.poll() is None:
        hwm = max(hwm, peak_kib(proc.pid))
        if stop_after is not None and time.monotonic() - started >= stop_after:
            break
        text = log_text(folder)
        done = text.count(BIND_TEXT) + sum(text.count(refused) for refused in REFUSED_TEXTS)
        if bound_at is None and done >= wanted:
            bound_at = time.monotonic()
        # Once bound, the first lines go out at the next timer ticks; a refused file sends none.
        if bound_at is not None and time.monotonic() - max(bound_at, sink.first or bound_at) >= settle:
            break
        time.sleep(0.02)
    if proc.poll() is None:
        hwm = max(hwm, peak_kib(proc.pid))
        asked = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        # A load that holds up the stop may still grow: the peak is watched to the end.
        while proc.poll() is None and time.monotonic() - asked < limit:
            try:
                hwm = max(hwm, peak_kib(proc.pid))
            except OSError:
                pass
            time.sleep(0.02)
        if proc.poll() is None:
            proc.kill()
            figures["killed"] = True
        proc.wait()
        figures["stop_s"] = round(time.monotonic() - asked, 2)
    sink.close()
    text = log_text(folder)
    figures["peak_mib"] = round(hwm / 1024, 1)
    figures["bound_s"] = round(bound_at - started, 2) if bound_at is not None else None
    figures["first_line_s"] = round(sink.first - started, 2) if sink.first is not None else None
    figures["lines_received"] = sink.count
    figures["bind_lines"] = text.count(BIND_TEXT)
    figures["refused"] = sorted({line.split(b" - ")[0].split(b": ", 1)[-1].decode()
                                 for line in text.splitlines() if any(r in line for r in REFUSED_TEXTS)})
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=47150)
    parser.add_argument("--channels", default="1,20,200,2000")
    parser.add_argument("--large", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    folder = os.path.abspath(args.folder)

    lines_file = os.path.join(folder, "lines.txt")
    if not os.path.exists(lines_file):
        write_log_like_file(lines_file, LINES_FILE_LINES)
    cases = [("lines", lines_file, int(n), None) for n in args.channels.split(",") if n]
    if args.large:
        fifty = os.path.join(folder, "fifty.txt")
        if not os.path.exists(fifty):
            write_log_like_file(fifty, 650_000)
        huge = os.path.join(folder, "huge.txt")
        with open(huge, "ab") as sparse:
            sparse.truncate(2 << 30)
        cases += [("fifty", fifty, 1, None), ("fifty-stop", fifty, 1, 1.0), ("huge", huge, 2, None),
                  ("huge-stop", huge, 2, 1.0)]
    for name, text_file, channels, stop_after in cases:
        run_folder = os.path.join(folder, "%s-%d" % (name, channels))
        shutil.rmtree(run_folder, ignore_errors=True)
        figures = run_case(args.program, run_folder, text_file, channels, args.port, stop_after)
        print(name, figures, flush=True)
        shutil.rmtree(run_folder, ignore_errors=True)


if __name__ == "__main__":
    main()
