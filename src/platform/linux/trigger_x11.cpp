/*
 * Opens an X connection of its own and turns raw XInput button, motion and key events into calls
 * on a platform::TriggerInput. The events are selected on the root window, so they arrive
 * whichever window has the focus. The set of injecting devices and the primary button are cached,
 * and read again when the server reports a change. run_trigger_x11 returns only when setup fails,
 * with the reason as text; after that its loop blocks the calling thread.
 */
#include "platform/linux/trigger_x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <set>
#include <vector>

namespace corvalind::linux_platform {

namespace {

// Slave devices whose "XTEST Device" property is set: injected input.
std::set<int> xtest_devices(Display* dpy) {
    std::set<int> ids;
    // Looks the atom up without creating it; if no one has defined it, no device can carry the
    // property.
    Atom prop = XInternAtom(dpy, "XTEST Device", True);
    if (prop == None) return ids;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XIGetProperty(dpy, devices[i].deviceid, prop, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                          &data) == Success) {
            if (data && items > 0 && data[0]) ids.insert(devices[i].deviceid);
            XFree(data);
        }
    }
    XIFreeDeviceInfo(devices);
    return ids;
}

// The physical button that acts as the primary (logical 1) one.
int primary_physical_button(Display* dpy) {
    // Raw events carry physical button numbers, while the map gives the logical number of each. A
    // left-handed map of 3, 2, 1 has its 1 at index 2, so physical button 3 is primary.
    unsigned char map[256];
    const int n = XGetPointerMapping(dpy, map, sizeof map);
    for (int i = 0; i < n; ++i)
        if (map[i] == 1) return i + 1;
    return 1;
}

// Reads the unshifted symbol of the first layout, so held modifiers do not change the answer. Meta
// counts as Alt.
TriggerKey classify(Display* dpy, int keycode) {
    switch (XkbKeycodeToKeysym(dpy, KeyCode(keycode), 0, 0)) {
        case XK_Shift_L:
        case XK_Shift_R:
            return TriggerKey::Shift;
        case XK_Control_L:
        case XK_Control_R:
            return TriggerKey::Ctrl;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            return TriggerKey::Alt;
        case XK_Escape:
            return TriggerKey::Escape;
        default:
            return TriggerKey::Other;
    }
}

struct PointerState {
    TriggerPoint point;
    unsigned mask = 0;
};

// XQueryPointer fails when the pointer is on another screen; the result is then a default point
// with no buttons held.
PointerState query_pointer(Display* dpy) {
    Window root_return, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root_return, &child, &rx, &ry, &wx, &wy, &mask)) return {};
    return {{rx, ry}, mask};
}

}  // namespace

// 8 stands in when there are no settings or the setting is not positive.
int desktop_drag_threshold() {
    int threshold = 8;
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-dnd-drag-threshold", &threshold, nullptr);
    return threshold > 0 ? threshold : 8;
}

std::string run_trigger_x11(platform::TriggerInput& machine, int drag_threshold) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return "trigger: cannot open display";
    int opcode, event, err;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &err)) {
        XCloseDisplay(dpy);
        return "trigger: no XInput extension";
    }
    // Under 2.0 nothing arrives while another client holds a grab.
    int major = 2, minor = 2;
    // The call overwrites both numbers with the server's answer: 2.0 is refused, 2.1 passes.
    if (XIQueryVersion(dpy, &major, &minor) != Success || (major == 2 && minor < 1)) {
        XCloseDisplay(dpy);
        return "trigger: XInput 2.1 or later is needed";
    }

    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {0};
    // Master devices only, so one physical action is not reported a second time for its slave
    // device.
    XIEventMask mask{XIAllMasterDevices, int(sizeof mask_bits), mask_bits};
    for (int e : {XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion, XI_RawKeyPress, XI_RawKeyRelease})
        XISetMask(mask_bits, e);
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    // Device changes arrive on the root for all devices.
    unsigned char hierarchy_bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XIEventMask hierarchy{XIAllDevices, int(sizeof hierarchy_bits), hierarchy_bits};
    XISetMask(hierarchy_bits, XI_HierarchyChanged);
    XISelectEvents(dpy, DefaultRootWindow(dpy), &hierarchy, 1);
    // Waits until the server has handled the selections, so listening() is not announced too
    // early. False keeps events already queued.
    XSync(dpy, False);
    machine.listening();

    // Read after selecting, so a device change in between still arrives as an event and refreshes
    // the set.
    std::set<int> injected = xtest_devices(dpy);
    int primary = primary_physical_button(dpy);

    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            primary = primary_physical_button(dpy);
            continue;
        }
        // XGetEventData comes last: when an earlier test skips the event, there is no data to
        // free.
        if (ev.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(dpy, &ev.xcookie)) continue;
        auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
        switch (ev.xcookie.evtype) {
            case XI_HierarchyChanged:
                injected = xtest_devices(dpy);
                break;
            case XI_RawButtonPress:
                if (raw->detail == primary) machine.primary_press(query_pointer(dpy).point);
                break;
            case XI_RawButtonRelease:
                if (raw->detail == primary) machine.primary_release();
                break;
            case XI_RawMotion:
                // Raw motion has no screen position; ask for it.
                machine.motion(query_pointer(dpy).point, drag_threshold);
                break;
            case XI_RawKeyPress:
            case XI_RawKeyRelease: {
                const TriggerKey key = classify(dpy, raw->detail);
                // Ordinary keys stop here, which spares a round trip to the server for each.
                if (key == TriggerKey::Other) break;
                const PointerState pointer = query_pointer(dpy);
                // The mask counts logical buttons, so Button1Mask means the primary one even when
                // the buttons are swapped.
                TriggerInputs inputs{pointer.point, (pointer.mask & Button1Mask) != 0, drag_threshold};
                // The event's device is the master; sourceid names the slave it came from, which
                // is what the injected set holds.
                machine.key(key, ev.xcookie.evtype == XI_RawKeyPress, injected.count(raw->sourceid) != 0, inputs);
                break;
            }
            default:
                break;
        }
        XFreeEventData(dpy, &ev.xcookie);
    }
}

}  // namespace corvalind::linux_platform
