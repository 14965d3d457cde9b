/*
 * Declares the binary contract between the browser host and the WebView2 runtime, so that a call
 * through an interface pointer lands in the right vtable slot. Method lists are macros, and one
 * expander turns each entry into a pure virtual function; a list's order and its interface's base
 * together fix the slot numbers. The enums, the colour struct and the assertions pin the sizes of
 * values that cross the boundary, and the ids name interfaces to QueryInterface. Control starts at
 * the entry point at the end, which yields an environment, then a controller, then the web view.
 */
#pragma once
// Our declarations of the WebView2 COM interfaces the browser host uses (and their bases), in vtable order.
// Every method is __stdcall and returns HRESULT; by-value structs (RECT, the tokens, the colour) stay by value.
#include <windows.h>
#include <eventtoken.h>
#include <oaidl.h>
#include <objidl.h>

#include <cstdint>

namespace webbridge {

// The fixed int32_t base matters because the runtime writes four bytes through the pointer given
// to get_PermissionKind. The numbers belong to the runtime and must not be renumbered. A value
// beyond this list, such as 13 from a newer runtime, is still valid for the type and simply
// matches none of the names.
typedef enum COREWEBVIEW2_PERMISSION_KIND : int32_t {
    COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
    COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
    COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
    COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
    COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
    COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
    // The one kind the host grants, in OnPermissionRequested.
    COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
    COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7,
    COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE = 8,
    COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY = 9,
    COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS = 10,
    COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES = 11,
    COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT = 12,
} COREWEBVIEW2_PERMISSION_KIND;

// The answer to a permission request. The host writes ALLOW or leaves the state untouched; DEFAULT
// leaves the decision to the runtime, which normally asks the user.
typedef enum COREWEBVIEW2_PERMISSION_STATE : int32_t {
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
    COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
} COREWEBVIEW2_PERMISSION_STATE;

// Decides how put_Bounds is read. At a rasterization scale of 1.5, a width of 800 stays 800
// physical pixels in the raw mode and becomes 1200 in the other. The host passes client area
// pixels, which fits the raw mode.
typedef enum COREWEBVIEW2_BOUNDS_MODE : int32_t {
    COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS = 0,
    COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE = 1,
} COREWEBVIEW2_BOUNDS_MODE;

// Argument of MoveFocus: NEXT and PREVIOUS enter the page as tabbing forwards or backwards would,
// PROGRAMMATIC just gives it the focus.
typedef enum COREWEBVIEW2_MOVE_FOCUS_REASON : int32_t {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
} COREWEBVIEW2_MOVE_FOCUS_REASON;

// Chooses the encoding that CapturePreview writes to its stream.
typedef enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int32_t {
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
} COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT;

// Only passed through; the values are not used here.
typedef int32_t COREWEBVIEW2_WEB_RESOURCE_CONTEXT;

// Alpha comes first in memory, so opaque red is 255, 255, 0, 0. The field order is part of the
// contract and must stay.
typedef struct COREWEBVIEW2_COLOR {
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
} COREWEBVIEW2_COLOR;

// RECT is four 32-bit numbers, 4 x 4 = 16 bytes, and the token is one 64-bit number. These types
// are passed by value, so another size would still compile but garble the arguments of a call.
static_assert(sizeof(RECT) == 16 && sizeof(EventRegistrationToken) == 8 && sizeof(COREWEBVIEW2_COLOR) == 4);
// BOOL is a 32-bit integer, not the one-byte C++ bool, and WCHAR is one UTF-16 unit. Swapping in
// bool for an out parameter would let the runtime write past it.
static_assert(sizeof(BOOL) == 4 && sizeof(WCHAR) == 2 && sizeof(COREWEBVIEW2_PERMISSION_KIND) == 4);

// Interfaces that only appear as parameters of slots this host never calls.

struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2RasterizationScaleChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
// Parameter of the entry point at the end; the browser host passes null for it.
struct ICoreWebView2EnvironmentOptions;

// Named ahead of their definitions because they refer to each other in circles: the web view takes
// a message handler, and that handler's Invoke takes the web view.
struct ICoreWebView2Environment;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller2;
struct ICoreWebView2Controller3;
struct ICoreWebView2;
struct ICoreWebView2Settings;
struct ICoreWebView2Settings2;
struct ICoreWebView2Settings3;
struct ICoreWebView2Settings4;
struct ICoreWebView2Settings5;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2Deferral;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;

// Method lists in vtable order (after IUnknown and the base), one X(name, (parameters)) each.
#define PVB_ICoreWebView2Environment_METHODS(X) \
    X(CreateCoreWebView2Controller, (HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler)) \
    X(CreateWebResourceResponse, (IStream *content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers, ICoreWebView2WebResourceResponse **response)) \
    X(get_BrowserVersionString, (LPWSTR *versionInfo)) \
    X(add_NewBrowserVersionAvailable, (ICoreWebView2NewBrowserVersionAvailableEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_NewBrowserVersionAvailable, (EventRegistrationToken token))

// The host implements this one and the runtime calls it. The error code has to be checked before
// the result, which is lent for the call; keeping it longer takes an AddRef.
#define PVB_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_METHODS(X) \
    X(Invoke, (HRESULT errorCode, ICoreWebView2Environment *result))

// Delivers the controller under the same terms. OnControllerCreated does keep it, and so adds a
// reference.
#define PVB_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_METHODS(X) \
    X(Invoke, (HRESULT errorCode, ICoreWebView2Controller *result))

// IUnknown fills slots 0 to 2, so these 23 methods take slots 3 to 25; Close, the 22nd, is slot
// 24. Entries the host does not call must stay, since removing one moves each later method up by a
// slot. Close shuts the browser down, and later calls on the controller fail. get_CoreWebView2
// returns a reference that the caller must release.
#define PVB_ICoreWebView2Controller_METHODS(X) \
    X(get_IsVisible, (BOOL *isVisible)) \
    X(put_IsVisible, (BOOL isVisible)) \
    X(get_Bounds, (RECT *bounds)) \
    X(put_Bounds, (RECT bounds)) \
    X(get_ZoomFactor, (double *zoomFactor)) \
    X(put_ZoomFactor, (double zoomFactor)) \
    X(add_ZoomFactorChanged, (ICoreWebView2ZoomFactorChangedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_ZoomFactorChanged, (EventRegistrationToken token)) \
    X(SetBoundsAndZoomFactor, (RECT bounds, double zoomFactor)) \
    X(MoveFocus, (COREWEBVIEW2_MOVE_FOCUS_REASON reason)) \
    X(add_MoveFocusRequested, (ICoreWebView2MoveFocusRequestedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_MoveFocusRequested, (EventRegistrationToken token)) \
    X(add_GotFocus, (ICoreWebView2FocusChangedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_GotFocus, (EventRegistrationToken token)) \
    X(add_LostFocus, (ICoreWebView2FocusChangedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_LostFocus, (EventRegistrationToken token)) \
    X(add_AcceleratorKeyPressed, (ICoreWebView2AcceleratorKeyPressedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_AcceleratorKeyPressed, (EventRegistrationToken token)) \
    X(get_ParentWindow, (HWND *parentWindow)) \
    X(put_ParentWindow, (HWND parentWindow)) \
    X(NotifyParentWindowPositionChanged, ()) \
    X(Close, ()) \
    X(get_CoreWebView2, (ICoreWebView2 **coreWebView2))

// Slots 26 and 27. They are needed even where only the next interface is used: without them
// put_RasterizationScale would move from slot 29 to 27 and a call would reach
// put_DefaultBackgroundColor.
#define PVB_ICoreWebView2Controller2_METHODS(X) \
    X(get_DefaultBackgroundColor, (COREWEBVIEW2_COLOR *value)) \
    X(put_DefaultBackgroundColor, (COREWEBVIEW2_COLOR value))

// Slots 28 to 35. The scale is a factor, so 1.5 means 150 percent. While monitor detection is on,
// the runtime adjusts the scale itself, which is why the host turns it off before writing its own.
#define PVB_ICoreWebView2Controller3_METHODS(X) \
    X(get_RasterizationScale, (double *scale)) \
    X(put_RasterizationScale, (double scale)) \
    X(get_ShouldDetectMonitorScaleChanges, (BOOL *value)) \
    X(put_ShouldDetectMonitorScaleChanges, (BOOL value)) \
    X(add_RasterizationScaleChanged, (ICoreWebView2RasterizationScaleChangedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_RasterizationScaleChanged, (EventRegistrationToken token)) \
    X(get_BoundsMode, (COREWEBVIEW2_BOUNDS_MODE *boundsMode)) \
    X(put_BoundsMode, (COREWEBVIEW2_BOUNDS_MODE boundsMode))

// These 58 methods take slots 3 to 60; Navigate, the third, is slot 5 and ExecuteScript, the 27th,
// is slot 29. An add_ method fills in a token, and the remove_ method of the same event needs that
// token to undo the registration. ExecuteScript and AddScriptToExecuteOnDocumentCreated return
// before their work is done and report through the handler.
#define PVB_ICoreWebView2_METHODS(X) \
    X(get_Settings, (ICoreWebView2Settings **settings)) \
    X(get_Source, (LPWSTR *uri)) \
    X(Navigate, (LPCWSTR uri)) \
    X(NavigateToString, (LPCWSTR htmlContent)) \
    X(add_NavigationStarting, (ICoreWebView2NavigationStartingEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_NavigationStarting, (EventRegistrationToken token)) \
    X(add_ContentLoading, (ICoreWebView2ContentLoadingEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_ContentLoading, (EventRegistrationToken token)) \
    X(add_SourceChanged, (ICoreWebView2SourceChangedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_SourceChanged, (EventRegistrationToken token)) \
    X(add_HistoryChanged, (ICoreWebView2HistoryChangedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_HistoryChanged, (EventRegistrationToken token)) \
    X(add_NavigationCompleted, (ICoreWebView2NavigationCompletedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_NavigationCompleted, (EventRegistrationToken token)) \
    X(add_FrameNavigationStarting, (ICoreWebView2NavigationStartingEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_FrameNavigationStarting, (EventRegistrationToken token)) \
    X(add_FrameNavigationCompleted, (ICoreWebView2NavigationCompletedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_FrameNavigationCompleted, (EventRegistrationToken token)) \
    X(add_ScriptDialogOpening, (ICoreWebView2ScriptDialogOpeningEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_ScriptDialogOpening, (EventRegistrationToken token)) \
    X(add_PermissionRequested, (ICoreWebView2PermissionRequestedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_PermissionRequested, (EventRegistrationToken token)) \
    X(add_ProcessFailed, (ICoreWebView2ProcessFailedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_ProcessFailed, (EventRegistrationToken token)) \
    X(AddScriptToExecuteOnDocumentCreated, (LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler *handler)) \
    X(RemoveScriptToExecuteOnDocumentCreated, (LPCWSTR id)) \
    X(ExecuteScript, (LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler *handler)) \
    X(CapturePreview, (COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream *imageStream, ICoreWebView2CapturePreviewCompletedHandler *handler)) \
    X(Reload, ()) \
    X(PostWebMessageAsJson, (LPCWSTR webMessageAsJson)) \
    X(PostWebMessageAsString, (LPCWSTR webMessageAsString)) \
    X(add_WebMessageReceived, (ICoreWebView2WebMessageReceivedEventHandler *handler, EventRegistrationToken *token)) \
    X(remove_WebMessageReceived, (EventRegistrationToken token)) \
    X(CallDevToolsProtocolMethod, (LPCWSTR methodName, LPCWSTR parametersAsJson, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler *handler)) \
    X(get_BrowserProcessId, (UINT32 *value)) \
    X(get_CanGoBack, (BOOL *canGoBack)) \
    X(get_CanGoForward, (BOOL *canGoForward)) \
    X(GoBack, ()) \
    X(GoForward, ()) \
    X(GetDevToolsProtocolEventReceiver, (LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver **receiver)) \
    X(Stop, ()) \
    X(add_NewWindowRequested, (ICoreWebView2NewWindowRequestedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_NewWindowRequested, (EventRegistrationToken token)) \
    X(add_DocumentTitleChanged, (ICoreWebView2DocumentTitleChangedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_DocumentTitleChanged, (EventRegistrationToken token)) \
    X(get_DocumentTitle, (LPWSTR *title)) \
    X(AddHostObjectToScript, (LPCWSTR name, VARIANT *object)) \
    X(RemoveHostObjectFromScript, (LPCWSTR name)) \
    X(OpenDevToolsWindow, ()) \
    X(add_ContainsFullScreenElementChanged, (ICoreWebView2ContainsFullScreenElementChangedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_ContainsFullScreenElementChanged, (EventRegistrationToken token)) \
    X(get_ContainsFullScreenElement, (BOOL *containsFullScreenElement)) \
    X(add_WebResourceRequested, (ICoreWebView2WebResourceRequestedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_WebResourceRequested, (EventRegistrationToken token)) \
    X(AddWebResourceRequestedFilter, (const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext)) \
    X(RemoveWebResourceRequestedFilter, (const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext)) \
    X(add_WindowCloseRequested, (ICoreWebView2WindowCloseRequestedEventHandler *eventHandler, EventRegistrationToken *token)) \
    X(remove_WindowCloseRequested, (EventRegistrationToken token))

// Slots 3 to 20, as getter and setter pairs. put_IsZoomControlEnabled governs zooming by keys and
// mouse wheel; pinch zoom has a switch of its own in ICoreWebView2Settings5. New settings belong
// to later interfaces in the chain, not at the end of this list.
#define PVB_ICoreWebView2Settings_METHODS(X) \
    X(get_IsScriptEnabled, (BOOL *isScriptEnabled)) \
    X(put_IsScriptEnabled, (BOOL isScriptEnabled)) \
    X(get_IsWebMessageEnabled, (BOOL *isWebMessageEnabled)) \
    X(put_IsWebMessageEnabled, (BOOL isWebMessageEnabled)) \
    X(get_AreDefaultScriptDialogsEnabled, (BOOL *areDefaultScriptDialogsEnabled)) \
    X(put_AreDefaultScriptDialogsEnabled, (BOOL areDefaultScriptDialogsEnabled)) \
    X(get_IsStatusBarEnabled, (BOOL *isStatusBarEnabled)) \
    X(put_IsStatusBarEnabled, (BOOL isStatusBarEnabled)) \
    X(get_AreDevToolsEnabled, (BOOL *areDevToolsEnabled)) \
    X(put_AreDevToolsEnabled, (BOOL areDevToolsEnabled)) \
    X(get_AreDefaultContextMenusEnabled, (BOOL *enabled)) \
    X(put_AreDefaultContextMenusEnabled, (BOOL enabled)) \
    X(get_AreHostObjectsAllowed, (BOOL *allowed)) \
    X(put_AreHostObjectsAllowed, (BOOL allowed)) \
    X(get_IsZoomControlEnabled, (BOOL *enabled)) \
    X(put_IsZoomControlEnabled, (BOOL enabled)) \
    X(get_IsBuiltInErrorPageEnabled, (BOOL *enabled)) \
    X(put_IsBuiltInErrorPageEnabled, (BOOL enabled))

// Slots 21 and 22. The getter hands over a string that the caller frees with CoTaskMemFree, while
// the setter only reads its argument.
#define PVB_ICoreWebView2Settings2_METHODS(X) \
    X(get_UserAgent, (LPWSTR *value)) \
    X(put_UserAgent, (LPCWSTR value))

// Slots 23 and 24, kept to hold the place between the interfaces around them.
#define PVB_ICoreWebView2Settings3_METHODS(X) \
    X(get_AreBrowserAcceleratorKeysEnabled, (BOOL *value)) \
    X(put_AreBrowserAcceleratorKeysEnabled, (BOOL value))

// Slots 25 to 28, two pairs, so the next interface begins at 29.
#define PVB_ICoreWebView2Settings4_METHODS(X) \
    X(get_IsPasswordAutosaveEnabled, (BOOL *value)) \
    X(put_IsPasswordAutosaveEnabled, (BOOL value)) \
    X(get_IsGeneralAutofillEnabled, (BOOL *value)) \
    X(put_IsGeneralAutofillEnabled, (BOOL value))

// The first slot is 3 + 18 + 2 + 2 + 4 = 29, counting IUnknown and the four lists before this one,
// and put_IsPinchZoomEnabled is slot 30. A miscount in an earlier list would misdirect this call.
#define PVB_ICoreWebView2Settings5_METHODS(X) \
    X(get_IsPinchZoomEnabled, (BOOL *value)) \
    X(put_IsPinchZoomEnabled, (BOOL value))

// BrowserHandler implements this Invoke, and its Args must match these parameter types exactly, or
// its override does not compile.
#define PVB_ICoreWebView2WebMessageReceivedEventHandler_METHODS(X) \
    X(Invoke, (ICoreWebView2 *sender, ICoreWebView2WebMessageReceivedEventArgs *args))

// TryGetWebMessageAsString fails when the page posted something other than a string;
// get_WebMessageAsJson covers other values too. Strings returned here belong to the caller, which
// frees them with CoTaskMemFree.
#define PVB_ICoreWebView2WebMessageReceivedEventArgs_METHODS(X) \
    X(get_Source, (LPWSTR *value)) \
    X(get_WebMessageAsJson, (LPWSTR *value)) \
    X(TryGetWebMessageAsString, (LPWSTR *value))

// Runs before the runtime settles the request, so the state written to args during the call counts
// as the answer.
#define PVB_ICoreWebView2PermissionRequestedEventHandler_METHODS(X) \
    X(Invoke, (ICoreWebView2 *sender, ICoreWebView2PermissionRequestedEventArgs *args))

// Slots 3 to 8. put_State must be called before Invoke returns, unless GetDeferral was used to
// postpone the decision.
#define PVB_ICoreWebView2PermissionRequestedEventArgs_METHODS(X) \
    X(get_Uri, (LPWSTR *uri)) \
    X(get_PermissionKind, (COREWEBVIEW2_PERMISSION_KIND *permissionKind)) \
    X(get_IsUserInitiated, (BOOL *isUserInitiated)) \
    X(get_State, (COREWEBVIEW2_PERMISSION_STATE *state)) \
    X(put_State, (COREWEBVIEW2_PERMISSION_STATE state)) \
    X(GetDeferral, (ICoreWebView2Deferral **deferral))

// Complete ends a postponed request. The host answers inside Invoke and takes no deferral.
#define PVB_ICoreWebView2Deferral_METHODS(X) \
    X(Complete, ())

// The result is JSON text, lent for the call: a script that yields 1 + 2 reports 3, a string
// arrives with its quotes, and undefined arrives as null.
#define PVB_ICoreWebView2ExecuteScriptCompletedHandler_METHODS(X) \
    X(Invoke, (HRESULT errorCode, LPCWSTR result))

// Same parameters as the list above with another meaning: the result is the id of the added
// script, which RemoveScriptToExecuteOnDocumentCreated takes.
#define PVB_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_METHODS(X) \
    X(Invoke, (HRESULT errorCode, LPCWSTR result))

// Turns X(Close, ()) into a pure virtual Close that takes nothing and returns HRESULT. The
// parameters travel in their own parentheses so that their commas do not split them into several
// macro arguments.
#define PVB_WV2_PURE(name, params) virtual HRESULT STDMETHODCALLTYPE name params = 0;

// The rules here hold for the structs below as well. No data member, virtual destructor or extra
// virtual function may be added, because each extra virtual would take a slot the runtime does not
// know. Lifetime is managed through AddRef and Release, never delete.
struct ICoreWebView2Environment : IUnknown {
    PVB_ICoreWebView2Environment_METHODS(PVB_WV2_PURE)
};
// Implemented through ComObject, which adds a virtual destructor of its own. That is harmless to
// the layout, because it comes in the derived class, after the slots declared here.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    PVB_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_METHODS(PVB_WV2_PURE)
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    PVB_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_METHODS(PVB_WV2_PURE)
};
// Its position, visibility and scale are set here, while page content is handled by ICoreWebView2.
struct ICoreWebView2Controller : IUnknown {
    PVB_ICoreWebView2Controller_METHODS(PVB_WV2_PURE)
};
// The base is the earlier controller, not IUnknown, which is what continues the slot numbering.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    PVB_ICoreWebView2Controller2_METHODS(PVB_WV2_PURE)
};
// A controller pointer must not be cast to this type. It has to be asked for with QueryInterface,
// since an older runtime may not have the extra slots.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
    PVB_ICoreWebView2Controller3_METHODS(PVB_WV2_PURE)
};
// Reached through the controller's get_CoreWebView2 and called on the UI thread that created it.
struct ICoreWebView2 : IUnknown {
    PVB_ICoreWebView2_METHODS(PVB_WV2_PURE)
};
// Comes from the web view's get_Settings, with a reference that the caller releases.
struct ICoreWebView2Settings : IUnknown {
    PVB_ICoreWebView2Settings_METHODS(PVB_WV2_PURE)
};
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    PVB_ICoreWebView2Settings2_METHODS(PVB_WV2_PURE)
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    PVB_ICoreWebView2Settings3_METHODS(PVB_WV2_PURE)
};
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
    PVB_ICoreWebView2Settings4_METHODS(PVB_WV2_PURE)
};
// Ends a chain of five interfaces. The host asks for this one directly and does not query the
// steps between.
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    PVB_ICoreWebView2Settings5_METHODS(PVB_WV2_PURE)
};
// One handler object can be registered for an event and outlive the browser, so it is
// reference-counted like the runtime's own objects.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    PVB_ICoreWebView2WebMessageReceivedEventHandler_METHODS(PVB_WV2_PURE)
};
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    PVB_ICoreWebView2WebMessageReceivedEventArgs_METHODS(PVB_WV2_PURE)
};
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
    PVB_ICoreWebView2PermissionRequestedEventHandler_METHODS(PVB_WV2_PURE)
};
// Supplied by the runtime for one request; the host reads the kind from it and writes the state
// back.
struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
    PVB_ICoreWebView2PermissionRequestedEventArgs_METHODS(PVB_WV2_PURE)
};
struct ICoreWebView2Deferral : IUnknown {
    PVB_ICoreWebView2Deferral_METHODS(PVB_WV2_PURE)
};
// ScriptCompletion implements this, one object per script.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    PVB_ICoreWebView2ExecuteScriptCompletedHandler_METHODS(PVB_WV2_PURE)
};
// The host passes null where this is expected, as it does not keep the script's id.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    PVB_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_METHODS(PVB_WV2_PURE)
};

#undef PVB_WV2_PURE

// Interface ids, as GUID initialisers.
inline constexpr GUID IID_ICoreWebView2Environment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// An inline variable is one object for the whole program, so its address can serve as the
// reference template argument that ComObject and BrowserHandler take.
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// A mistyped digit in an id still compiles and shows up only at run time, as E_NOINTERFACE or a
// handler that is not recognised.
inline constexpr GUID IID_ICoreWebView2Controller = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID IID_ICoreWebView2Controller2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// Asked for when the browser is configured and on each scale change; a refusal means the scale is
// left to the runtime.
inline constexpr GUID IID_ICoreWebView2Controller3 = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
inline constexpr GUID IID_ICoreWebView2 = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID IID_ICoreWebView2Settings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr GUID IID_ICoreWebView2Settings2 = {0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
inline constexpr GUID IID_ICoreWebView2Settings3 = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr GUID IID_ICoreWebView2Settings4 = {0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
// Asked for once, in configure, to turn pinch zoom off.
inline constexpr GUID IID_ICoreWebView2Settings5 = {0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventHandler = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventArgs = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventHandler = {0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventArgs = {0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
inline constexpr GUID IID_ICoreWebView2Deferral = {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
// The id that ScriptCompletion answers besides that of IUnknown.
inline constexpr GUID IID_ICoreWebView2ExecuteScriptCompletedHandler = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
// Has no struct here because configure only tests whether the web view answers it. Calling one of
// its methods would first need the whole chain of interfaces before it, in order.
inline constexpr GUID IID_ICoreWebView2_10 = {0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}};
inline constexpr GUID IID_ICoreWebView2EnvironmentOptions = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

// The environment entry point of WebView2's loader, provided by our own loader (webview2_loader.cpp): finds the
// installed Evergreen runtime and starts it. The completion arrives later on this thread's message loop.
HRESULT CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                 ICoreWebView2EnvironmentOptions* environmentOptions,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace webbridge
