"""The input actions of WebDriver, the same in its classic form (WebKit's
driver) and in BiDi (Firefox's): one keyboard and one mouse, each kept by
the browser between calls, so that a key or button stays down until an
action lets it go.
"""


def keys(down, values):
    return [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown" if down else "keyUp", "value": value}
        for value in values]}]


def mouse(kind, x, y):
    """kind: "down", "move" or "up", with the left button, at (x, y) CSS
    pixels from the viewport's corner; a button goes down or up where the
    mouse is moved first."""
    steps = [{"type": "pointerMove", "x": round(x), "y": round(y),
              "origin": "viewport", "duration": 0}]
    if kind != "move":
        steps.append({"type": "pointerDown" if kind == "down"
                      else "pointerUp", "button": 0})
    return [{"type": "pointer", "id": "mouse",
             "parameters": {"pointerType": "mouse"}, "actions": steps}]
