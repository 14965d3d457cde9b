#pragma once
#include <string>
#include <string_view>

namespace PellionVB {

// Exactly "https://" or "http://" at the start, in lower case.
bool isBrowserUrl(std::string_view url);

// Hands an http or https address to the user's default browser without waiting for it; true when the
// address was handed over.
bool openUrlInBrowser(const std::string& url);

}
