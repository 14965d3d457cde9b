/*
 * Plays a GTK host: a window with a focusable control above an XEmbed socket, whose X window id
 * the caller hands to the editor. Keys that reach the host arrive by two routes, an X event filter
 * and the window's handler for unused keys, and both add to one list that takeHostKeys empties.
 * GTK has no main loop running here, so the caller has to keep calling pump; the methods that
 * change the window also pump once themselves. Without a display the object stays empty and ok()
 * is false.
 */
#include "tools/editor/socket_host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace pvbeditor {

// GTK callbacks hold the address of this object, so it has to stay in place until the destructor
// has removed them.
struct SocketHost::State {
    GtkWidget* window = nullptr;
    GtkWidget* socket = nullptr;
    GtkWidget* other = nullptr;
    std::vector<std::string> keys;
};

namespace {

constexpr int kControlHeight = 24;

void noteKey(SocketHost::State* s, unsigned keyval) {
    const char* name = gdk_keyval_name(keyval);
    s->keys.push_back(name ? name : "?");
}

// Keys the editor hands to the host window: its shortcuts (space, l, as a DAW's transport and loop) are
// taken before GTK passes them on to the focused socket.
GdkFilterReturn onXEvent(GdkXEvent* raw, GdkEvent*, gpointer data) {
    auto* s = static_cast<SocketHost::State*>(data);
    const XEvent* e = static_cast<const XEvent*>(raw);
    // Only events sent by another client with XSendEvent count here; keys straight from the
    // keyboard take GTK's usual way.
    if (e->type != KeyPress || !e->xkey.send_event || !s->socket || !gtk_widget_get_window(s->socket)) return GDK_FILTER_CONTINUE;
    if (e->xkey.window != GDK_WINDOW_XID(gtk_widget_get_window(s->socket))) return GDK_FILTER_CONTINUE;
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Looked up without modifiers, so Shift+L is found as l too.
    const KeySym key = XkbKeycodeToKeysym(x, static_cast<KeyCode>(e->xkey.keycode), 0, 0);
    // Other keys go on to the focused socket, which hands them back to the editor.
    if (key != XK_space && key != XK_l) return GDK_FILTER_CONTINUE;
    noteKey(s, static_cast<unsigned>(key));
    // GTK does not see the event after this, so onUnusedKey cannot note the same key twice.
    return GDK_FILTER_REMOVE;
}

// A key no widget took: the host's own shortcut.
gboolean onUnusedKey(GtkWidget*, GdkEventKey* key, gpointer data) {
    noteKey(static_cast<SocketHost::State*>(data), key->keyval);
    return TRUE;
}

}

SocketHost::SocketHost(int width, int height, const std::string& title) : state(std::make_unique<State>()) {
    if (!gtk_init_check(nullptr, nullptr)) return;
    state->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(state->window), title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(state->window), FALSE);
    // The host's own control above the editor holds the keyboard focus at first, as a plug-in window's
    // tool bar does.
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    GtkWidget* control = gtk_drawing_area_new();
    gtk_widget_set_size_request(control, width, kControlHeight);
    gtk_widget_set_can_focus(control, TRUE);
    state->socket = gtk_socket_new();
    gtk_widget_set_size_request(state->socket, width, height);
    gtk_box_pack_start(GTK_BOX(box), control, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), state->socket, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(state->window), box);
    // Connected after the default handler, which offers the key to the focused widget first and
    // ends the signal if it was taken.
    g_signal_connect_after(state->window, "key-press-event", G_CALLBACK(onUnusedKey), state.get());
    gdk_window_add_filter(nullptr, onXEvent, state.get());
    gtk_widget_show_all(state->window);
    gtk_widget_grab_focus(control);
    gtk_window_present(GTK_WINDOW(state->window));
    pump();
}

SocketHost::~SocketHost() {
    if (!state->window) return;
    // Removed with the same arguments it was added with, before the state it points to is freed.
    gdk_window_remove_filter(nullptr, onXEvent, state.get());
    if (state->other) gtk_widget_destroy(state->other);
    gtk_widget_destroy(state->window);
    pump();
}

bool SocketHost::ok() const { return state->socket && gtk_widget_get_realized(state->socket); }

unsigned long SocketHost::socketWindow() const {
    return ok() ? static_cast<unsigned long>(gtk_socket_get_id(GTK_SOCKET(state->socket))) : 0;
}

void SocketHost::pump() {
    // Does not block: it returns as soon as no event is waiting.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void SocketHost::resize(int width, int height) {
    if (!ok()) return;
    // The window is not resizable by the user, so GTK keeps it at its requested size and it
    // shrinks as well as grows.
    gtk_widget_set_size_request(state->socket, width, height);
    pump();
}

void SocketHost::focusElsewhere() {
    if (!ok()) return;
    if (!state->other) {
        state->other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(state->other), "host main window");
        gtk_window_set_default_size(GTK_WINDOW(state->other), 200, 100);
        gtk_window_move(GTK_WINDOW(state->other), 1600, 900);
        gtk_widget_show_all(state->other);
    }
    // A current server time is passed because window managers may refuse the focus to a request
    // that looks old.
    gtk_window_present_with_time(GTK_WINDOW(state->other), gdk_x11_get_server_time(gtk_widget_get_window(state->window)));
    pump();
}

void SocketHost::activate() {
    if (!ok()) return;
    gtk_window_present_with_time(GTK_WINDOW(state->window), gdk_x11_get_server_time(gtk_widget_get_window(state->window)));
    pump();
}

std::vector<std::string> SocketHost::takeHostKeys() {
    std::vector<std::string> out;
    // The swap leaves the stored list empty, so each key is reported once.
    out.swap(state->keys);
    return out;
}

}
