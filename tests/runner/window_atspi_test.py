#!/usr/bin/python3
"""The real window driven through the AT-SPI accessibility tree, as a screen reader or desktop automation
drives it: sign in, switch the automatic mode to its advanced version, choose 自定义, edit a curve value
in its field and then as a point on the chart,
press 应用, turn an alert off and set the water alert's threshold, open 系统信息. Then again at twice the scale
on a 1600 x 1000 display, where the window does not fit: it stays on the screen, its status strip is reached,
the language is switched to English and every tab, panel and dialog shows no Chinese; Ctrl+Tab and
Ctrl+Page Up switch tabs and Escape closes panels.

Runs the zelvora executable on the simulated unit against a reference account service on 127.0.0.1, on an
Xvfb display of its own, in the D-Bus session it is started in (ctest wraps it in dbus-run-session), where it
starts the accessibility bus. Every wait polls the tree up to a bounded deadline.

Usage: window_atspi_test.py ZELVORA ACCOUNT_SERVICE
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

WAIT = 20.0  # seconds any one step may take
ACCOUNT = "a11y"
PASSWORD = "a11y-Passw0rd"


class Failure(Exception):
    pass


def log(message):
    print("[atspi] " + message, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, probe, timeout=WAIT, interval=0.05):
    """Polls probe() until it returns something true; fails with what after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


class Processes:
    def __init__(self):
        self.started = []

    def start(self, name, argv, **kwargs):
        process = subprocess.Popen(argv, **kwargs)
        self.started.append((name, process))
        return process

    def stop_all(self):
        for name, process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class StderrLines:
    """Collects a child's standard error lines on a thread, so the child never blocks on a full pipe."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self.lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def snapshot(self):
        with self.lock:
            return list(self.lines)


def start_display(processes, size="1280x1024"):
    read_end, write_end = os.pipe()
    processes.start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as reader:
        while not number.endswith(b"\n"):
            chunk = reader.read(1)
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
    return ":" + number.decode().strip()


def start_accessibility_bus(processes, env):
    processes.start("at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def bus_up():
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env,
                               capture_output=True, text=True)
        return reply.returncode == 0 and "unix:" in reply.stdout

    wait_for("the accessibility bus", bus_up)


def start_account_service(processes, service, workdir):
    database = os.path.join(workdir, "accounts.db")
    created = subprocess.run([service, "--db", database, "create-user", "--email", "a11y@example.com",
                              "--name", ACCOUNT, "--control"], input=PASSWORD + "\n", capture_output=True,
                             text=True)
    if created.returncode != 0:
        raise Failure("create-user failed: " + created.stderr)
    port = free_port()
    processes.start("account service", [service, "--listen", "127.0.0.1:%d" % port, "--db", database],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def listening():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            return False

    wait_for("the account service", listening)
    return "http://127.0.0.1:%d" % port


# --- the accessibility tree ------------------------------------------------------------------------------

pyatspi = None  # imported once the accessibility bus is up


def walk(node, depth=0, limit=40):
    """Every accessible below node, depth first, skipping what has gone while walking."""
    if node is None or depth > limit:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find_all(root, roles=None, name_is=None, name_matches=None, only_showing=True):
    found = []
    for node in walk(root):
        if roles and role(node) not in roles:
            continue
        if name_is is not None and name(node) != name_is:
            continue
        if name_matches is not None and not re.search(name_matches, name(node)):
            continue
        if only_showing and not showing(node):
            continue
        found.append(node)
    return found


def wait_node(what, root_fn, timeout=WAIT, **criteria):
    return wait_for(what, lambda: (find_all(root_fn(), **criteria) or [None])[0], timeout=timeout)


def press(node, wanted_actions=("press", "Press", "click")):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in wanted_actions:
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    raise Failure("%s %r offers none of %s (actions: %s)" % (role(node), name(node), wanted_actions, names))


def toggle(node):
    press(node, ("toggle", "Toggle", "press", "Press", "click"))


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def set_text(node, value):
    node.queryEditableText().setTextContents(value)
    if role(node) == "password text":  # shows only its mask characters
        wait_for("the password in %r" % name(node), lambda: node.queryText().characterCount == len(value))
    else:
        wait_for("the text %r in %r" % (value, name(node)), lambda: text_of(node) == value)


def find_app(desktop_fn):
    def probe():
        for app in walk(desktop_fn(), limit=1):
            if role(app) == "application" and name(app).lower().startswith("zelvora"):
                return app
        return None

    return wait_for("the zelvora application on the accessibility bus", probe)


def activate_window(app):
    """Xvfb runs no window manager, so nothing activates the window, nor activates it again when a dialog
    closes: a click on its banner does, as Qt asks for the input focus of a window clicked. Focus set through
    the tree, and keys, work only in the active window."""
    window = wait_for("the main window", lambda: app.getChildAtIndex(0) if app.childCount else None)
    x, y, width, height = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)

    def active():
        if window.getState().contains(pyatspi.STATE_ACTIVE):
            return True
        pyatspi.Registry.generateMouseEvent(x + width // 2, y + 40, "b1c")
        try:
            return wait_for("the window to become active",
                            lambda: window.getState().contains(pyatspi.STATE_ACTIVE), timeout=1)
        except Failure:
            return False

    wait_for("the main window to become active", active)


def parent_with(node, predicate):
    while node is not None:
        if predicate(node):
            return node
        try:
            node = node.parent
        except Exception:
            return None
    return None


# --- the run ---------------------------------------------------------------------------------------------

def drive(app, stderr):
    root = lambda: app

    def commands():
        return [line for line in stderr.snapshot() if "  info  cmd " in line]

    # Sign in through the login panel.
    login = wait_node("the 登录 button", root, roles={"push button"}, name_is="登录")
    press(login)
    account = wait_node("the account field", root, roles={"text"}, name_matches="用户名")
    password = wait_node("the password field", root, roles={"password text", "text"}, name_is="密码")
    set_text(account, ACCOUNT)
    set_text(password, PASSWORD)
    panel = parent_with(account, lambda n: any(name(b) == "登录" and role(b) == "push button"
                                               for b in find_all(n, roles={"push button"})))
    if panel is None:
        raise Failure("the login panel's 登录 button was not found")
    press(find_all(panel, roles={"push button"}, name_is="登录")[0])
    wait_node("the greeting after signing in", root, roles={"label"}, name_matches="^欢迎您")
    log("signed in")

    # The automatic mode's page, switched to its advanced version once the unit has connected.
    press(wait_node("the 联机控制 tab", root, roles={"page tab"}, name_is="联机控制"))
    switch = wait_node("the 切换至高级版 button", root, roles={"push button"}, name_is="切换至高级版")

    def advanced():
        if find_all(app, roles={"push button"}, name_is="切换至精简版"):
            return True
        # Before the unit has connected the page answers with a notice: close it and try again.
        for ok in find_all(app, roles={"push button"}, name_is="确定"):
            press(ok)
        press(switch)
        try:
            return wait_node("the advanced version", root, roles={"push button"}, name_is="切换至精简版",
                             timeout=2)
        except Failure:
            return False

    wait_for("the advanced version of the automatic mode", advanced, timeout=40, interval=0.2)
    wait_node("the 温差控制 control type", root, roles={"push button"}, name_is="温差控制")
    log("advanced version shown")

    # 自定义 from the scheme list: the list opens with its press action (a closed list offers no focus through
    # the tree) and the entry is clicked where the tree says it lies.
    apply_button = wait_node("the 应用 button", root, roles={"push button"}, name_is="应用")
    page = apply_button.parent
    box = wait_node("the scheme list", lambda: page, roles={"combo box"})

    def custom_chosen():
        if name(box) == "自定义":
            return True
        activate_window(app)
        press(box)
        item = wait_node("the open scheme list", root, roles={"list item"}, name_is="自定义", timeout=3)
        x, y, width, height = wait_for("the entry's place", lambda: (lambda e: e if e[2] > 0 and e[3] > 0 else None)(
            item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)), timeout=3)
        pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b1c")
        try:
            return wait_for("the list to take 自定义", lambda: name(box) == "自定义", timeout=2)
        except Failure:
            return False

    wait_for("自定义 in the scheme list", custom_chosen, interval=0.1)
    log("自定义 chosen")

    # The hottest step of the curve, edited and committed by leaving the field.
    def curve_fields():
        fields = [f for f in find_all(page, roles={"text"})
                  if name(f) == "" and f.getState().contains(pyatspi.STATE_EDITABLE)
                  and f.getState().contains(pyatspi.STATE_ENABLED)]
        return fields if len(fields) == 10 else None

    fields = wait_for("the ten editable curve fields", curve_fields)
    hottest = fields[-1]
    activate_window(app)
    hottest.queryComponent().grabFocus()
    set_text(hottest, "7")
    fields[0].queryComponent().grabFocus()
    wait_for("the edited value to stay", lambda: text_of(hottest) == "7")

    # The same step as a point on the chart: a slider named by the curve and its step, which followed the
    # field; setting its value moves the point, and the field follows it.
    point = wait_node("the chart point at 100 ℃", lambda: page, roles={"slider"},
                      name_is="设定温度, 电脑温度 100℃")
    if not point.getState().contains(pyatspi.STATE_FOCUSABLE):
        raise Failure("the custom curve's point cannot take the focus")
    wait_for("the point to follow the field", lambda: int(point.queryValue().currentValue) == 7)
    point.queryValue().currentValue = 8
    wait_for("the field to follow the point", lambda: text_of(hottest) == "8")
    log("the curve's point moved through AT-SPI")

    before = len(commands())
    press(apply_button)
    wait_for("a command to the unit after 应用", lambda: len(commands()) > before)
    wait_node("the automatic mode in the status strip", root, roles={"label"}, name_is="自动模式")
    log("applied: " + commands()[-1].split("cmd ", 1)[1])

    # 系统信息 from the advanced settings: the entry is a button with a press action.
    press(wait_node("the 高级设置 tab", root, roles={"page tab"}, name_is="高级设置"))
    # An alert's switch and the water alert's threshold, below the fold, as a screen reader reaches them.
    lost = wait_node("the 断线提醒 switch", root, roles={"check box"}, name_is="断线提醒", only_showing=False)
    if not checked(lost):
        raise Failure("the 断线提醒 switch starts off")
    toggle(lost)
    wait_for("the 断线提醒 switch to go off", lambda: not checked(lost))
    threshold = wait_node("the 水温提醒阈值 field", root, roles={"text"}, name_is="水温提醒阈值 (°C)",
                          only_showing=False)
    set_text(threshold, "45")
    log("alert switch off, water threshold 45")
    entry = wait_node("the 系统信息 entry", root, roles={"push button"}, name_is="系统信息")
    press(entry)
    wait_node("the 硬件版本 row", root, roles={"label"}, name_is="硬件版本")
    wait_node("the unit's model", root, roles={"label"}, name_is="Morvane")
    log("system information shown")


CHINESE = re.compile("[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef]")


def chinese_shown(app):
    """Names and texts of showing nodes with Chinese in them, but the language list's own 中文."""
    found = []
    # Visible, not only showing: at this scale much of the window lies outside its scrolled view.
    for node in find_all(app, only_showing=False):
        try:
            if not node.getState().contains(pyatspi.STATE_VISIBLE):
                continue
        except Exception:
            continue
        texts = [name(node)]
        try:
            texts.append(node.description or "")
        except Exception:
            pass
        if role(node) in {"label", "text", "push button", "page tab", "check box", "radio button"}:
            try:
                texts.append(text_of(node))
            except Exception:
                pass
        for text in texts:
            if text and CHINESE.search(text) and not (role(node) == "radio button" and text == "中文"):
                found.append("%s %r" % (role(node), text))
    return found


def key(*names):
    """Presses the keys named (X keysym names) together, as a user would: the first ones held. Sent with the
    X test extension to the display the application runs on (what a keyboard does)."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not display:
        raise Failure("cannot open the display for keys")
    try:
        codes = [x11.XKeysymToKeycode(display, x11.XStringToKeysym(n.encode())) for n in names]
        for code in codes:
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


# What only each tab's page holds, so the page shown tells which tab is selected.
TAB_MARKS = {"Bluetooth": ("push button", "Scan for units"), "Advanced settings": ("push button", "Language")}


def selected_tab(app):
    for tab, (mark_role, mark_name) in TAB_MARKS.items():
        if find_all(app, roles={mark_role}, name_is=mark_name, only_showing=False):
            return tab
    return None


def drive_scaled_english(app, screen_width, screen_height):
    root = lambda: app
    window = app.getChildAtIndex(0)
    x, y, width, height = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    log("window at 2x: %d,%d %dx%d on %dx%d" % (x, y, width, height, screen_width, screen_height))
    # The tree gives places in points (device-independent pixels): the screen has half as many at 2x.
    screen_width, screen_height = screen_width // 2, screen_height // 2
    if width > screen_width or height > screen_height or x < 0 or y < 0 or \
            x + width > screen_width or y + height > screen_height:
        raise Failure("the window (%d,%d %dx%d) does not fit the %dx%d screen" % (
            x, y, width, height, screen_width, screen_height))

    # The language, from the advanced settings (still in Chinese here).
    press(wait_node("the 高级设置 tab", root, roles={"page tab"}, name_is="高级设置"))
    press(wait_node("the 多语言 entry", root, roles={"push button"}, name_is="多语言", only_showing=False))
    try:
        english = wait_node("the english choice", root, name_matches="(?i)^english$", only_showing=False,
                            timeout=5)
    except Failure:
        raise Failure("no english choice among: " + ", ".join(
            "%s %r" % (role(n), name(n)) for n in find_all(app, only_showing=False)
            if role(n) in {"radio button", "push button", "check box"}))
    press(english, ("press", "Press", "click", "toggle", "Toggle"))
    try:
        wait_node("the English tab names", root, roles={"page tab"}, name_is="Bluetooth", only_showing=False,
                  timeout=8)
    except Failure:
        action = english.queryAction()
        raise Failure("no English after pressing %s %r (actions %s, checked %s); tabs: %s" % (
            role(english), name(english), [action.getName(i) for i in range(action.nActions)], checked(english),
            [name(t) for t in find_all(app, roles={"page tab"}, only_showing=False)]))
    log("switched to English")

    # The status strip's history button lies below the window's fold at this scale: focusing it scrolls it
    # into view, inside the window.
    history = wait_node("the history button", root, roles={"push button"}, name_is="History", only_showing=False)
    history.queryComponent().grabFocus()

    def history_inside():
        hx, hy, hw, hh = history.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return hw > 0 and x <= hx and hx + hw <= x + width and y <= hy and hy + hh <= y + height

    wait_for("the history button to scroll into the window", history_inside)
    log("status strip reached")

    problems = []
    for tab in ("Bluetooth", "Manual control", "Automatic control", "Advanced settings"):
        press(wait_node("the %s tab" % tab, root, roles={"page tab"}, name_is=tab, only_showing=False))
        if tab in TAB_MARKS:
            wait_for("the %s tab to be selected" % tab, lambda: selected_tab(app) == tab)
        time.sleep(0.5)
        problems += ["%s: %s" % (tab, p) for p in chinese_shown(app)]

    # A pushed panel in English, closed by Escape.
    activate_window(app)
    press(wait_node("the System information entry", root, roles={"push button"}, name_is="System information",
                    only_showing=False))
    wait_node("the Hardware version row", root, roles={"label"}, name_is="Hardware version", only_showing=False)
    problems += ["system information: %s" % p for p in chinese_shown(app)]
    key("Escape")
    wait_for("Escape to close the panel",
             lambda: not find_all(app, roles={"label"}, name_is="Hardware version", only_showing=False))
    log("Escape closes the panel")
    # Ctrl+Tab goes to the next tab, round the end; Ctrl+Page Up to the one before.
    key("Control_L", "Tab")
    wait_for("Ctrl+Tab to select the first tab again", lambda: selected_tab(app) == "Bluetooth")
    key("Control_L", "Prior")
    wait_for("Ctrl+Page Up to select the last tab", lambda: selected_tab(app) == "Advanced settings")
    log("Ctrl+Tab and Ctrl+Page Up switch tabs")

    if problems:
        raise Failure("Chinese in English:\n  " + "\n  ".join(problems))
    log("no Chinese in English")


def saved_curve(config_dir):
    for folder, _, files in os.walk(config_dir):
        for file_name in files:
            with open(os.path.join(folder, file_name), "rb") as f:
                content = f.read().decode("utf-8", "replace").replace('\\"', '"')
            match = re.search(r'"diffCtl"\s*:\s*\[([^\]]*)\]', content)
            if match:
                return [int(v) for v in match.group(1).split(",") if v.strip()]
    return None


def saved_alert_choices(config_dir):
    """True once the preferences file holds the switch turned off and the threshold typed."""
    for folder, _, files in os.walk(config_dir):
        for file_name in files:
            with open(os.path.join(folder, file_name), "rb") as f:
                content = f.read().decode("utf-8", "replace")
            if re.search(r"^alert.unit-lost=false$", content, re.M) and \
                    re.search(r"^alertWaterThreshold=45$", content, re.M):
                return True
    return None


def main():
    global pyatspi
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    zelvora, service = sys.argv[1], sys.argv[2]
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs a D-Bus session (run it under dbus-run-session)", file=sys.stderr)
        return 2
    workdir = tempfile.mkdtemp(prefix="zelvora-atspi.")
    processes = Processes()
    stderr = None
    try:
        env = dict(os.environ)
        for folder in ("home", "config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(workdir, folder), mode=0o700)
        env.update(HOME=os.path.join(workdir, "home"), XDG_CONFIG_HOME=os.path.join(workdir, "config"),
                   XDG_DATA_HOME=os.path.join(workdir, "data"), XDG_CACHE_HOME=os.path.join(workdir, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(workdir, "runtime"))
        env["DISPLAY"] = start_display(processes)
        env.pop("WAYLAND_DISPLAY", None)
        os.environ.update(env)
        # The signed-in account's token goes to the Secret Service of this session.
        subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"ci",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True)
        start_accessibility_bus(processes, env)
        import pyatspi as atspi_module
        pyatspi = atspi_module

        address = start_account_service(processes, service, workdir)
        app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       LANG="C.UTF-8", ASAN_OPTIONS="detect_leaks=0")
        app_process = processes.start("zelvora", [zelvora, "--simulate", "--connect", "ZelvoraSim-3",
                                                  "--account-service", address],
                                      env=app_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        stderr = StderrLines(app_process.stderr)
        app = find_app(lambda: pyatspi.Registry.getDesktop(0))
        activate_window(app)
        drive(app, stderr)

        curve = wait_for("the saved custom curve", lambda: saved_curve(os.path.join(workdir, "config")))
        if len(curve) != 10 or curve[-1] != 8:
            raise Failure("saved custom curve %s does not end in the 8 set on the chart" % curve)
        log("saved custom curve %s" % curve)
        wait_for("the alert choices in the preferences", lambda: saved_alert_choices(os.path.join(workdir, "config")))
        if app_process.poll() is not None:
            raise Failure("zelvora ended during the run")
        app_process.terminate()
        app_process.wait(10)

        # Twice the scale on a screen of 1600 x 1000 pixels: the window's 840 x 720 points do not fit.
        scaled_env = dict(app_env, DISPLAY=start_display(processes, "1600x1000"), QT_SCALE_FACTOR="2")
        scaled = processes.start("zelvora at 2x", [zelvora, "--simulate", "--connect", "ZelvoraSim-3",
                                                   "--account-service", address],
                                 env=scaled_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        stderr = StderrLines(scaled.stderr)
        os.environ["DISPLAY"] = scaled_env["DISPLAY"]
        app = find_app(lambda: pyatspi.Registry.getDesktop(0))
        activate_window(app)
        drive_scaled_english(app, 1600, 1000)
        if scaled.poll() is not None:
            raise Failure("zelvora ended during the run at 2x")
        log("passed")
        return 0
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        if stderr:
            print("--- zelvora's last lines ---\n" + "\n".join(stderr.snapshot()[-40:]), file=sys.stderr)
        return 1
    finally:
        processes.stop_all()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
