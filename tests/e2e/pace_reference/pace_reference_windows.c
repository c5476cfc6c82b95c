/* The reference loop of pace_reference.c as a Windows program, run beside
 * the Windows program under Wine, so that what Wine costs a frame slows it
 * as it slows the game: 60 frames a second on the same deadlines as the
 * game's, each frame a 16x16 window of its own at (X, Y) filled with
 * another grey through GDI, which Wine puts into the window's X window
 * when the program next looks for messages, as it puts the game's. The
 * game's sleep is SDL's, on a high-resolution waitable timer; so is this
 * one's. It ends after SECONDS (120 unless given).
 *
 * Usage: pace_reference_windows.exe X Y [SECONDS]
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

static int64_t now_ns(void)
{
    static LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    QueryPerformanceCounter(&now);
    return (int64_t)((double)now.QuadPart * 1e9 / (double)frequency.QuadPart);
}

static void sleep_until(HANDLE timer, int64_t deadline_ns)
{
    const int64_t wait_ns = deadline_ns - now_ns();
    if (wait_ns <= 0) {
        return;
    }
    LARGE_INTEGER due;
    due.QuadPart = -(wait_ns / 100); /* relative, in 100 ns units */
    if (timer != NULL && SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE)) {
        WaitForSingleObject(timer, INFINITE);
    } else {
        Sleep((DWORD)(wait_ns / 1000000));
    }
}

static LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w,
                                   LPARAM l)
{
    return DefWindowProcW(window, message, w, l);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: pace_reference_windows.exe X Y [SECONDS]\n");
        return 1;
    }
    const int side = 16;
    const int64_t period_ns = (1000000000 + 59) / 60;
    const long seconds = argc > 3 ? strtol(argv[3], NULL, 10) : 120;
    const int64_t end_ns = now_ns() + (int64_t)seconds * 1000000000;

    WNDCLASSW kind = {0};
    kind.lpfnWndProc = on_message;
    kind.hInstance = GetModuleHandleW(NULL);
    kind.lpszClassName = L"pace_reference";
    RegisterClassW(&kind);
    /* Shown without taking the focus, which stays with the game. */
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                  L"pace_reference", L"pace_reference",
                                  WS_POPUP, atoi(argv[1]), atoi(argv[2]), side,
                                  side, NULL, NULL, kind.hInstance, NULL);
    if (window == NULL) {
        fprintf(stderr, "pace_reference: no window\n");
        return 1;
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    HANDLE timer = CreateWaitableTimerExW(
        NULL, NULL, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer == NULL) {
        timer = CreateWaitableTimerW(NULL, FALSE, NULL);
    }

    const RECT all = {0, 0, side, side};
    int64_t deadline = now_ns();
    for (unsigned frame = 0; now_ns() < end_ns; ++frame) {
        MSG message;
        while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        HDC dc = GetDC(window);
        HBRUSH grey =
            CreateSolidBrush(RGB(frame & 0xff, frame & 0xff, frame & 0xff));
        FillRect(dc, &all, grey);
        DeleteObject(grey);
        ReleaseDC(window, dc);
        deadline += period_ns;
        const int64_t now = now_ns();
        if (deadline < now) {
            deadline = now;
        }
        sleep_until(timer, deadline);
    }
    return 0;
}
