/*
 * Raises this program's window on X11 through a private xcb connection. ActivateOnX11 takes the
 * time from the startup ID, or asks the server for it with a property change. It then sends
 * _NET_ACTIVE_WINDOW to the root when the window manager lists that atom, or restacks and focuses
 * the window itself. A given startup ID's launch feedback is ended with a remove message. A final
 * round trip runs before the connection closes.
 */
#include "shell/x11_activation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string_view>
#include <vector>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

namespace zbg {
namespace {

// How long the X server may take to answer before the activation is given up.
constexpr int kServerWaitMs = 2000;

// xcb hands back replies and events in memory the caller must free, so each is wrapped with
// std::free as its deleter.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPtr<Reply> Owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// A connection of its own to the display Qt uses: its events are read here, not by Qt's reader.
class XConnection {
public:
    XConnection() {
        int screenNumber = 0;
        // A null display name takes the display from DISPLAY; screenNumber comes back as its
        // default screen, whose root is found by stepping the screen list that many times.
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        // If the list is shorter than screenNumber, root_ stays XCB_NONE and Usable is false.
        if (screens.rem > 0) {
            root_ = screens.data->root;
        }
    }
    ~XConnection() { xcb_disconnect(connection_); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Usable() const { return xcb_connection_has_error(connection_) == 0 && root_ != XCB_NONE; }
    xcb_connection_t* Get() const { return connection_; }
    xcb_window_t Root() const { return root_; }

    xcb_atom_t Atom(std::string_view name) const {
        // With only_if_exists 0 the server creates the atom if it has none by that name; a failed
        // request gives XCB_NONE.
        const auto reply = Owned(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // The server's time now: the time stamp of a property change on a window of this connection.
    xcb_timestamp_t ServerTime() const {
        const xcb_window_t window = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // Appending zero bytes changes nothing, but the server still sends a PropertyNotify, which
        // carries its current time.
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(connection_);
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        pollfd wait{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (time == XCB_CURRENT_TIME && xcb_connection_has_error(connection_) == 0) {
            auto event = Owned(xcb_poll_for_event(connection_));
            if (!event) {
                // A poll timeout or error leaves time as XCB_CURRENT_TIME, and the caller sends
                // that.
                if (poll(&wait, 1, kServerWaitMs) <= 0) {
                    break;
                }
                continue;
            }
            // The top bit marks events sent with SendEvent; masking it matches those too.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (change->window == window) {
                    time = change->time;
                }
            }
        }
        xcb_destroy_window(connection_, window);
        return time;
    }

    // The window manager says it takes activation requests.
    bool ManagerActivates() const {
        const xcb_atom_t supported = Atom("_NET_SUPPORTED");
        const xcb_atom_t activeWindow = Atom("_NET_ACTIVE_WINDOW");
        const auto reply = Owned(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
        if (!reply || reply->format != 32) {
            return false;
        }
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The value length is in bytes, so dividing by 4 gives the number of 32-bit atoms.
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        return std::find(atoms, atoms + count, activeWindow) != atoms + count;
    }

    void SendToRoot(const xcb_client_message_event_t& message, std::uint32_t eventMask) const {
        xcb_send_event(connection_, 0, root_, eventMask, reinterpret_cast<const char*>(&message));
    }

    // Waits until the server has handled every request sent so far.
    void Sync() const { Owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
};

xcb_client_message_event_t ClientMessage(xcb_window_t window, xcb_atom_t type, std::uint8_t format) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = format;
    message.window = window;
    message.type = type;
    return message;
}

// The message in pieces of 20 bytes, its closing NUL included, as the notification protocol sends it.
void SendStartupMessage(const XConnection& x, const QByteArray& text) {
    const xcb_atom_t begin = x.Atom("_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = x.Atom("_NET_STARTUP_INFO");
    const QByteArray bytes = text + '\0';
    // Example: "remove: ID=a" is 12 bytes, 13 with the NUL, and goes as one BEGIN piece; 46 bytes
    // go as pieces at 0, 20 and 40, the last copying 6 bytes over data8 left zeroed by
    // ClientMessage.
    for (qsizetype sent = 0; sent < bytes.size(); sent += 20) {
        xcb_client_message_event_t piece = ClientMessage(x.Root(), sent == 0 ? begin : more, 8);
        std::memcpy(piece.data.data8, bytes.constData() + sent,
                    static_cast<std::size_t>(std::min<qsizetype>(20, bytes.size() - sent)));
        x.SendToRoot(piece, XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
}

} // namespace

unsigned long StartupIdTime(const std::string& startupId) {
    const std::size_t mark = startupId.rfind("_TIME");
    if (mark == std::string::npos) {
        return 0;
    }
    unsigned long time = 0;
    std::size_t digits = 0;
    // Example: "host_TIME4567" gives 4567; digits stop at the first non-digit, and "_TIMEx" gives
    // 0.
    for (std::size_t i = mark + 5; i < startupId.size() && startupId[i] >= '0' && startupId[i] <= '9'; ++i) {
        time = time * 10 + static_cast<unsigned long>(startupId[i] - '0');
        // X times are 32-bit: more digits are no time.
        if (++digits > 10 || time > 0xffffffffUL) {
            return 0;
        }
    }
    return time;
}

QByteArray StartupRemoveMessage(const std::string& startupId) {
    QByteArray value = QByteArray::fromStdString(startupId);
    if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
        // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes
        // are not doubled again: a"b becomes "a\"b".
        value.replace('\\', "\\\\").replace('"', "\\\"");
        value = '"' + value + '"';
    }
    return "remove: ID=" + value;
}

bool ActivateOnX11(QWidget* window, const std::string& startupId) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || window == nullptr) {
        return false;
    }
    const XConnection x;
    if (!x.Usable()) {
        return false;
    }
    // The launch of the second start, when the desktop said when it was; else now.
    xcb_timestamp_t time = static_cast<xcb_timestamp_t>(StartupIdTime(startupId));
    // XCB_CURRENT_TIME is 0, so an ID without a time or with time 0 asks the server.
    if (time == XCB_CURRENT_TIME) {
        time = x.ServerTime();
    }
    const auto client = static_cast<xcb_window_t>(window->winId());
    if (x.ManagerActivates()) {
        // Source 1: an application asks, with the time of the user's action that led to it.
        xcb_client_message_event_t activate = ClientMessage(client, x.Atom("_NET_ACTIVE_WINDOW"), 32);
        // Source 1 and the time fill data32[0] and [1]; the other words stay zero.
        activate.data.data32[0] = 1;
        activate.data.data32[1] = time;
        x.SendToRoot(activate, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x.Get(), client, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // With XCB_INPUT_FOCUS_PARENT the focus reverts to the window's parent if the window
        // becomes unviewable.
        xcb_set_input_focus(x.Get(), XCB_INPUT_FOCUS_PARENT, client, time);
    }
    if (!startupId.empty()) {
        SendStartupMessage(x, StartupRemoveMessage(startupId));
    }
    // The round trip makes the server handle every queued request before the connection closes at
    // the end of this scope.
    x.Sync();
    return true;
}

} // namespace zbg
