#pragma once
#include <cstdint>
#include <string>

#include "update/update_checker.h"

// What the checker module offers its test: the six entry points, and where its checks go.
struct CheckerModuleApi {
    void (*useServer)(const char* host, uint16_t port, const char* caFile);
    void (*configureUpdateCheck)(const std::string& productId, const std::string& currentVersion);
    void (*startUpdateCheckIfDue)();
    PellionVB::UpdateStatus (*queryUpdateStatus)();
    void (*enableUpdateChecks)(bool enabled);
    void (*postponeUpdateNotice)();
    void (*skipReleaseVersion)(const std::string& version);
};

using CheckerModuleEntry = const CheckerModuleApi* (*)();
inline constexpr const char* kCheckerModuleEntry = "pvbCheckerModuleApi";
