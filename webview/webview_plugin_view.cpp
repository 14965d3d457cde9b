/*
 * Keeps an embedded browser alive behind a plug-in editor view. Attaching creates the browser when
 * there is none yet; its created callback binds the page functions and starts navigation, and
 * removal terminates the browser but keeps the object. Size, scale, focus and script calls are
 * forwarded while a browser exists, and the scale is also remembered for one created later. The
 * mutex covers storing the pointer and the size and scale calls, not the browser's creation or
 * destruction.
 */
#include "webview/webview_plugin_view.h"

namespace webbridge {

using namespace Steinberg;

WebviewPluginView::WebviewPluginView(Vst::EditController* controller, const std::string& titleText,
                                     std::vector<Bindings*> bindingList, ViewRect* size, std::string pageUrl)
    : EditorView(controller, size), title(titleText), bindings(std::move(bindingList)), url(std::move(pageUrl)) {}

WebviewPluginView::~WebviewPluginView() {
    // Declared outside the locked block, so the browser is destroyed after the mutex is released.
    std::unique_ptr<Webview> doomed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        doomed = std::move(webview);
    }
}

std::unique_ptr<Webview> WebviewPluginView::createBrowser(void* parent, WebviewCreatedCallback created) {
    WebviewHost host;
    host.frame = plugFrame.get();
    host.context = controller ? controller->getHostContext() : nullptr;
    return CreateWebview(parent, false, std::move(created), host);
}

void WebviewPluginView::attachedToParent() {
    if (webview) {
        EditorView::attachedToParent();
        return;
    }
    // Created before the lock is taken, so a callback that arrives during creation does not run
    // with the mutex held.
    std::unique_ptr<Webview> created = createBrowser(systemWindow, [this](Webview* w) { OnWebviewCreated(w); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        webview = std::move(created);
        if (webview) webview->SetScaleFactor(scaleFactor);
    }
    EditorView::attachedToParent();
}

void WebviewPluginView::removedFromParent() {
    if (webview) webview->Terminate();
    EditorView::removedFromParent();
}

void WebviewPluginView::OnWebviewCreated(Webview* w) {
    // Binding comes before navigation so that the first page finds its functions. The parameter is
    // used because the member is still null if the callback runs inside createBrowser.
    for (Bindings* b : bindings)
        if (b) b->Bind(w);
    w->SetTitle(title);
    w->SetViewSize(rect.getWidth(), rect.getHeight(), SizeHint::Fixed);
    if (!url.empty())
        w->Navigate(url);
    else
        w->Navigate(w->GetResourcesPath() + "/index.html");
}

tresult PLUGIN_API WebviewPluginView::isPlatformTypeSupported(FIDString) { return kResultTrue; }

tresult PLUGIN_API WebviewPluginView::onSize(ViewRect* newSize) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (webview && newSize) webview->SetViewSize(newSize->getWidth(), newSize->getHeight(), SizeHint::None);
    }
    return CPluginView::onSize(newSize);
}

tresult PLUGIN_API WebviewPluginView::onFocus(TBool state) {
    if (webview) webview->SetVisible(state != 0);
    return kResultOk;
}

tresult PLUGIN_API WebviewPluginView::setFrame(IPlugFrame* frame) {
    if (plugFrame.get() != frame) plugFrame = frame;
    return kResultTrue;
}

tresult PLUGIN_API WebviewPluginView::canResize() { return kResultFalse; }

void WebviewPluginView::SetScaleFactor(double scale) {
    // The negated comparison refuses NaN as well as zero and negative values.
    if (!(scale > 0)) return;
    std::lock_guard<std::mutex> lock(mutex);
    scaleFactor = scale;
    if (webview) webview->SetScaleFactor(scale);
}

tresult PLUGIN_API WebviewPluginView::evaluateScript(const char* script, Completion completion, void* context) {
    if (!script || !webview) return kResultFalse;
    webview->EvalJS(script, [completion, context](const nlohmann::json& result) {
        // The text lives only while the completion runs. Invalid UTF-8 is replaced, where dump
        // would otherwise throw.
        if (completion) completion(context, result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    });
    return kResultOk;
}

}
