"""Drives Pivora Builder through the accessibility bus (AT-SPI), the way a
screen reader's tools do: menu entries and buttons are found by the texts the
user sees and pressed through their actions, fields and list cells are read
through their text and table interfaces, and only the file dialog gets real
key events, since it reads only what a user typed.

Runs inside a private D-Bus session (dbus-run-session) on an X screen that
has a window manager. It starts the AT-SPI bus and then the program, and
plays one of two scenarios (--scenario):

pack (the default): makes a new pack, adds the pictures given in that order,
answers every message box with OK until all sixteen slots are filled, and
quits through File > Quit. Given --pack-file, it first builds the pack twice
through File > Build pack, typing that name into the save dialog: the first
time until the closing message, answered with OK; the second time onto the
file the first build made, answering the question with No.

fit: makes a new pack and adds the pictures given, as pack does; every
refusal that offers to fit the picture is answered with that button, the
others with OK. Each Fit picture window that opens then gets the real keys
given for it (--fit-keys, one word a window in their order, keys joined by
"+" within it as xdotool names them, "-" for none), one at a time, each
waited for on the frame the picture shows; then OK. Once every slot holds
a picture, the pack is built onto --pack-file, and File > Quit ends it.

language: opens the Languages menu and presses the language given, then,
with the texts given in that language, opens Help > About, presses its
button, and quits through File > Quit, answering the question with Yes.

keep, in two phases (--phase), each a sitting of its own:
  save: makes a new pack of the pictures given, comments slots 2 and 3,
    moves slot 3 to slot 1 with the keyboard (Alt+Up twice) and drags slot
    5 onto slot 6 with the mouse, saves the project with Ctrl+S under
    --project-file and quits.
  reopen: opens the project from File > Recent files, builds it as
    --pack-file, opens that pack with File > Open…, changes the comment of
    slot 4, builds it as --second-pack-file, moves slot 1 down (Alt+Down),
    then undoes the move and the comment change (Ctrl+Z twice) and redoes
    one (Ctrl+Y), and quits.
  It says "names STAGE N1|N2|…" (the list's second column) and "comment
  STAGE TEXT" (the comment field) at each stage.

What it sees goes to standard output, one line each:
  status TEXT       a status bar field (after the new pack was made, or
                    after the language changed)
  refusal N TEXT    the message of a box it answered with OK, shown when N
                    rows of the list had a name
  slot TEXT         the name in the list's second column, one line per row
  proposed TEXT     the name the save dialog proposed, one line per build
  building-after SECONDS
                    from Return in the save dialog to the progress window
  building TITLE    the progress window appeared with this title
  building-text TEXT
                    a text the progress window shows (its frame and label)
  building-bar VALUE MAX
                    its progress bar when first read
  building-button TEXT
                    a button of the progress window
  building-closed   the progress window closed while it was read
  building-missed   the closing message came before the progress window
                    was seen
  built-in SECONDS  from Return in the save dialog to the closing message
                    (with the screenshot's time, if one was taken)
  finished TEXT     the closing message of the first build
  finished-button TEXT
                    a button of that message
  exists TEXT       the question of the second build
  exists-button TEXT
                    a button of that question
  pause NAME        lets the caller look at something ("pause built": the
                    file the first build made); it answers with an empty line
  menu TITLE        a title of the menu bar after the language changed
  entry TITLE TAB TEXT
                    an entry of the menu with that title, a tab between
  checked TEXT      a menu entry that carries the check mark
  window TITLE      the window that opened after Help > About
  button TEXT       a button in that window
  question TEXT     the message of the quit question
  answer TEXT       a button of the quit question
  screenshot NAME   asks the caller for a screenshot; the caller answers
                    with an empty line on standard input
  ended CODE        the program's exit code
  offered TEXT      fit: a refusal that offered to fit the picture
  fit-window TITLE  fit: a Fit picture window opened, for the picture named
  fit-frame NAME TAB FRAME
                    fit: the frame of that picture when OK was pressed, as
                    the picture's description says it ("x 0, y 255, 4000 × 2250")
  ok                everything was reached; otherwise the last line is
                    "FAIL: reason" and the exit code is 1
"""

import argparse
import importlib.util
import os
import subprocess
import sys
import time

# The English texts the user sees.
FILE_MENU, NEW_ENTRY, QUIT_ENTRY = "File", "New pack…", "Quit"
EDIT_MENU, ADD_ENTRY = "Edit", "Add pictures…"
BUILD_ENTRY, SAVE_DIALOG, BUILDING = "Build pack…", "Save pack file as", "Building the pack"
NEW_DIALOG, TITLE_LABEL = "New pack", "Title:"
FILE_DIALOG, FILE_NAME_LABEL = "Add pictures", "File name:"
NAMES_HEADER = "Pictures"
OK, YES, NO = "OK", "Yes", "No"
OPEN_ENTRY, RECENT_MENU, OPEN_DIALOG = "Open…", "Recent files", "Open a project or a pack"
SAVE_PROJECT_DIALOG, COMMENT_LABEL = "Save project as", "Comment:"
FIT_BUTTON, FIT_WINDOW, FIT_PICTURE, FIT_PREVIEW = "Fit picture…", "Fit picture", "Picture and frame", "Preview:"

# The texts the language scenario is given in the new language.
LANGUAGE_TEXTS = {"file": "the File menu's title", "quit": "its Quit entry", "help": "the Help menu's title",
                  "about": "its About entry", "ok": "the About box's button", "yes": "the quit question's Yes"}

LAUNCHERS = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")


class Failure(Exception):
    pass


def say(*words):
    print(*words, flush=True)


def wait_for(what, probe, limit=30.0, every=0.1):
    """Returns the first true result of probe(), checked every tenth of a
    second (or as often as asked); an object that vanishes while it is
    probed counts as not there."""
    end = time.monotonic() + limit
    while True:
        try:
            found = probe()
        except Failure:
            raise
        except Exception:  # a window or row closed between two calls
            found = None
        if found:
            return found
        if time.monotonic() > end:
            raise Failure(f"{what} within {limit:.0f} s")
        time.sleep(every)


def xdotool(*arguments):
    try:
        done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)
    except FileNotFoundError:
        raise Failure("xdotool is missing (Debian package xdotool)")
    except subprocess.TimeoutExpired:
        raise Failure(f"xdotool {' '.join(arguments[:2])} did not return within 30 s")
    return done.stdout.strip()


def stop_processes(*processes):
    """Ends the processes still running (None stands for one never started).

    Terminated rather than killed: the launcher then ends the accessibility
    bus it started, which would otherwise outlive us."""
    for process in processes:
        if process is not None and process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def start_accessibility_bus():
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        raise Failure("no D-Bus session: run the driver through dbus-run-session")
    launcher = next((p for p in LAUNCHERS if os.access(p, os.X_OK)), None)
    if launcher is None:
        raise Failure("at-spi-bus-launcher is missing (Debian package at-spi2-core)")
    if importlib.util.find_spec("gi") is None or importlib.util.find_spec("pyatspi") is None:
        raise Failure(f"pyatspi is missing for {sys.executable} (Debian package python3-pyatspi)")
    from gi.repository import Gio, GLib

    bus_launcher = subprocess.Popen([launcher, "--launch-immediately"], stdout=sys.stderr)
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def owned():
        reply = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)),
                                  GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    wait_for("the accessibility bus did not start", owned)
    return bus_launcher


class Driver:
    def __init__(self, pyatspi, program):
        self.at = pyatspi
        self.program = program
        self.name = os.path.basename(program.args[0])

    # Finding things

    def check_running(self):
        if self.program.poll() is not None:
            raise Failure(f"the program ended with code {self.program.returncode}")

    def application(self):
        def find():
            self.check_running()
            desktop = self.at.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == self.name and app.get_process_id() == self.program.pid:
                    return app

        app = wait_for(f"no application named {self.name!r} on the accessibility bus", find, limit=60)
        from gi.repository import Atspi
        app.set_cache_mask(Atspi.Cache.NONE)  # every read asks the program, never a stale copy
        return app

    def has(self, accessible, state):
        return accessible.getState().contains(state)

    def walk(self, root, depth=12):
        """Depth first; lists and tables are read through their table
        interface rather than walked, since their rows can be many."""
        yield root
        if depth == 0 or root.getRole() in (self.at.ROLE_TABLE, self.at.ROLE_TREE, self.at.ROLE_TREE_TABLE,
                                            self.at.ROLE_LIST):
            return
        for i in range(root.childCount):
            child = root.getChildAtIndex(i)
            if child is not None:
                yield from self.walk(child, depth - 1)

    def find(self, root, role, name=None):
        return next((a for a in self.walk(root) if a.getRole() == role and (name is None or a.name == name)), None)

    def window(self, app, name, role=None):
        """A shown top-level window of the program with this title."""
        self.check_running()
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if (w is not None and w.name == name and (role is None or w.getRole() == role)
                    and self.has(w, self.at.STATE_SHOWING)):
                return w

    def message_box(self, app):
        self.check_running()
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.getRole() == self.at.ROLE_ALERT and self.has(w, self.at.STATE_SHOWING):
                return w

    def menu_entry(self, app, main, menu, entry):
        bar = self.find(main, self.at.ROLE_MENU_BAR)
        if bar is None:
            raise Failure("the main window has no menu bar on the accessibility bus")
        title = self.find(bar, self.at.ROLE_MENU_ITEM, menu)
        if title is None:
            raise Failure(f"no menu {menu!r} in the menu bar")
        found = next((a for a in self.walk(title) if a is not title and a.getRole() == self.at.ROLE_MENU_ITEM
                      and a.name == entry), None)
        if found is None:
            raise Failure(f"no entry {entry!r} in the menu {menu!r}")
        return found

    def field_for_label(self, container, label):
        """The text field a label names: by its accessible name, by a
        labelled-by relation, or else the field that follows the label."""
        siblings = [container.getChildAtIndex(i) for i in range(container.childCount)]
        for s in siblings:
            if s.getRole() == self.at.ROLE_TEXT and s.name == label:
                return s
        for s in siblings:
            if s.getRole() != self.at.ROLE_TEXT:
                continue
            for r in s.getRelationSet():
                if r.getRelationType() == self.at.RELATION_LABELLED_BY and any(
                        r.getTarget(j).name == label for j in range(r.getNTargets())):
                    return s
        after = False
        for s in siblings:
            if s.getRole() == self.at.ROLE_LABEL and s.name == label:
                after = True
            elif after and s.getRole() == self.at.ROLE_TEXT:
                return s

    # Doing things

    def press(self, accessible, what):
        wait_for(f"{what} did not become enabled", lambda: self.has(accessible, self.at.STATE_SENSITIVE), limit=30)
        action = accessible.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if not names:
            raise Failure(f"{what} offers no action")
        action.doAction(names.index("Press") if "Press" in names else 0)

    def answer(self, box, button):
        found = self.find(box, self.at.ROLE_PUSH_BUTTON, button)
        if found is None:
            raise Failure(f"the message box {self.message(box)!r} has no button {button!r}")
        self.press(found, f"the button {button!r}")

        def closed():
            try:
                return not self.has(box, self.at.STATE_SHOWING)
            except Exception:  # gone from the bus
                return True

        wait_for("the message box did not close", closed, limit=30)

    def message(self, box):
        return " ".join(a.name for a in self.walk(box) if a.getRole() == self.at.ROLE_LABEL and a.name)

    def type_into(self, field, window_title, text):
        """Real key events into the field, which must have the keyboard
        focus; what arrived is read back, and typed again should a key have
        been lost on the way."""
        for _ in range(3):
            pattern = "^" + "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in window_title) + "$"
            ids = wait_for(f"no X window titled {window_title!r}",
                           lambda: xdotool("search", "--onlyvisible", "--name", pattern), limit=30).split()
            xdotool("windowactivate", "--sync", ids[-1])
            field.queryComponent().grabFocus()
            wait_for(f"the field in {window_title!r} did not get the keyboard focus",
                     lambda: self.has(field, self.at.STATE_FOCUSED), limit=30)
            if field.queryText().characterCount:
                xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
            xdotool("type", "--delay", "4", text)
            try:
                wait_for("", lambda: field.queryText().getText(0, -1) == text, limit=10)
                return
            except Failure:
                got = field.queryText().getText(0, -1)
                say(f"retyping: {len(got)} of {len(text)} characters arrived in {window_title!r}")
        raise Failure(f"typing into {window_title!r} gave {got!r}")

    def screenshot(self, name, wait=True):
        """Asks for a screenshot and waits for it to be taken, or, with
        wait=False, goes on at once; screenshot_taken() then waits."""
        say("screenshot", name)
        if wait:
            self.screenshot_taken()

    def screenshot_taken(self):
        if not sys.stdin.readline():
            raise Failure("nobody answered the screenshot request")

    def pause(self, name):
        say("pause", name)
        if not sys.stdin.readline():
            raise Failure(f"nobody answered the pause {name!r}")

    def save_as(self, app, main, path):
        """File > Build pack, the path typed into the save dialog, Return."""
        self.press(self.menu_entry(app, main, FILE_MENU, BUILD_ENTRY), f"{FILE_MENU} > {BUILD_ENTRY}")
        files = wait_for(f"no file dialog {SAVE_DIALOG!r} after {BUILD_ENTRY!r}",
                         lambda: self.window(app, SAVE_DIALOG, self.at.ROLE_DIALOG))
        field = wait_for(f"no field {FILE_NAME_LABEL!r} in {SAVE_DIALOG!r}",
                         lambda: self.field_for_label(files, FILE_NAME_LABEL))
        say("proposed", field.queryText().getText(0, -1))
        self.type_into(field, SAVE_DIALOG, path)
        xdotool("key", "--clearmodifiers", "Return")
        started = time.monotonic()
        wait_for(f"{SAVE_DIALOG!r} did not close after Return", lambda: self.window(app, SAVE_DIALOG) is None,
                 every=0.01)
        return started

    def build(self, app, main, path):
        """Builds onto a new file: the progress window, read and shot if it
        can be caught, then the closing message, answered with OK."""
        started = self.save_as(app, main, path)
        progress = None

        def progress_or_message():
            nonlocal progress
            if progress is None:
                progress = self.window(app, BUILDING)
                if progress is not None:
                    say("building-after", f"{time.monotonic() - started:.2f}")
                    self.read_progress(app, progress)
            return self.message_box(app)

        box = wait_for("no message after the build", progress_or_message, limit=120, every=0.01)
        say("built-in", f"{time.monotonic() - started:.2f}")
        if progress is None:
            say("building-missed")
        say("finished", self.message(box))
        for b in self.buttons(box):
            say("finished-button", b.name)
        self.screenshot("build-finished")
        self.answer(box, OK)

    def read_progress(self, app, window):
        # Read while the screenshot is taken: the window may close at any moment.
        self.screenshot("building", wait=False)
        say("building", BUILDING)
        read = 0
        try:
            for a in self.walk(window):
                if a is not window:
                    read += 1
                role = a.getRole()
                if role == self.at.ROLE_PROGRESS_BAR:
                    value = a.queryValue()
                    say("building-bar", f"{value.currentValue:g}", f"{value.maximumValue:g}")
                elif role == self.at.ROLE_PUSH_BUTTON:
                    say("building-button", a.name)
                elif a is not window and a.name:
                    say("building-text", a.name)
                # A label's text may be its text rather than its name.
                if role == self.at.ROLE_LABEL and not a.name:
                    text = a.queryText().getText(0, -1)
                    if text:
                        say("building-text", text)
            # Gone by now, or emptied as it closed: what was read may be only
            # a part of it.
            if read == 0 or self.window(app, BUILDING) is None:
                say("building-closed")
        except Exception:  # it closed while it was read
            say("building-closed")
        self.screenshot_taken()

    def build_onto_existing(self, app, main, path):
        """Builds onto the file that is there: the question, answered No."""
        self.save_as(app, main, path)
        question = wait_for("no question on building onto an existing file", lambda: self.message_box(app))
        say("exists", self.message(question))
        for b in self.buttons(question):
            say("exists-button", b.name)
        self.answer(question, NO)

    # The session

    def new_pack(self, app, main, title):
        self.press(self.menu_entry(app, main, FILE_MENU, NEW_ENTRY), f"{FILE_MENU} > {NEW_ENTRY}")
        dialog = wait_for(f"no dialog {NEW_DIALOG!r} after {NEW_ENTRY!r}", lambda: self.window(app, NEW_DIALOG))
        form = wait_for(f"no field labelled {TITLE_LABEL!r} in {NEW_DIALOG!r}",
                        lambda: next((a for a in self.walk(dialog) if self.field_for_label(a, TITLE_LABEL)), None))
        self.type_into(self.field_for_label(form, TITLE_LABEL), NEW_DIALOG, title)
        ok = self.find(dialog, self.at.ROLE_PUSH_BUTTON, OK)
        if ok is None:
            raise Failure(f"no button {OK!r} in {NEW_DIALOG!r}")
        self.press(ok, f"{OK!r} in {NEW_DIALOG!r}")
        wait_for(f"{NEW_DIALOG!r} did not close after {OK!r}", lambda: self.window(app, NEW_DIALOG) is None)
        status = self.find(main, self.at.ROLE_STATUS_BAR)
        if status is None:
            raise Failure("the main window has no status bar on the accessibility bus")

        def fields():
            return [a.name for a in self.walk(status) if a.getRole() == self.at.ROLE_LABEL and a.name]

        try:
            wait_for("", lambda: any(title in f for f in fields()), limit=30)
        except Failure:
            pass  # the caller judges what the fields show
        for f in fields():
            say("status", f)

    def add_pictures(self, app, main, pictures):
        self.press(self.menu_entry(app, main, EDIT_MENU, ADD_ENTRY), f"{EDIT_MENU} > {ADD_ENTRY}")
        files = wait_for(f"no file dialog {FILE_DIALOG!r} after {ADD_ENTRY!r}",
                         lambda: self.window(app, FILE_DIALOG, self.at.ROLE_DIALOG))
        field = wait_for(f"no field {FILE_NAME_LABEL!r} in {FILE_DIALOG!r}",
                         lambda: self.field_for_label(files, FILE_NAME_LABEL))
        self.type_into(field, FILE_DIALOG, " ".join(f'"{p}"' for p in pictures))
        xdotool("key", "--clearmodifiers", "Return")
        wait_for(f"{FILE_DIALOG!r} did not close after Return", lambda: self.window(app, FILE_DIALOG) is None)

    def run(self, main_title, title, pictures, pack_file=None):
        app = self.application()
        main = wait_for(f"no main window {main_title!r}", lambda: self.window(app, main_title))
        self.new_pack(app, main, title)
        self.add_pictures(app, main, pictures)

        # Every refusal is answered, until each row of the list shows a name.
        table = wait_for(f"no list with a column {NAMES_HEADER!r}", lambda: self.names_table(main))
        refusals = 0

        def filled():
            nonlocal refusals
            box = self.message_box(app)
            if box is not None:
                say("refusal", sum(1 for name in self.names(table) if name), self.message(box))
                if refusals == 0:
                    self.screenshot("refusal")
                refusals += 1
                self.answer(box, OK)
                return False
            names = self.names(table)
            return names and all(names)

        wait_for("the list did not show a name in every row", filled, limit=150)
        for name in self.names(table):
            say("slot", name)
        self.screenshot("sixteen-pictures")

        if pack_file:
            self.build(app, main, pack_file)
            self.pause("built")
            self.build_onto_existing(app, main, pack_file)

        self.quit(app, main)

    def fit(self, window, keys):
        """Real keys into the picture of a Fit picture window, then OK."""
        canvas = wait_for(f"no {FIT_PICTURE!r} in {FIT_WINDOW!r}",
                          lambda: next((a for a in self.walk(window) if a.name == FIT_PICTURE), None))
        # The window opens while its picture is read; the picture takes keys once it is shown.
        wait_for(f"the picture in {FIT_WINDOW!r} was not read", lambda: self.has(canvas, self.at.STATE_SENSITIVE),
                 limit=60)
        # The preview is described by the picture's file name.
        preview = next((a for a in self.walk(window) if a.name == FIT_PREVIEW and a.getRole() != self.at.ROLE_LABEL),
                       None)
        name = preview.description if preview is not None else "?"
        say("fit-window", name)
        pattern = "^" + FIT_WINDOW + "$"
        ids = wait_for(f"no X window titled {FIT_WINDOW!r}",
                       lambda: xdotool("search", "--onlyvisible", "--name", pattern), limit=30).split()
        xdotool("windowactivate", "--sync", ids[-1])
        canvas.queryComponent().grabFocus()
        wait_for(f"the picture in {FIT_WINDOW!r} did not get the keyboard focus",
                 lambda: self.has(canvas, self.at.STATE_FOCUSED), limit=30)
        for key in keys:
            before = canvas.description
            # A key a loaded X server lost is sent again, a bounded number of times.
            for _ in range(3):
                xdotool("key", "--clearmodifiers", key)
                try:
                    wait_for("", lambda: canvas.description != before, limit=10)
                    break
                except Failure:
                    say(f"resending: {key} did not move the frame")
            else:
                raise Failure(f"the key {key} did not move the frame from {before!r}")
        say("fit-frame", f"{name}\t{canvas.description}")
        self.screenshot("fit-" + name)
        ok = self.find(window, self.at.ROLE_PUSH_BUTTON, OK)
        if ok is None:
            raise Failure(f"no button {OK!r} in {FIT_WINDOW!r}")
        self.press(ok, f"{OK!r} in {FIT_WINDOW!r}")
        wait_for(f"{FIT_WINDOW!r} did not close after {OK!r}", lambda: not self.has(window, self.at.STATE_SHOWING),
                 limit=60)

    def run_fit(self, main_title, title, pictures, pack_file, fit_keys):
        app = self.application()
        main = wait_for(f"no main window {main_title!r}", lambda: self.window(app, main_title))
        self.new_pack(app, main, title)
        self.add_pictures(app, main, pictures)
        table = wait_for(f"no list with a column {NAMES_HEADER!r}", lambda: self.names_table(main))
        waiting = list(fit_keys)
        shot = False

        def filled():
            nonlocal shot
            box = self.message_box(app)
            if box is not None:
                text = self.message(box)
                if self.find(box, self.at.ROLE_PUSH_BUTTON, FIT_BUTTON) is not None:
                    say("offered", text)
                    if not shot:
                        self.screenshot("refusal")
                        shot = True
                    self.answer(box, FIT_BUTTON)
                else:
                    say("refusal", sum(1 for name in self.names(table) if name), text)
                    self.answer(box, OK)
                return False
            window = self.window(app, FIT_WINDOW)
            if window is not None:
                keys = waiting.pop(0) if waiting else "-"
                self.fit(window, [] if keys == "-" else keys.split("+"))
                return False
            names = self.names(table)
            return names and all(names)

        wait_for("the list did not show a name in every row", filled, limit=240)
        for name in self.names(table):
            say("slot", name)
        self.screenshot("fitted-pictures")
        self.build(app, main, pack_file)
        self.quit(app, main)

    def run_language(self, main_title, languages_menu, language, texts):
        """texts: the menus and buttons in the new language, by their keys
        file, quit, help, about, ok, yes."""
        app = self.application()
        main = wait_for(f"no main window {main_title!r}", lambda: self.window(app, main_title))
        before = self.menu_titles(main)
        entry = self.menu_entry(app, main, languages_menu, language)
        title = self.find(self.find(main, self.at.ROLE_MENU_BAR), self.at.ROLE_MENU_ITEM, languages_menu)
        self.press(title, f"the menu {languages_menu!r}")
        wait_for(f"the menu {languages_menu!r} did not open", lambda: self.has(entry, self.at.STATE_SHOWING))
        self.press(entry, f"{languages_menu} > {language}")
        wait_for(f"the menu bar still reads {before} after {language!r}", lambda: self.menu_titles(main) != before)
        # An entry pressed through its action leaves its menu open, where a
        # key or a click would close it; its title closes it again.
        if self.has(entry, self.at.STATE_SHOWING):
            self.press(title, f"the menu {title.name!r}")
            wait_for(f"the menu {title.name!r} did not close", lambda: not self.has(entry, self.at.STATE_SHOWING))

        bar = self.find(main, self.at.ROLE_MENU_BAR)
        for i in range(bar.childCount):
            menu = bar.getChildAtIndex(i)
            say("menu", menu.name)
            for a in self.walk(menu):
                if a is not menu and a.getRole() in (self.at.ROLE_MENU_ITEM, self.at.ROLE_CHECK_MENU_ITEM,
                                                     self.at.ROLE_RADIO_MENU_ITEM) and a.name:
                    say("entry", f"{menu.name}\t{a.name}")
                    if self.has(a, self.at.STATE_CHECKED):
                        say("checked", a.name)
        status = self.find(main, self.at.ROLE_STATUS_BAR)
        if status is None:
            raise Failure("the main window has no status bar on the accessibility bus")
        for a in self.walk(status):
            if a.getRole() == self.at.ROLE_LABEL:
                say("status", a.name)

        help_menu, about_entry = texts["help"], texts["about"]
        self.press(self.menu_entry(app, main, help_menu, about_entry), f"{help_menu} > {about_entry}")
        about = wait_for(f"no window opened after {about_entry!r}", lambda: self.other_window(app, main))
        say("window", about.name)
        buttons = self.buttons(about)
        for b in buttons:
            say("button", b.name)
        self.screenshot("about")
        ok = next((b for b in buttons if b.name == texts["ok"]), None)
        if ok is None:
            raise Failure(f"no button {texts['ok']!r} in {about.name!r}")
        self.press(ok, f"{texts['ok']!r} in {about.name!r}")
        wait_for(f"{about.name!r} did not close after {texts['ok']!r}", lambda: self.other_window(app, main) is None)

        file_menu, quit_entry, yes = texts["file"], texts["quit"], texts["yes"]
        self.press(self.menu_entry(app, main, file_menu, quit_entry), f"{file_menu} > {quit_entry}")
        question = wait_for(f"no question after {quit_entry!r}", lambda: self.message_box(app))
        say("question", self.message(question))
        for b in self.buttons(question):
            say("answer", b.name)
        self.answer(question, yes)
        try:
            self.program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within 30 s after {yes!r}")
        say("ended", self.program.returncode)

    # Keeping the work (the keep scenario)

    def say_names(self, stage, table):
        say("names", stage, "|".join(self.names(table)))

    def comment_field(self, main):
        field = next((a for a in self.walk(main) if a.getRole() == self.at.ROLE_TEXT and a.name == COMMENT_LABEL), None)
        if field is None:
            raise Failure(f"no field {COMMENT_LABEL!r} in the main window")
        return field

    def keys_to_list(self, main_title, table_accessible, *keys):
        """Real keys to the slot list, which has the keyboard focus since
        its row was clicked."""
        self.main_keys(main_title, *keys)

    def select_row(self, main_title, table_accessible, row):
        """A click on the row, which gives the list the keyboard focus."""
        table = table_accessible.queryTable()
        self.main_keys(main_title)
        x, y = self.cell_centre(table, row)
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "1")
        wait_for(f"row {row + 1} was not selected after a click",
                 lambda: table.isRowSelected(row), limit=20)

    def cell_centre(self, table, row):
        extents = table.getAccessibleAt(row, 1).queryComponent().getExtents(self.at.DESKTOP_COORDS)
        return extents.x + min(extents.width // 2, 40), extents.y + extents.height // 2

    def drag_row(self, table, source, target):
        x, y = self.cell_centre(table, source)
        tx, ty = self.cell_centre(table, target)
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("mousedown", "1")
        for step in range(1, 5):
            time.sleep(0.05)
            xdotool("mousemove", "--sync", str(x), str(y + (ty - y) * step // 4))
        time.sleep(0.05)
        xdotool("mouseup", "1")

    def comment_slot(self, main_title, main, table, table_accessible, row, text):
        self.select_row(main_title, table_accessible, row)
        field = self.comment_field(main)
        wait_for(f"the comment field did not become enabled for slot {row + 1}",
                 lambda: self.has(field, self.at.STATE_SENSITIVE), limit=30)
        self.type_into(field, main_title, text)

    def table_accessible(self, main):
        return next(a for a in self.walk(main) if a.getRole() in (self.at.ROLE_TABLE, self.at.ROLE_TREE,
                                                                   self.at.ROLE_TREE_TABLE))

    def file_dialog(self, app, title, path):
        files = wait_for(f"no file dialog {title!r}", lambda: self.window(app, title, self.at.ROLE_DIALOG))
        field = wait_for(f"no field {FILE_NAME_LABEL!r} in {title!r}", lambda: self.field_for_label(files, FILE_NAME_LABEL))
        self.type_into(field, title, path)
        xdotool("key", "--clearmodifiers", "Return")
        wait_for(f"{title!r} did not close after Return", lambda: self.window(app, title) is None)

    def main_keys(self, main_title, *keys):
        pattern = "^" + "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in main_title) + "$"
        ids = wait_for(f"no X window titled {main_title!r}",
                       lambda: xdotool("search", "--onlyvisible", "--name", pattern), limit=30).split()
        xdotool("windowactivate", "--sync", ids[-1])
        for key in keys:
            xdotool("key", "--clearmodifiers", key)
            time.sleep(0.1)

    def wait_names(self, what, table, expected):
        try:
            wait_for("", lambda: self.names(table) == expected, limit=20)
        except Failure:
            raise Failure(f"{what}: the list shows {self.names(table)}, not {expected}")

    def quit(self, app, main):
        self.press(self.menu_entry(app, main, FILE_MENU, QUIT_ENTRY), f"{FILE_MENU} > {QUIT_ENTRY}")
        question = wait_for(f"no question after {QUIT_ENTRY!r}", lambda: self.message_box(app))
        self.answer(question, YES)
        try:
            self.program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within 30 s after {YES!r}")
        say("ended", self.program.returncode)

    def run_keep_save(self, main_title, title, pictures, project_file):
        app = self.application()
        main = wait_for(f"no main window {main_title!r}", lambda: self.window(app, main_title))
        self.press(self.menu_entry(app, main, FILE_MENU, NEW_ENTRY), f"{FILE_MENU} > {NEW_ENTRY}")
        dialog = wait_for(f"no dialog {NEW_DIALOG!r} after {NEW_ENTRY!r}", lambda: self.window(app, NEW_DIALOG))
        form = wait_for(f"no field labelled {TITLE_LABEL!r} in {NEW_DIALOG!r}",
                        lambda: next((a for a in self.walk(dialog) if self.field_for_label(a, TITLE_LABEL)), None))
        self.type_into(self.field_for_label(form, TITLE_LABEL), NEW_DIALOG, title)
        self.press(self.find(dialog, self.at.ROLE_PUSH_BUTTON, OK), f"{OK!r} in {NEW_DIALOG!r}")
        wait_for(f"{NEW_DIALOG!r} did not close after {OK!r}", lambda: self.window(app, NEW_DIALOG) is None)

        self.press(self.menu_entry(app, main, EDIT_MENU, ADD_ENTRY), f"{EDIT_MENU} > {ADD_ENTRY}")
        self.file_dialog(app, FILE_DIALOG, " ".join(f'"{p}"' for p in pictures))
        table = wait_for(f"no list with a column {NAMES_HEADER!r}", lambda: self.names_table(main))
        wait_for("the list did not show a name in every row", lambda: all(self.names(table)), limit=150)
        names = self.names(table)
        self.say_names("added", table)
        list_accessible = self.table_accessible(main)

        self.comment_slot(main_title, main, table, list_accessible, 1, "Two")
        self.comment_slot(main_title, main, table, list_accessible, 2, "Three")
        # Slot 3 to slot 1 by the keyboard, slot 5 onto slot 6 by the mouse.
        self.select_row(main_title, list_accessible, 2)
        self.keys_to_list(main_title, list_accessible, "alt+Up", "alt+Up")
        moved = [names[2], names[0], names[1]] + names[3:]
        self.wait_names("after Alt+Up twice", table, moved)
        self.say_names("moved", table)
        self.drag_row(table, 4, 5)
        dragged = moved[:4] + [moved[5], moved[4]] + moved[6:]
        self.wait_names("after the drag", table, dragged)
        self.say_names("dragged", table)
        self.screenshot("keep-rearranged")

        self.main_keys(main_title, "ctrl+s")
        self.file_dialog(app, SAVE_PROJECT_DIALOG, project_file)
        self.quit(app, main)

    def run_keep_reopen(self, main_title, project_file, pack_file, second_pack_file):
        app = self.application()
        main = wait_for(f"no main window {main_title!r}", lambda: self.window(app, main_title))
        entry = self.menu_entry(app, main, FILE_MENU, "1 " + project_file)
        self.press(entry, f"{FILE_MENU} > {RECENT_MENU} > 1")
        table = wait_for(f"no list with a column {NAMES_HEADER!r}", lambda: self.names_table(main))
        wait_for("the project's pictures did not all come in", lambda: all(self.names(table)), limit=150)
        self.say_names("reopened", table)
        list_accessible = self.table_accessible(main)

        self.build(app, main, pack_file)
        self.press(self.menu_entry(app, main, FILE_MENU, OPEN_ENTRY), f"{FILE_MENU} > {OPEN_ENTRY}")
        self.file_dialog(app, OPEN_DIALOG, pack_file + ".tovi")
        wait_for("the pack did not open", lambda: all(n.startswith("slot ") for n in self.names(table)), limit=120)
        opened = self.names(table)
        self.say_names("pack-opened", table)
        self.comment_slot(main_title, main, table, list_accessible, 3, "Four, fixed")
        say("comment", "changed", self.comment_field(main).queryText().getText(0, -1))
        self.build(app, main, second_pack_file)

        self.select_row(main_title, list_accessible, 0)
        self.keys_to_list(main_title, list_accessible, "alt+Down")
        self.wait_names("after Alt+Down", table, [opened[1], opened[0]] + opened[2:])
        self.say_names("moved-down", table)
        self.main_keys(main_title, "ctrl+z")
        self.wait_names("after the first Ctrl+Z", table, opened)
        self.say_names("move-undone", table)
        self.main_keys(main_title, "ctrl+z")
        field = self.comment_field(main)
        self.select_row(main_title, list_accessible, 3)
        wait_for("", lambda: field.queryText().getText(0, -1) != "Four, fixed", limit=20)
        say("comment", "undone", field.queryText().getText(0, -1))
        self.main_keys(main_title, "ctrl+y")
        self.select_row(main_title, list_accessible, 3)
        wait_for("", lambda: field.queryText().getText(0, -1) == "Four, fixed", limit=20)
        say("comment", "redone", field.queryText().getText(0, -1))
        self.say_names("redone", table)
        self.screenshot("keep-redone")
        self.quit(app, main)

    def menu_titles(self, main):
        bar = self.find(main, self.at.ROLE_MENU_BAR)
        if bar is None:
            raise Failure("the main window has no menu bar on the accessibility bus")
        return [bar.getChildAtIndex(i).name for i in range(bar.childCount)]

    def other_window(self, app, main):
        """A shown top-level window of the program other than the main
        window and its menus, whatever its role."""
        self.check_running()
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if (w is not None and w.getRole() not in (self.at.ROLE_MENU, self.at.ROLE_POPUP_MENU)
                    and w.name != main.name and self.has(w, self.at.STATE_SHOWING)):
                return w

    def buttons(self, window):
        return [a for a in self.walk(window) if a.getRole() == self.at.ROLE_PUSH_BUTTON]

    def names_table(self, main):
        for a in self.walk(main):
            if a.getRole() in (self.at.ROLE_TABLE, self.at.ROLE_TREE, self.at.ROLE_TREE_TABLE):
                table = a.queryTable()
                if table.nColumns >= 2 and table.getColumnDescription(1) == NAMES_HEADER:
                    return table

    def names(self, table):
        return [table.getAccessibleAt(row, 1).name for row in range(table.nRows)]


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("--program", required=True)
    options.add_argument("--workdir", required=True)
    options.add_argument("--main-window", required=True, help="the main window's title")
    options.add_argument("--scenario", choices=("pack", "fit", "language", "keep"), default="pack")
    pack = options.add_argument_group("pack")
    pack.add_argument("--title", help="the new pack's title")
    pack.add_argument("--pictures", nargs="+", help="picture files, in the order to add them")
    pack.add_argument("--pack-file", help="the name to type into the save dialog, to build the pack")
    pack.add_argument("--fit-keys", nargs="*", default=[],
                      help="fit: the keys for each Fit picture window in turn (\"Up+Up+shift+Left\", \"-\": none)")
    keep = options.add_argument_group("keep")
    keep.add_argument("--phase", choices=("save", "reopen"))
    keep.add_argument("--project-file", help="the project file to save and open again")
    keep.add_argument("--second-pack-file", help="the name of the pack built after the opened pack's change")
    language = options.add_argument_group("language")
    language.add_argument("--languages-menu", help="the Languages menu's title before the change")
    language.add_argument("--language", help="the entry of the language to change to")
    for key in LANGUAGE_TEXTS:
        language.add_argument(f"--{key}-text", help=f"{LANGUAGE_TEXTS[key]}, in the new language")
    arguments = options.parse_args()
    wanted = {"pack": ["title", "pictures"],
              "fit": ["title", "pictures", "pack_file"],
              "language": ["languages_menu", "language"] + [f"{key}_text" for key in LANGUAGE_TEXTS],
              "keep": ["phase", "project_file"]}[arguments.scenario]
    missing = [name for name in wanted if getattr(arguments, name) is None]
    if missing:
        options.error(f"the scenario {arguments.scenario} needs " + ", ".join("--" + m.replace("_", "-") for m in missing))

    bus_launcher = program = None
    try:
        bus_launcher = start_accessibility_bus()
        import pyatspi
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        program = subprocess.Popen([arguments.program], cwd=arguments.workdir, env=environment, stdout=sys.stderr)
        driver = Driver(pyatspi, program)
        if arguments.scenario == "pack":
            driver.run(arguments.main_window, arguments.title, arguments.pictures, arguments.pack_file)
        elif arguments.scenario == "fit":
            driver.run_fit(arguments.main_window, arguments.title, arguments.pictures, arguments.pack_file,
                           arguments.fit_keys)
        elif arguments.scenario == "keep" and arguments.phase == "save":
            driver.run_keep_save(arguments.main_window, arguments.title, arguments.pictures, arguments.project_file)
        elif arguments.scenario == "keep":
            driver.run_keep_reopen(arguments.main_window, arguments.project_file, arguments.pack_file,
                                   arguments.second_pack_file)
        else:
            driver.run_language(arguments.main_window, arguments.languages_menu, arguments.language,
                                {key: getattr(arguments, f"{key}_text") for key in LANGUAGE_TEXTS})
        say("ok")
        return 0
    except Failure as failure:
        say(f"FAIL: {failure}")
        return 1
    finally:
        stop_processes(program, bus_launcher)


if __name__ == "__main__":
    sys.exit(main())
