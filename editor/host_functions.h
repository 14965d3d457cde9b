#pragma once
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/key_forwarding.h"
#include "webview/webview.h"

namespace PellionVB {

class PellionVBController;

// The key of "forwardKeyToHost"'s arguments [down, virtualKey, extended, repeat, alt, ctrl]; nothing when
// there are fewer than six or the key is not a number or boolean in 1..254.
std::optional<HostKeyEvent> hostKeyFromArguments(const nlohmann::json& arguments);

// Posts the key of the arguments to the parent of the browser's window.
bool postKeyToHostWindow(void* window, const nlohmann::json& arguments);

// Binds "forwardKeyToHost".
void bindHostKeyForwarding(webbridge::Webview* webview);

// Runs the dialog; a chosen file becomes the controller's selection. The chosen path, or the empty text
// with the selection unchanged.
std::string chooseImpulseFile(PellionVBController& controller, const std::function<std::string()>& dialog);

// "openExternalUrl": false unless the first argument is a string the opener accepts.
bool openExternalUrl(const nlohmann::json& arguments, const std::function<bool(const std::string&)>& opener);

}
