/* A stand-in xinput1_4.dll for the pad checks under Wine, where no real pad
 * can be plugged in: pad 0 is whatever the file named by ZELVANOR_TEST_PAD
 * says, read again on every call (see pads.py for its one line); the other
 * three slots are empty. It reports the pad as XInput does: an Xbox pad,
 * thumb-stick axes -32768..32767, y upward. Pads plugged in and pulled out
 * are announced as Windows does (stand_in_pad.h). */

#include "stand_in_pad.h"

#include <math.h>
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
