#!/usr/bin/python3
"""Measures the alarm clock side by side with a minimal Qt tray app and with its own window
alone, and writes the table.

    bench/bench.py --program build/zegarnik --baseline build-bench/baseline/baseline \
                   --form-only build/zegarnik-formonly --alarm-mp3 build/alarm/01.mp3 \
                   --out docs/performance.md

Everything runs on private servers started here: Xvfb with trayer as the notification area, and
a PulseAudio daemon whose only sink writes into a FIFO that this script drains, so the onset of
a sound is read from the samples themselves. Each program instance gets its own home, config,
cache and runtime folders. BENCH_QUICK=1 shortens every section for development.
"""

import argparse
import array
import bisect
import datetime
import math
import os
import platform
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import sysconfig
import tempfile
import threading
import time

from Xlib import X, display as xdisplay, error as xerror, protocol

QUICK = os.environ.get("BENCH_QUICK") == "1"
# Debian's faketime package (scripts/deps.sh test), for the soak's clock.
FAKETIME_LIBRARY = os.path.join("/usr/lib", sysconfig.get_config_var("MULTIARCH"), "faketime",
                                "libfaketimeMT.so.1")
PCM_RATE = 44100
PCM_FRAME = 4  # s16le stereo
PCM_BYTES_PER_S = PCM_RATE * PCM_FRAME
ON_COLOUR = "-2147483630"
KIND_FILE = "Plik MP3/WAV/MID"
# A sample above this is sound (about -50 dBFS); the sink writes exact zeros for silence.
LOUD = 104

DURATIONS = {
    # section: (full, quick)
    "startup_runs": (10, 3),
    "footprint_runs": (3, 1),
    "shown_s": (30, 10),
    "hidden_s": (60, 15),
    "tick_s": (300, 30),
    "onset_runs": (5, 2),
    "midi_memory_runs": (3, 1),
    # The soak runs beside all the other sections, and at least this long.
    "soak_s": (1200, 90),
}


def setting(name):
    full, quick = DURATIONS[name]
    return quick if QUICK else full


def log(*parts):
    print(time.strftime("%H:%M:%S"), *parts, file=sys.stderr, flush=True)


def load_text():
    one, five, fifteen = os.getloadavg()
    return f"{one:.2f} / {five:.2f} / {fifteen:.2f}"


# ---------------------------------------------------------------- private servers


class Display:
    """Xvfb with trayer docked at the top, the notification area both programs use."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.xvfb = None
        self.trayer = None
        self.x = None
        self.name = None

    def start(self):
        read_end, write_end = os.pipe()
        logfile = open(os.path.join(self.workdir, "xvfb.log"), "wb")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=logfile, stderr=logfile, stdin=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 1)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.endswith(b"\n"):
            raise RuntimeError("Xvfb gave no display number")
        self.name = ":" + number.decode().strip()
        env = dict(os.environ, DISPLAY=self.name)
        traylog = open(os.path.join(self.workdir, "trayer.log"), "wb")
        self.trayer = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
             "--width", "120", "--height", "24"],
            env=env, stdout=traylog, stderr=traylog, stdin=subprocess.DEVNULL)
        self.x = xdisplay.Display(self.name)
        selection = self.x.intern_atom("_NET_SYSTEM_TRAY_S0")
        deadline = time.monotonic() + 20
        while self.x.get_selection_owner(selection) == X.NONE:
            if time.monotonic() > deadline:
                raise RuntimeError("trayer did not take the notification area")
            time.sleep(0.05)
        root = self.x.screen().root
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.x.sync()

    def env(self):
        return {
            "DISPLAY": self.name,
            "QT_QPA_PLATFORM": "xcb",
            # No session bus: Qt docks into trayer through XEmbed, as on a plain X desktop.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.workdir, "no-bus"),
        }

    def drain(self):
        while self.x.pending_events():
            self.x.next_event()

    def events(self, until):
        """Yields X events until the monotonic deadline."""
        while True:
            while self.x.pending_events():
                yield self.x.next_event(), time.monotonic()
            left = until - time.monotonic()
            if left <= 0:
                return
            select.select([self.x.fileno()], [], [], left)

    def window_pid(self, window):
        atom = self.x.intern_atom("_NET_WM_PID")
        try:
            prop = window.get_full_property(atom, X.AnyPropertyType)
            return prop.value[0] if prop else None
        except xerror.XError:
            return None

    def is_main_window(self, window, pid):
        try:
            geometry = window.get_geometry()
            attrs = window.get_attributes()
        except xerror.XError:
            return False
        return (not attrs.override_redirect and geometry.width >= 100
                and geometry.height >= 100 and self.window_pid(window) == pid)

    def close_window(self, window):
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(
            window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.x.flush()

    def stop(self):
        for process in (self.trayer, self.xvfb):
            stop_process(process)


class Pulse:
    """A private PulseAudio whose default sink is a FIFO drained here, with arrival times."""

    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "pulse")
        os.makedirs(self.dir, mode=0o700)
        self.daemon = None
        self.pcm = bytearray()
        self.chunks = []  # (wall time of the read, byte count after it)
        self.lock = threading.Lock()
        self.stopping = False
        self.reader = None

    def start(self):
        fifo = os.path.join(self.dir, "capture.fifo")
        os.mkfifo(fifo, 0o600)
        # Read-write: the FIFO always has a writer, so reads never see end of file.
        self.fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        socket = os.path.join(self.dir, "native")
        script = os.path.join(self.dir, "daemon.pa")
        with open(script, "w") as out:
            out.write(
                f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket}\n"
                f"load-module module-pipe-sink file={fifo} sink_name=bench format=s16le "
                f"rate={PCM_RATE} channels=2 use_system_clock_for_timing=yes\n"
                "set-default-sink bench\n")
        self.client_conf = os.path.join(self.dir, "client.conf")
        with open(self.client_conf, "w") as out:
            out.write("autospawn = no\n")
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir,
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   PULSE_RUNTIME_PATH=os.path.join(self.dir, "runtime"),
                   PULSE_STATE_PATH=os.path.join(self.dir, "state"))
        env.pop("PULSE_SERVER", None)
        logfile = open(os.path.join(self.dir, "daemon.log"), "wb")
        self.daemon = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
             "--disallow-exit=yes", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
             "--no-cpu-limit=yes", "--log-target=stderr", "-n", "-F", script],
            env=env, stdout=subprocess.DEVNULL, stderr=logfile, stdin=subprocess.DEVNULL)
        self.server = "unix:" + socket
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            info = subprocess.run(["pactl", "--server=" + self.server, "info"],
                                  capture_output=True, text=True)
            if info.returncode == 0 and "Default Sink: bench" in info.stdout:
                return
            time.sleep(0.1)
        raise RuntimeError("pulseaudio did not offer its sink")

    def env(self):
        return {"PULSE_SERVER": self.server,
                "PULSE_COOKIE": os.path.join(self.dir, "client.cookie"),
                "PULSE_CLIENTCONFIG": self.client_conf}

    def _read(self):
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            now = time.time()
            with self.lock:
                self.pcm += data
                self.chunks.append((now, len(self.pcm)))

    def position(self):
        with self.lock:
            return len(self.pcm) - len(self.pcm) % PCM_FRAME

    def first_loud(self, start):
        """Wall-clock time of the first loud sample at or after byte start, or None."""
        with self.lock:
            pcm = bytes(self.pcm[start:len(self.pcm) - (len(self.pcm) - start) % PCM_FRAME])
            chunks = list(self.chunks)
        samples = array.array("h")
        samples.frombytes(pcm)
        if sys.byteorder != "little":
            samples.byteswap()
        block = 2 * 441
        for offset in range(0, len(samples), block):
            part = samples[offset:offset + block]
            if max(part) < LOUD and min(part) > -LOUD:
                continue
            index = next(i for i, s in enumerate(part) if abs(s) >= LOUD)
            return self.wall_time(start + 2 * (offset + index), chunks)
        return None

    @staticmethod
    def wall_time(byte, chunks):
        # The sink writes at the system clock's pace; a read comes at or after the write, so
        # the earliest read of the neighbourhood, traced back to this byte, is its write time.
        ends = [end for _, end in chunks]
        near = bisect.bisect_right(ends, byte)
        low, high = max(0, near - 40), min(len(chunks), near + 40)
        return min(t - (end - byte) / PCM_BYTES_PER_S for t, end in chunks[low:high])

    def stop(self):
        self.stopping = True
        stop_process(self.daemon)


def stop_process(process, grace=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# ---------------------------------------------------------------- one program instance


class Instance:
    """One run of a program in its own folders on a display."""

    def __init__(self, workdir, label, argv, display, pulse, extra_env=None, cache=None):
        self.label = label
        self.argv = argv
        self.display = display
        self.dir = tempfile.mkdtemp(prefix=label + "-", dir=workdir)
        for sub in ("config", "cache", "run"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700)
        self.cache = cache or os.path.join(self.dir, "cache")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "PULSE_", "XDG_", "WAYLAND", "DBUS_"))}
        env.update(HOME=self.dir, XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   XDG_CACHE_HOME=self.cache, XDG_RUNTIME_DIR=os.path.join(self.dir, "run"),
                   LANG=env.get("LANG", "C.UTF-8"),
                   # One GStreamer registry for all, as a user's stays from one start to the
                   # next: rebuilding it costs every start a second of plugin scanning.
                   GST_REGISTRY=os.path.join(workdir, "gst-registry.bin"))
        env.update(display.env())
        if pulse:
            env.update(pulse.env())
        env.update(extra_env or {})
        self.env = env
        self.process = None
        self.window = None
        self.stderr_path = os.path.join(self.dir, "stderr.log")

    def write_alarm(self, wake_text, sound):
        lines = ["[Zegarnik]"]
        for day in range(1, 8):
            lines.append(f"dzien{day}={wake_text}")
            lines.append(f"dzien{day}Dzia%U0142a={ON_COLOUR}")
        lines += [f"rodzaj={KIND_FILE}", f"mp3wav={sound}", "widok=0"]
        with open(os.path.join(self.dir, "config", "KORVINEX.ini"), "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")

    def launch(self, wait_mapped=True, timeout=30):
        """Starts the program; returns ms from exec to its main window mapped."""
        self.display.drain()
        started = time.monotonic()
        self.started_wall = time.time()
        self.process = subprocess.Popen(self.argv, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(self.stderr_path, "wb"))
        if not wait_mapped:
            return None
        for event, when in self.display.events(started + timeout):
            if event.type == X.MapNotify and self.display.is_main_window(event.window,
                                                                       self.process.pid):
                self.window = event.window
                return (when - started) * 1000
            if self.process.poll() is not None:
                break
        raise RuntimeError(f"{self.label}: no main window mapped; stderr: {self.stderr()}")

    def hide(self, timeout=10):
        self.display.close_window(self.window)
        for event, _ in self.display.events(time.monotonic() + timeout):
            if event.type == X.UnmapNotify and event.window == self.window:
                return
        raise RuntimeError(f"{self.label}: the window did not hide on close")

    def stderr(self):
        with open(self.stderr_path, errors="replace") as text:
            return text.read()[-2000:]

    def cpu_and_switches(self):
        """CPU time in ns, wake-ups and preemptions of all threads so far.

        A wake-up is a voluntary switch: the thread slept and was woken. An involuntary one is
        the scheduler taking the core away from a running thread, which says more about the
        rest of the machine's load than about the program, so it is counted apart.
        """
        cpu_ns = wakeups = preemptions = 0
        base = f"/proc/{self.process.pid}/task"
        for tid in os.listdir(base):
            try:
                with open(f"{base}/{tid}/schedstat") as stat:
                    cpu_ns += int(stat.read().split()[0])
                with open(f"{base}/{tid}/status") as status:
                    for line in status:
                        if line.startswith("voluntary_ctxt_switches:"):
                            wakeups += int(line.split()[1])
                        elif line.startswith("nonvoluntary_ctxt_switches:"):
                            preemptions += int(line.split()[1])
            except (FileNotFoundError, ProcessLookupError):
                pass
        return cpu_ns, wakeups, preemptions

    def helper_wakeups(self):
        """Wake-ups so far of the program's zegarnik-wake, or None while it has none."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    text = stat.read()
                name = text[text.index("(") + 1:text.rindex(")")]
                fields = text[text.rindex(")") + 2:].split()
                if name != "zegarnik-wake" or int(fields[1]) != self.process.pid:
                    continue
                with open(f"/proc/{entry}/status") as status:
                    for line in status:
                        if line.startswith("voluntary_ctxt_switches:"):
                            return int(line.split()[1])
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass
        return None

    def memory_kb(self):
        values = {}
        with open(f"/proc/{self.process.pid}/smaps_rollup") as rollup:
            for line in rollup:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss"):
                    values[key] = int(rest.split()[0])
        return values["Rss"], values["Pss"]

    def threads(self):
        return len(os.listdir(f"/proc/{self.process.pid}/task"))

    def stop(self):
        stop_process(self.process)


# ---------------------------------------------------------------- statistics


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, math.ceil(fraction * len(ordered)) - 1))]


def spread(values, digits=1):
    if not values:
        return "n/a"
    fmt = f"{{:.{digits}f}}"
    return " / ".join(fmt.format(v) for v in (min(values), statistics.median(values),
                                               max(values)))


def tick_stats(ticks_ms):
    offsets = [t % 1000 for t in ticks_ms]
    seconds = [t // 1000 for t in ticks_ms]
    skipped = sum(b - a - 1 for a, b in zip(seconds, seconds[1:]) if b - a > 1)
    doubled = sum(1 for a, b in zip(seconds, seconds[1:]) if b == a)
    return {"count": len(ticks_ms), "p50": percentile(offsets, 0.5),
            "p99": percentile(offsets, 0.99), "max": max(offsets), "skipped": skipped,
            "doubled": doubled}


def read_ticks(path, category):
    pattern = re.compile(rf"^{re.escape(category)}: (\d+)$")
    with open(path, errors="replace") as text:
        return [int(m.group(1)) for m in map(pattern.match, text.read().splitlines()) if m]


# ---------------------------------------------------------------- the sections


class Bench:
    def __init__(self, args, workdir):
        self.args = args
        self.workdir = workdir
        self.programs = {
            "zegarnik": [args.program],
            "baseline": [args.baseline],
            "baseline-np": [args.baseline, "--no-player"],
            # The same window on fakes: what the form costs, without the alarm and the services.
            "form-only": [args.form_only],
        }
        self.results = {}
        self.loads = {}
        # Caches live as long as a user's do; only the MIDI rings start without.
        self.cache = os.path.join(workdir, "cache")
        os.makedirs(self.cache)

    def instance(self, key, display, pulse, cache=None, **kw):
        return Instance(self.workdir, key, self.programs[key], display, pulse,
                        cache=cache or self.cache, **kw)

    def warm_up(self, display, pulse):
        """One unmeasured start of each, so the shared caches exist as on a used machine."""
        log("warming the caches")
        for key in self.programs:
            inst = self.instance(key, display, pulse)
            inst.launch()
            time.sleep(1)
            inst.stop()

    def startup(self, display, pulse):
        log("start-up")
        self.loads["startup"] = load_text()
        times = {key: [] for key in self.programs}
        for run in range(setting("startup_runs")):
            # Alternating, so a slow moment of the machine hits every program alike.
            order = list(self.programs) if run % 2 == 0 else list(reversed(self.programs))
            for key in order:
                inst = self.instance(key, display, pulse)
                times[key].append(inst.launch())
                time.sleep(0.5)
                inst.stop()
                time.sleep(0.3)
        self.results["startup"] = times

    def footprint(self, displays, pulse):
        log("memory and idle cost")
        self.loads["footprint"] = load_text()
        data = {key: {"rss_shown": [], "pss_shown": [], "rss_hidden": [], "pss_hidden": [],
                      "cpu_shown": [], "wake_shown": [], "cpu_hidden": [], "wake_hidden": [],
                      "preempt_shown": [], "preempt_hidden": [], "threads": [],
                      "helper_wake": []}
                for key in self.programs}
        shown_s, hidden_s = setting("shown_s"), setting("hidden_s")

        def memory(key, inst, phase):
            rss, pss = inst.memory_kb()
            data[key][f"rss_{phase}"].append(rss / 1024)
            data[key][f"pss_{phase}"].append(pss / 1024)

        def idle_cost(instances, phase, seconds):
            # CPU time, wake-ups and preemptions a second while each is left alone.
            before = {key: inst.cpu_and_switches() for key, inst in instances.items()}
            time.sleep(seconds)
            for key, inst in instances.items():
                cpu, wakeups, preemptions = inst.cpu_and_switches()
                data[key][f"cpu_{phase}"].append((cpu - before[key][0]) / 1e6 / seconds)
                data[key][f"wake_{phase}"].append((wakeups - before[key][1]) / seconds)
                data[key][f"preempt_{phase}"].append((preemptions - before[key][2]) / seconds)

        for _ in range(setting("footprint_runs")):
            # All at once, each on its own display, so they share the machine's mood.
            instances = {key: self.instance(key, displays[key], pulse) for key in self.programs}
            # A wake time hours ahead, as on a user's machine: the wake helper waits all along.
            # The form-only window shows the same settings.
            ahead = (datetime.datetime.now() + datetime.timedelta(hours=6)).strftime("%H:%M:%S")
            for key in ("zegarnik", "form-only"):
                instances[key].write_alarm(ahead, self.args.alarm_mp3)
            for inst in instances.values():
                inst.launch()
            time.sleep(10)
            helper_before = instances["zegarnik"].helper_wakeups()
            for key, inst in instances.items():
                memory(key, inst, "shown")
            idle_cost(instances, "shown", shown_s)
            for inst in instances.values():
                inst.hide()
            time.sleep(2)
            idle_cost(instances, "hidden", hidden_s)
            for key, inst in instances.items():
                memory(key, inst, "hidden")
                data[key]["threads"].append(inst.threads())
                if key == "zegarnik":
                    helper_after = inst.helper_wakeups()
                    if helper_before is not None and helper_after is not None:
                        data[key]["helper_wake"].append(
                            (helper_after - helper_before) / (shown_s + hidden_s + 2))
                inst.stop()
        self.results["footprint"] = data

    def ticks(self, displays, pulse, loaded):
        name = "tick_loaded" if loaded else "tick_idle"
        seconds = setting("tick_s")
        log(f"tick accuracy, {'both cores loaded' if loaded else 'idle'}, {seconds} s")
        rules = {"QT_LOGGING_RULES": "zegarnik.tick.debug=true;baseline.tick.debug=true"}
        instances = {key: self.instance(key, displays[key], pulse, extra_env=rules)
                     for key in ("zegarnik", "baseline")}
        for inst in instances.values():
            inst.launch()
            inst.hide()
        stress = None
        if loaded:
            stress = subprocess.Popen(
                ["stress-ng", "--cpu", str(os.cpu_count()), "--timeout", f"{seconds + 10}s",
                 "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(2)
        start_load = load_text()
        first = time.time()
        time.sleep(seconds)
        last = time.time()
        self.loads[name] = f"{start_load} at the start, {load_text()} at the end"
        stop_process(stress)
        out = {}
        for key, inst in instances.items():
            inst.stop()
            category = "zegarnik.tick" if key == "zegarnik" else "baseline.tick"
            ticks = [t for t in read_ticks(inst.stderr_path, category)
                     if first * 1000 <= t <= last * 1000]
            if len(ticks) < 2:
                raise RuntimeError(f"{key}: no tick times logged; stderr: {inst.stderr()}")
            out[key] = tick_stats(ticks)
        self.results[name] = out

    def onsets(self, display, pulse, sounds):
        log("alarm onset")
        self.loads["onset"] = load_text()
        runs = setting("onset_runs")
        result = {}

        def one(kind, sound, lead_s, cache=None, baseline=False):
            wake = math.floor(time.time()) + lead_s
            mark = pulse.position()
            if baseline:
                inst = Instance(self.workdir, "baseline-onset",
                                [self.args.baseline, "--play", sound, "--at", str(wake * 1000)],
                                display, pulse)
            else:
                inst = self.instance("zegarnik", display, pulse, cache=cache)
                inst.write_alarm(time.strftime("%H:%M:%S", time.localtime(wake)), sound)
            inst.launch(wait_mapped=False)
            onset = None
            deadline = time.time() + lead_s + 15
            while time.time() < deadline:
                if time.time() > wake:
                    first = pulse.first_loud(mark)
                    if first is not None:
                        onset = (first - wake) * 1000
                        break
                time.sleep(0.01)
            inst.stop()
            if onset is None:
                raise RuntimeError(f"{kind}: no sound captured; stderr: {inst.stderr()}")
            time.sleep(0.5)
            return onset

        for kind in ("mp3", "wav"):
            result[kind] = [one(kind, sounds[kind], 5) for _ in range(runs)]
        # The 10-minute tune, each ring with an empty cache as after an upgrade.
        result["mid"] = [one("mid", sounds["mid"], 5,
                             cache=tempfile.mkdtemp(prefix="cold-cache-", dir=self.workdir))
                         for _ in range(runs)]
        for kind in ("mp3", "wav"):
            result["baseline_" + kind] = [one(kind, sounds[kind], 4, baseline=True)
                                          for _ in range(runs)]
        self.results["onset"] = result

    def midi_memory(self, display, pulse, sounds):
        """RSS before, while and after a MIDI ring, for a short and a long tune alike."""
        log("memory of a MIDI ring")
        self.loads["midi_memory"] = load_text()
        result = {key: {"idle": [], "playing": [], "after": []} for key in ("mid_1min", "mid")}
        lead_s = 10
        for _ in range(setting("midi_memory_runs")):
            for key in result:
                wake = math.floor(time.time()) + lead_s
                inst = self.instance("zegarnik", display, pulse)
                inst.write_alarm(time.strftime("%H:%M:%S", time.localtime(wake)), sounds[key])
                inst.launch()
                # Before the synthesiser is loaded, 3 s ahead of the wake time.
                time.sleep(max(0, wake - 5 - time.time()))
                idle = inst.memory_kb()[0]
                mark = pulse.position()
                time.sleep(max(0, wake + 5 - time.time()))
                if pulse.first_loud(mark) is None:
                    raise RuntimeError(f"{key}: no ring; stderr: {inst.stderr()}")
                playing = inst.memory_kb()[0]
                # UCISZ, the button that silences the ring (its twips: 2400, 1080, 1695 x 615).
                subprocess.run(["xdotool", "mousemove", "--window", str(inst.window.id), "216",
                                "92", "click", "1"], env=dict(os.environ, DISPLAY=display.name),
                               check=True)
                time.sleep(1)
                mark = pulse.position()
                time.sleep(2)
                if pulse.first_loud(mark) is not None:
                    raise RuntimeError(f"{key}: the ring went on after UCISZ")
                after = inst.memory_kb()[0]
                inst.stop()
                result[key]["idle"].append(idle / 1024)
                result[key]["playing"].append(playing / 1024)
                result[key]["after"].append(after / 1024)
                time.sleep(0.5)
        self.results["midi_memory"] = result


class Soak:
    """Two more copies of the program, one shown and one hidden, on a display of their own,
    whose RSS is sampled from the bench's start to its end: a leak of a few bytes a tick shows
    only over many minutes."""

    SAMPLE_S = 10

    def __init__(self, bench, display, pulse, seconds):
        self.seconds = seconds
        # Left alone they would tick, and their display redraw the titles, in the same
        # milliseconds as the measured copies, which then lose their cores to them: a clock half a
        # second ahead (libfaketime) moves their ticks half a second away, and the idle scheduling
        # class keeps them off a core the others want. Neither changes what they measure.
        ahead = {"LD_PRELOAD": FAKETIME_LIBRARY, "FAKETIME": "+0.5",
                 "FAKETIME_DONT_FAKE_MONOTONIC": "1"}
        self.instances = {key: bench.instance("zegarnik", display, pulse, extra_env=ahead)
                          for key in ("shown", "hidden")}
        for inst in self.instances.values():
            inst.argv = ["chrt", "--idle", "0"] + inst.argv
        self.samples = {key: [] for key in self.instances}  # (seconds since start, RSS kB)
        self.stopping = threading.Event()
        self.sampler = None
        self.started = None

    def start(self):
        log(f"soak: two more copies, sampled for at least {self.seconds} s")
        for inst in self.instances.values():
            inst.launch()
        self.instances["hidden"].hide()
        self.started = time.monotonic()
        self.sampler = threading.Thread(target=self._sample, daemon=True)
        self.sampler.start()

    def _sample(self):
        while not self.stopping.wait(self.SAMPLE_S):
            now = time.monotonic() - self.started
            for key, inst in self.instances.items():
                try:
                    self.samples[key].append((now, inst.memory_kb()[0]))
                except (FileNotFoundError, ProcessLookupError):
                    pass  # ended: finish() says so

    def finish(self):
        """Waits out the soak's length, then stops the copies; the result per copy."""
        left = self.started + self.seconds + self.SAMPLE_S / 2 - time.monotonic()
        if left > 0:
            log(f"soak: {left:.0f} s more")
            time.sleep(left)
        self.stopping.set()
        self.sampler.join()
        result = {}
        for key, inst in self.instances.items():
            if inst.process.poll() is not None:
                raise RuntimeError(f"soak, {key}: the program ended; stderr: {inst.stderr()}")
            inst.stop()
            samples = self.samples[key]
            # The first minute is start-up (fonts, caches, the first title writes), not a slope.
            settled = [(t, kb) for t, kb in samples if t >= 60] or samples
            times = [t for t, _ in settled]
            sizes = [kb for _, kb in settled]
            slope = 0.0
            if len(settled) > 1 and statistics.pvariance(times) > 0:
                mean_t, mean_kb = statistics.fmean(times), statistics.fmean(sizes)
                slope = (sum((t - mean_t) * (kb - mean_kb) for t, kb in settled)
                         / sum((t - mean_t) ** 2 for t in times)) * 1024
            result[key] = {"minutes": (times[-1] - times[0]) / 60, "first": sizes[0],
                           "last": sizes[-1], "growth": max(sizes) - sizes[0],
                           "slope": slope}
        return result


# ---------------------------------------------------------------- sounds


def make_sounds(workdir, alarm_mp3):
    sounds = {"mp3": os.path.join(workdir, "alarm.mp3"),
              "wav": os.path.join(workdir, "alarm.wav"),
              "mid": os.path.join(workdir, "alarm-10min.mid"),
              "mid_1min": os.path.join(workdir, "alarm-1min.mid")}
    shutil.copyfile(alarm_mp3, sounds["mp3"])
    # The same alarm as WAV, so the two paths differ only in the format.
    subprocess.run(["sox", alarm_mp3, "-b", "16", sounds["wav"]], check=True)
    # The same piano notes, a quarter of a second each, for one and for ten minutes.
    for key, minutes in (("mid_1min", 1), ("mid", 10)):
        with open(sounds[key], "wb") as out:
            out.write(midi_melody(240 * minutes))
    return sounds


def midi_melody(notes=16):
    track = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")  # 120 bpm
    for i in range(notes):
        key = 60 + (i * 4) % 24
        track += bytes([0x00, 0x90, key, 0x7F]) + bytes([0x81, 0x70, 0x80, key, 0x40])
    track += b"\x00\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480)
    return header + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


# ---------------------------------------------------------------- report


def ratio(a, b):
    return statistics.median(a) / statistics.median(b) if a and b and statistics.median(b) else None


def verdict(ok):
    return "met" if ok else "**missed**"


def report(bench, args):
    r = bench.results
    lines = []
    add = lines.append
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    qt = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "qt6-base-dev"],
                        capture_output=True, text=True).stdout or "?"
    add(f"Run of {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}, "
        f"{'quick mode (BENCH_QUICK=1)' if QUICK else 'full mode'}: {os.cpu_count()} cores "
        f"({cpu}), Linux {platform.release()}, Qt {qt}. Load average (1 / 5 / 15 min): "
        + "; ".join(f"{k} {v}" for k, v in bench.loads.items()) + ".")
    add("")
    add("Each cell is min / median / max over the runs. *baseline*: a minimal Qt 6 Widgets tray "
        "app (label updated by a 1000 ms timer, QSystemTrayIcon, QMediaPlayer created); "
        "*no player*: the same without QMediaPlayer; *form only*: the program's own window on "
        "the test fakes (no alarm, no services, no tray icon), shown and hidden as the program's. "
        "Ratios compare medians: the program's to the baseline's, then to the other columns "
        "where a goal names them.")
    add("")
    add("| figure | zegarnik | baseline | no player | form only | ratio | goal | |")
    add("|---|---|---|---|---|---|---|---|")

    s = r.get("startup")
    if s:
        q = ratio(s["zegarnik"], s["baseline"])
        qf = ratio(s["zegarnik"], s["form-only"])
        add(f"| start-up to window mapped, ms ({len(s['zegarnik'])} runs) | "
            f"{spread(s['zegarnik'])} | {spread(s['baseline'])} | {spread(s['baseline-np'])} | "
            f"{spread(s['form-only'])} | {q:.2f} / {qf:.2f} | "
            f"≤ 1.2× baseline; ≤ 1.1× form only | {verdict(q <= 1.2)}; {verdict(qf <= 1.1)} |")
    f = r.get("footprint")
    if f:
        z, b, n, w = f["zegarnik"], f["baseline"], f["baseline-np"], f["form-only"]
        runs = len(z["rss_shown"])
        for field, name in (("rss_shown", "RSS 10 s after start, shown"),
                            ("pss_shown", "PSS 10 s after start, shown"),
                            ("rss_hidden", "RSS, hidden"), ("pss_hidden", "PSS, hidden")):
            q = ratio(z[field], b[field])
            qn = ratio(z[field], n[field])
            qf = ratio(z[field], w[field])
            goal, ok = "", ""
            if field.startswith("rss"):
                goal = "≤ 1.3× baseline; ≤ no player; ≤ 1.05× form only"
                ok = f"{verdict(q <= 1.3)}; {verdict(qn <= 1.0)}; {verdict(qf <= 1.05)}"
            add(f"| {name}, MiB ({runs} runs) | {spread(z[field])} | {spread(b[field])} | "
                f"{spread(n[field])} | {spread(w[field])} | {q:.2f} / {qn:.2f} / {qf:.2f} | "
                f"{goal} | {ok} |")
        q = ratio(z["cpu_hidden"], b["cpu_hidden"])
        add(f"| CPU while hidden, ms per s ({setting('hidden_s')} s) | "
            f"{spread(z['cpu_hidden'], 3)} | {spread(b['cpu_hidden'], 3)} | "
            f"{spread(n['cpu_hidden'], 3)} | {spread(w['cpu_hidden'], 3)} | {q:.2f} | "
            f"≤ 1.5× baseline | {verdict(q <= 1.5)} |")
        add(f"| CPU while shown, ms per s ({setting('shown_s')} s) | "
            f"{spread(z['cpu_shown'], 3)} | {spread(b['cpu_shown'], 3)} | "
            f"{spread(n['cpu_shown'], 3)} | {spread(w['cpu_shown'], 3)} | "
            f"{ratio(z['cpu_shown'], b['cpu_shown']):.2f} | | |")
        worst = max(z["wake_hidden"])
        add(f"| wake-ups while hidden, per s | {spread(z['wake_hidden'], 2)} | "
            f"{spread(b['wake_hidden'], 2)} | {spread(n['wake_hidden'], 2)} | "
            f"{spread(w['wake_hidden'], 2)} | "
            f"{ratio(z['wake_hidden'], b['wake_hidden']):.2f} | ≤ 1.1 per s | "
            f"{verdict(worst <= 1.1)} |")
        if z["helper_wake"]:
            add(f"| the wake helper's wake-ups while it waits, per s | "
                f"{spread(z['helper_wake'], 3)} | | | | | 0 | "
                f"{verdict(max(z['helper_wake']) == 0)} |")
        else:
            add("| the wake helper's wake-ups while it waits | no helper ran (no right to set "
                "a wake alarm here) | | | | | 0 | not measured |")
        q = ratio(z["wake_shown"], b["wake_shown"])
        add(f"| wake-ups while shown, per s | {spread(z['wake_shown'], 2)} | "
            f"{spread(b['wake_shown'], 2)} | {spread(n['wake_shown'], 2)} | "
            f"{spread(w['wake_shown'], 2)} | {q:.2f} | ≤ baseline | {verdict(q <= 1.0)} |")
        # Preemption follows the machine's other load: shown for reading the rows above, with
        # no goal of its own.
        for state in ("hidden", "shown"):
            field = "preempt_" + state
            add(f"| preemptions while {state}, per s | {spread(z[field], 2)} | "
                f"{spread(b[field], 2)} | {spread(n[field], 2)} | {spread(w[field], 2)} | | | |")
        add(f"| threads | {spread(z['threads'], 0)} | {spread(b['threads'], 0)} | "
            f"{spread(n['threads'], 0)} | {spread(w['threads'], 0)} | | | |")
    for name, title in (("tick_idle", "idle"), ("tick_loaded", "both cores loaded")):
        t = r.get(name)
        if not t:
            continue
        z, b = t["zegarnik"], t["baseline"]
        add(f"| tick offset after the second, {title}, ms p50 / p99 / max ({z['count']} ticks) | "
            f"{z['p50']} / {z['p99']} / {z['max']} | {b['p50']} / {b['p99']} / {b['max']} | | | | "
            f"p99 ≤ 20 | {verdict(z['p99'] <= 20)} |")
        add(f"| skipped / doubled seconds, {title} | {z['skipped']} / {z['doubled']} | "
            f"{b['skipped']} / {b['doubled']} | | | | 0 / 0 | "
            f"{verdict(z['skipped'] == 0 and z['doubled'] == 0)} |")
    o = r.get("onset")
    if o:
        for kind in ("mp3", "wav"):
            med = statistics.median(o[kind])
            add(f"| alarm onset {kind.upper()}, ms ({len(o[kind])} rings) | {spread(o[kind])} | "
                f"{spread(o['baseline_' + kind])} (player ready) | | | "
                f"{ratio(o[kind], o['baseline_' + kind]):.2f} | median ≤ 150 | "
                f"{verdict(med <= 150)} |")
        med = statistics.median(o["mid"])
        add(f"| alarm onset MID, 10-minute tune, empty cache, ms ({len(o['mid'])} rings) | "
            f"{spread(o['mid'])} | | | | | median ≤ 150 | {verdict(med <= 150)} |")
    m = r.get("midi_memory")
    if m:
        short, long = m["mid_1min"], m["mid"]
        runs = len(long["idle"])
        grows = statistics.median(long["playing"]) - statistics.median(short["playing"])
        add(f"| RSS before a MIDI ring, MiB ({runs} runs) | {spread(short['idle'] + long['idle'])}"
            f" | | | | | | |")
        add(f"| RSS 5 s into the ring, 1-minute / 10-minute tune, MiB | {spread(short['playing'])}"
            f" / {spread(long['playing'])} | | | | | within 5 MiB | "
            f"{verdict(abs(grows) <= 5)} |")
        back = max(a - i for a, i in zip(short["after"] + long["after"],
                                          short["idle"] + long["idle"]))
        add(f"| RSS 3 s after UCISZ, MiB (most above the idle RSS: {back:.1f}) | "
            f"{spread(short['after'] + long['after'])} | | | | | within 10 MiB of idle | "
            f"{verdict(back <= 10)} |")
    soak = r.get("soak")
    if soak:
        for key in ("shown", "hidden"):
            one = soak[key]
            add(f"| RSS over {one['minutes']:.0f} min of ticking, {key}, kB first / last "
                f"(slope, bytes per s) | {one['first']} / {one['last']} ({one['slope']:.1f}) | "
                f"| | | | grows ≤ 16 kB | {verdict(one['growth'] <= 16)} |")
    return "\n".join(lines)


BEGIN = "<!-- bench:begin -->"
END = "<!-- bench:end -->"


def write_doc(path, table):
    block = f"{BEGIN}\n{table}\n{END}"
    if os.path.exists(path):
        with open(path, encoding="utf-8") as doc:
            text = doc.read()
        if BEGIN in text and END in text:
            head, rest = text.split(BEGIN, 1)
            text = head + block + rest.split(END, 1)[1]
        else:
            text = text.rstrip("\n") + "\n\n" + block + "\n"
    else:
        text = ("# Performance\n\nWritten by `make bench` between the markers; the notes around "
                "them are kept.\n\n## Latest run\n\n" + block + "\n")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as doc:
        doc.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--form-only", required=True,
                        help="the program's window on fakes (zegarnik-formonly)")
    parser.add_argument("--alarm-mp3", required=True)
    parser.add_argument("--out")
    parser.add_argument("--only",
                        help="comma-separated: startup,footprint,ticks,onset,midi_memory,soak")
    parser.add_argument("--soak-seconds", type=int, default=setting("soak_s"),
                        help="the soak's least length (a long look at one build's memory)")
    args = parser.parse_args()
    sections = set((args.only or "startup,footprint,ticks,onset,midi_memory,soak").split(","))

    workdir = tempfile.mkdtemp(prefix="zegarnik-bench-")
    displays = {}
    pulse = None
    soak = None
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        pulse = Pulse(workdir)
        pulse.start()
        for key in ("zegarnik", "baseline", "baseline-np", "form-only", "soak"):
            if key == "soak" and "soak" not in sections:
                continue
            os.makedirs(os.path.join(workdir, "x-" + key))
            displays[key] = Display(os.path.join(workdir, "x-" + key))
            displays[key].start()
        bench = Bench(args, workdir)
        bench.warm_up(displays["zegarnik"], pulse)
        if "soak" in sections:
            # Its copies wake at the same full seconds as the measured ones: on its own display
            # and without a wake time, the least it can take from them.
            soak = Soak(bench, displays["soak"], pulse, args.soak_seconds)
            soak.start()
        if "startup" in sections:
            bench.startup(displays["zegarnik"], pulse)
        if "footprint" in sections:
            bench.footprint(displays, pulse)
        if "ticks" in sections:
            bench.ticks(displays, pulse, loaded=False)
            bench.ticks(displays, pulse, loaded=True)
        sounds = make_sounds(workdir, args.alarm_mp3)
        if "onset" in sections:
            bench.onsets(displays["zegarnik"], pulse, sounds)
        if "midi_memory" in sections:
            bench.midi_memory(displays["zegarnik"], pulse, sounds)
        if soak:
            bench.results["soak"] = soak.finish()
            soak = None
        table = report(bench, args)
        print(table)
        if args.out:
            write_doc(args.out, table)
            log("written to", args.out)
    finally:
        if soak:
            for inst in soak.instances.values():
                inst.stop()
        for d in displays.values():
            d.stop()
        if pulse:
            pulse.stop()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
