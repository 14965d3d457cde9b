// The browser helper: a WebKitGTK view in a GTK 3 popup window that is reparented into the host's
// editor window, driven by the module over the socket it inherits.
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "webview/helper_protocol.h"

namespace {

using webbridge::HelperMessage;
using webbridge::HelperOp;

// navigate builds addresses with this scheme and serveResource answers them.
constexpr const char* kScheme = "pvb-resources";
// The shim below spells this name out in messageHandlers, so the two have to change together.
constexpr const char* kHandlerName = "pellionvb";

// Gives the page WebView2's postMessage and message events on top of WebKit's message handler.
constexpr const char* kChromeShim = R"((function() {
  if (window.chrome && window.chrome.webview) return;
  var handler = window.webkit.messageHandlers.pellionvb;
  var listeners = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function(m) { handler.postMessage(m); },
    addEventListener: function(type, f) { if (type === 'message') listeners.push(f); },
    removeEventListener: function(type, f) { var i = listeners.indexOf(f); if (i >= 0) listeners.splice(i, 1); }
  };
  Object.defineProperty(window.chrome.webview, '__deliver', {value: function(data) {
    listeners.slice().forEach(function(f) { try { f({data: data}); } catch (e) {} });
  }});
})();)";

struct Helper {
    int fd = -1;
    webbridge::HelperMessageReader reader;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* manager = nullptr;
    std::string resources;  // canonical, ends with '/'
    GtkWidget* dialog = nullptr;  // while the file dialog runs its own loop
    bool quitting = false;
};

Helper helper;

void quit() {
    if (helper.quitting) return;
    helper.quitting = true;
    // The dialog's loop is not the main loop: it ends as cancelled first.
    if (helper.dialog) gtk_dialog_response(GTK_DIALOG(helper.dialog), GTK_RESPONSE_CANCEL);
    // Before the main loop starts, the flag alone keeps it from starting.
    if (gtk_main_level() > 0) gtk_main_quit();
}

// Blocking send with a deadline: a module that stops reading for seconds is gone.
void send(const HelperMessage& message) {
    if (helper.fd < 0) return;
    const std::string frame = webbridge::encodeHelperMessage(message);
    size_t at = 0;
    while (at < frame.size()) {
        // One call may take just part of the frame, and at marks where to go on. MSG_NOSIGNAL
        // turns a closed peer into an error return; otherwise SIGPIPE would end the process.
        const ssize_t n = ::send(helper.fd, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The socket is non-blocking, so a full buffer shows up as EAGAIN. Each wait for room
            // lasts at most five seconds and starts anew after progress; a timeout or a failed
            // poll falls through to closing the socket.
            pollfd p{helper.fd, POLLOUT, 0};
            if (poll(&p, 1, 5000) > 0) continue;
        }
        ::close(helper.fd);
        helper.fd = -1;
        quit();
        return;
    }
}

// A path inside the resources folder after resolving links, or empty.
std::string insideResources(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath follows links and removes "..", so the comparison below sees the real location. A
    // null byte is refused because c_str() would end the path there and a different file would be
    // resolved.
    if (path.find('\0') != std::string::npos || !realpath(path.c_str(), resolved)) return {};
    std::string full = resolved;
    // The trailing slash in resources matters: with "/p/ui/", the path "/p/ui-old/a.js" does not
    // match, and neither does the folder itself, which resolves to "/p/ui".
    if (full.compare(0, helper.resources.size(), helper.resources) != 0) return {};
    return full;
}

const char* mimeType(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
        {".mjs", "text/javascript"},  {".css", "text/css"},          {".json", "application/json"},
        {".svg", "image/svg+xml"},    {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},      {".gif", "image/gif"},         {".webp", "image/webp"},
        {".woff", "font/woff"},       {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
        {".otf", "font/otf"},         {".wasm", "application/wasm"}, {".txt", "text/plain"}};
    // Compares the end of the path and respects case, so "A.PNG" gets the fallback type. The dot
    // is part of each entry, which keeps "x.mjs" from matching ".js".
    for (const auto& [ext, type] : types) {
        const size_t n = std::strlen(ext);
        if (path.size() >= n && path.compare(path.size() - n, n, ext) == 0) return type;
    }
    return "application/octet-stream";
}

void serveResource(WebKitURISchemeRequest* request, gpointer) {
    const char* requested = webkit_uri_scheme_request_get_path(request);
    std::string relative = requested ? requested : "";
    while (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
    const std::string path = insideResources(helper.resources + relative);
    gchar* contents = nullptr;
    gsize length = 0;
    // A path outside the folder, a directory and a missing or unreadable file all end in the same
    // error. The order matters: contents is allocated only if the last call succeeds, so this
    // branch has nothing to free.
    if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) ||
        !g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stream takes over contents and releases it with g_free. The request holds its own
    // reference to the stream, so the one created here is dropped below.
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), mimeType(path));
    g_object_unref(stream);
}

// File paths inside the resources folder load through the resources scheme; other files are refused.
void navigate(const std::string& url) {
    if (url.empty()) return;
    if (url[0] == '/') {
        const std::string path = insideResources(url);
        if (path.empty()) return;
        const std::string target = std::string(kScheme) + "://bundle/" + path.substr(helper.resources.size());
        webkit_web_view_load_uri(helper.view, target.c_str());
        return;
    }
    // Without a colon the whole text counts as the scheme, so a relative name such as "index.html"
    // matches nothing and is ignored. The comparison respects case.
    const std::string scheme = url.substr(0, url.find(':'));
    if (scheme == kScheme || scheme == "https" || scheme == "http") webkit_web_view_load_uri(helper.view, url.c_str());
}

void addInitScript(const std::string& script) {
    // Runs in every frame before the page's own scripts, but only in documents loaded after this
    // call, so init scripts have to be added before Navigate.
    WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(helper.manager, s);
    // The manager keeps its own reference.
    webkit_user_script_unref(s);
}

// Answers each Eval exactly once with its call id, on failure too, so the other side can match and
// finish the call. data is the string allocated in handle and is freed here on both paths.
void evalFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::string* id = static_cast<std::string*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        if (error) g_error_free(error);
        send({HelperOp::EvalDone, {*id, "0", ""}});
    } else {
        // undefined has no JSON form; it is reported as a success with "null", whereas a script
        // that throws gives no value and is reported with "0".
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        send({HelperOp::EvalDone, {*id, "1", json ? json : "null"}});
        g_free(json);
        g_object_unref(value);
    }
    delete id;
}

// Patterns match either case: "*.wav" also finds FILE.WAV.
std::string anyCase(const std::string& pattern) {
    // Each ASCII letter becomes a bracket pair and the rest is copied: "*.wav" turns into
    // "*.[wW][aA][vV]".
    std::string out;
    for (char c : pattern) {
        if (g_ascii_isalpha(c))
            out += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
        else
            out += c;
    }
    return out;
}

// Fields: call id, title, start folder, then (filter name, pattern) pairs; the first filter is selected.
void chooseFile(const HelperMessage& m) {
    if (m.fields.size() < 3) return;
    // The module waits from here on and ends a helper it no longer hears from.
    send({HelperOp::Alive, {}});
    GtkWidget* dialog = gtk_file_chooser_dialog_new(m.fields[1].c_str(), GTK_WINDOW(helper.window),
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    for (size_t i = 3; i + 1 < m.fields.size(); i += 2) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, m.fields[i].c_str());
        gtk_file_filter_add_pattern(filter, m.fields[i + 1] == "*.*" ? "*" : anyCase(m.fields[i + 1]).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        if (i == 3) gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    if (!m.fields[2].empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), m.fields[2].c_str());
    std::string chosen;
    const guint heartbeat = g_timeout_add(webbridge::kHelperHeartbeatMs, +[](gpointer) -> gboolean {
        send({HelperOp::Alive, {}});
        return G_SOURCE_CONTINUE;
    }, nullptr);
    helper.dialog = dialog;
    const bool accepted = !helper.quitting && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    helper.dialog = nullptr;
    if (accepted) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = name;
            g_free(name);
        }
    }
    g_source_remove(heartbeat);
    gtk_widget_destroy(dialog);
    send({HelperOp::FileChosen, {m.fields[0], chosen}});
}

void handle(const HelperMessage& m) {
    // A missing field reads as an empty string, so the cases below need no count check: an empty
    // number fails to parse and an empty address is ignored.
    const auto field = [&](size_t i) -> const std::string& {
        static const std::string none;
        return i < m.fields.size() ? m.fields[i] : none;
    };
    switch (m.op) {
    case HelperOp::AddInitScript:
        addInitScript(field(0));
        break;
    case HelperOp::Navigate:
        navigate(field(0));
        break;
    case HelperOp::Eval:
        // The evaluation finishes after m is gone, so the call id is copied to the heap for
        // evalFinished to send and delete.
        webkit_web_view_evaluate_javascript(helper.view, field(1).data(), static_cast<gssize>(field(1).size()),
                                            nullptr, nullptr, nullptr, evalFinished, new std::string(field(0)));
        break;
    case HelperOp::Resize: {
        const auto w = webbridge::fieldInteger(field(0)), h = webbridge::fieldInteger(field(1));
        // A missing, garbled or out-of-range size leaves the window as it is; the upper bound also
        // makes the casts to int lossless.
        if (w && h && *w > 0 && *h > 0 && *w <= 16384 && *h <= 16384) {
            // The size request is a lower limit for the window. It has to change first, or
            // shrinking from 800 to 600 pixels would stop at 800.
            gtk_widget_set_size_request(helper.window, static_cast<int>(*w), static_cast<int>(*h));
            gtk_window_resize(GTK_WINDOW(helper.window), static_cast<int>(*w), static_cast<int>(*h));
        }
        break;
    }
    case HelperOp::Visible:
        if (field(0) == "1")
            gtk_widget_show(helper.window);
        else
            gtk_widget_hide(helper.window);
        break;
    case HelperOp::Scale:
        // The page lays out in logical units: the zoom level is the ratio of pixels to them.
        if (const auto s = webbridge::fieldNumber(field(0)); s && *s > 0) webkit_web_view_set_zoom_level(helper.view, *s);
        break;
    case HelperOp::Title:
        gtk_window_set_title(GTK_WINDOW(helper.window), field(0).c_str());
        break;
    case HelperOp::ChooseFile:
        chooseFile(m);
        break;
    case HelperOp::Close:
        quit();
        break;
    // The helper's own operations, such as Ready, also pass the parser and are ignored when they
    // arrive here.
    default:
        break;
    }
}

// Reads until the socket is empty and handles every complete message before reading on. A closed
// peer (recv gives 0), a read error or a broken reader ends the helper.
gboolean onSocket(gint fd, GIOCondition condition, gpointer) {
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            if (!helper.reader.feed(chunk, static_cast<size_t>(n))) break;
            while (auto m = helper.reader.next()) handle(*m);
            if (helper.reader.broken()) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // An empty socket normally means waiting for more. After a hangup or error the condition
        // would stay set and call this again without end, so that case leaves the loop.
        if (n < 0 && errno == EAGAIN && !(condition & (G_IO_HUP | G_IO_ERR))) return G_SOURCE_CONTINUE;
        break;
    }
    quit();
    return G_SOURCE_REMOVE;
}

void onPageMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const std::string message = text ? text : "";
    g_free(text);
    send({HelperOp::PageMessage, {message}});
    // The page gets every message it posted back as a message event, after the call was handled.
    // Bytes that are not UTF-8 must not end the helper: they are echoed as U+FFFD.
    const std::string echo = "window.chrome.webview.__deliver(" +
                             nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    webkit_web_view_evaluate_javascript(helper.view, echo.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // The signal also reports the start, redirects and the commit of a load. The finished event
    // follows a failed load as well, so it does not prove that the page arrived.
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    send({HelperOp::LoadFinished, {uri ? uri : ""}});
}

gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // With FALSE the request goes to WebKit's default handling, which denies it.
    if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
    webkit_permission_request_allow(request);
    return TRUE;
}

// XEmbed: the host's window keeps the X focus; its embedder hands keys on while it gives us focus.
enum XEmbedMessage : long {
    kEmbeddedNotify = 0,
    kWindowActivate = 1,
    kWindowDeactivate = 2,
    kRequestFocus = 3,
    kFocusIn = 4,
    kFocusOut = 5,
};

struct Embedding {
    Atom xembed = None;
    Window parent = None;    // the host's window
    Window embedder = None;  // the parent, once it announced itself as an embedder
    bool focused = false;
    bool gtkFocused = false;
};

Embedding embedding;

// Tells GTK that the window gained or lost the keyboard, as the X server's focus events would.
void setKeyboardFocus(bool in) {
    if (embedding.gtkFocused == in || !helper.window) return;
    embedding.gtkFocused = in;
    GdkWindow* w = gtk_widget_get_window(helper.window);
    GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(w));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = in;
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(w))));
    gtk_main_do_event(e);
    gdk_event_free(e);
}

void sendXEmbed(Display* x, long message, Time time) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = embedding.embedder;
    e.xclient.message_type = embedding.xembed;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(time);
    e.xclient.data.l[1] = message;
    XSendEvent(x, embedding.embedder, False, NoEventMask, &e);
    XFlush(x);
}

// A key event the embedder passed on: GDK's XInput 2 path translates only the server's own events.
GdkFilterReturn translateKey(const XKeyEvent& k, GdkEvent* event) {
    // Keys the page forwarded to the host carry no time; one the host hands back again is dropped.
    if (k.time == CurrentTime) return GDK_FILTER_REMOVE;
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    event->key.type = k.type == KeyPress ? GDK_KEY_PRESS : GDK_KEY_RELEASE;
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(helper.window)));
    event->key.send_event = TRUE;
    event->key.time = static_cast<guint32>(k.time);
    event->key.state = k.state;
    event->key.hardware_keycode = static_cast<guint16>(k.keycode);
    event->key.group = static_cast<guint8>(gdk_x11_keymap_get_group_for_state(keymap, k.state));
    event->key.keyval = GDK_KEY_VoidSymbol;
    GdkModifierType consumed{};
    gdk_keymap_translate_keyboard_state(keymap, k.keycode, static_cast<GdkModifierType>(k.state), event->key.group,
                                        &event->key.keyval, nullptr, nullptr, &consumed);
    event->key.is_modifier = gdk_x11_keymap_key_is_modifier(keymap, k.keycode);
    event->key.length = 0;
    event->key.string = g_strdup("");
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    return GDK_FILTER_TRANSLATE;
}

GdkFilterReturn onXEvent(GdkXEvent* raw, GdkEvent* event, gpointer) {
    const XEvent* e = static_cast<const XEvent*>(raw);
    if ((e->type == KeyPress || e->type == KeyRelease) && e->xkey.send_event) {
        if (embedding.embedder == None) return GDK_FILTER_CONTINUE;
        return translateKey(e->xkey, event);
    }
    if (e->type != ClientMessage || e->xclient.message_type != embedding.xembed || e->xclient.format != 32)
        return GDK_FILTER_CONTINUE;
    switch (e->xclient.data.l[1]) {
    case kEmbeddedNotify:
        // data1 names the embedder: only the window we sit in is one.
        if (static_cast<Window>(e->xclient.data.l[3]) == embedding.parent) embedding.embedder = embedding.parent;
        break;
    case kWindowActivate:
        setKeyboardFocus(embedding.focused);
        break;
    case kWindowDeactivate:
        setKeyboardFocus(false);
        break;
    case kFocusIn:
        embedding.focused = true;
        setKeyboardFocus(true);
        break;
    case kFocusOut:
        embedding.focused = false;
        setKeyboardFocus(false);
        break;
    default:
        break;
    }
    return GDK_FILTER_REMOVE;
}

// An override-redirect window gets no focus from the window manager: an embedder is asked for it,
// a plain parent window has it set.
gboolean onButtonPress(GtkWidget*, GdkEventButton* button, gpointer) {
    GdkWindow* w = gtk_widget_get_window(helper.window);
    GdkDisplay* d = gtk_widget_get_display(helper.window);
    gdk_x11_display_error_trap_push(d);
    if (embedding.embedder != None)
        sendXEmbed(GDK_DISPLAY_XDISPLAY(d), kRequestFocus, button->time);
    else
        XSetInputFocus(GDK_DISPLAY_XDISPLAY(d), GDK_WINDOW_XID(w), RevertToParent, CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(d);
    return FALSE;
}

bool parseWindow(const char* text, unsigned long& out) {
    char* end = nullptr;
    // strtoul reports overflow only through errno and never clears it. Zero is refused because it
    // is no window and is also what text without digits gives.
    errno = 0;
    out = std::strtoul(text, &end, 10);
    return errno == 0 && end && *end == '\0' && out != 0;
}

}

// pellionvb-webview FD PARENT-PID PARENT-XID WIDTH HEIGHT RESOURCES-FOLDER DATA-FOLDER
int main(int argc, char** argv) {
    if (argc != 8) return 2;
    // Ends with the host process, so a crashed host leaves no helper behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (std::to_string(getppid()) != argv[2]) return 2;
    helper.fd = std::atoi(argv[1]);
    unsigned long parent = 0;
    if (helper.fd < 3 || !parseWindow(argv[3], parent)) return 2;
    const int width = std::max(1, std::atoi(argv[4])), height = std::max(1, std::atoi(argv[5]));
    char resolved[PATH_MAX];
    if (!realpath(argv[6], resolved)) resolved[0] = '\0';
    helper.resources = std::string(resolved) + "/";
    fcntl(helper.fd, F_SETFD, FD_CLOEXEC);
    fcntl(helper.fd, F_SETFL, fcntl(helper.fd, F_GETFL) | O_NONBLOCK);

    // WebKit misbehaves with the Wayland backend inside an X11 window; the module scales the page itself.
    gdk_set_allowed_backends("x11");
    setenv("GDK_SCALE", "1", 1);
    unsetenv("GDK_DPI_SCALE");
    // Memory of the web process and of this one, set before WebKit starts its processes; a value in the
    // environment already wins. The page's scripts are small: the interpreter alone runs them, and the
    // JIT's compilers, code and threads are not kept (about 4 MB of dirty memory, 9 MB private).
    setenv("JSC_useJIT", "0", 0);
    // Drawn without compositing, the page needs no DMA-BUF buffers between the two processes: the
    // plain shared-memory path keeps about 3 MB less.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    // Nothing in this process draws with GL then: GDK makes no context of its own (about 1 MB).
    setenv("GDK_GL", "disable", 0);
    if (!gtk_init_check(&argc, &argv)) return 3;
    // WebKit zooms by the display's DPI (Xft.dpi) on its own; the module's zoom already holds it.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 96 * 1024, nullptr);
    GdkDisplay* display = gdk_display_get_default();
    Display* x = GDK_DISPLAY_XDISPLAY(display);

    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", argv[7], "base-cache-directory",
                                        (std::string(argv[7]) + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, kScheme, serveResource, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    helper.manager = webkit_user_content_manager_new();
    g_signal_connect(helper.manager, (std::string("script-message-received::") + kHandlerName).c_str(),
                     G_CALLBACK(onPageMessage), nullptr);
    webkit_user_content_manager_register_script_message_handler(helper.manager, kHandlerName);
    addInitScript(kChromeShim);

    helper.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                               helper.manager, nullptr));
    // Composited drawing leaves an uncovered part of an idle page unpainted (the window's grey shows)
    // until the page changes; the page needs no GPU, and drawing without it costs less memory.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(helper.view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(helper.view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(helper.view, "permission-request", G_CALLBACK(onPermission), nullptr);

    helper.window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(helper.window), width, height);
    gtk_widget_set_size_request(helper.window, width, height);
    gtk_container_add(GTK_CONTAINER(helper.window), GTK_WIDGET(helper.view));
    // Before the view's own handler, which takes the press.
    g_signal_connect(helper.view, "button-press-event", G_CALLBACK(onButtonPress), nullptr);
    g_signal_connect(helper.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { quit(); }), nullptr);
    gtk_widget_realize(helper.window);

    const Window own = GDK_WINDOW_XID(gtk_widget_get_window(helper.window));
    gdk_x11_display_error_trap_push(display);
    embedding.xembed = XInternAtom(x, "_XEMBED", False);
    embedding.parent = parent;
    gdk_window_add_filter(gtk_widget_get_window(helper.window), onXEvent, nullptr);
    // Some hosts close their window when a child without this property appears in it; an XEmbed
    // embedder maps the window by it.
    const Atom xembedInfo = XInternAtom(x, "_XEMBED_INFO", False);
    const long info[2] = {0, 1};
    XChangeProperty(x, own, xembedInfo, xembedInfo, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
    XReparentWindow(x, own, parent, 0, 0);
    XSync(x, False);
    if (gdk_x11_display_error_trap_pop(display) != 0) return 4;  // the parent window is gone
    gtk_widget_show_all(helper.window);

    g_unix_fd_add(helper.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onSocket, nullptr);
    // The host's end (PR_SET_PDEATHSIG) goes the same way out as a closed socket.
    g_unix_signal_add(SIGTERM, +[](gpointer) -> gboolean {
        quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    send({HelperOp::Ready, {std::to_string(own)}});
    if (!helper.quitting) gtk_main();
    // Nothing more is drawn; skip tearing WebKit down.
    if (helper.fd >= 0) ::close(helper.fd);
    // WebKit's processes are in the helper's group: none outlives it, stopped or not.
    if (getpgrp() == getpid()) kill(0, SIGKILL);
    std::_Exit(0);
}
