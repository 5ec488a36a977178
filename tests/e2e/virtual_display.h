#pragma once
// An X server of the test's own (Xvfb) and a small X client that finds the
// program's windows by title and asks them to close as a window manager does.
// The program runs on it through Qt's xcb platform; there is no window manager.

#include <xcb/xcb.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace e2e {

// It chooses a free display number and tells it; display stays empty when it
// cannot start.
struct Xvfb {
    QProcess process;
    QString display;

    // screen: width x height x depth.
    explicit Xvfb(const char* screen = "1366x768x24") {
        process.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
             QStringLiteral("-screen"), QStringLiteral("0"), QString::fromLatin1(screen)});
        if (!process.waitForStarted(10000)) return;
        // The number comes once the server accepts clients.
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(30000)) out += process.readAllStandardOutput();
        if (out.contains('\n')) display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    }
    ~Xvfb() { stop(); }
    // The display goes away: its clients lose their connection.
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // What a program child needs to show its windows here through Qt's xcb platform.
    QProcessEnvironment programEnvironment() const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }
};

struct XClient {
    xcb_connection_t* c;

    explicit XClient(const QString& display) : c(xcb_connect(display.toLatin1().constData(), nullptr)) {}
    ~XClient() { xcb_disconnect(c); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return xcb_connection_has_error(c) == 0; }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    // The windows on the screen (mapped below the root: there is no window
    // manager) that have a title; Qt's hidden helper windows have titles too.
    std::vector<std::pair<xcb_window_t, QString>> titles() {
        std::vector<std::pair<xcb_window_t, QString>> out;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t name = atom("_NET_WM_NAME");
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            if (!viewable) continue;
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
            if (p && xcb_get_property_value_length(p) > 0) {
                out.emplace_back(children[i], QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(p)),
                                                                xcb_get_property_value_length(p)));
            }
            free(p);
        }
        free(tree);
        return out;
    }

    // What a window manager sends when the user clicks the close box.
    void askToClose(xcb_window_t window) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = atom("WM_PROTOCOLS");
        ev.data.data32[0] = atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
    }

    // Waits for a titled window whose title contains part; its id and title.
    std::pair<xcb_window_t, QString> waitForTitle(const QString& part) {
        std::pair<xcb_window_t, QString> found{XCB_WINDOW_NONE, {}};
        (void)QTest::qWaitFor(
            [&] {
                for (const auto& t : titles())
                    if (t.second.contains(part)) found = t;
                return found.first != XCB_WINDOW_NONE;
            },
            60000);
        return found;
    }
};

}  // namespace e2e
