/* A stand-in DirectInput 8 for the pad checks under Wine, where no real pad
 * can be plugged in: a pad that is no XInput pad, a DualShock 4 as
 * DirectInput shows one (Sony's USB ids, "Wireless Controller", six axes,
 * fourteen buttons and a hat), so that the game meets it through SDL's
 * DirectInput driver and SDL's list of known pads. It is plugged in when the
 * file named by ZELVANOR_TEST_PAD says so (see pads.py for its one line),
 * read again whenever the game looks at the pad: the d-pad is the hat, the
 * left stick the X and Y axes, in the range the game sets; the right stick
 * rests in the middle, the triggers and buttons are let go. The game creates
 * DirectInput through COM, so the check registers this DLL as DirectInput 8's
 * class for the length of a launch.
 * Pads plugged in and pulled out are announced as Windows does
 * (stand_in_pad.h). */

#define DIRECTINPUT_VERSION 0x0800
#include "stand_in_pad.h"

#include <dinput.h>
#include <math.h>
#include <wchar.h>

/* The vendor and product ids go into product_guid, the DIPROP_VIDPID answer and the device path,
   so all three must agree. */
#define SONY 0x054C
#define DUALSHOCK_4 0x05C4
#define NAME L"Wireless Controller"
#define HID_PATH                                                               \
    L"\\\\?\\hid#vid_054c&pid_05c4#7&2b0b1e8&0&0000#"                          \
    L"{4d1e55b2-f16f-11cf-88cb-001111000030}"
/* Device type laid out as DirectInput packs it: the type in the low byte, the subtype in the next
   byte, and the HID flag above them. */
#define DEVICE_TYPE                                                            \
    (DI8DEVTYPE_GAMEPAD | (DI8DEVTYPEGAMEPAD_STANDARD << 8) | DIDEVTYPE_HID)

/* The objects in the order DirectInput lists them: the axes X, Y, Z, Rx,
 * Ry and Rz (left stick, right stick across, the two triggers, right stick
 * down), the hat, the buttons. */
#define AXES 6
/* Index arithmetic used everywhere: indexes 0 to AXES-1 are axes, HAT is the single hat, and
   FIRST_BUTTON up to OBJECTS-1 are the buttons, so button n has index FIRST_BUTTON + n. */
#define HAT AXES
#define FIRST_BUTTON (HAT + 1)
#define BUTTONS 14
#define OBJECTS (FIRST_BUTTON + BUTTONS)
/* Marks an object the game's data format leaves out; offsets[] holds it for every object the last
   format did not take. */
#define UNMAPPED ((DWORD)-1)
/* The hat's value when nothing is held; it has the same bits as UNMAPPED but is a value, never an
   offset. */
#define CENTRED ((DWORD)-1)

/* The pad's own, made up for the stand-in. */
static const GUID instance_guid = {
    0x7a3c2e51,
    0x9d04,
    0x11ef,
    {0x80, 0x01, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
/* As DirectInput names the product of a HID device: its ids, then "PIDVID". */
static const GUID product_guid = {
    MAKELONG(SONY, DUALSHOCK_4), 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
/* HID devices' setup class. */
static const GUID hid_class = {
    0x745a17a0,
    0x74d3,
    0x11d0,
    {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};

/* Indexed like the objects, so axis_guids[i] and axis_names[i] belong to object i; a change of
   order here must match object_value's axes and fill_object's usages. */
static const GUID* const axis_guids[AXES] = {&GUID_XAxis,  &GUID_YAxis,
                                             &GUID_ZAxis,  &GUID_RxAxis,
                                             &GUID_RyAxis, &GUID_RzAxis};
static const WCHAR* const axis_names[AXES] = {L"X Axis",     L"Y Axis",
                                              L"Z Axis",     L"X Rotation",
                                              L"Y Rotation", L"Z Rotation"};

/* One opened pad; iface must stay the first member, because device_of turns the interface pointer
   straight into this struct. */
struct device {
    IDirectInputDevice8W iface;
    /* COM reference count; the struct is freed when device_release brings it to zero. */
    LONG refs;
    BOOL acquired;
    /* Only tested for zero: GetDeviceData answers DIERR_NOTBUFFERED until the game sets a nonzero
       size, and the size never limits how many entries come back. */
    DWORD buffer_size;
    DWORD data_size; /* of the game's data format; 0 before it sets one */
    DWORD offsets[OBJECTS]; /* in that format */
    /* Per axis, the range that axis_value maps -1..1 onto; set_range keeps min below max. */
    LONG min[AXES], max[AXES];
    /* In ten-thousandths of full deflection, 0..10000, as set_dead_zone accepts. */
    DWORD dead_zone[AXES];
    DWORD reported[OBJECTS]; /* what the game has had from the buffer */
    /* Sequence number of the last buffered entry handed out; each entry taken gets the next
       number. */
    DWORD sequence;
};

/* The DirectInput object itself; it only keeps a count and whether Initialize has been called,
   which CreateDevice and EnumDevices require. */
struct dinput {
    IDirectInput8W iface;
    LONG refs;
    BOOL initialised;
};

/* Counts live DirectInput and device objects plus server locks; DllCanUnloadNow lets the DLL go
   only at zero. */
static LONG live_objects;

/* Builds the DirectInput type word: axes are absolute axes with instances 0..5, the hat is POV
   instance 0, and button n is a push button with instance n. */
static DWORD object_type(int index)
{
    if (index < AXES) {
        return DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(index);
    }
    if (index == HAT) {
        return DIDFT_POV | DIDFT_MAKEINSTANCE(0);
    }
    return DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(index - FIRST_BUTTON);
}

static const GUID* object_guid(int index)
{
    if (index < AXES) {
        return axis_guids[index];
    }
    return index == HAT ? &GUID_POV : &GUID_Button;
}

/* Where the object lies in DirectInput's own joystick format. */
static DWORD native_offset(int index)
{
    /* Axes are consecutive LONGs from the start of DIJOYSTATE, so X is at 0, Y at 4, and so on up
       to Rz at 20. */
    if (index < AXES) {
        return (DWORD)index * sizeof(LONG);
    }
    return index == HAT ? DIJOFS_POV(0)
                        : (DWORD)DIJOFS_BUTTON(index - FIRST_BUTTON);
}

/* Where the game finds the object: in its data format once it has set one
 * that has the object. */
static DWORD current_offset(const struct device* device, int index)
{
    /* Offsets are only meaningful while data_size is nonzero; before a format is set, or after one
       is refused, the native layout is reported instead. */
    return device->data_size && device->offsets[index] != UNMAPPED
               ? device->offsets[index]
               : native_offset(index);
}

/* Clamps to -1..1, applies the dead zone, then maps linearly onto min..max. With 0..65535: -1
   gives 0, 1 gives 65535, 0 gives lround(32767.5) = 32768. */
static LONG axis_value(const struct device* device, int axis, double value)
{
    if (value < -1) {
        value = -1;
    }
    if (value > 1) {
        value = 1;
    }
    /* Inside the dead zone the axis snaps to the middle, but values outside it are not rescaled.
       With a dead zone of 1000, 0.05 gives 500 < 1000 and reads as the middle. */
    if (fabs(value) * 10000 < device->dead_zone[axis]) {
        value = 0;
    }
    return device->min[axis] +
           (LONG)lround((value + 1) / 2 *
                        ((double)device->max[axis] - device->min[axis]));
}

/* Hundredths of a degree clockwise from up, as DirectInput gives a hat. */
static DWORD hat_value(const struct pad* pad)
{
    /* Rows run up, none, down and columns left, none, right, so the centre cell is CENTRED and the
       other eight are the compass angles. */
    static const DWORD angles[3][3] = {
        {31500, 0, 4500}, {27000, CENTRED, 9000}, {22500, 18000, 13500}};
    /* Opposite directions cancel: left and right held together give 0 across. Up with right gives
       down = -1 and across = 1, so angles[0][2] = 4500. */
    const int across = (pad->right != 0) - (pad->left != 0);
    const int down = (pad->down != 0) - (pad->up != 0);
    return angles[down + 1][across + 1];
}

static DWORD object_value(const struct device* device, int index,
                          const struct pad* pad)
{
    /* The left stick; the right stick in the middle, the triggers out. */
    const double axes[AXES] = {pad->x, pad->y, 0, -1, -1, 0};
    /* Z and Rz read 0, the middle of their range; Rx and Ry read -1, the bottom, so the triggers
       report released. */
    if (index < AXES) {
        return (DWORD)axis_value(device, index, axes[index]);
    }
    /* Buttons always read 0, so neither GetDeviceState nor GetDeviceData ever reports one as
       pressed. */
    return index == HAT ? hat_value(pad) : 0;
}

static void fill_object(const struct device* device, int index,
                        DIDEVICEOBJECTINSTANCEW* info)
{
    /* Clearing first leaves every field not set below, such as the force-feedback fields, at zero. */
    ZeroMemory(info, sizeof(*info));
    info->dwSize = sizeof(*info);
    info->guidType = *object_guid(index);
    info->dwOfs = current_offset(device, index);
    info->dwType = object_type(index);
    info->wUsagePage = 1; /* generic desktop */
    if (index < AXES) {
        info->dwFlags = DIDOI_ASPECTPOSITION;
        /* HID generic-desktop usages 0x30 to 0x35 are X to Rz, in the same order as the axis
           indexes. */
        info->wUsage = (WORD)(0x30 + index);
        wcscpy(info->tszName, axis_names[index]);
    } else if (index == HAT) {
        info->wUsage = 0x39;
        wcscpy(info->tszName, L"Hat Switch");
    } else {
        info->wUsagePage = 9; /* buttons */
        /* HID button usages count from 1 while the names count from 0, so index FIRST_BUTTON is
           usage 1 and is named "Button 0". */
        info->wUsage = (WORD)(index - FIRST_BUTTON + 1);
        swprintf(info->tszName, MAX_PATH, L"Button %d", index - FIRST_BUTTON);
    }
}

/* The one instance EnumDevices and GetDeviceInfo report; both name fields carry the same product
   string. */
static void fill_instance(DIDEVICEINSTANCEW* info)
{
    ZeroMemory(info, sizeof(*info));
    info->dwSize = sizeof(*info);
    info->guidInstance = instance_guid;
    info->guidProduct = product_guid;
    info->dwDevType = DEVICE_TYPE;
    wcscpy(info->tszInstanceName, NAME);
    wcscpy(info->tszProductName, NAME);
    info->wUsagePage = 1;
    info->wUsage = 5; /* game pad */
}

/* The wanted type matches when it shares any type bit with the object's, so a plain DIDFT_AXIS
   matches every absolute axis. The instance must be either "any" or exactly equal. */
static BOOL type_matches(DWORD wanted, int index)
{
    const DWORD type = object_type(index);
    const DWORD instance = wanted & DIDFT_INSTANCEMASK;
    return (DIDFT_GETTYPE(wanted) & DIDFT_GETTYPE(type)) != 0 &&
           (instance == DIDFT_ANYINSTANCE ||
            instance == (type & DIDFT_INSTANCEMASK));
}

/* Looks up an object by its type-and-instance id or by its offset in the game's format. An id with
   "any instance" never matches, and lookup by offset finds nothing until a format is set. */
static int find_object(const struct device* device, DWORD object, DWORD how)
{
    int index;
    for (index = 0; index < OBJECTS; ++index) {
        /* Any other dwHow, including DIPH_DEVICE, never matches, so the function returns -1. */
        if ((how == DIPH_BYID && type_matches(object, index) &&
             (object & DIDFT_INSTANCEMASK) != DIDFT_ANYINSTANCE) ||
            (how == DIPH_BYOFFSET && device->data_size &&
             device->offsets[index] == object)) {
            return index;
        }
    }
    return -1;
}

/* The axes a property header names: one, or with DIPH_DEVICE all. */
static BOOL header_axes(const struct device* device, LPCDIPROPHEADER header,
                        int* first, int* last)
{
    /* With DIPH_DEVICE and dwObj 0, the header covers all six axes. Otherwise exactly one object
       is named, and it must be an axis: a hat or a button counts as not found. */
    int index;
    if (header->dwHow == DIPH_DEVICE && header->dwObj == 0) {
        *first = 0;
        *last = AXES - 1;
        return TRUE;
    }
    index = find_object(device, header->dwObj, header->dwHow);
    *first = *last = index;
    return index >= 0 && index < AXES;
}

static BOOL header_fits(LPCDIPROPHEADER header, DWORD size)
{
    /* Both the total size and the header size must be exact, so a smaller or larger structure of
       the right kind is refused. */
    return header->dwSize == size &&
           header->dwHeaderSize == sizeof(DIPROPHEADER);
}

/* The pad's object an entry of the game's data format takes: the first not
 * yet taken of the entry's type, instance and kind, where the entry wants
 * positions. */
static int object_for_entry(const struct device* device,
                            const DIOBJECTDATAFORMAT* entry)
{
    /* Entries asking for velocity, acceleration or force are left unmatched, so the call fails
       unless the entry is optional. */
    const DWORD aspect = entry->dwFlags & DIDOI_ASPECTMASK;
    int index;
    if (aspect != 0 && aspect != DIDOI_ASPECTPOSITION) {
        return -1;
    }
    for (index = 0; index < OBJECTS; ++index) {
        /* Objects that an earlier entry already took are skipped, so repeated "any instance"
           entries spread over the axes in index order, X first. */
        if (device->offsets[index] == UNMAPPED &&
            type_matches(entry->dwType, index) &&
            (entry->pguid == NULL ||
             IsEqualGUID(entry->pguid, object_guid(index)))) {
            return index;
        }
    }
    return -1;
}

static BOOL entry_fits(const DIDATAFORMAT* format,
                       const DIOBJECTDATAFORMAT* entry)
{
    /* An entry is a button only when its type bits are button bits and nothing else; a button
       takes one byte, and every other kind takes an aligned DWORD. */
    const BOOL button = (DIDFT_GETTYPE(entry->dwType) & DIDFT_BUTTON) &&
                        !(DIDFT_GETTYPE(entry->dwType) & ~DIDFT_BUTTON);
    const DWORD size = button ? 1 : sizeof(DWORD);
    /* With a data size of 80, a button at offset 79 fits, but an axis at 76 only fits because 76 +
       4 <= 80 and 76 is a multiple of 4. An axis at 78 is refused. */
    return entry->dwOfs + size <= format->dwDataSize &&
           (button || entry->dwOfs % sizeof(DWORD) == 0);
}

/* As acquiring the pad starts an empty buffer: the game has the state from
 * GetDeviceState, the buffer only what changes after. */
static void take_state(struct device* device, const struct pad* pad)
{
    /* Records the values of every object, mapped or not, so a later GetDeviceData compares against
       this snapshot rather than against zero. */
    int index;
    for (index = 0; index < OBJECTS; ++index) {
        device->reported[index] = object_value(device, index, pad);
    }
}

static struct device* device_of(IDirectInputDevice8W* iface)
{
    /* Valid only for interfaces this file created, because iface is the first member of struct
       device. */
    return (struct device*)iface;
}

static HRESULT WINAPI device_query_interface(IDirectInputDevice8W* iface,
                                             REFIID iid, void** out)
{
    /* Only IUnknown and the wide DirectInputDevice8 interface are offered; each success adds a
       reference the caller must release. */
    if (IsEqualGUID(iid, &IID_IUnknown) ||
        IsEqualGUID(iid, &IID_IDirectInputDevice8W)) {
        *out = iface;
        iface->lpVtbl->AddRef(iface);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG WINAPI device_add_ref(IDirectInputDevice8W* iface)
{
    return (ULONG)InterlockedIncrement(&device_of(iface)->refs);
}

static ULONG WINAPI device_release(IDirectInputDevice8W* iface)
{
    /* The count comes back as it was after this call, so a caller sees 0 from the release that
       freed the object. */
    const LONG refs = InterlockedDecrement(&device_of(iface)->refs);
    if (refs == 0) {
        free(device_of(iface));
        InterlockedDecrement(&live_objects);
    }
    return (ULONG)refs;
}

static HRESULT WINAPI device_capabilities(IDirectInputDevice8W* iface,
                                          LPDIDEVCAPS caps)
{
    DWORD size;
    (void)iface;
    /* Both the full and the DirectX 3 sizes of the caps structure are accepted, and only the size
       the caller gave is cleared, so the smaller structure is never overrun. */
    if (caps == NULL || (caps->dwSize != sizeof(DIDEVCAPS) &&
                         caps->dwSize != sizeof(DIDEVCAPS_DX3))) {
        return DIERR_INVALIDPARAM;
    }
    size = caps->dwSize;
    ZeroMemory(caps, size);
    caps->dwSize = size;
    caps->dwFlags = DIDC_ATTACHED;
    caps->dwDevType = DEVICE_TYPE;
    caps->dwAxes = AXES;
    caps->dwButtons = BUTTONS;
    caps->dwPOVs = 1;
    return DI_OK;
}

static HRESULT WINAPI device_enum_objects(
    IDirectInputDevice8W* iface, LPDIENUMDEVICEOBJECTSCALLBACKW callback,
    void* context, DWORD flags)
{
    DIDEVICEOBJECTINSTANCEW info;
    /* DIDFT_ALL is zero, so a zero type filter lists every object; otherwise only objects sharing
       a type bit with the filter are listed. */
    const DWORD kinds = DIDFT_GETTYPE(flags);
    int index;
    if (callback == NULL) {
        return DIERR_INVALIDPARAM;
    }
    /* Objects are listed in index order, axes then the hat then the buttons, each with its current
       offset. */
    for (index = 0; index < OBJECTS; ++index) {
        if (kinds != DIDFT_ALL &&
            !(kinds & DIDFT_GETTYPE(object_type(index)))) {
            continue;
        }
        fill_object(device_of(iface), index, &info);
        if (callback(&info, context) == DIENUM_STOP) {
            break;
        }
    }
    return DI_OK;
}

static HRESULT get_dword(const struct device* device, REFGUID property,
                         LPDIPROPHEADER header)
{
    /* The DIPROP_ names are small integers cast to GUID pointers, so they are told apart by
       identity rather than by comparing GUID contents. */
    DIPROPDWORD* dword = (DIPROPDWORD*)header;
    int first, last;
    if (property != DIPROP_DEADZONE && property != DIPROP_VIDPID &&
        property != DIPROP_BUFFERSIZE && property != DIPROP_JOYSTICKID) {
        return DIERR_UNSUPPORTED;
    }
    if (!header_fits(header, sizeof(DIPROPDWORD))) {
        return DIERR_INVALIDPARAM;
    }
    if (property == DIPROP_DEADZONE) {
        /* The dead zone is read one axis at a time: DIPH_DEVICE with dwObj 0 covers all six axes
           and so returns OBJECTNOTFOUND. */
        if (!header_axes(device, header, &first, &last) || first != last) {
            return DIERR_OBJECTNOTFOUND;
        }
        dword->dwData = device->dead_zone[first];
        return DI_OK;
    }
    /* The other dword properties belong to the device as a whole and cannot be asked of a single
       object. */
    if (header->dwHow != DIPH_DEVICE) {
        return DIERR_INVALIDPARAM;
    }
    /* MAKELONG puts the vendor id in the low word and the product id in the high word; the
       joystick id is always 0. */
    dword->dwData = property == DIPROP_VIDPID ? MAKELONG(SONY, DUALSHOCK_4)
                    : property == DIPROP_BUFFERSIZE ? device->buffer_size
                                                    : 0; /* the first pad */
    return DI_OK;
}

static HRESULT WINAPI device_get_property(IDirectInputDevice8W* iface,
                                          REFGUID property,
                                          LPDIPROPHEADER header)
{
    const struct device* device = device_of(iface);
    int first, last;
    if (header == NULL) {
        return DIERR_INVALIDPARAM;
    }
    /* Like the dead zone, a range is read for one axis at a time only. */
    if (property == DIPROP_RANGE) {
        DIPROPRANGE* range = (DIPROPRANGE*)header;
        if (!header_fits(header, sizeof(DIPROPRANGE))) {
            return DIERR_INVALIDPARAM;
        }
        if (!header_axes(device, header, &first, &last) || first != last) {
            return DIERR_OBJECTNOTFOUND;
        }
        range->lMin = device->min[first];
        range->lMax = device->max[first];
        return DI_OK;
    }
    if (property == DIPROP_GUIDANDPATH) {
        DIPROPGUIDANDPATH* path = (DIPROPGUIDANDPATH*)header;
        if (!header_fits(header, sizeof(DIPROPGUIDANDPATH)) ||
            header->dwHow != DIPH_DEVICE) {
            return DIERR_INVALIDPARAM;
        }
        path->guidClass = hid_class;
        wcscpy(path->wszPath, HID_PATH);
        return DI_OK;
    }
    if (property == DIPROP_PRODUCTNAME || property == DIPROP_INSTANCENAME) {
        DIPROPSTRING* text = (DIPROPSTRING*)header;
        if (!header_fits(header, sizeof(DIPROPSTRING)) ||
            header->dwHow != DIPH_DEVICE) {
            return DIERR_INVALIDPARAM;
        }
        wcscpy(text->wsz, NAME);
        return DI_OK;
    }
    /* Every property not handled above goes to get_dword, which returns DIERR_UNSUPPORTED for any
       it does not know. */
    return get_dword(device, property, header);
}

static HRESULT set_range(struct device* device, LPCDIPROPHEADER header)
{
    const DIPROPRANGE* range = (const DIPROPRANGE*)header;
    int first, last, axis;
    /* An empty or reversed range is refused, so axis_value never divides up nothing. */
    if (!header_fits(header, sizeof(DIPROPRANGE)) ||
        range->lMin >= range->lMax) {
        return DIERR_INVALIDPARAM;
    }
    if (!header_axes(device, header, &first, &last)) {
        return DIERR_OBJECTNOTFOUND;
    }
    /* A device-wide header sets all six axes at once. Values in reported keep the old scale, so
       the next GetDeviceData reports every axis as changed if the range moved. */
    for (axis = first; axis <= last; ++axis) {
        device->min[axis] = range->lMin;
        device->max[axis] = range->lMax;
    }
    return DI_OK;
}

static HRESULT set_dead_zone(struct device* device, LPCDIPROPHEADER header)
{
    const DIPROPDWORD* dword = (const DIPROPDWORD*)header;
    int first, last, axis;
    /* The same limit as a full deflection in axis_value's scale: 10000 means the whole range reads
       as the middle. */
    if (!header_fits(header, sizeof(DIPROPDWORD)) || dword->dwData > 10000) {
        return DIERR_INVALIDPARAM;
    }
    if (!header_axes(device, header, &first, &last)) {
        return DIERR_OBJECTNOTFOUND;
    }
    for (axis = first; axis <= last; ++axis) {
        device->dead_zone[axis] = dword->dwData;
    }
    return DI_OK;
}

static HRESULT WINAPI device_set_property(IDirectInputDevice8W* iface,
                                          REFGUID property,
                                          LPCDIPROPHEADER header)
{
    struct device* device = device_of(iface);
    if (header == NULL) {
        return DIERR_INVALIDPARAM;
    }
    if (property == DIPROP_RANGE) {
        return set_range(device, header);
    }
    if (property == DIPROP_DEADZONE) {
        return set_dead_zone(device, header);
    }
    if (property == DIPROP_BUFFERSIZE) {
        /* The buffer size can only be set for the whole device and only while it is not acquired,
           as DIERR_ACQUIRED says. */
        if (!header_fits(header, sizeof(DIPROPDWORD)) ||
            header->dwHow != DIPH_DEVICE || header->dwObj != 0) {
            return DIERR_INVALIDPARAM;
        }
        if (device->acquired) {
            return DIERR_ACQUIRED;
        }
        device->buffer_size = ((const DIPROPDWORD*)header)->dwData;
        return DI_OK;
    }
    /* No force feedback, so no auto-centring either. */
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_acquire(IDirectInputDevice8W* iface)
{
    struct device* device = device_of(iface);
    struct pad pad;
    /* A data format must be set first; without one there is nothing for GetDeviceState's size
       check to hold against. */
    if (device->data_size == 0) {
        return DIERR_INVALIDPARAM;
    }
    if (device->acquired) {
        return DI_NOEFFECT;
    }
    /* Acquiring reads the pad file and fails while it says unplugged; a second Acquire is refused
       before the file is read. */
    pad = read_pad();
    if (!pad.plugged) {
        return DIERR_UNPLUGGED;
    }
    /* Taking the snapshot here means the buffer starts empty from the moment of acquiring. */
    take_state(device, &pad);
    device->acquired = TRUE;
    return DI_OK;
}

static HRESULT WINAPI device_unacquire(IDirectInputDevice8W* iface)
{
    struct device* device = device_of(iface);
    if (!device->acquired) {
        return DI_NOEFFECT;
    }
    device->acquired = FALSE;
    return DI_OK;
}

/* The pad as it is now, or why the game cannot have it. */
static HRESULT look_at_pad(struct device* device, struct pad* pad)
{
    /* Every state and data call goes through here, so the pad file is read again on each one. */
    if (!device->acquired) {
        return DIERR_NOTACQUIRED;
    }
    *pad = read_pad();
    /* Pulling the pad out drops the acquisition, so the game must call Acquire again, and that
       fails with DIERR_UNPLUGGED until the file says plugged. */
    if (!pad->plugged) {
        device->acquired = FALSE;
        return DIERR_INPUTLOST;
    }
    return DI_OK;
}

static HRESULT WINAPI device_get_state(IDirectInputDevice8W* iface, DWORD size,
                                       void* data)
{
    struct device* device = device_of(iface);
    BYTE* bytes = data;
    struct pad pad;
    HRESULT result;
    int index;
    /* The size must equal the format's data size exactly, so the check also fails while no format
       is set (size 0 is refused too, since data_size would be 0 only before a format). */
    if (data == NULL || size != device->data_size) {
        return DIERR_INVALIDPARAM;
    }
    if ((result = look_at_pad(device, &pad)) != DI_OK) {
        return result;
    }
    /* Clearing first leaves any bytes no object maps to at zero. */
    ZeroMemory(data, size);
    for (index = 0; index < OBJECTS; ++index) {
        const DWORD offset = device->offsets[index];
        const DWORD value = object_value(device, index, &pad);
        if (offset == UNMAPPED) {
            continue;
        }
        if (index >= FIRST_BUTTON) {
            /* Buttons fill one byte, 0x80 when held; axes and the hat fill a DWORD, copied byte by
               byte so the write does not depend on the destination's type. */
            bytes[offset] = value ? 0x80 : 0;
        } else {
            CopyMemory(bytes + offset, &value, sizeof(value));
        }
    }
    return DI_OK;
}

/* An entry for each object that changed since the game last looked: the
 * stand-in looks at the pad only when the game does, so what changed in
 * between comes as one change. */
static HRESULT WINAPI device_get_data(IDirectInputDevice8W* iface,
                                      DWORD entry_size,
                                      LPDIDEVICEOBJECTDATA entries,
                                      LPDWORD count, DWORD flags)
{
    struct device* device = device_of(iface);
    struct pad pad;
    DWORD taken = 0;
    HRESULT result;
    int index;
    /* Both the current and the DirectX 3 entry sizes are accepted; the smaller size simply drops
       the trailing field of each copied entry. */
    if (count == NULL || (entry_size != sizeof(DIDEVICEOBJECTDATA) &&
                          entry_size != sizeof(DIDEVICEOBJECTDATA_DX3))) {
        return DIERR_INVALIDPARAM;
    }
    /* A lost or unacquired pad is reported before a missing buffer. */
    if ((result = look_at_pad(device, &pad)) != DI_OK) {
        return result;
    }
    if (device->buffer_size == 0) {
        return DIERR_NOTBUFFERED;
    }
    /* The loop stops once *count entries are taken; objects not reached keep their old reported
       value, so their changes come out on the next call. */
    for (index = 0; index < OBJECTS && taken < *count; ++index) {
        const DWORD value = object_value(device, index, &pad);
        DIDEVICEOBJECTDATA entry = {0};
        if (device->offsets[index] == UNMAPPED ||
            value == device->reported[index]) {
            continue;
        }
        entry.dwOfs = device->offsets[index];
        /* Buttons are reported as 0x80 or 0 like in the state; axes and the hat carry their scaled
           value or angle. */
        entry.dwData = index >= FIRST_BUTTON ? (value ? 0x80 : 0) : value;
        entry.dwTimeStamp = GetTickCount();
        /* Entries are numbered on from the last one handed out: with sequence 7 and two changes,
           they get 8 and 9, and sequence becomes 9 unless the call only peeks. */
        entry.dwSequence = device->sequence + taken + 1;
        /* With no array the entries are only counted, and without DIGDD_PEEK they are still marked
           as reported, which empties the buffer. */
        if (entries != NULL) {
            CopyMemory((BYTE*)entries + taken * entry_size, &entry, entry_size);
        }
        /* A peek leaves reported untouched, so the same changes come back on the next call. */
        if (!(flags & DIGDD_PEEK)) {
            device->reported[index] = value;
        }
        ++taken;
    }
    if (!(flags & DIGDD_PEEK)) {
        device->sequence += taken;
    }
    *count = taken;
    return DI_OK;
}

static HRESULT WINAPI device_set_data_format(IDirectInputDevice8W* iface,
                                             LPCDIDATAFORMAT format)
{
    struct device* device = device_of(iface);
    DWORD entry;
    /* The format's data size must be a nonzero multiple of four, matching the DWORD alignment
       entry_fits asks of non-button entries. */
    if (format == NULL || format->dwSize != sizeof(DIDATAFORMAT) ||
        format->dwObjSize != sizeof(DIOBJECTDATAFORMAT) ||
        format->dwDataSize == 0 || format->dwDataSize % sizeof(DWORD)) {
        return DIERR_INVALIDPARAM;
    }
    /* The format cannot change while the pad is acquired. */
    if (device->acquired) {
        return DIERR_ACQUIRED;
    }
    /* Every offset is reset first, so object_for_entry only considers objects this format has not
       taken yet. */
    for (entry = 0; entry < OBJECTS; ++entry) {
        device->offsets[entry] = UNMAPPED;
    }
    device->data_size = format->dwDataSize;
    for (entry = 0; entry < format->dwNumObjs; ++entry) {
        const DIOBJECTDATAFORMAT* wanted = &format->rgodf[entry];
        const int index = object_for_entry(device, wanted);
        if (!entry_fits(format, wanted) ||
            (index < 0 && !(wanted->dwType & DIDFT_OPTIONAL))) {
            /* A refused format leaves data_size 0, so the device behaves as if no format were set
               and Acquire fails until a good one arrives. */
            device->data_size = 0;
            return DIERR_INVALIDPARAM;
        }
        /* An optional entry that matches no object is skipped and leaves no offset. */
        if (index >= 0) {
            device->offsets[index] = wanted->dwOfs;
        }
    }
    return DI_OK;
}

static HRESULT WINAPI device_set_event(IDirectInputDevice8W* iface,
                                       HANDLE event)
{
    (void)iface;
    (void)event;
    /* Event notification is not offered, so the game has to read the pad when it wants it. */
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_set_cooperative_level(IDirectInputDevice8W* iface,
                                                   HWND window, DWORD flags)
{
    const DWORD access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    (void)iface;
    /* Exactly one of exclusive and nonexclusive and exactly one of foreground and background must
       be given. */
    if ((access != DISCL_EXCLUSIVE && access != DISCL_NONEXCLUSIVE) ||
        (when != DISCL_FOREGROUND && when != DISCL_BACKGROUND)) {
        return DIERR_INVALIDPARAM;
    }
    /* A NULL window is accepted only when the flags are exactly nonexclusive and background; any
       other combination needs a handle that IsWindow accepts. The level is checked but not stored. */
    if ((window != NULL || flags != (DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)) &&
        !IsWindow(window)) {
        return E_HANDLE;
    }
    return DI_OK;
}

static HRESULT WINAPI device_get_object_info(IDirectInputDevice8W* iface,
                                             LPDIDEVICEOBJECTINSTANCEW info,
                                             DWORD object, DWORD how)
{
    /* The lookup runs before the info check, but its result is only used once the structure has
       passed. */
    const int index = find_object(device_of(iface), object, how);
    if (info == NULL || info->dwSize != sizeof(*info)) {
        return DIERR_INVALIDPARAM;
    }
    if (index < 0) {
        return DIERR_OBJECTNOTFOUND;
    }
    fill_object(device_of(iface), index, info);
    return DI_OK;
}

static HRESULT WINAPI device_get_info(IDirectInputDevice8W* iface,
                                      LPDIDEVICEINSTANCEW info)
{
    (void)iface;
    if (info == NULL || info->dwSize != sizeof(*info)) {
        return DIERR_INVALIDPARAM;
    }
    fill_instance(info);
    return DI_OK;
}

static HRESULT WINAPI device_control_panel(IDirectInputDevice8W* iface,
                                           HWND owner, DWORD flags)
{
    (void)iface;
    (void)owner;
    (void)flags;
    return DI_OK;
}

static HRESULT WINAPI device_initialize(IDirectInputDevice8W* iface,
                                        HINSTANCE instance, DWORD version,
                                        REFGUID guid)
{
    (void)iface;
    (void)instance;
    (void)version;
    /* Only the instance GUID is accepted here, though CreateDevice also takes the product GUID. */
    return IsEqualGUID(guid, &instance_guid) ? DI_OK : DIERR_DEVICENOTREG;
}

/* No force feedback: the effects a DualShock 4 offers through DirectInput
 * are none. */
static HRESULT WINAPI device_create_effect(IDirectInputDevice8W* iface,
                                           REFGUID kind, LPCDIEFFECT effect,
                                           LPDIRECTINPUTEFFECT* out,
                                           LPUNKNOWN outer)
{
    (void)iface;
    (void)kind;
    (void)effect;
    (void)outer;
    if (out != NULL) {
        *out = NULL;
    }
    /* The output is set to NULL when there is one, so the caller never keeps a stale pointer. */
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_enum_effects(IDirectInputDevice8W* iface,
                                          LPDIENUMEFFECTSCALLBACKW callback,
                                          void* context, DWORD kind)
{
    (void)iface;
    (void)callback;
    (void)context;
    (void)kind;
    /* Reports success without calling the callback, which is how "no effects" looks to the caller. */
    return DI_OK;
}

static HRESULT WINAPI device_get_effect_info(IDirectInputDevice8W* iface,
                                             LPDIEFFECTINFOW info, REFGUID kind)
{
    (void)iface;
    (void)info;
    (void)kind;
    return DIERR_DEVICENOTREG;
}

static HRESULT WINAPI device_get_force_state(IDirectInputDevice8W* iface,
                                             LPDWORD state)
{
    (void)iface;
    (void)state;
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_send_force_command(IDirectInputDevice8W* iface,
                                                DWORD command)
{
    (void)iface;
    (void)command;
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_enum_created_effects(
    IDirectInputDevice8W* iface, LPDIENUMCREATEDEFFECTOBJECTSCALLBACK callback,
    void* context, DWORD flags)
{
    (void)iface;
    (void)callback;
    (void)context;
    (void)flags;
    return DI_OK;
}

static HRESULT WINAPI device_escape(IDirectInputDevice8W* iface,
                                    LPDIEFFESCAPE escape)
{
    (void)iface;
    (void)escape;
    return DIERR_UNSUPPORTED;
}

/* The pad reports by itself, as a HID pad does: nothing to poll. */
static HRESULT WINAPI device_poll(IDirectInputDevice8W* iface)
{
    /* DI_NOEFFECT tells the game polling is not needed; an unacquired pad still reports the error,
       as the other reads do. */
    return device_of(iface)->acquired ? DI_NOEFFECT : DIERR_NOTACQUIRED;
}

static HRESULT WINAPI device_send_data(IDirectInputDevice8W* iface,
                                       DWORD entry_size,
                                       LPCDIDEVICEOBJECTDATA entries,
                                       LPDWORD count, DWORD flags)
{
    (void)iface;
    (void)entry_size;
    (void)entries;
    (void)count;
    (void)flags;
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_enum_effects_in_file(
    IDirectInputDevice8W* iface, LPCWSTR file,
    LPDIENUMEFFECTSINFILECALLBACK callback, void* context, DWORD flags)
{
    (void)iface;
    (void)file;
    (void)callback;
    (void)context;
    (void)flags;
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_write_effects(IDirectInputDevice8W* iface,
                                           LPCWSTR file, DWORD count,
                                           LPDIFILEEFFECT effects, DWORD flags)
{
    (void)iface;
    (void)file;
    (void)count;
    (void)effects;
    (void)flags;
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_build_action_map(IDirectInputDevice8W* iface,
                                              LPDIACTIONFORMATW format,
                                              LPCWSTR user, DWORD flags)
{
    (void)iface;
    (void)format;
    (void)user;
    (void)flags;
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_set_action_map(IDirectInputDevice8W* iface,
                                            LPDIACTIONFORMATW format,
                                            LPCWSTR user, DWORD flags)
{
    (void)iface;
    (void)format;
    (void)user;
    (void)flags;
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI device_get_image_info(IDirectInputDevice8W* iface,
                                            LPDIDEVICEIMAGEINFOHEADERW header)
{
    (void)iface;
    (void)header;
    return DIERR_UNSUPPORTED;
}

/* The entries must stay in the exact order of IDirectInputDevice8W's methods, since callers go
   through the table by position. */
static IDirectInputDevice8WVtbl device_vtbl = {device_query_interface,
                                               device_add_ref,
                                               device_release,
                                               device_capabilities,
                                               device_enum_objects,
                                               device_get_property,
                                               device_set_property,
                                               device_acquire,
                                               device_unacquire,
                                               device_get_state,
                                               device_get_data,
                                               device_set_data_format,
                                               device_set_event,
                                               device_set_cooperative_level,
                                               device_get_object_info,
                                               device_get_info,
                                               device_control_panel,
                                               device_initialize,
                                               device_create_effect,
                                               device_enum_effects,
                                               device_get_effect_info,
                                               device_get_force_state,
                                               device_send_force_command,
                                               device_enum_created_effects,
                                               device_escape,
                                               device_poll,
                                               device_send_data,
                                               device_enum_effects_in_file,
                                               device_write_effects,
                                               device_build_action_map,
                                               device_set_action_map,
                                               device_get_image_info};

/* As DirectInput opens a HID pad: axes 0..65535, no dead zone, no buffer,
 * no data format yet. */
static struct device* new_device(void)
{
    /* calloc leaves the rest at zero: min 0, no dead zone, no buffer, data_size 0 and not
       acquired. */
    struct device* device = calloc(1, sizeof(*device));
    int axis;
    if (device == NULL) {
        return NULL;
    }
    device->iface.lpVtbl = &device_vtbl;
    /* The one reference belongs to the caller of CreateDevice. */
    device->refs = 1;
    for (axis = 0; axis < AXES; ++axis) {
        device->max[axis] = 65535;
    }
    /* Counted here and uncounted in device_release, so DllCanUnloadNow holds the DLL while any
       device is alive. */
    InterlockedIncrement(&live_objects);
    return device;
}

static struct dinput* dinput_of(IDirectInput8W* iface)
{
    return (struct dinput*)iface;
}

static HRESULT WINAPI dinput_query_interface(IDirectInput8W* iface, REFIID iid,
                                             void** out)
{
    /* Only IUnknown and the wide DirectInput8 interface are offered; each success adds a
       reference. */
    if (IsEqualGUID(iid, &IID_IUnknown) ||
        IsEqualGUID(iid, &IID_IDirectInput8W)) {
        *out = iface;
        iface->lpVtbl->AddRef(iface);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG WINAPI dinput_add_ref(IDirectInput8W* iface)
{
    return (ULONG)InterlockedIncrement(&dinput_of(iface)->refs);
}

static ULONG WINAPI dinput_release(IDirectInput8W* iface)
{
    /* Freeing on the last release also uncounts the object for DllCanUnloadNow. */
    const LONG refs = InterlockedDecrement(&dinput_of(iface)->refs);
    if (refs == 0) {
        free(dinput_of(iface));
        InterlockedDecrement(&live_objects);
    }
    return (ULONG)refs;
}

static HRESULT WINAPI dinput_create_device(IDirectInput8W* iface, REFGUID guid,
                                           LPDIRECTINPUTDEVICE8W* out,
                                           LPUNKNOWN outer)
{
    struct device* device;
    if (out == NULL) {
        return DIERR_INVALIDPARAM;
    }
    *out = NULL;
    /* Initialize must have succeeded first; this is the order COM creation requires, since the
       factory only allocates. */
    if (!dinput_of(iface)->initialised) {
        return DIERR_NOTINITIALIZED;
    }
    if (outer != NULL) {
        return DIERR_NOAGGREGATION;
    }
    /* The pad can be opened by either its instance or its product GUID, but only while the pad
       file says it is plugged in. */
    if ((!IsEqualGUID(guid, &instance_guid) &&
         !IsEqualGUID(guid, &product_guid)) ||
        !read_pad().plugged) {
        return DIERR_DEVICENOTREG;
    }
    if ((device = new_device()) == NULL) {
        return DIERR_OUTOFMEMORY;
    }
    *out = &device->iface;
    return DI_OK;
}

static BOOL class_wanted(DWORD kind)
{
    /* The pad shows up when all devices, game controllers or gamepads are asked for; any other
       filter lists nothing. */
    return kind == DI8DEVCLASS_ALL || kind == DI8DEVCLASS_GAMECTRL ||
           kind == DI8DEVTYPE_GAMEPAD;
}

static HRESULT WINAPI dinput_enum_devices(IDirectInput8W* iface, DWORD kind,
                                          LPDIENUMDEVICESCALLBACKW callback,
                                          void* context, DWORD flags)
{
    DIDEVICEINSTANCEW info;
    if (callback == NULL) {
        return DIERR_INVALIDPARAM;
    }
    if (!dinput_of(iface)->initialised) {
        return DIERR_NOTINITIALIZED;
    }
    /* The pad has no force feedback, so a search for it lists nothing, and an unplugged pad is not
       listed at all. */
    if (class_wanted(kind) && !(flags & DIEDFL_FORCEFEEDBACK) &&
        read_pad().plugged) {
        fill_instance(&info);
        /* There is only one device, so the callback's answer to stop or go on changes nothing. */
        callback(&info, context);
    }
    return DI_OK;
}

static HRESULT WINAPI dinput_device_status(IDirectInput8W* iface, REFGUID guid)
{
    (void)iface;
    /* Only the instance GUID is known here; the product GUID counts as an unregistered device. */
    if (!IsEqualGUID(guid, &instance_guid)) {
        return DIERR_DEVICENOTREG;
    }
    return read_pad().plugged ? DI_OK : DI_NOTATTACHED;
}

static HRESULT WINAPI dinput_control_panel(IDirectInput8W* iface, HWND owner,
                                           DWORD flags)
{
    (void)iface;
    (void)owner;
    (void)flags;
    return DI_OK;
}

static HRESULT WINAPI dinput_initialize(IDirectInput8W* iface,
                                        HINSTANCE instance, DWORD version)
{
    if (instance == NULL) {
        return DIERR_INVALIDPARAM;
    }
    /* Only version 0x0800 itself is accepted; older and newer versions get their own errors. */
    if (version < 0x0800) {
        return DIERR_OLDDIRECTINPUTVERSION;
    }
    if (version > 0x0800) {
        return DIERR_BETADIRECTINPUTVERSION;
    }
    dinput_of(iface)->initialised = TRUE;
    return DI_OK;
}

static HRESULT WINAPI dinput_find_device(IDirectInput8W* iface, REFGUID kind,
                                         LPCWSTR name, LPGUID instance)
{
    (void)iface;
    (void)kind;
    (void)name;
    (void)instance;
    /* No device is found by name. */
    return DIERR_DEVICENOTREG;
}

static HRESULT WINAPI dinput_enum_by_semantics(
    IDirectInput8W* iface, LPCWSTR user, LPDIACTIONFORMATW format,
    LPDIENUMDEVICESBYSEMANTICSCBW callback, void* context, DWORD flags)
{
    (void)iface;
    (void)user;
    (void)format;
    (void)callback;
    (void)context;
    (void)flags;
    return DIERR_UNSUPPORTED;
}

static HRESULT WINAPI dinput_configure_devices(
    IDirectInput8W* iface, LPDICONFIGUREDEVICESCALLBACK callback,
    LPDICONFIGUREDEVICESPARAMSW params, DWORD flags, void* context)
{
    (void)iface;
    (void)callback;
    (void)params;
    (void)flags;
    (void)context;
    return DIERR_UNSUPPORTED;
}

/* The entries must stay in IDirectInput8W's method order. */
static IDirectInput8WVtbl dinput_vtbl = {
    dinput_query_interface,   dinput_add_ref,          dinput_release,
    dinput_create_device,     dinput_enum_devices,     dinput_device_status,
    dinput_control_panel,     dinput_initialize,       dinput_find_device,
    dinput_enum_by_semantics, dinput_configure_devices};

static HRESULT WINAPI factory_query_interface(IClassFactory* iface, REFIID iid,
                                              void** out)
{
    /* Hands out the static factory without adding a reference, which is fine because its AddRef
       and Release do nothing. */
    if (IsEqualGUID(iid, &IID_IUnknown) ||
        IsEqualGUID(iid, &IID_IClassFactory)) {
        *out = iface;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

/* The factory lives as long as the DLL. */
static ULONG WINAPI factory_add_ref(IClassFactory* iface)
{
    (void)iface;
    /* The fixed counts keep the factory from ever being freed; nothing else reads them. */
    return 2;
}

static ULONG WINAPI factory_release(IClassFactory* iface)
{
    (void)iface;
    return 1;
}

static HRESULT WINAPI factory_create_instance(IClassFactory* iface,
                                              IUnknown* outer, REFIID iid,
                                              void** out)
{
    struct dinput* dinput;
    HRESULT result;
    (void)iface;
    *out = NULL;
    if (outer != NULL) {
        return CLASS_E_NOAGGREGATION;
    }
    if ((dinput = calloc(1, sizeof(*dinput))) == NULL) {
        return E_OUTOFMEMORY;
    }
    dinput->iface.lpVtbl = &dinput_vtbl;
    dinput->refs = 1;
    InterlockedIncrement(&live_objects);
    /* The object starts with one reference; query_interface adds the caller's on success, and the
       release below drops the creation reference. On an unknown interface the count reaches zero,
       the object is freed and live_objects goes back down. */
    result = dinput_query_interface(&dinput->iface, iid, out);
    dinput_release(&dinput->iface);
    return result;
}

/* Locks count toward live_objects, so DllCanUnloadNow keeps the DLL loaded until every lock is
   undone. */
static HRESULT WINAPI factory_lock_server(IClassFactory* iface, BOOL lock)
{
    (void)iface;
    if (lock) {
        InterlockedIncrement(&live_objects);
    } else {
        InterlockedDecrement(&live_objects);
    }
    return S_OK;
}

static IClassFactoryVtbl factory_vtbl = {
    factory_query_interface, factory_add_ref, factory_release,
    factory_create_instance, factory_lock_server};
/* A single static factory serves every DllGetClassObject call. */
static IClassFactory factory = {&factory_vtbl};

__declspec(dllexport) HRESULT WINAPI
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    /* Only DirectInput 8's class id is served; any other class gets a NULL pointer and
       CLASS_E_CLASSNOTAVAILABLE. */
    if (!IsEqualGUID(clsid, &CLSID_DirectInput8)) {
        *out = NULL;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory_query_interface(&factory, iid, out);
}

__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow(void)
{
    /* Read without interlocking; it says S_OK only when no DirectInput object or device is alive
       and no lock is held. */
    return live_objects == 0 ? S_OK : S_FALSE;
}
