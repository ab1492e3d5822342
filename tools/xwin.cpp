// xwin: the few window-manager chores the end-to-end test needs on a bare X
// display (Xvfb has no window manager): find a program's window, read where
// it is, ask it to close as a window manager would, read its icon and
// attention state.
//
//   xwin find TITLE [PID]            ids of the viewable top-level windows
//   xwin wait TITLE PID [MS]         the first such window, waiting up to MS
//   xwin geometry ID                 "X Y WIDTH HEIGHT" of its inside, on the screen
//   xwin close ID                    WM_PROTOCOLS / WM_DELETE_WINDOW
//   xwin icon ID                     sizes in _NET_WM_ICON ("48x48 ..."); fails if none
//   xwin keys TEXT                   gives the characters of TEXT keys of their own
//                                    (a Cyrillic letter's two cases share one)
//   xwin attention ID [MS]           "yes" once it asks for attention within MS, else "no" (fails)
//
// TITLE is UTF-8 and matched whole against _NET_WM_NAME (or WM_NAME).
//
// `keys` serves typing: xdotool types a character that no key produces by
// remapping a key for a moment, and a program that has not caught up with the
// remapping by the time the key arrives drops the character. Binding the
// letters before the programs start avoids that.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* display = nullptr;

Atom Intern(const char* name) { return XInternAtom(display, name, False); }

// The items of a window property of the given type and format, as longs or bytes.
template <class T>
std::vector<T> Property(Window window, Atom property, Atom type) {
    std::vector<T> items;
    long offset = 0;
    for (;;) {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, offset, 1 << 16, False, type, &actualType,
                               &actualFormat, &count, &left, &data) != Success)
            return items;
        if (actualType == type && data) {
            const T* begin = reinterpret_cast<const T*>(data);
            items.insert(items.end(), begin, begin + count);
        }
        if (data)
            XFree(data);
        // Offsets count 32-bit units whatever the format.
        offset += static_cast<long>(count * (actualFormat == 32 ? 4 : actualFormat / 8)) / 4;
        if (actualType != type || left == 0)
            return items;
    }
}

std::string Title(Window window) {
    std::vector<char> name = Property<char>(window, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"));
    if (name.empty())
        name = Property<char>(window, XA_WM_NAME, XA_STRING);
    return {name.begin(), name.end()};
}

std::optional<long> Pid(Window window) {
    std::vector<long> pid = Property<long>(window, Intern("_NET_WM_PID"), XA_CARDINAL);
    if (pid.empty())
        return std::nullopt;
    return pid.front();
}

std::vector<Window> Find(const std::string& title, std::optional<long> pid) {
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (Title(children[i]) != title)
            continue;
        if (pid && Pid(children[i]) != pid)
            continue;
        found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

bool AsksForAttention(Window window) {
    bool urgent = false;
    if (XWMHints* hints = XGetWMHints(display, window)) {
        urgent = (hints->flags & XUrgencyHint) != 0;
        XFree(hints);
    }
    const Atom demands = Intern("_NET_WM_STATE_DEMANDS_ATTENTION");
    for (long atom : Property<long>(window, Intern("_NET_WM_STATE"), XA_ATOM))
        urgent = urgent || static_cast<Atom>(atom) == demands;
    return urgent;
}

// A _NET_WM_STATE message that adds (1) or toggles (2) the attention state.
bool IsAttentionRequest(const XClientMessageEvent& message) {
    const Atom demands = Intern("_NET_WM_STATE_DEMANDS_ATTENTION");
    return message.message_type == Intern("_NET_WM_STATE") && (message.data.l[0] == 1 || message.data.l[0] == 2) &&
           (static_cast<Atom>(message.data.l[1]) == demands || static_cast<Atom>(message.data.l[2]) == demands);
}

// Lower and upper case of a Cyrillic letter share a key, as on a keyboard.
std::pair<unsigned long, unsigned long> CasePair(unsigned long point) {
    if (point >= 0x430 && point <= 0x44F)
        return {point, point - 0x20};
    if (point >= 0x410 && point <= 0x42F)
        return {point + 0x20, point};
    if (point >= 0x450 && point <= 0x45F)
        return {point, point - 0x50};
    if (point >= 0x400 && point <= 0x40F)
        return {point + 0x50, point};
    return {point, point};
}

// Binds each character of the UTF-8 text that no key produces yet to a key
// code that types nothing of use (unused, or a vendor media key).
int BindKeys(const std::string& text) {
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
    auto at = [&](int code, int level) -> KeySym& { return map[(code - first) * perCode + level]; };
    auto bound = [&](KeySym keysym) {
        for (int code = first; code <= last; ++code)
            for (int level = 0; level < perCode; ++level)
                if (at(code, level) == keysym)
                    return true;
        return false;
    };
    auto spare = [&](int code) {
        for (int level = 0; level < perCode; ++level)
            if (at(code, level) != NoSymbol && (at(code, level) & 0xFFFFFF00) != 0x1008FF00)
                return false;
        return true;
    };
    // A Unicode character's keysym is 0x1000000 + its code point.
    auto keysymOf = [](unsigned long point) -> KeySym { return point < 0x80 ? point : 0x1000000 + point; };
    int code = first;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        unsigned long point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (bound(keysymOf(point)))
            continue;
        while (code <= last && !spare(code))
            ++code;
        if (code > last) {
            std::fputs("xwin: no spare key codes left\n", stderr);
            XFree(map);
            return 1;
        }
        const auto [lower, upper] = CasePair(point);
        KeySym levels[2] = {keysymOf(lower), keysymOf(upper)};
        XChangeKeyboardMapping(display, code, 2, levels, 1);
        for (int level = 0; level < perCode; ++level)
            at(code, level) = level < 2 ? levels[level] : NoSymbol;
        ++code;
    }
    XFree(map);
    XSync(display, False);
    return 0;
}

int Usage() {
    std::fputs("usage: xwin find TITLE [PID] | wait TITLE PID [MS] | geometry ID | close ID | icon ID | attention ID [MS] | keys TEXT\n",
               stderr);
    return 2;
}

Window ParseId(const char* text) { return static_cast<Window>(std::strtoul(text, nullptr, 0)); }

// Errors of requests on a window that has just gone are answered, not fatal.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("xwin: cannot open the display\n", stderr);
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const std::string command = argv[1];

    if (command == "find" || command == "wait") {
        std::optional<long> pid;
        if (argc > 3)
            pid = std::strtol(argv[3], nullptr, 10);
        const auto limit = std::chrono::milliseconds(command == "wait" ? (argc > 4 ? std::atol(argv[4]) : 10000) : 0);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::vector<Window> windows = Find(argv[2], pid);
            if (command == "wait" && windows.size() > 1)
                windows.erase(windows.begin() + 1, windows.end());
            for (Window window : windows)
                std::printf("%lu\n", window);
            if (!windows.empty())
                return 0;
            if (std::chrono::steady_clock::now() >= deadline)
                return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    if (command == "keys")
        return BindKeys(argv[2]);

    const Window window = ParseId(argv[2]);
    if (command == "geometry") {
        XWindowAttributes attributes;
        Window child = 0;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            return 1;
        std::printf("%d %d %d %d\n", x, y, attributes.width, attributes.height);
        return 0;
    }
    if (command == "close") {
        const Atom protocols = Intern("WM_PROTOCOLS"), deleteWindow = Intern("WM_DELETE_WINDOW");
        bool takesDelete = false;
        for (long atom : Property<long>(window, protocols, XA_ATOM))
            takesDelete = takesDelete || static_cast<Atom>(atom) == deleteWindow;
        if (!takesDelete) {
            std::fputs("xwin: the window does not take WM_DELETE_WINDOW\n", stderr);
            return 1;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
        return 0;
    }
    if (command == "icon") {
        // _NET_WM_ICON: width, height, then width * height pixels, repeated.
        std::vector<long> icon = Property<long>(window, Intern("_NET_WM_ICON"), XA_CARDINAL);
        std::string sizes;
        for (std::size_t i = 0; i + 2 <= icon.size();) {
            const long width = icon[i], height = icon[i + 1];
            if (width <= 0 || height <= 0)
                break;
            if (!sizes.empty())
                sizes += ' ';
            sizes += std::to_string(width);
            sizes += 'x';
            sizes += std::to_string(height);
            i += 2 + static_cast<std::size_t>(width * height);
        }
        if (sizes.empty())
            return 1;
        std::printf("%s\n", sizes.c_str());
        return 0;
    }
    if (command == "attention") {
        // With no window manager, a request for attention is a _NET_WM_STATE
        // message to the root window that nobody acts on; watch for it, as
        // well as for the hints a program may set on its own window.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(argc > 3 ? std::atol(argv[3]) : 0);
        XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask | SubstructureNotifyMask);
        XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
        XSync(display, False);
        for (;;) {
            if (AsksForAttention(window)) {
                std::puts("yes");
                return 0;
            }
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage && event.xclient.window == window && IsAttentionRequest(event.xclient)) {
                    std::puts("yes");
                    return 0;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                std::puts("no");
                return 1;
            }
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        }
    }
    return Usage();
}
