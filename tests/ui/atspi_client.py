"""Reads the program's console view through AT-SPI, as a screen reader does.

    atspi_client.py PROGRAM CHILD

Starts PROGRAM (the real window) and finds it on the accessibility bus; runs CHILD's lines through
the window's command field and its "get" button, as a user would, and reads the view's text
object: its length, text far from the caret, the line at an offset 150,000 lines up from the
caret at the end, the caret; and the text-changed events each run sends. Run it under
tests/ui/atspi_session.sh. Exits 1, saying why, at the first thing that is not so.
"""
import signal
import subprocess
import sys
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:
    sys.exit(f"atspi_client: no AT-SPI client library ({error}): install python3-pyatspi")

LINES = 200_000
FAR = 150_000
events = []


def fail(why):
    print(f"atspi_client: FAIL: {why}", file=sys.stderr, flush=True)
    sys.exit(1)


def wait(done, seconds):
    """Turns the loop that AT-SPI's events come by until done() or the time is up."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        value = done()
        if value or time.monotonic() >= end:
            return value
        time.sleep(0.02)


def spin_until(done, seconds, what):
    value = wait(done, seconds)
    if not value:
        fail(f"{what}, after {seconds} s")
    return value


def numbered(first, last):
    return "\n".join(f"line {i}" for i in range(first, last + 1))


def descendants(root):
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        stack.extend(child for child in node if child is not None)


def find_objects(app):
    view = field = button = None
    for node in descendants(app):
        role = node.getRole()
        states = node.getState()
        if role == pyatspi.ROLE_PUSH_BUTTON and node.name.replace("&", "") == "get":
            button = node
        elif "Text" in pyatspi.listInterfaces(node):
            if states.contains(pyatspi.STATE_MULTI_LINE):
                view = node
            elif "EditableText" in pyatspi.listInterfaces(node):
                field = node
    return view, field, button


def main():
    program, child = sys.argv[1], sys.argv[2]
    window = subprocess.Popen([program])
    try:
        check(window, child)
    finally:
        window.send_signal(signal.SIGTERM)
        window.wait(timeout=30)
    print("atspi_client: the view reads whole through AT-SPI", flush=True)


def check(window, child):
    desktop = pyatspi.Registry.getDesktop(0)

    def application():
        if window.poll() is not None:
            fail(f"the program ended ({window.returncode})")
        for app in desktop:
            if app is not None and app.get_process_id() == window.pid:
                objects = find_objects(app)
                if all(objects):
                    return objects
        return None

    view, field, button = spin_until(
        application, 30, "the window's view, command field and get button never showed on the "
        "accessibility bus")
    text = view.queryText()

    def listen(event):
        if event.source == view or event.source.getState().contains(pyatspi.STATE_MULTI_LINE):
            events.append((event.type, event.detail1, event.detail2, event.any_data))

    pyatspi.Registry.registerEventListener(listen, "object:text-changed")

    def run(arguments, length):
        field.queryEditableText().setTextContents(f"{child} {arguments}")
        button.queryAction().doAction(0)
        spin_until(lambda: text.characterCount == length, 60,
                   f"the view never held the output of {arguments} ({text.characterCount} units)")

    def inserted(expected, offset):
        """Waits for the insert event of `expected` at `offset`, and takes the events so far."""
        want = ("object:text-changed:insert", offset, len(expected), expected)
        spin_until(lambda: want in events, 20,
                   f"no text-changed:insert of {expected[-30:]!r} at {offset}; got "
                   f"{[(e[0], e[1], e[2], str(e[3])[-30:]) for e in events]}")
        events.clear()

    # A first run, until its event comes: the program learns of the listener on its own time.
    small = numbered(1, 3)
    for _ in range(5):
        run("lines:3", len(small))
        if wait(lambda: any(e[0] == "object:text-changed:insert" for e in events), 5):
            break
        run("lines:0", 0)
    inserted(small, 0)

    # Another that adds a line: only that line is told.
    run("lines:4", len(numbered(1, 4)))
    inserted("\nline 4", len(small))

    # 200,000 lines: the whole text is there to read, at any offset.
    whole = numbered(1, LINES)
    run(f"lines:{LINES}", len(whole))
    wait(lambda: False, 1)  # a second for anything told after the first
    shown = [e for e in events if e[0] == "object:text-changed:insert"]
    if len(shown) != 1 or not str(shown[0][3]).endswith(f"line {LINES}"):
        fail(f"the large run was not told once by its last lines: {[(e[0], e[1], e[2]) for e in shown]}")
    if whole[shown[0][1]:] != shown[0][3]:
        fail(f"the large run's lines told at {shown[0][1]} are not the text there")
    events.clear()
    if text.characterCount != len(whole):
        fail(f"characterCount {text.characterCount}, not {len(whole)}")
    if text.caretOffset != len(whole):
        fail(f"the caret at {text.caretOffset}, not at the end ({len(whole)})")
    far = whole.index(f"\nline {FAR}\n") + 1
    if text.getText(far - 20, far + 40) != whole[far - 20:far + 40]:
        fail(f"getText({far - 20}, {far + 40}) is {text.getText(far - 20, far + 40)!r}")
    line = text.getTextAtOffset(far + 3, pyatspi.TEXT_BOUNDARY_LINE_START)
    if tuple(line) != (f"line {FAR}\n", far, far + len(f"line {FAR}\n")):
        fail(f"the line at {far + 3} is {tuple(line)!r}")
    word = text.getTextAtOffset(far + 6, pyatspi.TEXT_BOUNDARY_WORD_START)
    if tuple(word) != (str(FAR), far + 5, far + 5 + len(str(FAR))):
        fail(f"the word at {far + 6} is {tuple(word)!r}")
    before = text.getTextBeforeOffset(far, pyatspi.TEXT_BOUNDARY_LINE_START)
    if tuple(before)[0] != f"line {FAR - 1}\n":
        fail(f"the line before {far} is {tuple(before)!r}")
    if text.getText(len(whole) - 11, -1) != f"line {LINES}":
        fail("the text's end, read to -1, is not the last line")

    # The caret and the selection set by offsets far from the caret.
    text.setCaretOffset(far)
    spin_until(lambda: text.caretOffset == far, 10, "the caret did not move to the offset set")
    text.setSelection(0, far, far + 4)
    spin_until(lambda: text.getNSelections() == 1, 10, "no selection after setSelection")
    if tuple(text.getSelection(0)) != (far, far + 4):
        fail(f"the selection is {tuple(text.getSelection(0))}")

    # Back to a small output: told once, the new text whole.
    run("lines:3", len(small))
    inserted(small, 0)


if __name__ == "__main__":
    main()
