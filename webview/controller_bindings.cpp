/*
 * Lets a web page call an edit controller by function name and receive parameter changes in
 * return. The constructor turns a table of member functions into named callables, Bind hands them
 * to a webview, and each call then arrives as a JSON argument array whose checks throw on bad
 * input. Subscribing attaches one shared proxy to a parameter; when the parameter reports a
 * change, the proxy runs a script in the current page. Bind has to come first, because it creates
 * the proxy, and the list of subscribed ids is what lets the destructor take the proxy off again.
 */
#include "webview/controller_bindings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/vst/utility/stringconvert.h"
#include "webview/parameter_to_json.h"

namespace webbridge {

using nlohmann::json;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A missing or mistyped argument fails the call: the bridge then sends no reply.
[[noreturn]] void failCall() { throw std::invalid_argument("page call arguments"); }

// The result refers into args, so it lives no longer than the argument array. With [5] as args,
// index 0 yields 5 and index 1 throws.
const json& argument(const json& args, size_t index) {
    if (!args.is_array() || args.size() <= index) failCall();
    return args[index];
}

// Ids from numbers (floating values truncated) or booleans.
ParamID idFrom(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1u : 0u;
    // Wider values keep their low 32 bits: 4294967297 becomes 1.
    if (value.is_number_unsigned()) return static_cast<ParamID>(value.get<uint64_t>());
    // Negative ids wrap, so -1 becomes 4294967295.
    if (value.is_number_integer()) return static_cast<ParamID>(value.get<int64_t>());
    if (value.is_number_float()) {
        // Truncation goes toward zero: 7.9 names parameter 7 and -0.5 names parameter 0. NaN
        // survives it and fails the range test below.
        const double v = std::trunc(value.get<double>());
        // Out-of-range doubles have no defined conversion; they name no parameter.
        if (!(v >= -2147483648.0 && v < 4294967296.0)) return 0xFFFFFFFFu;
        // A negative double has no defined conversion to an unsigned type, so it goes through
        // int64_t and wraps there: -1.0 becomes 4294967295, the same as the integer -1.
        return v < 0 ? static_cast<ParamID>(static_cast<int64_t>(v)) : static_cast<ParamID>(v);
    }
    failCall();
}

ParamID idArgument(const json& args, size_t index) { return idFrom(argument(args, index)); }

// Stricter than idFrom: booleans throw here. The range is not checked, so a normalized value
// outside 0 to 1 reaches the controller as it is.
double valueArgument(const json& args, size_t index) {
    const json& value = argument(args, index);
    if (!value.is_number()) failCall();
    return value.get<double>();
}

// String attributes hold at most 127 UTF-16 units; longer texts are cut at a character boundary.
std::u16string attributeText(const std::string& utf8) {
    std::u16string text = StringConvert::convert(utf8);
    if (text.size() > 127) {
        size_t keep = 127;
        // Unit 126 is the last one kept. If it is a high surrogate, its partner sits at 127 and
        // would be cut off, so only 126 units remain.
        if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
        text.resize(keep);
    }
    return text;
}

// The JSON type picks the attribute type. JSON.stringify writes 1.0 as 1, so a whole number from a
// page can arrive as an integer attribute even where the page means a float. Null, arrays and
// objects match no branch and set nothing.
void setAttribute(IAttributeList* attributes, const std::string& key, const json& value) {
    const char* id = key.c_str();
    if (value.is_number_float()) {
        attributes->setFloat(id, value.get<double>());
    } else if (value.is_boolean()) {
        attributes->setInt(id, value.get<bool>() ? 1 : 0);
    } else if (value.is_number_unsigned()) {
        // The attribute is signed: values above 9223372036854775807 turn negative.
        attributes->setInt(id, static_cast<int64>(value.get<uint64_t>()));
    } else if (value.is_number_integer()) {
        attributes->setInt(id, value.get<int64_t>());
    } else if (value.is_string()) {
        const std::u16string text = attributeText(value.get_ref<const std::string&>());
        attributes->setString(id, text.c_str());
    }
}

}

ParameterDependenciesProxy::~ParameterDependenciesProxy() = default;

// The JSON text goes into the script unquoted, where JavaScript reads it as an object literal. The
// strict handler makes dump throw on invalid UTF-8, and the catch keeps that exception from
// travelling into the code that changed the parameter.
void PLUGIN_API ParameterDependenciesProxy::update(FUnknown* changedUnknown, int32 message) {
    if (webview == nullptr || message != IDependent::kChanged || changedUnknown == nullptr) return;
    auto* parameter = FCast<Parameter>(changedUnknown);
    if (parameter == nullptr) return;
    try {
        const std::string text =
            ParameterToJson(parameter).dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
        webview->EvalJS("notifyParameterChange(" + text + ");", [](const json&) {});
    } catch (...) {
        // A title that is not valid UTF-8 cannot be sent; the change is not pushed.
    }
}

// Each callable captures this as a plain pointer, so the object has to outlive every webview that
// can still call it. A copied object would carry callables that still act on the first one, hence
// the deleted copy operations.
WebviewControllerBindings::WebviewControllerBindings(EditController* controller) : controller(controller) {
    using Member = json (WebviewControllerBindings::*)(Webview*, const json&);
    const std::pair<const char*, Member> table[] = {
        {"getParameterObject", &WebviewControllerBindings::getParameterObject},
        {"getParameterObjects", &WebviewControllerBindings::getParameterObjects},
        {"subscribeParameter", &WebviewControllerBindings::subscribeParameter},
        {"setParamNormalized", &WebviewControllerBindings::setParamNormalized},
        {"normalizedParamToPlain", &WebviewControllerBindings::normalizedParamToPlain},
        {"getParamNormalized", &WebviewControllerBindings::getParamNormalized},
        {"beginEdit", &WebviewControllerBindings::beginEdit},
        {"performEdit", &WebviewControllerBindings::performEdit},
        {"endEdit", &WebviewControllerBindings::endEdit},
        {"getParameterCount", &WebviewControllerBindings::getParameterCount},
        {"getSelectedUnit", &WebviewControllerBindings::getSelectedUnit},
        {"selectUnit", &WebviewControllerBindings::selectUnit},
        {"sendMessage", &WebviewControllerBindings::sendMessage},
    };
    for (const auto& entry : table) {
        // Copied out of the entry so that the closure owns its value; the table is gone when the
        // constructor returns.
        const Member member = entry.second;
        functions.emplace_back(entry.first, [this, member](Webview* webview, int32_t, const std::string&,
                                                           const json& args) { return (this->*member)(webview, args); });
    }
}

// The controller must still be alive here, since its parameters are looked up once more. The proxy
// is a member and is freed after this body, when no parameter found by its id refers to it.
WebviewControllerBindings::~WebviewControllerBindings() { UnsubscribeAll(); }

// A later webview gets the existing proxy. Parameters hold a plain pointer to it from
// subscribeParameter, so replacing it would leave them with a dangling one, while redirecting it
// carries all subscriptions over to the new page.
void WebviewControllerBindings::Bind(Webview* webview) {
    for (const auto& [name, function] : functions) webview->BindFunction(name, function);
    if (proxy)
        proxy->setWebview(webview);
    else
        proxy = std::make_unique<ParameterDependenciesProxy>(webview);
}

// Needed before the webview is destroyed, because the proxy keeps a plain pointer to it. With null
// set, update returns at its first test.
void WebviewControllerBindings::DetachWebview() {
    if (proxy) proxy->setWebview(nullptr);
}

void WebviewControllerBindings::UnsubscribeAll() {
    // Only ids are stored, so each parameter is looked up again; an id the controller no longer
    // knows is skipped.
    if (proxy && controller)
        for (ParamID id : subscribed)
            if (Parameter* parameter = controller->getParameterObject(id)) parameter->removeDependent(proxy.get());
    subscribed.clear();
}

json WebviewControllerBindings::getParameterObject(Webview*, const json& args) {
    Parameter* parameter = controller->getParameterObject(idArgument(args, 0));
    return parameter ? ParameterToJson(parameter) : json();
}

// The reply is indexed by parameter id, not by position in the request: asking for [2, 5] gives
// six elements with null at 0, 1, 3 and 4. Unknown ids are left out, duplicates fill the same
// slot, and null comes back when no id is known.
json WebviewControllerBindings::getParameterObjects(Webview*, const json& args) {
    const json& ids = argument(args, 0);
    if (!ids.is_array()) failCall();
    std::vector<std::pair<ParamID, Parameter*>> found;
    for (const json& value : ids) {
        const ParamID id = idFrom(value);
        if (Parameter* parameter = controller->getParameterObject(id)) found.emplace_back(id, parameter);
    }
    if (found.empty()) return json();
    ParamID largest = 0;
    for (const auto& entry : found) largest = std::max(largest, entry.first);
    json result = json::array();
    result.get_ref<json::array_t&>().resize(size_t(largest) + 1);
    for (const auto& [id, parameter] : found) result[id] = ParameterToJson(parameter);
    return result;
}

json WebviewControllerBindings::subscribeParameter(Webview*, const json& args) {
    const ParamID id = idArgument(args, 0);
    Parameter* parameter = controller->getParameterObject(id);
    if (parameter == nullptr) return json();
    // Repeated calls for one id still answer true but do not register the proxy again.
    if (std::find(subscribed.begin(), subscribed.end(), id) == subscribed.end()) {
        if (proxy) parameter->addDependent(proxy.get());
        subscribed.push_back(id);
    }
    return true;
}

json WebviewControllerBindings::setParamNormalized(Webview*, const json& args) {
    const ParamID id = idArgument(args, 0);
    return controller->setParamNormalized(id, valueArgument(args, 1)) == kResultOk;
}

json WebviewControllerBindings::normalizedParamToPlain(Webview*, const json& args) {
    const ParamID id = idArgument(args, 0);
    return static_cast<double>(controller->normalizedParamToPlain(id, valueArgument(args, 1)));
}

json WebviewControllerBindings::getParamNormalized(Webview*, const json& args) {
    return static_cast<double>(controller->getParamNormalized(idArgument(args, 0)));
}

json WebviewControllerBindings::beginEdit(Webview*, const json& args) {
    return controller->beginEdit(idArgument(args, 0)) == kResultOk;
}

// Belongs between beginEdit and endEdit for the same id, so that the host can treat the changes as
// one gesture.
json WebviewControllerBindings::performEdit(Webview*, const json& args) {
    const ParamID id = idArgument(args, 0);
    return controller->performEdit(id, valueArgument(args, 1)) == kResultOk;
}

json WebviewControllerBindings::endEdit(Webview*, const json& args) {
    return controller->endEdit(idArgument(args, 0)) == kResultOk;
}

json WebviewControllerBindings::getParameterCount(Webview*, const json&) {
    return static_cast<int32>(controller->getParameterCount());
}

json WebviewControllerBindings::getSelectedUnit(Webview*, const json&) {
    // The cast picks one of the controller's several FUnknown bases, which would otherwise be
    // ambiguous. A controller without IUnitInfo yields a null pointer and the root unit is
    // reported.
    FUnknownPtr<IUnitInfo> units(static_cast<IEditController*>(controller));
    return units ? static_cast<int32>(units->getSelectedUnit()) : static_cast<int32>(kRootUnitId);
}

json WebviewControllerBindings::selectUnit(Webview*, const json& args) {
    // Unit ids are signed: -1 from the page becomes 4294967295 in idArgument and -1 again here.
    const auto unit = static_cast<UnitID>(idArgument(args, 0));
    FUnknownPtr<IUnitInfo> units(static_cast<IEditController*>(controller));
    return units ? static_cast<int32>(units->selectUnit(unit)) : static_cast<int32>(kNotImplemented);
}

json WebviewControllerBindings::sendMessage(Webview*, const json& args) {
    const json& messageId = argument(args, 0);
    if (!messageId.is_string()) failCall();
    // Required even when there is nothing to attach; the page then passes null. Object keys become
    // attribute ids, and array elements get their index as id, so ["a", 2] sets "0" and "1".
    const json& attributes = argument(args, 1);
    // owned takes over the reference that comes with the new message without adding another, so
    // leaving the function releases it.
    IPtr<IMessage> message = owned(controller->allocateMessage());
    if (!message) return true;
    message->setMessageID(messageId.get_ref<const std::string&>().c_str());
    if (IAttributeList* list = message->getAttributes()) {
        if (attributes.is_object()) {
            for (const auto& [key, value] : attributes.items()) setAttribute(list, key, value);
        } else if (attributes.is_array()) {
            for (size_t i = 0; i < attributes.size(); ++i) setAttribute(list, std::to_string(i), attributes[i]);
        } else if (!attributes.is_null()) {
            setAttribute(list, "", attributes);
        }
    }
    controller->sendMessage(message);
    return true;
}

}
