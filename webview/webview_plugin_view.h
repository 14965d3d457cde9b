#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "public.sdk/source/vst/vsteditcontroller.h"
#include "webview/bindings.h"
#include "webview/create_webview.h"
#include "webview/page_scripting.h"
#include "webview/webview.h"

namespace webbridge {

// An editor view that shows a web page: attaching it creates the browser in the host's window; once
// the browser is ready every Bindings object binds its page functions, then the page loads.
class WebviewPluginView : public Steinberg::Vst::EditorView, public IPageScripting {
public:
    // title must outlive the view; an empty url means index.html of the resources folder.
    WebviewPluginView(Steinberg::Vst::EditController* controller, const std::string& title,
                      std::vector<Bindings*> bindings, Steinberg::ViewRect* size = nullptr, std::string url = {});
    ~WebviewPluginView() override;

    void attachedToParent() override;
    void removedFromParent() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;

    // Values not greater than 0 are ignored.
    void SetScaleFactor(double scale);
    Steinberg::tresult PLUGIN_API evaluateScript(const char* script, Completion completion, void* context) override;

    OBJ_METHODS(WebviewPluginView, EditorView)
    DEFINE_INTERFACES
    DEF_INTERFACE(IPageScripting)
    END_DEFINE_INTERFACES(EditorView)
    REFCOUNT_METHODS(EditorView)

    // The owned browser, null before the first attach or when it could not be created.
    Webview* browser() const { return webview.get(); }

protected:
    // The platform's browser; tests replace it.
    virtual std::unique_ptr<Webview> createBrowser(void* parent, WebviewCreatedCallback created);
    void OnWebviewCreated(Webview* webview);

    std::mutex mutex;

private:
    const std::string& title;
    std::unique_ptr<Webview> webview;
    std::vector<Bindings*> bindings;
    std::string url;
    double scaleFactor = 1.0;
};

}
