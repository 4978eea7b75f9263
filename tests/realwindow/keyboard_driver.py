"""Drives Pivora Builder from the keyboard alone: every action is a real key
event sent with xdotool to the window that has the focus, never a mouse
event and never an action of the accessibility bus. The bus (AT-SPI) is only
read, to see what the keys did and to check that every window of the
program shows a screen reader a name for each of its controls and a role of
its own (frame or dialog, not "filler").

Runs inside a private D-Bus session on an X screen with a window manager,
as atspi_driver.py does, whose helpers it shares. The path:
  F10, Down, Return: the New-pack dialog, closed again with Escape;
  Ctrl+N: the dialog again, the title typed, Return;
  F10, Left, Down, Down, Return: the About box, closed with Return;
  Ctrl+I: the file dialog, the pictures' names typed, Return;
  Alt+Return: the Properties dialog, closed with Escape;
  Tab to the slot list, Home, Down, Down: the third slot selected;
  Tab to the comment field, a new comment typed; Up, Down: it is kept;
  Home, Delete in the field: a letter goes, no picture;
  Ctrl+B: the save dialog, the name typed, Return; Space on the progress
  window's Cancel, Return (Yes), Return (OK);
  Shift+Tab to the list, Delete, Return (Yes): the third slot emptied;
  Alt and the Languages menu's letter, the language's letter;
  Ctrl+Q, Return (Yes).

A key is sent again, within a bound, only when what it asks for has not
happened long after it was sent: a loaded X server may lose one.

What it sees goes to standard output, one line each (besides "ok" or
"FAIL: reason" last, as atspi_driver.py):
  window ROLE TITLE  a window of the program as it appeared
  nameless ROLE IN   a control without a name in the window IN
  filler TITLE       a window that reports itself as a filler
  file-dialog W H    the file dialog's size as it opened
  slot TEXT          a row's name after the pictures were added
  selected ROW       the selected row (from 0) after Home, Down, Down
  preview DESC       the preview's description then
  comment TEXT       the comment field after the row was selected again
  field TEXT         the comment field after Home, Delete
  cancelled TEXT     the message after the cancelled build
  emptied TEXT       the third row's name after Delete
  menu TITLE         a menu title after the language changed
  ended CODE         the program's exit code
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import Driver, Failure, say, start_accessibility_bus, stop_processes, wait_for, xdotool  # noqa: E402

# Roles of the controls a user reaches; each needs a name. Scroll bars and
# the list's cells belong to the toolkit and are read through the list.
NAMED_ROLES = ("ROLE_PUSH_BUTTON", "ROLE_TOGGLE_BUTTON", "ROLE_CHECK_BOX", "ROLE_RADIO_BUTTON", "ROLE_COMBO_BOX",
               "ROLE_TEXT", "ROLE_ENTRY", "ROLE_PASSWORD_TEXT", "ROLE_SLIDER", "ROLE_SPIN_BUTTON",
               "ROLE_PROGRESS_BAR", "ROLE_TABLE", "ROLE_TREE", "ROLE_TREE_TABLE", "ROLE_LIST", "ROLE_IMAGE",
               "ROLE_MENU_ITEM", "ROLE_CHECK_MENU_ITEM", "ROLE_RADIO_MENU_ITEM", "ROLE_PAGE_TAB", "ROLE_MENU")

# How long a key has to show its effect before it is sent again, and how
# often at most.
PATIENCE, SENDS = 20.0, 3


class KeyboardDriver(Driver):
    def __init__(self, pyatspi, program, name):
        super().__init__(pyatspi, program)
        self.name = name  # the program's, also when a launcher runs it
        self.named_roles = {getattr(pyatspi, r) for r in NAMED_ROLES if hasattr(pyatspi, r)}
        self.audited = set()

    def key(self, *keys):
        xdotool("key", "--clearmodifiers", *keys)

    def press_until(self, keys, what, probe, patience=PATIENCE):
        """Sends the keys, then waits for probe(); sends them again, at most
        SENDS times in all, while nothing happened."""
        for _ in range(SENDS):
            self.key(*keys)
            try:
                return wait_for(what, probe, limit=patience, every=0.05)
            except Failure:
                pass
        raise Failure(f"{what} within {SENDS} sends of {' '.join(keys)}, {patience:.0f} s apart")

    def type_text(self, field, text, window):
        """Typed into the field that has the focus, read back, and typed
        again, within the bound, should characters have been lost."""
        for _ in range(SENDS):
            if field.queryText().characterCount:
                self.key("ctrl+a", "BackSpace")
            xdotool("type", "--delay", "4", text)
            try:
                wait_for("", lambda: field.queryText().getText(0, -1) == text, limit=PATIENCE)
                return
            except Failure:
                say(f"retyping: {field.queryText().characterCount} of {len(text)} characters arrived in {window!r}")
        raise Failure(f"typing into {window!r} gave {field.queryText().getText(0, -1)!r}")

    def focused(self, root):
        return next((a for a in self.walk(root) if self.has(a, self.at.STATE_FOCUSED)), None)

    def focused_text(self, window, what):
        return wait_for(f"no text field has the focus in {what}", lambda: next(
            (a for a in self.walk(window) if a.getRole() == self.at.ROLE_TEXT and self.has(a, self.at.STATE_FOCUSED)),
            None))

    def top_windows(self, app):
        return [w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
                if w is not None and self.has(w, self.at.STATE_SHOWING)
                and w.getRole() not in (self.at.ROLE_MENU, self.at.ROLE_POPUP_MENU, self.at.ROLE_WINDOW)]

    def window_keys(self, app):
        """The title and role of each shown window of the program."""
        return {(w.name, w.getRole()) for w in self.top_windows(app)}

    def new_window(self, app, before, what):
        """A shown window of the program whose title and role are not among
        `before` (from window_keys)."""
        return wait_for(what, lambda: next((w for w in self.top_windows(app)
                                            if (w.name, w.getRole()) not in before), None), limit=60)

    def audit(self, window):
        """Every shown control of the window has a name; the window has a
        role of its own."""
        key = (window.name, window.getRole())
        if key in self.audited:
            return
        self.audited.add(key)
        role = window.getRoleName()
        say("window", role.replace(" ", "-"), window.name)
        if window.getRole() == self.at.ROLE_FILLER:
            say("filler", window.name)
        for a in self.walk(window):
            if a is window or a.getRole() not in self.named_roles or not self.has(a, self.at.STATE_SHOWING):
                continue
            if not a.name:
                say("nameless", a.getRoleName().replace(" ", "-"), window.name)

    def gone(self, window):
        try:
            return not self.has(window, self.at.STATE_SHOWING)
        except Exception:
            return True

    def slot_table(self, main):
        return wait_for("no slot list in the main window", lambda: next(
            (a for a in self.walk(main) if a.getRole() in (self.at.ROLE_TABLE, self.at.ROLE_TREE_TABLE,
                                                          self.at.ROLE_TREE)), None))

    def tab_to(self, target, what, back=False):
        """Tab (or Shift+Tab) until the target has the keyboard focus."""
        for _ in range(24):
            if self.has(target, self.at.STATE_FOCUSED):
                return
            self.key("shift+Tab" if back else "Tab")
            try:
                wait_for("", lambda: self.has(target, self.at.STATE_FOCUSED), limit=2)
            except Failure:
                pass
        raise Failure(f"Tab never reached {what}")

    def run(self, main_title, title, pictures, pack_file, languages_key, language_key):
        app = self.application()
        main = wait_for(f"no main window {main_title!r}", lambda: self.window(app, main_title))
        ids = wait_for("no X window for the main window", lambda: xdotool(
            "search", "--onlyvisible", "--name", "^" + main_title.replace("(", "\\(").replace(")", "\\)")
            .replace(".", "\\.") + "$"), limit=30).split()
        xdotool("windowactivate", "--sync", ids[-1])
        wait_for("the main window did not become active", lambda: self.has(main, self.at.STATE_ACTIVE))
        self.audit(main)
        windows = self.top_windows(app)

        # New through F10 and the arrows, left with Escape; then Ctrl+N.
        dialog = None

        def opened():
            nonlocal dialog
            dialog = next((w for w in self.top_windows(app) if w.getRole() == self.at.ROLE_DIALOG
                           and (w.name, w.getRole()) not in {(x.name, x.getRole()) for x in windows}), None)
            return dialog

        menus = self.menus(main)
        if not menus:
            raise Failure("the main window has no menus on the accessibility bus")
        self.press_until(["F10"], "F10 did not open the first menu", lambda: self.shows(menus[0]), patience=5)
        self.down_to(menus[0], 0)
        self.press_until(["Return"], "F10, Down, Return opened no dialog", opened)
        new_title = dialog.name
        self.audit(dialog)
        self.press_until(["Escape"], "Escape did not close the New-pack dialog", lambda: self.gone(dialog))
        self.press_until(["ctrl+n"], "Ctrl+N opened no dialog", opened)
        if dialog.name != new_title:
            raise Failure(f"Ctrl+N opened {dialog.name!r}, F10 and the arrows {new_title!r}")
        self.type_text(self.focused_text(dialog, new_title), title, new_title)
        self.press_until(["Return"], "Return did not close the New-pack dialog", lambda: self.gone(dialog))
        table = self.slot_table(main)
        wait_for("the slot list stayed disabled after the new pack",
                 lambda: self.has(table, self.at.STATE_SENSITIVE))

        # The About box through F10 and the arrows: Help is left of File,
        # About its second entry.
        self.press_until(["F10"], "F10 did not open the first menu", lambda: self.shows(menus[0]), patience=5)
        self.press_until(["Left"], "Left did not open the last menu", lambda: self.shows(menus[-1]), patience=5)
        self.down_to(menus[-1], 1)
        self.press_until(["Return"], "F10, Left, Down, Down, Return opened no window", opened)
        self.audit(dialog)
        about = dialog
        self.press_until(["Return"], "Return did not close the About box", lambda: self.gone(about))

        # Sixteen pictures through the file dialog.
        self.press_until(["ctrl+i"], "Ctrl+I opened no file dialog", opened)
        files = dialog
        extents = files.queryComponent().getExtents(0)
        say("file-dialog", extents.width, extents.height)
        field = self.focused_text(files, files.name)
        self.type_text(field, " ".join(f'"{p}"' for p in pictures), files.name)
        self.press_until(["Return"], "Return did not close the file dialog", lambda: self.gone(files))
        t = table.queryTable()

        def filled():
            box = self.message_box(app)
            if box is not None:
                raise Failure("a message while the pictures were added: " + self.message(box))
            return all(t.getAccessibleAt(r, 1).name for r in range(t.nRows))

        try:
            wait_for("", filled, limit=150)
        except Failure as failure:
            if str(failure).startswith("a message"):
                raise
            self.screenshot("keyboard-adding")
            names = [t.getAccessibleAt(r, 1).name for r in range(t.nRows)]
            raise Failure(f"the list did not show a name in every row within 150 s: {names}")
        for r in range(t.nRows):
            say("slot", t.getAccessibleAt(r, 1).name)
        self.audit(main)  # with a pack: every control enabled
        self.press_until(["alt+Return"], "Alt+Return opened no Properties dialog", opened)
        properties = dialog
        self.audit(properties)
        self.press_until(["Escape"], "Escape did not close the Properties dialog", lambda: self.gone(properties))

        # Select the third row, comment it.
        self.tab_to(table, "the slot list")
        self.press_until(["Home"], "Home did not select the first row", lambda: t.isRowSelected(0))
        self.key("Down")
        self.press_until(["Down"], "Down, Down did not select the third row", lambda: t.isRowSelected(2))
        say("selected", next(r for r in range(t.nRows) if t.isRowSelected(r)))
        preview = wait_for("no preview picture", lambda: next(
            (a for a in self.walk(main) if a.getRole() == self.at.ROLE_IMAGE), None))
        wait_for("", lambda: preview.description == t.getAccessibleAt(2, 1).name, limit=10)
        say("preview", preview.name + "|" + preview.description)
        comment = next(a for a in self.walk(main) if a.getRole() == self.at.ROLE_TEXT)
        self.tab_to(comment, "the comment field")
        self.type_text(comment, "Lighthouse", main.name)
        self.tab_to(table, "the slot list", back=True)
        self.key("Up")
        self.press_until(["Down"], "Up, Down did not select the third row again", lambda: t.isRowSelected(2)
                         and comment.queryText().getText(0, -1) == "Lighthouse")
        say("comment", comment.queryText().getText(0, -1))
        self.tab_to(comment, "the comment field")
        self.key("Home")
        self.press_until(["Delete"], "Delete did not take a letter of the comment",
                         lambda: comment.queryText().getText(0, -1) == "ighthouse")
        say("field", comment.queryText().getText(0, -1))
        if self.message_box(app) is not None:
            raise Failure("Delete in the comment field asked about the picture: " + self.message(self.message_box(app)))

        # Build, and cancel it while the progress window shows.
        self.press_until(["ctrl+b"], "Ctrl+B opened no save dialog", opened)
        save = dialog
        self.type_text(self.focused_text(save, save.name), pack_file, save.name)
        before_build = self.window_keys(app)
        self.key("Return")
        progress = self.new_window(app, before_build, "no progress window after the save dialog")
        if self.message_box(app) is not None:
            raise Failure("the build ended before Cancel: " + self.message(self.message_box(app)))
        self.press_until(["space"], "Space on Cancel asked nothing", lambda: self.message_box(app))
        self.audit(progress)  # held while the question is open
        question = self.message_box(app)
        self.press_until(["Return"], "Return did not answer the cancel question", lambda: self.gone(question))
        box = wait_for("no message after the cancelled build", lambda: self.message_box(app), limit=60)
        say("cancelled", self.message(box))
        self.press_until(["Return"], "Return did not close the message", lambda: self.gone(box))

        # Delete the third picture from the list.
        wait_for("the main window did not take the focus back", lambda: self.has(main, self.at.STATE_ACTIVE))
        self.tab_to(table, "the slot list", back=True)
        self.press_until(["Delete"], "Delete in the list asked nothing", lambda: self.message_box(app))
        question = self.message_box(app)
        self.press_until(["Return"], "Return did not answer the delete question", lambda: self.gone(question))
        wait_for("the third row kept its name", lambda: t.getAccessibleAt(2, 1).name == "", limit=30)
        say("emptied", t.getAccessibleAt(2, 1).name)

        # Another language through the access letters.
        titles = self.menu_titles(main)
        self.press_until([f"alt+{languages_key}"], "Alt and the letter did not open the Languages menu",
                         lambda: any(self.shows(m) for m in menus), patience=5)
        self.press_until([language_key], "the language's letter changed nothing",
                         lambda: self.menu_titles(main) != titles)
        for title_now in self.menu_titles(main):
            say("menu", title_now)
        self.audited.discard((main.name, main.getRole()))
        self.audit(main)

        self.press_until(["ctrl+q"], "Ctrl+Q asked nothing", lambda: self.message_box(app))
        question = self.message_box(app)
        self.key("Return")
        try:
            self.program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within 60 s after Return")
        say("ended", self.program.returncode)

    def shows(self, menu):
        """The menu's popup is open: its entries are on the screen."""
        return any(self.has(e, self.at.STATE_SHOWING) for e in self.entries(menu))

    def highlighted(self, entry):
        return self.has(entry, self.at.STATE_FOCUSED) or self.has(entry, self.at.STATE_SELECTED)

    def down_to(self, menu, index):
        """Down until the open menu's entry at `index` is highlighted (a menu
        opened from the bar may start with none, one opened by moving along
        the bar with its first)."""
        entries = self.entries(menu)

        def current():
            return next((i for i, e in enumerate(entries) if self.highlighted(e)), -1)

        for _ in range(index + 1 + SENDS):
            now = current()
            if now == index:
                return
            if now > index:
                break
            self.key("Down")
            try:
                wait_for("", lambda: current() != now, limit=5)
            except Failure:
                pass  # lost: sent again
        raise Failure(f"Down did not reach entry {index} of the menu {menu.name!r}")

    def menus(self, main):
        bar = self.find(main, self.at.ROLE_MENU_BAR)
        return [bar.getChildAtIndex(i) for i in range(bar.childCount)] if bar is not None else []

    def entries(self, menu):
        return [a for a in self.walk(menu) if a is not menu and a.getRole() in (
            self.at.ROLE_MENU_ITEM, self.at.ROLE_CHECK_MENU_ITEM, self.at.ROLE_RADIO_MENU_ITEM)]


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("--program", required=True)
    options.add_argument("--workdir", required=True)
    options.add_argument("--main-window", required=True, help="the main window's title")
    options.add_argument("--title", required=True, help="the new pack's title")
    options.add_argument("--pack-file", required=True, help="the name typed into the save dialog")
    options.add_argument("--languages-key", required=True, help="the Languages menu's access letter")
    options.add_argument("--language-key", required=True, help="the access letter of the language to switch to")
    options.add_argument("--one-core", action="store_true", help="runs the program on the first core only")
    options.add_argument("--pictures", nargs="+", required=True)
    arguments = options.parse_args()

    bus_launcher = program = None
    try:
        bus_launcher = start_accessibility_bus()
        import pyatspi
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        command = ([arguments.program] if not arguments.one_core else ["taskset", "-c", "0", arguments.program])
        program = subprocess.Popen(command, cwd=arguments.workdir, env=environment, stdout=sys.stderr)
        KeyboardDriver(pyatspi, program, os.path.basename(arguments.program)).run(arguments.main_window, arguments.title, arguments.pictures,
                                             arguments.pack_file, arguments.languages_key, arguments.language_key)
        say("ok")
        return 0
    except Failure as failure:
        say(f"FAIL: {failure}")
        return 1
    finally:
        stop_processes(program, bus_launcher)


if __name__ == "__main__":
    sys.exit(main())
