"""Shared helpers of the desktop tests.

Each test gets a desktop of its own: an Xvfb display (its number picked by Xvfb), openbox as the
window manager, a private D-Bus session and a private home with its own XDG folders and
temporary folder. The program runs there; the X tools (xdotool, xprop, xwininfo, import) look at
it from outside. The tests' copy of the program (PALVEX_TEST_PROGRAM) also answers scripts run in
its pages over a Unix socket; the program users get (PALVEX_PROGRAM) has no such way in.

Waits are bounded polls, never fixed sleeps: a poll ends as soon as its condition holds. Their
bounds are only a safety net and never below two minutes, since a machine busy with the rest of
the suite (or with other people's work) can take many seconds to start WebKit's processes; a
slower machine sets PALVEX_TEST_TIMEOUT_SCALE (say 3) to multiply them all.

Everything a desktop starts is ended when it closes, whatever failed: its processes share a
process group of their own and carry a mark in their environment, so that what they leave
behind (WebKit's processes, services the private bus started) ends with them. In a class set-up
take a desktop with `cls.enterClassContext(Desktop())`, which closes it even when the set-up
fails after it.
"""

import ctypes
import json
import os
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time

PROGRAM = os.environ.get("PALVEX_PROGRAM", "")
TEST_PROGRAM = os.environ.get("PALVEX_TEST_PROGRAM", "")
OUTPUT = os.environ.get("PALVEX_TEST_OUTPUT", tempfile.gettempdir())

SCREEN = (1280, 800)

TIMEOUT_SCALE = float(os.environ.get("PALVEX_TEST_TIMEOUT_SCALE") or 1)
# No wait on the program gives up sooner than this (before the scale): bounds written for an idle
# machine are too short for a loaded one, and a bound that is never reached costs nothing.
SHORTEST_BOUND = 120.0


def bound(seconds):
    """A safety net of `seconds` on this machine: scaled, and never shorter than two minutes."""
    return max(seconds, SHORTEST_BOUND) * TIMEOUT_SCALE


def wait_for(probe, timeout=20.0, interval=0.05, what="the condition"):
    """Polls `probe` until it answers something true, and answers that. Fails after
    `bound(timeout)`, naming `what` it waited for and the last answer it had."""
    limit = bound(timeout)
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(
                f"timed out after {limit:g} s waiting for {what} (last seen: {value!r})")
        time.sleep(interval)


def processes():
    """Every process on the machine as (pid, name, parent pid, start time in clock ticks)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        name, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        found.append((int(entry), name, int(rest[1]), int(rest[19])))
    return found


def process_tree(pid, name="palvex"):
    """`pid` and all its descendants, as (pid, name), the root first."""
    children = {}
    for child, child_name, parent, _ in processes():
        children.setdefault(parent, []).append((child, child_name))
    found, todo = [(pid, name)], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


MARK = "PALVEX_TEST_DESKTOP"


def marked_processes(mark):
    """(pid, name) of the live processes whose environment holds PALVEX_TEST_DESKTOP=`mark`: a
    desktop's and what they started, including what left its parent (an ended process has no
    environment to read)."""
    entry = f"{MARK}={mark}".encode()
    found = []
    for pid, name, _, _ in processes():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if entry in f.read().split(b"\0"):
                    found.append((pid, name))
        except OSError:
            continue
    return found


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _end_with_the_tests():
    # Runs in the child before it executes: a test process killed outright (a CTest time-out)
    # runs no clean-up, and the desktop's own processes then end with it.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _end(proc, signal_number=signal.SIGTERM):
    """Ends one process the tests started, asking first; answers when it is gone."""
    if proc.poll() is None:
        proc.send_signal(signal_number)
        try:
            proc.wait(bound(5))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class PageError(Exception):
    """A script run in a page threw; the message is what it threw."""


class Window:
    """What X says about one window."""

    def __init__(self, desktop, wid):
        self.desktop = desktop
        self.id = wid

    def info(self):
        """xwininfo's fields: 'Absolute upper-left X', 'Width', 'Map State', ..."""
        # xwininfo also reads the window manager's frame around the window, which the manager
        # destroys when the window is hidden: the frame can go between the two requests. That
        # error names the frame, not this window, and asking again reads the window as it is now.
        # An error about this window itself (it is gone) stands.
        while True:
            done = self.desktop.x("xwininfo", "-id", str(self.id), check=False, answer=True)
            if done.returncode == 0:
                break
            bad = re.search(r"Bad (?:Window|Drawable)[^:\n]*: (0x[0-9a-fA-F]+)", done.stderr)
            if not bad or int(bad.group(1), 16) == self.id:
                raise AssertionError(f"xwininfo failed: {done.stderr.strip()}")
        out = done.stdout
        fields = {}
        for line in out.splitlines():
            key, sep, value = line.strip().partition(": ")
            if sep:
                fields[key] = value.strip()
        return fields

    def geometry(self):
        """(x, y, width, height) of the window's content, in screen coordinates."""
        f = self.info()
        return (int(f["Absolute upper-left X"]), int(f["Absolute upper-left Y"]),
                int(f["Width"]), int(f["Height"]))

    def mapped(self):
        return self.info().get("Map State") == "IsViewable"

    def props(self):
        """xprop's properties by name, each as its text after '='; WM_NORMAL_HINTS as its lines."""
        out = self.desktop.x("xprop", "-id", str(self.id))
        props, current = {}, None
        for line in out.splitlines():
            if line.startswith(("\t", " ")) and current:
                props[current] += "\n" + line.strip()
                continue
            m = re.match(r"^([A-Za-z0-9_]+)(\([^)]*\))?(?:\s*=\s*|:\s*)(.*)$", line)
            if m:
                current = m.group(1)
                props[current] = m.group(3)
        return props

    def state(self):
        """The _NET_WM_STATE atoms."""
        return set(a.strip() for a in self.props().get("_NET_WM_STATE", "").split(",") if a.strip())

    def frame_extents(self):
        """(left, right, top, bottom) of the window manager's frame."""
        value = self.props().get("_NET_FRAME_EXTENTS")
        return tuple(int(v) for v in value.split(",")) if value else None

    def size_hints(self):
        """WM_NORMAL_HINTS: {'minimum': (w, h), 'maximum': (w, h)} as far as the window sets them."""
        hints = {}
        for line in self.props().get("WM_NORMAL_HINTS", "").splitlines():
            m = re.match(r"program specified (minimum|maximum) size: (\d+) by (\d+)", line)
            if m:
                hints[m.group(1)] = (int(m.group(2)), int(m.group(3)))
        return hints


class Program:
    """One run of the program on a desktop."""

    def __init__(self, desktop, proc, hook_socket):
        self.desktop = desktop
        self.proc = proc
        self.hook_socket = hook_socket

    @property
    def pid(self):
        return self.proc.pid

    def run_script(self, label, script, timeout=30.0):
        """Runs `script` as the body of an async function in the page of the window `label` and
        answers its result (JSON values only). A script that throws raises PageError."""
        reply = self._ask({"label": label, "script": script}, bound(timeout))
        if not reply.get("ok"):
            raise PageError(reply.get("error"))
        return reply.get("value")

    def invoke(self, label, command, args=None):
        """Calls a command the way the pages do. Answers ('ok', result) or ('error', text)."""
        script = (
            "try { return ['ok', await window.__SHELL__.core.invoke(cmd, args)]; }"
            " catch (e) { return ['error', e]; }"
        )
        prelude = f"const cmd = {json.dumps(command)}; const args = {json.dumps(args)} ?? undefined;"
        kind, value = self.run_script(label, prelude + script)
        return kind, value

    def wait_loaded(self, label="main", timeout=60.0):
        """Waits until the page of the window `label` has run its scripts."""
        def loaded():
            try:
                # A view shows about:blank, complete, before its page starts loading.
                return self.run_script(
                    label, "return location.protocol === 'palvex:' && document.readyState") == "complete"
            except (OSError, PageError):
                return False
        wait_for(loaded, timeout, 0.05, f"the page of '{label}' to load")

    def wait_painted(self, label):
        """Waits until the page of a shown window has drawn a frame (two animation frames)."""
        self.run_script(label, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")

    def exit(self, code=0, timeout=60.0):
        """Asks the shell to end the program the way Quit does; answers the exit code."""
        self._ask({"op": "exit", "code": code}, bound(timeout))
        return self.proc.wait(bound(timeout))

    def wait(self, timeout=60.0):
        return self.proc.wait(bound(timeout))

    def children(self):
        """The names of the program's child processes (WebKit's web and network processes)."""
        return [name for _, name, parent, _ in processes() if parent == self.pid]

    def stop(self):
        _end(self.proc)

    def _ask(self, request, timeout):
        if not self.hook_socket:
            raise RuntimeError("this program was started without the tests' hooks")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(timeout)
            s.connect(self.hook_socket)
            s.sendall((json.dumps(request) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data)


class Desktop:
    """A private desktop; use as a context manager."""

    def __init__(self, tray=False):
        self.tray = tray
        self.processes = []
        self.programs = []
        self.group = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    # -- folders of the private home

    @property
    def contained(self):
        """Whether programs run with a private /etc/xdg/autostart. False when not root (nothing
        to protect) and when this machine cannot make mount namespaces; tests that switch
        starting at login on must then skip as root."""
        if not hasattr(self, "_contained_ok"):
            self._contained_ok = (
                os.geteuid() == 0 and os.path.isdir("/etc/xdg/autostart")
                and shutil.which("unshare") is not None
                and subprocess.run(
                    ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                     "mount -t tmpfs palvex-tests /etc/xdg/autostart"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0)
        return self._contained_ok

    @property
    def home(self):
        return os.path.join(self.root, "home")

    @property
    def notes_folder(self):
        return os.path.join(self.home, "Documents", "Palvex")

    def write_note(self, name, text):
        """Puts a note into the notes folder before the program starts; answers its path."""
        os.makedirs(self.notes_folder, exist_ok=True)
        path = os.path.join(self.notes_folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def wait_for_note(self, name, timeout=30.0):
        """Waits for the program to write the note `name`, and answers its text. A note takes its
        name only once whole, so the text is never a part of it."""
        path = os.path.join(self.notes_folder, name)
        wait_for(lambda: os.path.exists(path), timeout, 0.05, f"the note {name}")
        with open(path, encoding="utf-8") as f:
            return f.read()

    def note_files(self):
        """The notes folder's file names, sorted, leaving out hidden ones: a new note is written
        to a hidden file first and takes its name only once whole."""
        if not os.path.isdir(self.notes_folder):
            return []
        return sorted(name for name in os.listdir(self.notes_folder) if not name.startswith("."))

    @property
    def web_data_folder(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "com.kelvane.palvex")

    def write_notes(self, count):
        """Fills the notes folder with `count` small notes, so that listing them takes a while."""
        os.makedirs(self.notes_folder, exist_ok=True)
        for i in range(count):
            with open(os.path.join(self.notes_folder, f"stored-note-{i}.md"), "w", encoding="utf-8") as f:
                f.write(f"Stored note {i} #kept\n\nA few words so that the note has a body.\n")

    def crash_log(self):
        """The crash log's text, or None when no crash was recorded."""
        path = os.path.join(self.env["XDG_STATE_HOME"], "com.kelvane.palvex", "palvex-error.log")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def install_url_handler(self):
        """Makes a stand-in default handler for web, mail and phone addresses that writes each
        address it is given to a log, one a line; answers the log's path. Call before launch."""
        log = os.path.join(self.root, "opened.log")
        script = os.path.join(self.root, "open-url")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{log}'\n")
        os.chmod(script, 0o755)
        schemes = ("http", "https", "mailto", "tel")
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "palvex-test-opener.desktop"), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\n"
                    f"Exec={script} %u\n"
                    "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as f:
            f.write("[Default Applications]\n")
            f.writelines(f"x-scheme-handler/{s}=palvex-test-opener.desktop\n" for s in schemes)
        return log

    # -- the program

    def launch(self, *args, hooks=False):
        """Starts the program (the tests' copy when `hooks`), with `args` after its path."""
        program = TEST_PROGRAM if hooks else PROGRAM
        if not program or not os.path.exists(program):
            raise RuntimeError(f"the program to test is missing: {program!r}")
        env = dict(self.env)
        hook_socket = None
        if hooks:
            hook_socket = os.path.join(self.root, f"hook-{len(self.programs)}.sock")
            env["PALVEX_TEST_HOOK_SOCKET"] = hook_socket
        log = open(os.path.join(self.root, f"program-{len(self.programs)}.log"), "wb")
        proc = self._spawn(self._contained([program, *args]), env=env, cwd=self.home,
                           stdout=log, stderr=subprocess.STDOUT)
        log.close()
        program_run = Program(self, proc, hook_socket)
        self.programs.append(program_run)
        return program_run

    def _contained(self, command):
        # As root the program could write the machine's own autostart folder; the tests give it
        # a private empty one in a mount namespace of its own. (Not root: it cannot write there.)
        if not self.contained:
            return command
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs palvex-tests /etc/xdg/autostart && exec "$0" "$@"', *command]

    # -- windows

    def x(self, *command, check=True, answer=False):
        """Runs an X tool on this desktop and answers its output (its whole CompletedProcess
        when `answer`)."""
        done = subprocess.run(command, env=self.env, capture_output=True, text=True,
                              timeout=bound(30))
        if check and done.returncode != 0:
            raise AssertionError(f"{command[0]} failed: {done.stderr.strip()}")
        return done if answer else done.stdout

    def windows(self, title, visible=True):
        """Windows whose title is exactly `title` (mapped ones only, unless `visible` is False)."""
        command = ["xdotool", "search"]
        if visible:
            command.append("--onlyvisible")
        command += ["--name", "^" + re.escape(title) + "$"]
        out = self.x(*command, check=False)
        return [Window(self, int(w)) for w in out.split()]

    def window(self, title, visible=True, timeout=30.0):
        """Waits for exactly one window with the title and answers it."""
        found = wait_for(lambda: self._one(title, visible), timeout, 0.05,
                         f"one {'mapped ' if visible else ''}window titled {title!r}")
        return found

    def _one(self, title, visible):
        found = self.windows(title, visible)
        if not visible:
            # GTK gives a program small unmapped helper windows (its group leader, an icon
            # window) under the application's name; the windows we mean are larger.
            found = [w for w in found if w.geometry()[2] > 32]
        return found[0] if len(found) == 1 else None

    def program_windows(self, program):
        """The program's own windows, mapped or not (not GTK's small helper windows)."""
        out = self.x("xdotool", "search", "--pid", str(program.pid), check=False)
        found = [Window(self, int(w)) for w in out.split()]
        return [w for w in found if w.geometry()[2] > 32]

    def active_window(self):
        out = self.x("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out else None

    def type(self, text):
        self.x("xdotool", "type", "--delay", "25", text)

    def key(self, *keys):
        self.x("xdotool", "key", "--delay", "25", *keys)

    def click(self, x, y, button=1, modifiers=()):
        command = ["xdotool", "mousemove", "--sync", str(x), str(y)]
        for m in modifiers:
            command += ["keydown", m]
        command += ["click", str(button)]
        for m in modifiers:
            command += ["keyup", m]
        self.x(*command)

    def show_quick_bar(self, program):
        """Presses the shortcut and waits until the bar's text field has the keyboard."""
        self.key("ctrl+shift+space")
        quick = self.window("Quick note", timeout=30)
        wait_for(lambda: self.active_window() == quick.id, 30, 0.05, "the quick bar's focus")
        wait_for(lambda: program.run_script(
            "quick", "return document.hasFocus() && document.activeElement.id === 'input'"),
            30, 0.05, "the quick bar's text field to take the keys")
        return quick

    def click_into_terminal(self, program):
        """Waits for the main window and its page, clicks the terminal's log, as a user would, and
        waits for the prompt to hold the caret; answers the main window."""
        main = self.window("Palvex")
        program.wait_loaded("main")
        x, y, width, height = main.geometry()
        self.click(x + width // 2, y + height // 2)
        wait_for(lambda: program.run_script("main", "return document.activeElement.id") == "input",
                 30, 0.05, "the prompt's focus")
        return main

    def colours(self, window):
        """The colours of a window's content now, as {'#rrggbb': pixel count}."""
        out = subprocess.run(
            f"import -window {window.id} png:- | convert png:- -format %c histogram:info:-",
            shell=True, env=self.env, capture_output=True, text=True, timeout=bound(30)).stdout
        found = {}
        for line in out.splitlines():
            m = re.match(r"\s*(\d+):.*?(#[0-9A-Fa-f]{6})", line)
            if m:
                found[m.group(2).lower()] = found.get(m.group(2).lower(), 0) + int(m.group(1))
        return found

    def screenshot(self, name):
        """Saves the whole screen as `name` in the build folder and answers its path."""
        path = os.path.join(OUTPUT, name)
        self.x("import", "-window", "root", path)
        return path

    # -- set-up and tear-down

    def _start(self):
        self.root = tempfile.mkdtemp(prefix="palvex-desktop-")
        folders = {
            "HOME": "home",
            "XDG_CONFIG_HOME": "home/.config",
            "XDG_DATA_HOME": "home/.local/share",
            "XDG_CACHE_HOME": "home/.cache",
            "XDG_STATE_HOME": "home/.local/state",
            "XDG_RUNTIME_DIR": "runtime",
            "TMPDIR": "tmp",
        }
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            # No accessibility bus: nothing of the tests should reach the machine's session.
            "NO_AT_BRIDGE": "1",
            # Inherited by everything the desktop starts, and what they start in turn.
            MARK: self.root,
        }
        for name, relative in folders.items():
            path = os.path.join(self.root, relative)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path

        read_end, write_end = os.pipe()
        xvfb = self._spawn(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            env=self.env, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        display = b""
        deadline = time.monotonic() + bound(20)
        while not display.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise AssertionError("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise AssertionError("Xvfb ended while starting")
            display += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + display.decode().strip()

        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

        # openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it has finished starting,
        # and a window asked to map in between is never mapped. It runs its start-up command
        # only once it manages windows.
        ready = os.path.join(self.root, "window-manager-ready")
        self.processes.append(self._spawn(
            ["openbox", "--sm-disable", "--startup", f"touch {shlex.quote(ready)}"], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.exists(ready), 20, 0.05, "the window manager")
        if self.tray:
            self.processes.append(self._spawn(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                 "--height", "24", "--SetDockType", "true"],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_for(lambda: self.x("xdotool", "search", "--class", "trayer", check=False).strip(),
                     20, 0.05, "the tray")

    def _spawn(self, command, **options):
        """Starts one of the desktop's processes in the desktop's process group (the first one
        makes the group)."""
        proc = subprocess.Popen(command, process_group=self.group or 0,
                                preexec_fn=_end_with_the_tests, **options)
        if self.group is None:
            self.group = proc.pid
        return proc

    def leftovers(self):
        """(pid, name) of the processes of this desktop still running."""
        if not getattr(self, "root", None):
            return []
        return marked_processes(self.root)

    def close(self):
        """Ends everything the desktop started, the program first so that it ends as it would on
        a desktop that stays; then whatever is left of them, however it came to be left."""
        try:
            for program in self.programs:
                program.stop()
            for proc in reversed(self.processes):
                _end(proc)
        finally:
            if self.group is not None:
                try:
                    os.killpg(self.group, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            for pid, _ in self.leftovers():
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            for proc in [p.proc for p in self.programs] + self.processes:
                _end(proc, signal.SIGKILL)
                if proc.stdout:
                    proc.stdout.close()
            wait_for(lambda: not self.leftovers(), 10, 0.05, "the desktop's processes to end")
            if getattr(self, "root", None):
                shutil.rmtree(self.root, ignore_errors=True)
