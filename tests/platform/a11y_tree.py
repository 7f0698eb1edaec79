# SPDX-License-Identifier: MIT
"""What a screen reader reads of Quarnel: the application "quarnel" on the accessibility bus,
its frame "Quarnel" and the label "Goodbye, World!". Exits 0 when all three are found."""
import sys
import time

import pyatspi


def quarnel_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "quarnel":
            return app
    return None


def descendants(node):
    for child in node:
        if child is not None:
            yield child
            yield from descendants(child)


def label_text(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return node.name


def main():
    deadline = time.monotonic() + 20
    app = None
    while app is None and time.monotonic() < deadline:
        app = quarnel_app()
        if app is None:
            time.sleep(0.1)
    if app is None:
        names = [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None]
        print(f"a11y: no application 'quarnel' on the bus (found {names})")
        return 1
    frames = [c for c in app if c is not None and c.getRole() == pyatspi.ROLE_FRAME]
    frame = next((f for f in frames if f.name == "Quarnel"), None)
    if frame is None:
        print(f"a11y: no frame named 'Quarnel' (frames: {[f.name for f in frames]})")
        return 1
    labels = [label_text(n) for n in descendants(frame) if n.getRole() == pyatspi.ROLE_LABEL]
    if "Goodbye, World!" not in labels:
        print(f"a11y: no label 'Goodbye, World!' in the frame (labels: {labels})")
        return 1
    print("a11y: application quarnel, frame 'Quarnel', label 'Goodbye, World!'")
    return 0


sys.exit(main())
