/* A stand-in xinput1_4.dll for the pad check under Wine, where no real pad
 * can be plugged in: pad 0 is whatever the file named by ZELVANOR_TEST_PAD
 * says, read again on every call (see pads.py for its one line); the other
 * three slots are empty. It reports the pad as XInput does: thumb-stick
 * axes -32768..32767, y upward. */

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <xinput.h>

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
    const char* path = getenv("ZELVANOR_TEST_PAD");
    int plugged = 0, up = 0, down = 0, right = 0, left = 0;
    double x = 0, y = 0;
    FILE* in;
    if (slot != 0 || path == NULL || (in = fopen(path, "r")) == NULL) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    if (fscanf(in, "%d %d %d %d %d %lf %lf", &plugged, &up, &down, &right,
               &left, &x, &y) != 7) {
        plugged = 0;
    }
    fclose(in);
    if (!plugged) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    ZeroMemory(state, sizeof(*state));
    state->dwPacketNumber = ++packet;
    state->Gamepad.wButtons = (WORD)((up ? XINPUT_GAMEPAD_DPAD_UP : 0) |
                                     (down ? XINPUT_GAMEPAD_DPAD_DOWN : 0) |
                                     (right ? XINPUT_GAMEPAD_DPAD_RIGHT : 0) |
                                     (left ? XINPUT_GAMEPAD_DPAD_LEFT : 0));
    state->Gamepad.sThumbLX = thumb(x);
    state->Gamepad.sThumbLY = thumb(-y);
    return ERROR_SUCCESS;
}
