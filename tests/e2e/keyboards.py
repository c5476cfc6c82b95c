"""The letters at the places of W, A, S, D, Z and Q on a keyboard
(KeyboardEvent.code), as a US and a French keyboard print them, and those
places' X keycodes, whatever the layout prints on them."""

LAYOUTS = {"us": {"KeyW": "w", "KeyA": "a", "KeyS": "s", "KeyD": "d",
                  "KeyZ": "z", "KeyQ": "q"},
           "fr": {"KeyW": "z", "KeyA": "q", "KeyS": "s", "KeyD": "d",
                  "KeyZ": "w", "KeyQ": "a"}}
KEYCODES = {"KeyQ": 24, "KeyW": 25, "KeyA": 38, "KeyS": 39, "KeyD": 40,
            "KeyZ": 52}
