/* A stand-in xinput1_4.dll for the pad checks under Wine, where no real pad
 * can be plugged in: pad 0 is whatever the file named by ZELVANOR_TEST_PAD
 * says, read again on every call (see pads.py for its one line); the other
 * three slots are empty. It reports the pad as XInput does: an Xbox pad,
 * thumb-stick axes -32768..32767, y upward.
 *
 * Windows tells a program's device-notification windows when a pad is
 * plugged in or pulled out, and SDL looks for XInput pads again only then;
 * so a thread of the stand-in watches the file and tells them the same. */

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <dbt.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <xinput.h>

struct pad {
    int plugged, up, down, right, left;
    double x, y;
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

static SHORT thumb(double value)
{
    if (value < -1) {
        value = -1;
    }
    if (value > 1) {
        value = 1;
    }
    return (SHORT)lround(value < 0 ? value * 32768 : value * 32767);
}

__declspec(dllexport) DWORD WINAPI
    XInputGetState(DWORD slot, XINPUT_STATE* state)
{
    static DWORD packet;
    const struct pad pad = read_pad();
    if (slot != 0 || !pad.plugged) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    ZeroMemory(state, sizeof(*state));
    state->dwPacketNumber = ++packet;
    state->Gamepad.wButtons =
        (WORD)((pad.up ? XINPUT_GAMEPAD_DPAD_UP : 0) |
               (pad.down ? XINPUT_GAMEPAD_DPAD_DOWN : 0) |
               (pad.right ? XINPUT_GAMEPAD_DPAD_RIGHT : 0) |
               (pad.left ? XINPUT_GAMEPAD_DPAD_LEFT : 0));
    state->Gamepad.sThumbLX = thumb(pad.x);
    state->Gamepad.sThumbLY = thumb(-pad.y);
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI
    XInputGetCapabilities(DWORD slot, DWORD flags,
                          XINPUT_CAPABILITIES* capabilities)
{
    (void)flags;
    if (slot != 0 || !read_pad().plugged) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    ZeroMemory(capabilities, sizeof(*capabilities));
    capabilities->Type = XINPUT_DEVTYPE_GAMEPAD;
    capabilities->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    return ERROR_SUCCESS;
}

/* The pad has no motors to set. */
__declspec(dllexport) DWORD WINAPI
    XInputSetState(DWORD slot, XINPUT_VIBRATION* vibration)
{
    (void)vibration;
    return slot == 0 && read_pad().plugged ? ERROR_SUCCESS
                                           : ERROR_DEVICE_NOT_CONNECTED;
}

/* What Windows sends a window registered for HID device interfaces. */
static void announce(BOOL arrived)
{
    static DEV_BROADCAST_DEVICEINTERFACE_W device;
    HWND window = NULL;
    device.dbcc_size = sizeof(device);
    device.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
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
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        /* Kept until the process ends, as its thread runs until then. */
        HMODULE pinned;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN |
                               GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           (LPCWSTR)(void*)DllMain, &pinned);
        HANDLE thread = CreateThread(NULL, 0, watch_the_pad, NULL, 0, NULL);
        if (thread != NULL) {
            CloseHandle(thread);
        }
    }
    return TRUE;
}
