#pragma once
#include <cstdint>
#include <string>

#include "update/update_checker.h"

// What the checker module offers its test: the six entry points, the update page functions, and where its checks
// go and which libcurl they load.
struct CheckerModuleApi {
    void (*useServer)(const char* host, uint16_t port, const char* caFile);
    void (*useCurlLibrary)(const char* soname);
    void (*configureUpdateCheck)(const std::string& productId, const std::string& currentVersion);
    void (*startUpdateCheckIfDue)();
    PellionVB::UpdateStatus (*queryUpdateStatus)();
    void (*enableUpdateChecks)(bool enabled);
    void (*postponeUpdateNotice)();
    void (*skipReleaseVersion)(const std::string& version);
    // One page message to the update page functions through the bridge: the reply script, empty when none.
    std::string (*pageCall)(const std::string& message);
};

using CheckerModuleEntry = const CheckerModuleApi* (*)();
inline constexpr const char* kCheckerModuleEntry = "pvbCheckerModuleApi";
