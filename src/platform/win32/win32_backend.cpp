// The Windows backend on plain Win32: the console, the window and its
// fullscreen, its messages, keys and held pointers, showing the screen canvas
// through a DIB section, and sleeping between frames on a high-resolution
// waitable timer. Everything else is in the
// portable operations, so both systems draw the same pixels.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <windowsx.h>

#include <timeapi.h>
#include <xinput.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Missing from the MinGW headers; Windows 10 1803 and later know it.
constexpr DWORD create_waitable_timer_high_resolution = 0x2;

constexpr DWORD window_style =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// XInput pads, through whichever XInput DLL this Windows has, loaded at run
// time: the program then starts, and plays by keyboard, on one without.
struct xinput_pads {
    using get_state_function = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
    bool loaded = false;
    get_state_function get_state = nullptr;
    std::array<bool, XUSER_MAX_COUNT> connected{};
    ULONGLONG next_search = 0; // GetTickCount64 time to try empty slots
};

struct win32_backend {
    HWND window = nullptr;
    UINT dpi = 96; // the window's; 96 is a scale of 1
    // The field fitted to the client area, which the DIB section covers.
    screen_fit fit;
    bool repaint = false; // all of the client area is to be shown again
    HDC memory_dc = nullptr;
    HBITMAP bitmap = nullptr;
    void* bitmap_pixels = nullptr;
    bool fullscreen = false;
    WINDOWPLACEMENT windowed{}; // where the window was before fullscreen
    bool closing = false;
    held_arrows arrows;
    HANDLE timer = nullptr;
    frame_pacer pacer;
    std::vector<pixel_rect> changed;
    xinput_pads pads;
    screen_wake wake;
};

win32_backend backend;

// Set by the console's Ctrl+C handler, which runs on a thread of its own.
std::atomic<bool> interrupted{false};

BOOL WINAPI on_console_control(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interrupted = true;
        return TRUE;
    }
    return FALSE;
}

// Other keys map to no key code the game asks about.
key_code arrow_of(WPARAM virtual_key)
{
    switch (virtual_key) {
    case VK_UP:
        return key_code::up_arrow;
    case VK_DOWN:
        return key_code::down_arrow;
    case VK_RIGHT:
        return key_code::right_arrow;
    case VK_LEFT:
        return key_code::left_arrow;
    default:
        return key_code{0};
    }
}

// W, A, S and D by their place on the keyboard, whatever the layout prints
// on them: the set 1 scan codes of the keys a US keyboard labels so (Z, Q, S
// and D on a French one).
key_code letter_at(UINT scan_code)
{
    switch (scan_code) {
    case 0x11:
        return key_code::up_arrow;
    case 0x1E:
        return key_code::left_arrow;
    case 0x1F:
        return key_code::down_arrow;
    case 0x20:
        return key_code::right_arrow;
    default:
        return key_code{0};
    }
}

// The client area is width x height physical pixels: when that is new, the
// field is fitted to it again and a DIB section made to cover it.
void fit_to_client(int width, int height)
{
    if (width <= 0 || height <= 0 || !fit_screen(backend.fit, width, height)) {
        return; // minimised, or no change
    }
    backend.repaint = true;
    if (backend.bitmap != nullptr) {
        DeleteObject(backend.bitmap);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    backend.bitmap = CreateDIBSection(backend.memory_dc, &info, DIB_RGB_COLORS,
                                      &backend.bitmap_pixels, nullptr, 0);
    SelectObject(backend.memory_dc, backend.bitmap);
}

// The outer window size whose client area holds the field at this DPI's
// scale.
SIZE window_size_for(UINT dpi)
{
    const double scale = dpi / 96.0;
    RECT frame{
        0, 0, static_cast<LONG>(std::lround(backend.fit.field_width * scale)),
        static_cast<LONG>(std::lround(backend.fit.field_height * scale))};
    AdjustWindowRectExForDpi(&frame, window_style, FALSE, 0, dpi);
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// The DIB section always holds the whole last frame, for WM_PAINT.
void blit_all(HDC target)
{
    BitBlt(target, 0, 0, backend.fit.window_width, backend.fit.window_height,
           backend.memory_dc, 0, 0, SRCCOPY);
}

// Copies what changed into the DIB section and shows only that; all of it,
// bars included, when the client area was refitted or uncovered.
void show_changes(HDC target)
{
    canvas& screen = screen_canvas();
    take_changed(screen, backend.changed);
    if (backend.bitmap_pixels == nullptr) {
        return;
    }
    // A 32-bit DIB holds B, G, R, unused: the canvas's 0x00RRGGBB.
    const screen_fit& fit = backend.fit;
    const window_pixels bits{static_cast<std::uint32_t*>(backend.bitmap_pixels),
                             fit.window_width, fit.window_height,
                             fit.window_width};
    if (backend.repaint) {
        backend.repaint = false;
        paint_window(bits, fit.view, screen);
        blit_all(target);
        return;
    }
    paint_places(bits, fit.view, screen, backend.changed);
    for (const pixel_rect& place : backend.changed) {
        const int left = fit.view.left + place.left;
        const int top = fit.view.top + place.top;
        BitBlt(target, left, top, place.right - place.left,
               place.bottom - place.top, backend.memory_dc, left, top, SRCCOPY);
    }
}

// A borderless window covering the monitor the game is on, or the window as
// it was before; the field is fitted to either. The display's mode stays.
void toggle_fullscreen(HWND window)
{
    if (!backend.fullscreen) {
        backend.windowed.length = sizeof(backend.windowed);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (!GetWindowPlacement(window, &backend.windowed) ||
            !GetMonitorInfoW(
                MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                &monitor)) {
            return;
        }
        backend.fullscreen = true;
        const RECT& area = monitor.rcMonitor;
        SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        SetWindowPos(window, HWND_TOP, area.left, area.top,
                     area.right - area.left, area.bottom - area.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        backend.fullscreen = false;
        SetWindowLongPtrW(window, GWL_STYLE, window_style | WS_VISIBLE);
        SetWindowPlacement(window, &backend.windowed);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                         SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
}

// A key went down or up: F11 and Alt+Enter toggle fullscreen, and are no
// key of the game's; the arrows and W, A, S, D steer. False for a system
// key that Windows is still to handle (Alt+F4, say).
bool take_in_key(HWND window, UINT message, WPARAM w, LPARAM l)
{
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const WORD flags = HIWORD(l);
    if (w == VK_F11 || (w == VK_RETURN && (flags & KF_ALTDOWN) != 0)) {
        if (down && (flags & KF_REPEAT) == 0) {
            toggle_fullscreen(window);
        }
        return true;
    }
    set_arrow(backend.arrows.keyboard, arrow_of(w), down);
    // The extended keys share their scan codes with others.
    set_arrow(backend.arrows.letters,
              (flags & KF_EXTENDED) != 0 ? key_code{0}
                                         : letter_at(LOBYTE(flags)),
              down);
    return message == WM_KEYDOWN || message == WM_KEYUP;
}

// The mouse steers as one pointer with an id that no touch or pen contact
// has (theirs are 16-bit).
constexpr std::int64_t MOUSE_POINTER = -1;

// Positions come in physical pixels, as the program is DPI aware; the
// pointer steers in logical ones, so the dead zone feels the same at any
// display scale.
double logical(int physical) { return physical * 96.0 / backend.dpi; }

// Windows makes mouse messages of touches and pens that their pointer
// messages leave to it, marked so. A touch already steers through its own
// messages; its mouse twin must not steer a second time.
bool made_from_touch_or_pen()
{
    constexpr std::uint64_t signature_mask = 0xFFFFFF00;
    constexpr std::uint64_t touch_or_pen = 0xFF515700;
    return (static_cast<std::uint64_t>(GetMessageExtraInfo()) &
            signature_mask) == touch_or_pen;
}

// A touch or a pen: positions in screen coordinates.
void take_in_pointer(HWND window, UINT message, WPARAM w, LPARAM l)
{
    const std::int64_t id = GET_POINTERID_WPARAM(w);
    POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    ScreenToClient(window, &at);
    if (message == WM_POINTERDOWN) {
        press_pointer(backend.arrows.pointer, id, logical(at.x), logical(at.y));
    } else if (message == WM_POINTERUPDATE) {
        move_pointer(backend.arrows.pointer, id, logical(at.x), logical(at.y));
    } else {
        lift_pointer(backend.arrows.pointer, id); // up, cancelled or taken
    }
}

// The left button; held, the mouse is captured, so a drag past the window's
// edge still steers and its release still arrives.
void take_in_mouse(HWND window, UINT message, LPARAM l)
{
    if (made_from_touch_or_pen()) {
        return;
    }
    const double x = logical(GET_X_LPARAM(l));
    const double y = logical(GET_Y_LPARAM(l));
    if (message == WM_LBUTTONDOWN) {
        SetCapture(window);
        press_pointer(backend.arrows.pointer, MOUSE_POINTER, x, y);
    } else if (message == WM_MOUSEMOVE) {
        move_pointer(backend.arrows.pointer, MOUSE_POINTER, x, y);
    } else {
        lift_pointer(backend.arrows.pointer, MOUSE_POINTER);
        ReleaseCapture();
    }
}

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_CLOSE:
        // The game ends through its loop; the window stays until exit.
        backend.closing = true;
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN: // keys with Alt held, and F10
    case WM_SYSKEYUP:
        if (take_in_key(window, message, w, l)) {
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    case WM_SYSCHAR:
        // Alt+Enter's character; Windows would beep at it.
        if (w == VK_RETURN) {
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    case WM_MENUCHAR:
        // An Alt+key no menu knows: closed without a beep.
        return MAKELRESULT(0, MNC_CLOSE);
    case WM_KILLFOCUS:
        // Keys and pointers released while another window has the focus
        // send us nothing. The same in fullscreen.
        release_arrows(backend.arrows.keyboard);
        release_arrows(backend.arrows.letters);
        drop_pointer(backend.arrows.pointer);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        take_in_mouse(window, message, l);
        return 0;
    case WM_CAPTURECHANGED:
        // Another window, or the system, took the mouse from us.
        lift_pointer(backend.arrows.pointer, MOUSE_POINTER);
        return 0;
    // Handled, so that Windows makes no mouse messages of them.
    case WM_POINTERDOWN:
    case WM_POINTERUPDATE:
    case WM_POINTERUP:
    case WM_POINTERCAPTURECHANGED:
        take_in_pointer(window, message, w, l);
        return 0;
    case WM_DPICHANGED: {
        backend.dpi = HIWORD(w);
        if (backend.fullscreen) {
            return 0; // still covering its monitor
        }
        const RECT* suggested = reinterpret_cast<const RECT*>(l);
        const SIZE size = window_size_for(HIWORD(w));
        SetWindowPos(window, nullptr, suggested->left, suggested->top, size.cx,
                     size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        fit_to_client(LOWORD(l), HIWORD(l));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC target = BeginPaint(window, &paint);
        blit_all(target);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, w, l);
    }
}

std::wstring widen(const std::string& text)
{
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

// A high-resolution timer where Windows has one; otherwise an ordinary one
// with the system's timer resolution raised to 1 ms, as ordinary waits
// otherwise round up to the default 15.6 ms tick.
HANDLE make_frame_timer()
{
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr,
                                          create_waitable_timer_high_resolution,
                                          TIMER_ALL_ACCESS);
    if (timer == nullptr) {
        timeBeginPeriod(1);
        timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    return timer;
}

void sleep_until(std::int64_t deadline_ns)
{
    const std::int64_t wait_ns = deadline_ns - monotonic_ns();
    if (wait_ns <= 0) {
        return;
    }
    // Negative due times are relative, in 100 ns units.
    LARGE_INTEGER due;
    due.QuadPart = -(wait_ns / 100);
    if (backend.timer != nullptr &&
        SetWaitableTimer(backend.timer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(backend.timer, INFINITE);
    } else {
        Sleep(static_cast<DWORD>(wait_ns / 1'000'000));
    }
}

// Every Windows 10 has xinput1_4.dll; the older xinput9_1_0.dll stands in
// where it is missing.
void load_xinput(xinput_pads& pads)
{
    pads.loaded = true;
    HMODULE library = LoadLibraryW(L"xinput1_4.dll");
    if (library == nullptr) {
        library = LoadLibraryW(L"xinput9_1_0.dll");
    }
    if (library != nullptr) {
        // By way of void (*)(), the one function type GCC lets any other
        // be cast to without a warning.
        pads.get_state = reinterpret_cast<xinput_pads::get_state_function>(
            reinterpret_cast<void (*)()>(
                GetProcAddress(library, "XInputGetState")));
    }
}

// The arrows every connected pad holds. Asking an empty slot is slow
// (Microsoft advises against doing it every frame), so empty slots are
// tried for a newly plugged pad about once a second.
arrow_keys read_pads(xinput_pads& pads)
{
    arrow_keys arrows;
    if (pads.get_state == nullptr) {
        return arrows;
    }
    const ULONGLONG now = GetTickCount64();
    const bool search = now >= pads.next_search;
    if (search) {
        pads.next_search = now + 1000;
    }
    for (DWORD slot = 0; slot < XUSER_MAX_COUNT; ++slot) {
        bool& connected = pads.connected[slot];
        if (!connected && !search) {
            continue;
        }
        XINPUT_STATE state{};
        connected = pads.get_state(slot, &state) == ERROR_SUCCESS;
        if (!connected) {
            continue;
        }
        const XINPUT_GAMEPAD& pad = state.Gamepad;
        pad_state reading;
        reading.up = (pad.wButtons & XINPUT_GAMEPAD_DPAD_UP) != 0;
        reading.down = (pad.wButtons & XINPUT_GAMEPAD_DPAD_DOWN) != 0;
        reading.left = (pad.wButtons & XINPUT_GAMEPAD_DPAD_LEFT) != 0;
        reading.right = (pad.wButtons & XINPUT_GAMEPAD_DPAD_RIGHT) != 0;
        reading.stick_x = stick_axis_from_int16(pad.sThumbLX);
        reading.stick_y = stick_y_from_xinput(pad.sThumbLY);
        add_arrows(arrows, pad_arrows(reading));
    }
    return arrows;
}

// Pads steer the game only while its window is in front, as the keys do;
// in the background they are not even asked.
void read_pad_arrows()
{
    if (!backend.pads.loaded) {
        load_xinput(backend.pads); // after the first picture is out
    }
    backend.arrows.pads = GetForegroundWindow() == backend.window
                              ? read_pads(backend.pads)
                              : arrow_keys{};
}

// The display stays on while someone plays, a pad player too, whose pad
// Windows does not count as activity; some minutes without input it may
// sleep again.
void hold_display_while_playing()
{
    if (screen_wake_changed(backend.wake, backend.arrows, monotonic_ns())) {
        SetThreadExecutionState(backend.wake.held
                                    ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED
                                    : ES_CONTINUOUS);
    }
}

// A console that Windows made for the game alone, as when it is started
// from Explorer, would stay beside it as an empty black window: let go of,
// it closes. One the player started the game from is shared with the shell
// and kept, so Ctrl+C ends the game and its status reaches the shell. Under
// Wine a program started from a Unix terminal is alone on a console too, but
// that console shows no window of its own.
void let_go_of_a_console_of_its_own()
{
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) {
        return;
    }
    const HWND console = GetConsoleWindow();
    if (console != nullptr && IsWindowVisible(console)) {
        FreeConsole();
    }
}

} // namespace

void open_window(const std::string& caption, int width, int height)
{
    let_go_of_a_console_of_its_own();
    SetConsoleCtrlHandler(on_console_control, TRUE);
    backend.fit.field_width = width;
    backend.fit.field_height = height;
    backend.timer = make_frame_timer();
    backend.wake.idle_ns = screen_idle_ns(std::getenv(SCREEN_IDLE_SETTING));

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = on_message;
    window_class.hInstance = instance;
    window_class.hCursor =
        LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow
    // The program's icon resource; Windows picks the small one from it too.
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.lpszClassName = L"Zelvanor";
    RegisterClassExW(&window_class);

    // The DIB sections are made in it as the window is sized.
    backend.memory_dc = CreateCompatibleDC(nullptr);
    // Created at its final size only once its monitor's DPI is known.
    backend.window =
        CreateWindowExW(0, window_class.lpszClassName, widen(caption).c_str(),
                        window_style, CW_USEDEFAULT, CW_USEDEFAULT, width,
                        height, nullptr, nullptr, instance, nullptr);
    backend.dpi = GetDpiForWindow(backend.window);
    const SIZE size = window_size_for(backend.dpi);
    SetWindowPos(backend.window, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(backend.window, &client);
    fit_to_client(client.right, client.bottom);
    ShowWindow(backend.window, SW_SHOWNORMAL);
    SetForegroundWindow(backend.window);
}

void process_events()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    read_pad_arrows();
    hold_display_while_playing();
}

bool quit_requested() { return backend.closing || interrupted; }

bool key_down(key_code key) { return arrow_held(backend.arrows, key); }

void refresh_screen(unsigned int frames_per_second)
{
    if (HDC target = GetDC(backend.window); target != nullptr) {
        show_changes(target);
        ReleaseDC(backend.window, target);
    }
    sleep_until(
        next_frame_deadline(backend.pacer, monotonic_ns(), frames_per_second));
}
