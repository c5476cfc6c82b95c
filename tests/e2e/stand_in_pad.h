/* What the stand-in pad DLLs under Wine share: the pad as the check's file
 * says it is (ZELVANOR_TEST_PAD; see pads.py for its one line), read again
 * on every call, and the news Windows gives of a pad plugged in or pulled
 * out. Windows tells a program's device-notification windows, and SDL looks
 * for pads again only then; so a thread of the stand-in watches the file
 * and tells them the same. */

#ifndef STAND_IN_PAD_H
#define STAND_IN_PAD_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <dbt.h>
#include <stdio.h>
#include <stdlib.h>

struct pad {
    int plugged, up, down, right, left;
    double x, y; /* the left stick, -1..1, y downward */
};

static struct pad read_pad(void)
{
    struct pad pad = {0};
    const char* path = getenv("ZELVANOR_TEST_PAD");
    FILE* in;
    if (path == NULL || (in = fopen(path, "r")) == NULL) {
        return pad;
    }
    if (fscanf(in, "%d %d %d %d %d %lf %lf", &pad.plugged, &pad.up, &pad.down,
               &pad.right, &pad.left, &pad.x, &pad.y) != 7) {
        pad.plugged = 0;
    }
    fclose(in);
    return pad;
}

/* HID devices' interface class. */
static const GUID hid_interface = {
    0x4d1e55b2,
    0xf16f,
    0x11cf,
    {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

/* What Windows sends a window registered for HID device interfaces (SDL's
 * are message-only windows of the class "Message"). */
static void announce(BOOL arrived)
{
    static DEV_BROADCAST_DEVICEINTERFACE_W device;
    HWND window = NULL;
    device.dbcc_size = sizeof(device);
    device.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    device.dbcc_classguid = hid_interface;
    while ((window = FindWindowExW(HWND_MESSAGE, window, L"Message", NULL)) !=
           NULL) {
        SendMessageTimeoutW(window, WM_DEVICECHANGE,
                            arrived ? DBT_DEVICEARRIVAL
                                    : DBT_DEVICEREMOVECOMPLETE,
                            (LPARAM)&device, SMTO_ABORTIFHUNG, 1000, NULL);
    }
}

static DWORD WINAPI watch_the_pad(LPVOID unused)
{
    int plugged = read_pad().plugged;
    (void)unused;
    for (;;) {
        Sleep(50);
        const int now = read_pad().plugged;
        if (now != plugged) {
            plugged = now;
            announce(now);
        }
    }
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        /* Kept until the process ends, as its thread runs until then. */
        HMODULE pinned;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN |
                               GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           (LPCWSTR)(void*)instance, &pinned);
        HANDLE thread = CreateThread(NULL, 0, watch_the_pad, NULL, 0, NULL);
        if (thread != NULL) {
            CloseHandle(thread);
        }
    }
    return TRUE;
}

#endif
