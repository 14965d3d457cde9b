// The editor page's js/parameters.js in the built bundle against the parameter table it was written from.
#include "plugin/parameter_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

using nlohmann::json;
using namespace PellionVB;

namespace {

// Cuts the array literal out of the script text and parses it as JSON. The cut runs from the first
// bracket of the assignment to the last "];" in the text, so nothing after the table may contain
// that pair. An unreadable script leaves the text empty and yields a null value, and malformed
// JSON yields a discarded one. Neither is an array, so callers assert is_array() before they
// index.
json pageRows() {
    std::ifstream in(std::string(PVB_BUNDLE) + "/Contents/Resources/js/parameters.js", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const std::size_t begin = s.find("PVB.parameterTable = [");
    const std::size_t end = s.rfind("];");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return json();
    const std::size_t open = s.find('[', begin);
    // The length takes in the closing bracket but not the semicolon, which is not JSON.
    return json::parse(s.substr(open, end + 1 - open), nullptr, false);
}

}

TEST(PageParameters, EveryRowWithItsIdKeyAndEntryTexts) {
    const json rows = pageRows();
    ASSERT_TRUE(rows.is_array()) << "js/parameters.js is missing or holds no table";
    // This must stop the test on a mismatch: rows is const, and indexing a const JSON array past
    // its end is undefined.
    ASSERT_EQ(rows.size(), kParameterCount);
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const ParameterSpec& spec = kParameterSpecs[i];
        const json& row = rows[i];
        SCOPED_TRACE(spec.title);
        EXPECT_EQ(row["id"], spec.id);
        EXPECT_EQ(row["key"], spec.key);
        if (spec.kind == ParameterKind::List) {
            ASSERT_TRUE(row["items"].is_array());
            ASSERT_EQ(row["items"].size(), spec.itemCount);
            for (uint32_t k = 0; k < spec.itemCount; ++k) EXPECT_EQ(row["items"][k], std::string(spec.items[k]));
        } else {
            EXPECT_FALSE(row.contains("items"));
        }
        ASSERT_TRUE(row["uses"].is_array());
        EXPECT_FALSE(row["uses"].empty()) << "a row the page would never show in use";
    }
}

TEST(PageParameters, UsesNameTheAlgorithmsAndSwitchesThatMakeAControlCount) {
    struct Case {
        const char* key;
        const char* uses;
    };
    // An entry may add a switch and the state it must have. earlyLevel needs two entries: 1, 2, 3
    // and 5 count whatever the switch says, while 0 counts only with roomDesigner on.
    const Case cases[] = {
        {"mix", R"([{"algorithms":[0,1,2,3,4,5,6,7]}])"},
        {"decay", R"([{"algorithms":[0,1,2,3,4,5]}])"},
        {"predelay", R"([{"algorithms":[0,1,2,3,4,5,6,7],"switch":"predelaySync","on":false}])"},
        {"predelayNote", R"([{"algorithms":[0,1,2,3,4,5,6,7],"switch":"predelaySync","on":true}])"},
        {"earlyLevel", R"([{"algorithms":[1,2,3,5]},{"algorithms":[0,1,2,3,5],"switch":"roomDesigner","on":true}])"},
        {"roomDesigner", R"([{"algorithms":[0,1,2,3,5]}])"},
        {"ceilingMaterial", R"([{"algorithms":[0,1,2,3,5],"switch":"roomDesigner","on":true}])"},
        {"springDrip", R"([{"algorithms":[4]}])"},
        {"shimmerPitch", R"([{"algorithms":[5]}])"},
        {"gateShape", R"([{"algorithms":[6]}])"},
    };
    const json rows = pageRows();
    ASSERT_TRUE(rows.is_array());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const json* found = nullptr;
        for (const json& row : rows)
            if (row["key"] == c.key) found = &row;
        // Stops a key without a row before the null pointer is dereferenced.
        ASSERT_NE(found, nullptr);
        // Comparing parsed values ignores spacing and the order of object keys, but the order
        // inside the arrays still counts.
        EXPECT_EQ((*found)["uses"], json::parse(c.uses));
    }
}
