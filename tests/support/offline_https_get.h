#pragma once

namespace pvbtest {

// Test programs that may start an update check link pvb_test_offline_https: its httpsGet fails at once without
// touching the network and counts its calls, so no test can reach the maker's version service.
int offlineHttpsGetCalls();

}
