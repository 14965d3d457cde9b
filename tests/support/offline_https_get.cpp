/*
 * Supplies an httpsGet that bumps an atomic counter and returns a default-built HttpResult.
 */
#include "support/offline_https_get.h"

#include <atomic>

#include "platform/https_get.h"

namespace {

std::atomic<int> calls{0};

}

namespace pvbtest {

int offlineHttpsGetCalls() { return calls.load(); }

}

namespace PellionVB {

HttpResult httpsGet(const std::string&) {
    ++calls;
    return {};
}

}
