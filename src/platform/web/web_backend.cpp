// The browser backend on Emscripten: the page's canvas, its keys and
// pointers, showing the screen canvas with putImageData, and yielding to the
// browser between frames (Asyncify), so that main's blocking frame loop runs
// unchanged and the page never blocks. Everything else is in the portable
// operations.

#include <emscripten.h>
#include <emscripten/html5.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/portable/field_view.h"
#include "platform/portable/frame_pacing.h"
#include "platform/portable/held_arrows.h"
#include "platform/portable/pad_arrows.h"
#include "platform/portable/screen.h"
#include "platform/portable/screen_wake.h"

namespace {

constexpr const char* CANVAS = "#field";

// The browser's pads read in one frame: at most four, six readings each.
constexpr int MOST_PADS = 4;
constexpr int PAD_READINGS = 6;

struct web_backend {
    held_arrows arrows;  // as of the last process_events
    held_arrows pending; // as the browser's key and pointer events left them
    // The arrow keys and W, A, S, D apart: each holds its arrow on its own,
    // so letting go of one leaves the arrow held by the other.
    arrow_keys arrow_keys_down;
    arrow_keys letter_keys_down;
    frame_pacer pacer;
    std::int64_t frame_ns = 0; // the vsync the last frame was shown at
    screen_fit fit;            // to the canvas's backing store
    bool repaint = true;
    std::vector<pixel_rect> changed;
    std::vector<std::uint8_t> rgba; // one place at a time, for putImageData
    std::array<double, MOST_PADS * PAD_READINGS> pad_readings{};
    screen_wake wake;
};

web_backend backend;

struct steering_key {
    const char* code;
    key_code arrow;
    bool letter; // W, A, S or D rather than an arrow key
};

// Arrows by physical key, wherever a layout puts them: W, A, S and D hold
// up, left, down and right by their place on the keyboard, so a French
// layout steers with Z, Q, S and D.
constexpr std::array<steering_key, 8> STEERING_KEYS{{
    {"ArrowUp", key_code::up_arrow, false},
    {"ArrowDown", key_code::down_arrow, false},
    {"ArrowRight", key_code::right_arrow, false},
    {"ArrowLeft", key_code::left_arrow, false},
    {"KeyW", key_code::up_arrow, true},
    {"KeyS", key_code::down_arrow, true},
    {"KeyD", key_code::right_arrow, true},
    {"KeyA", key_code::left_arrow, true},
}};

const steering_key* steering_key_of(const char* code)
{
    for (const steering_key& key : STEERING_KEYS) {
        if (std::strcmp(code, key.code) == 0) {
            return &key;
        }
    }
    return nullptr;
}

// The keyboard's arrows: those of the arrow keys and of the letters.
void update_keyboard()
{
    backend.pending.keyboard = backend.arrow_keys_down;
    add_arrows(backend.pending.keyboard, backend.letter_keys_down);
}

// The arrow keys are the game's: the page does not scroll with them. The
// letters steer but stay the browser's as well, and with Ctrl, Alt or Meta
// they are its shortcuts (Ctrl+D, Ctrl+S) and hold nothing. Every other key
// is left to the browser.
EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* event, void*)
{
    const steering_key* key = steering_key_of(event->code);
    if (key == nullptr) {
        return EM_FALSE;
    }
    const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    if (key->letter && down &&
        (event->ctrlKey || event->altKey || event->metaKey)) {
        return EM_FALSE;
    }
    set_arrow(key->letter ? backend.letter_keys_down : backend.arrow_keys_down,
              key->arrow, down);
    update_keyboard();
    return key->letter ? EM_FALSE : EM_TRUE;
}

// Keys and pointers released while the page is in the background send it
// nothing.
void let_go()
{
    release_arrows(backend.arrow_keys_down);
    release_arrows(backend.letter_keys_down);
    update_keyboard();
    drop_pointer(backend.pending.pointer);
}

EM_BOOL on_blur(int, const EmscriptenFocusEvent*, void*)
{
    let_go();
    return EM_FALSE;
}

EM_BOOL on_visibility(int, const EmscriptenVisibilityChangeEvent* event, void*)
{
    if (event->hidden) {
        let_go();
    }
    return EM_FALSE;
}

enum class pointer_change { press = 0, move = 1, lift = 2 };

// clang-format off
// Pointer events, which carry touch, pen and mouse alike, from anywhere in
// the page; the HTML5 API has none. A captured pointer keeps reporting when
// it leaves the canvas or the page.
EM_JS(void, listen_to_pointers, (), {
    const tell = (change, event) => _zelvanor_pointer(
        change, event.pointerId, event.clientX, event.clientY);
    addEventListener("pointerdown", event => {
        if (event.target.setPointerCapture) {
            event.target.setPointerCapture(event.pointerId);
        }
        tell(0, event);
    });
    addEventListener("pointermove", event => tell(1, event));
    // A cancelled touch lets go as a lifted one does.
    addEventListener("pointerup", event => tell(2, event));
    addEventListener("pointercancel", event => tell(2, event));
});
// clang-format on

// clang-format off
// The canvas's size on the page in device pixels, exactly as the browser
// lays it out: a box of fractional CSS pixels (412 at a ratio of 2.625) is
// snapped to whole device pixels, and a backing store of any other size
// would be stretched by a fraction of a pixel, blurring the field's edge.
// Where the browser has no device-pixel-content-box, or gives one that does
// not match the ratio (Chromium's emulation of a ratio gives CSS pixels),
// the CSS size times the ratio, rounded. Kept on the module by a resize
// observer; 0 until it first reports.
EM_JS(void, observe_canvas_box, (), {
    Module.fieldBox = [0, 0];
    const observer = new ResizeObserver(entries => {
        const entry = entries[entries.length - 1];
        const width = entry.contentBoxSize[0].inlineSize * devicePixelRatio;
        const height = entry.contentBoxSize[0].blockSize * devicePixelRatio;
        const exact = entry.devicePixelContentBoxSize;
        Module.fieldBox = exact &&
            Math.abs(exact[0].inlineSize - width) < 1 &&
            Math.abs(exact[0].blockSize - height) < 1 ?
            [exact[0].inlineSize, exact[0].blockSize] :
            [Math.round(width), Math.round(height)];
    });
    const canvas = document.querySelector("#field");
    try {
        observer.observe(canvas, {box: "device-pixel-content-box"});
    } catch (unsupported) {
        observer.observe(canvas);
    }
});

EM_JS(int, canvas_box_width, (), { return Module.fieldBox[0]; });
EM_JS(int, canvas_box_height, (), { return Module.fieldBox[1]; });
// clang-format on

// The canvas's backing store follows its box on the page (which the page's
// style fits to the browser window) in device pixels, so the field is drawn
// one to one, sharp at any size, zoom and pixel ratio.
void fit_to_page()
{
    int width = canvas_box_width();
    int height = canvas_box_height();
    if (width == 0 || height == 0) {
        double css_width = 0;
        double css_height = 0;
        emscripten_get_element_css_size(CANVAS, &css_width, &css_height);
        const double ratio = emscripten_get_device_pixel_ratio();
        width = static_cast<int>(std::lround(css_width * ratio));
        height = static_cast<int>(std::lround(css_height * ratio));
    }
    if (fit_screen(backend.fit, width, height)) {
        emscripten_set_canvas_element_size(CANVAS, width, height);
        backend.repaint = true;
    }
}

// clang-format off
// The canvas's 2D context, looked up once and kept on the module.
EM_JS(void, put_place, (const std::uint8_t* rgba, int width, int height,
                        int left, int top), {
    const context = Module.fieldContext = Module.fieldContext ||
        document.querySelector("#field")
        .getContext("2d", {alpha: false});
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba,
                                        width * height * 4);
    context.putImageData(new ImageData(bytes, width, height), left, top);
});

// The bars round the field, and the field in its background colour.
EM_JS(void, fill_window, (int left, int top, int width, int height,
                          int background), {
    const context = Module.fieldContext = Module.fieldContext ||
        document.querySelector("#field")
        .getContext("2d", {alpha: false});
    context.fillStyle = "#202020";
    context.fillRect(0, 0, context.canvas.width, context.canvas.height);
    context.fillStyle = "#" + background.toString(16).padStart(6, "0");
    context.fillRect(left, top, width, height);
});

// The time of the browser's animation frame for a deadline (milliseconds on
// performance.now(), the frame's own timestamp: the vsync it is for), with
// the page free to run until then. Where the display paces animation frames,
// the first one no earlier than the tolerance before the deadline is the
// deadline's, and each is asked for at once, as a page animating every
// frame does: a timer would wake late on a busy or throttled CPU, and the
// frame asked for after it would miss its vsync. Where it does not (the
// frame-rate limit off), frames come far sooner than a period after the one
// before, and the browser slows them to about 57 a second while nothing is
// drawn in them: then a timer waits for the deadline itself and the next
// animation frame is taken. Frames are judged against the animation frame
// before, never against the game's clock: the page's first animation frame
// may carry the time of a vsync long past (Chromium's came 160 to 260 ms
// before the game asked for it, while the module compiled).
EM_ASYNC_JS(double, wait_for_animation_frame_for,
            (double deadline, double tolerance, double period), {
    const frame = () => new Promise(resolve => requestAnimationFrame(resolve));
    for (;;) {
        if (Module.framesUnpaced) {
            await new Promise(resolve => setTimeout(
                resolve, Math.max(0, deadline - performance.now())));
            return await frame();
        }
        const time = await frame();
        const before = Module.lastAnimationFrame;
        Module.lastAnimationFrame = time;
        if (time >= deadline - tolerance) {
            return time;
        }
        if (before !== undefined && time - before < period / 4) {
            Module.framesUnpaced = true;
        }
    }
});
// clang-format on

// putImageData takes bytes R, G, B, A; the canvas holds 0x00RRGGBB.
void show_place(const canvas& screen, const pixel_rect& place)
{
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    if (width <= 0 || height <= 0) {
        return;
    }
    backend.rgba.resize(static_cast<std::size_t>(width * height * 4));
    std::uint8_t* out = backend.rgba.data();
    for (int row = place.top; row < place.bottom; ++row) {
        const std::uint32_t* in =
            canvas_pixels(screen) + row * screen.width + place.left;
        for (int column = 0; column < width; ++column) {
            const std::uint32_t pixel = in[column];
            *out++ = static_cast<std::uint8_t>(pixel >> 16);
            *out++ = static_cast<std::uint8_t>(pixel >> 8);
            *out++ = static_cast<std::uint8_t>(pixel);
            *out++ = 255;
        }
    }
    put_place(backend.rgba.data(), width, height,
              backend.fit.view.left + place.left,
              backend.fit.view.top + place.top);
}

// A whole picture is mostly background: the browser fills that, and only
// the places drawn on it are converted and put.
void show_canvas()
{
    canvas& screen = screen_canvas();
    take_changed(screen, backend.changed);
    if (backend.repaint) {
        const field_view& view = backend.fit.view;
        fill_window(view.left, view.top, view.width, view.height,
                    static_cast<int>(screen.background));
        if (knows_drawn_places(screen)) {
            backend.changed = screen.drawn;
        } else {
            backend.changed.assign(1, {0, 0, screen.width, screen.height});
        }
        backend.repaint = false;
    }
    for (const pixel_rect& place : backend.changed) {
        show_place(screen, place);
    }
}

// clang-format off
// The pads of the Gamepad API's standard mapping (buttons 12 to 15 the
// d-pad's up, down, left and right, axes 0 and 1 the left stick, y down),
// six readings each: up, down, left, right, x, y. Pads of any other mapping
// are left out: their buttons and axes could be anything. Read only while
// the page has the focus, as the keys are; a page the browser forbids pads
// (a frame without the permission) reads none, quietly.
EM_JS(int, read_standard_pads, (double* readings, int most), {
    let pads = [];
    try {
        if (document.hidden || !document.hasFocus() ||
            !navigator.getGamepads) {
            return 0;
        }
        pads = navigator.getGamepads();
    } catch (error) {
        return 0;
    }
    let count = 0;
    for (const pad of pads) {
        if (count === most) {
            break;
        }
        if (!pad || !pad.connected || pad.mapping !== "standard") {
            continue;
        }
        const at = (readings >> 3) + count * 6;
        const pressed = i => pad.buttons[i] && pad.buttons[i].pressed ? 1 : 0;
        const axis = i => pad.axes.length > i ? pad.axes[i] : 0;
        HEAPF64.set([pressed(12), pressed(13), pressed(14), pressed(15),
                     axis(0), axis(1)], at);
        count += 1;
    }
    return count;
});
// clang-format on

arrow_keys read_pads()
{
    double* readings = backend.pad_readings.data();
    const int count = read_standard_pads(readings, MOST_PADS);
    arrow_keys arrows;
    for (int pad = 0; pad < count; ++pad) {
        const double* reading = readings + pad * PAD_READINGS;
        pad_state state;
        state.up = reading[0] != 0;
        state.down = reading[1] != 0;
        state.left = reading[2] != 0;
        state.right = reading[3] != 0;
        state.stick_x = stick_axis_from_web(reading[4]);
        state.stick_y = stick_axis_from_web(reading[5]);
        add_arrows(arrows, pad_arrows(state));
    }
    return arrows;
}

// clang-format off
// The screen's wake lock, where the browser has one: a pad is no activity
// to a phone or a desktop, so the page asks for it while someone plays and
// lets it go after some minutes without input. A browser lets go of it
// when the page is hidden, so it is asked for again when the page shows.
// A browser without the API, or one that refuses, plays on in silence.
EM_JS(void, start_screen_wake, (), {
    const wake = {wanted: false, lock: null, asking: false};
    wake.take = function () {
        if (!wake.wanted || wake.asking || document.hidden ||
            (wake.lock && !wake.lock.released) || !navigator.wakeLock) {
            return;
        }
        wake.asking = true;
        const taken = function (lock) {
            wake.asking = false;
            wake.lock = lock;
            if (!wake.wanted) {
                wake.letGo();
            }
        };
        const refused = function () { wake.asking = false; };
        try {
            navigator.wakeLock.request("screen").then(taken, refused);
        } catch (error) {
            refused();
        }
    };
    wake.letGo = function () {
        const lock = wake.lock;
        wake.lock = null;
        try {
            if (lock) {
                lock.release().catch(function () {});
            }
        } catch (error) {
        }
    };
    document.addEventListener("visibilitychange", wake.take);
    Module.screenWake = wake;
});

EM_JS(void, hold_screen_awake, (int held), {
    const wake = Module.screenWake;
    wake.wanted = held !== 0;
    if (wake.wanted) {
        wake.take();
    } else {
        wake.letGo();
    }
});

// The page's own setting of the idle delay, from its address:
// ?screen-idle-seconds=N, as the variable sets it on a desktop. Its length
// in bytes, or -1 where the address has none, then the whole text.
EM_JS(int, page_screen_idle_length, (), {
    const value = new URLSearchParams(location.search)
        .get("screen-idle-seconds");
    return value === null ? -1 : lengthBytesUTF8(value);
});
EM_JS(void, page_screen_idle_setting, (char* into, int size), {
    const value = new URLSearchParams(location.search)
        .get("screen-idle-seconds");
    stringToUTF8(value, into, size);
});
// clang-format on

// The idle delay the page's address asks for; a bad one is named in the
// console, as a desktop names a bad variable on its standard error.
std::int64_t page_screen_idle_ns()
{
    const int length = page_screen_idle_length();
    std::optional<std::string> text;
    if (length >= 0) {
        // With room for the terminating zero stringToUTF8 writes.
        text.emplace(static_cast<std::size_t>(length) + 1, '\0');
        page_screen_idle_setting(text->data(), length + 1);
        text->pop_back();
    }
    const screen_idle_setting idle =
        read_screen_idle("?screen-idle-seconds", text);
    if (!idle.complaint.empty()) {
        std::fprintf(stderr, "zelvanor: %s\n", idle.complaint.c_str());
    }
    return idle.idle_ns;
}

void hold_display_while_playing()
{
    if (screen_wake_changed(backend.wake, backend.arrows, monotonic_ns())) {
        hold_screen_awake(backend.wake.held ? 1 : 0);
    }
}

} // namespace

// Called by the page's pointer listeners, in CSS pixels of the page.
extern "C" EMSCRIPTEN_KEEPALIVE void zelvanor_pointer(int change, int id,
                                                      double x, double y)
{
    pointer_stick& stick = backend.pending.pointer;
    switch (static_cast<pointer_change>(change)) {
    case pointer_change::press:
        press_pointer(stick, id, x, y);
        break;
    case pointer_change::move:
        move_pointer(stick, id, x, y);
        break;
    case pointer_change::lift:
        lift_pointer(stick, id);
        break;
    }
}

void open_window(const std::string&, int width, int height)
{
    // The page's title and canvas are the page's own (index.html).
    backend.fit.field_width = width;
    backend.fit.field_height = height;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr,
                                    EM_TRUE, on_key);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr,
                                  EM_TRUE, on_key);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr,
                                 EM_TRUE, on_blur);
    emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, on_visibility);
    listen_to_pointers();
    observe_canvas_box();
    backend.wake.idle_ns = page_screen_idle_ns();
    start_screen_wake();
    fit_to_page();
}

void process_events()
{
    backend.arrows = backend.pending;
    backend.arrows.pads = read_pads();
    hold_display_while_playing();
    fit_to_page();
}

// A page is closed with its tab; the game never ends of itself.
bool quit_requested() { return false; }

bool key_down(key_code key) { return arrow_held(backend.arrows, key); }

// Frames follow the browser's animation frames, one per frame deadline: on a
// 120 or 144 Hz display, or with the frame-rate limit off, frames still come
// no more than 60 a second. The animation frame within half a period of the
// deadline is the deadline's own, early or late (just under half, so that
// on a 120 Hz display the vsync between two frames is never taken, whatever
// the rounding of its time): the display's period is not
// exactly 1/60 s, so the deadlines drift against its vsyncs, and waiting for
// the first animation frame after the deadline would, once a deadline sits
// just after a vsync, refuse that vsync and hold the picture a whole period
// more. Deadlines count from the vsyncs, not from when the page got to run:
// on a busy CPU that is late by a varying part of a period.
void refresh_screen(unsigned int frames_per_second)
{
    show_canvas();
    if (backend.frame_ns == 0) {
        backend.frame_ns = monotonic_ns();
    }
    const std::int64_t period = frame_period_ns(frames_per_second);
    const std::int64_t deadline =
        next_frame_deadline(backend.pacer, backend.frame_ns, frames_per_second);
    const double frame_ms =
        wait_for_animation_frame_for(static_cast<double>(deadline) / 1e6,
                                     static_cast<double>(period * 7 / 16) / 1e6,
                                     static_cast<double>(period) / 1e6);
    backend.frame_ns = std::llround(frame_ms * 1e6);
}
