/*
 * Posts page messages to a RecordingWebview and compares the scripts it records with the exact
 * text expected. A call starts as JSON with an id, a method and params, runs the function bound
 * under that method name, and goes back through dispatch as a script that resolves the page's
 * promise for that id. Init scripts, which define or delete the page's functions, are recorded
 * apart from evaluated scripts, which act on the current document. Because the comparisons are on
 * whole strings, a change of one space in the bridge's scripts shows up here. The last test sends
 * extremely deep messages from a thread with little stack.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/recording_webview.h"
#include "webview/bindings.h"
#include "webview/webview.h"

namespace {

using nlohmann::json;
using pvbtest::RecordingWebview;

// Builds the script tail that follows the name prefix, from a table of indents and texts, so that
// its whitespace can be read and changed line by line.
std::string expectedBootstrap() {
    struct Line {
        int spaces;
        const char* text;
    };
    const Line lines[] = {
        {0, ""},
        {5, "var RPC = window._rpc = (window._rpc || {nextSeq: 1});"},
        {5, "window[name] = function() {"},
        {7, "var seq = RPC.nextSeq++;"},
        {7, "var promise = new Promise(function(resolve, reject) {"},
        {9, "RPC[seq] = {"},
        {11, "resolve: resolve,"},
        {11, "reject: reject,"},
        {9, "};"},
        {7, "});"},
        {7, "window.external.invoke(JSON.stringify({"},
        {9, "id: seq,"},
        {9, "method: name,"},
        {9, "params: Array.prototype.slice.call(arguments),"},
        {7, "}));"},
        {7, "return promise;"},
        {5, "}"},
        {3, "})()"},
    };
    std::string text;
    for (const Line& line : lines) {
        // A newline goes before each entry but the first, so the 18 entries give 17 newlines. The
        // first entry is empty, which makes the result begin with a newline and end right after
        // the closing "})()". The address comparison works because the loop variable is a
        // reference into the array.
        if (&line != &lines[0]) text += '\n';
        text += std::string(line.spaces, ' ') + line.text;
    }
    return text;
}

// Pastes the result in as it stands, so a string result must bring its own JSON quotes: reply(2,
// "\"ok\"") resolves with "ok". The delete drops the resolve and reject pair that the bootstrap
// stored under the same id.
std::string reply(int id, const std::string& serialised) {
    return "window._rpc[" + std::to_string(id) + "].resolve(" + serialised + "); delete window._rpc[" +
           std::to_string(id) + "]";
}

// One recorded call. The method and params are copies, so they can be checked after the message
// has been handled; the webview pointer is only compared.
struct Call {
    webbridge::Webview* webview;
    int32_t id;
    std::string method;
    json params;
};

// Binds "f", which records its calls and answers true.
void bindRecorder(RecordingWebview& view, std::vector<Call>& calls) {
    // The lambda holds a reference to the caller's vector, so the vector must be alive whenever a
    // message is posted to the view.
    view.BindFunction("f", [&calls](webbridge::Webview* w, int32_t id, const std::string& method, const json& params) {
        calls.push_back({w, id, method, params});
        return json(true);
    });
}

TEST(WebviewBridge, PerFunctionScriptIsNamePrefixAndExactBootstrap) {
    const std::string bootstrap = expectedBootstrap();
    // Checks the table above as much as the bridge: a slip in an indent changes the length and is
    // reported here, before the longer comparison below.
    ASSERT_EQ(bootstrap.size(), 481u);
    EXPECT_EQ(bootstrap.front(), '\n');
    EXPECT_NE(bootstrap.back(), '\n');

    RecordingWebview view;
    view.BindFunction("getParameterCount", [](auto*, int32_t, const std::string&, const json&) { return json(); });
    ASSERT_EQ(view.initScripts.size(), 1u);
    // The name lands between single quotes in the prefix, and the bootstrap then reads it as the
    // variable "name", both for the window property and for the method it sends.
    EXPECT_EQ(view.initScripts[0], "(function() { var name = 'getParameterCount';" + bootstrap);
    // Binding runs nothing in the current document.
    EXPECT_TRUE(view.evaluatedScripts.empty());
}

TEST(WebviewBridge, PageWideScriptForwardsInvokeToPostMessage) {
    // The bootstrap's functions call window.external.invoke, which this script defines, so a page
    // needs both for a call to reach the native side.
    EXPECT_EQ(webbridge::kPageWideScript, "window.external={invoke:s=>window.chrome.webview.postMessage(s)}");
    EXPECT_EQ(webbridge::kPageWideScript.size(), 64u);
}

// An array holding `levels` empty arrays nested in each other.
json nested(int levels) {
    // Starts from one empty array and wraps it once per level: nested(0) is [] and nested(2) is
    // [[[]]]. The result therefore has levels + 1 pairs of brackets.
    json value = json::array();
    for (int i = 0; i < levels; ++i) value = json::array({std::move(value)});
    return value;
}

// U+FFFD in UTF-8. In the cases below a bad sequence gives one of these, not one per byte: the
// three bytes ED A0 80 become a single U+FFFD. A byte that is valid by itself survives, so C3 28
// becomes U+FFFD followed by "(".
const std::string kFffd = "\xEF\xBF\xBD";

TEST(WebviewBridge, MessagesCallTheBoundFunctionOrAreDropped) {
    struct Case {
        const char* name;
        std::string message;
        std::optional<int32_t> id;  // nullopt: dropped, nothing runs and nothing is answered
        // Null unless a case sets it; it is compared only when the message is expected to reach
        // the function.
        json params = json();
    };
    // Ids lose their fraction first and then keep the low 32 bits: 4294967301 is 2^32 + 5 and
    // gives 5, 4294967302.5 gives 6, and 18446744073709551615 has all bits set and gives -1. 1e300
    // fits no 64-bit integer, so that message is dropped. For depth, the message object itself
    // counts as one level: 63 brackets in params make 64 levels and pass, 64 make 65 and do not.
    // The NUL cases append '\0' as a character, because a NUL inside a literal would end the
    // string early.
    const Case cases[] = {
        {"integer id", R"({"id":1,"method":"f","params":[]})", 1, json::array()},
        {"float id truncates", R"({"id":3.9,"method":"f","params":[]})", 3, json::array()},
        {"negative float id truncates toward zero", R"({"id":-2.7,"method":"f","params":[]})", -2, json::array()},
        {"true is 1", R"({"id":true,"method":"f","params":[]})", 1, json::array()},
        {"false is 0", R"({"id":false,"method":"f","params":[]})", 0, json::array()},
        {"negative id", R"({"id":-12,"method":"f","params":[]})", -12, json::array()},
        {"64-bit id cut to 32 bits", R"({"id":4294967301,"method":"f","params":[]})", 5, json::array()},
        {"unsigned id cut to 32 bits", R"({"id":18446744073709551615,"method":"f","params":[]})", -1, json::array()},
        {"float id cut to 32 bits", R"({"id":4294967302.5,"method":"f","params":[]})", 6, json::array()},
        {"float id beyond 64 bits", R"({"id":1e300,"method":"f","params":[]})", std::nullopt},
        {"missing params are null", R"({"id":2,"method":"f"})", 2, json()},
        {"explicit null params", R"({"id":2,"method":"f","params":null})", 2, json()},
        {"params passed as sent", R"({"params":{"b":[1,"é"]},"method":"f","id":9})", 9, json{{"b", {1, "é"}}}},
        {"extra members ignored", R"({"id":4,"method":"f","params":[1],"x":0})", 4, json::array({1})},
        {"string id", R"({"id":"3","method":"f","params":[]})", std::nullopt},
        {"null id", R"({"id":null,"method":"f","params":[]})", std::nullopt},
        {"array id", R"({"id":[1],"method":"f","params":[]})", std::nullopt},
        {"object id", R"({"id":{},"method":"f","params":[]})", std::nullopt},
        {"missing id", R"({"method":"f","params":[]})", std::nullopt},
        {"method not a string", R"({"id":1,"method":7,"params":[]})", std::nullopt},
        {"missing method", R"({"id":1,"params":[]})", std::nullopt},
        {"unbound method", R"({"id":1,"method":"g","params":[]})", std::nullopt},
        {"method differs in case", R"({"id":1,"method":"F","params":[]})", std::nullopt},
        {"not an object", R"([{"id":1,"method":"f"}])", std::nullopt},
        {"a bare string", R"("f")", std::nullopt},
        {"not JSON", R"({"id":1,"method":"f")", std::nullopt},
        {"trailing text", R"({"id":1,"method":"f"} x)", std::nullopt},
        {"comment", R"(/* c */{"id":1,"method":"f"})", std::nullopt},
        {"empty", "", std::nullopt},
        // Text reaches the functions as UTF-8, as a browser hands it over: what is not becomes U+FFFD.
        {"invalid UTF-8 in a string", "{\"id\":1,\"method\":\"f\",\"params\":[\"\xC3\x28\"]}", 1,
         json::array({kFffd + "("})},
        {"a lone surrogate as three bytes", "{\"id\":1,\"method\":\"f\",\"params\":[\"a\xED\xA0\x80\"]}", 1,
         json::array({"a" + kFffd})},
        {"lone high surrogate", R"({"id":1,"method":"f","params":["a\ud800"]})", 1, json::array({"a" + kFffd})},
        {"lone low surrogate, upper case", R"({"id":1,"method":"f","params":["\uDC00b"]})", 1,
         json::array({kFffd + "b"})},
        {"high surrogate before a letter", R"({"id":1,"method":"f","params":["\ud800\u0041"]})", 1,
         json::array({kFffd + "A"})},
        {"two high surrogates", R"({"id":1,"method":"f","params":["\ud800\ud800"]})", 1,
         json::array({kFffd + kFffd})},
        {"surrogate pair kept", R"({"id":1,"method":"f","params":["\ud83d\ude00"]})", 1,
         json::array({"\xF0\x9F\x98\x80"})},
        {"lone surrogate in a key", R"({"id":1,"method":"f","params":{"\ud800":1}})", 1, json{{kFffd, 1}}},
        {"escaped backslash before u", R"({"id":1,"method":"f","params":["\\ud800"]})", 1,
         json::array({"\\ud800"})},
        {"cut escape at the end", R"({"id":1,"method":"f","params":["\ud8)", std::nullopt},
        {"NUL after the value", std::string(R"({"id":1,"method":"f"})") + '\0', std::nullopt},
        {"NUL then more text", std::string(R"({"id":1,"method":"f"})") + '\0' + "junk", std::nullopt},
        {"nested to the limit", R"({"id":5,"method":"f","params":)" + std::string(63, '[') + std::string(63, ']') + "}",
         5, nested(62)},
        {"nested one deeper", R"({"id":5,"method":"f","params":)" + std::string(64, '[') + std::string(64, ']') + "}",
         std::nullopt},
        {"brackets in strings do not nest", R"({"id":6,"method":"f","params":[")" + std::string(100, '[') + R"(\"{"]})",
         6, json::array({std::string(100, '[') + "\"{"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a view of its own, so the counts below start from zero and no earlier
        // case can satisfy them.
        RecordingWebview view;
        std::vector<Call> calls;
        bindRecorder(view, calls);
        view.postPageMessage(c.message);
        if (!c.id) {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(view.evaluatedScripts.empty());
            // With no dispatch counted, a dropped message has not even queued a task that would do
            // nothing.
            EXPECT_EQ(view.dispatchCount, 0);
            continue;
        }
        // ASSERT rather than EXPECT, since the lines below index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].webview, &view);
        EXPECT_EQ(calls[0].id, *c.id);
        EXPECT_EQ(calls[0].method, "f");
        EXPECT_EQ(calls[0].params, c.params);
        // Equality in nlohmann::json ignores the kind of number, which the check above relies on:
        // a parsed 1 is unsigned while the 1 written in a case is signed. The kind of the
        // outermost value is therefore checked separately; kinds further inside are not.
        EXPECT_EQ(calls[0].params.type(), c.params.type());
        ASSERT_EQ(view.evaluatedScripts.size(), 1u);
        EXPECT_EQ(view.evaluatedScripts[0], reply(*c.id, "true"));
    }
}

TEST(WebviewBridge, ReplyScriptSerialisesCompactSortedRawUtf8) {
    struct Case {
        const char* name;
        int32_t id;
        json result;
        std::string script;
    };
    const Case cases[] = {
        {"true", 7, json(true), "window._rpc[7].resolve(true); delete window._rpc[7]"},
        {"null", 5, json(), "window._rpc[5].resolve(null); delete window._rpc[5]"},
        {"negative id", -3, json(0), "window._rpc[-3].resolve(0); delete window._rpc[-3]"},
        {"e acute as raw bytes", 1, json("caf\xC3\xA9"), reply(1, "\"caf\xC3\xA9\"")},
        {"keys in byte order, no spaces", 2,
         json{{"b", 1}, {"\xC3\xA9", 2}, {"a", json::array({1, 2.5, "x"})}, {"Z", json::object()}},
         reply(2, "{\"Z\":{},\"a\":[1,2.5,\"x\"],\"b\":1,\"\xC3\xA9\":2}")},
        {"quotes and control characters escaped", 3, json("a\"b\\c\n\x01"), reply(3, R"("a\"b\\c\n\u0001")")},
        {"doubles round-trip", 4, json::array({0.1, -1e-300, 1.5}), reply(4, "[0.1,-1e-300,1.5]")},
        {"four-byte character", 6, json("\xF0\x9F\x8E\xB5"), reply(6, "\"\xF0\x9F\x8E\xB5\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWebview view;
        view.BindFunction("f", [&c](auto*, int32_t, const std::string&, const json&) { return c.result; });
        // The id makes the whole round trip as a number, from the message's text to an int32_t and
        // back into the reply's text, so the negative case covers the sign both ways.
        view.postPageMessage(R"({"id":)" + std::to_string(c.id) + R"(,"method":"f","params":[]})");
        ASSERT_EQ(view.evaluatedScripts.size(), 1u);
        EXPECT_EQ(view.evaluatedScripts[0], c.script);
    }
}

// A function that throws leaves the page's promise unsettled, since neither resolve nor reject is
// called. A function that returns something that cannot be written as JSON did finish, so its
// promise resolves with null.
TEST(WebviewBridge, FailingFunctionsGetNoReplyAndUnserialisableResultsAnswerNull) {
    struct Case {
        const char* name;
        webbridge::BoundFunction function;
        std::optional<std::string> reply;  // nullopt: no reply
    };
    // A json value accepts bytes that are not UTF-8, and the trouble appears only when it is
    // serialised, after the function has returned. The other cases throw inside the function:
    // params is ["x"], so get<int>() meets a string and at(3) is out of range. "throw 3" is not
    // derived from std::exception, so a handler for that type alone would let it through.
    const Case cases[] = {
        {"invalid UTF-8 string", [](auto*, int32_t, const std::string&, const json&) { return json("ab\xFF"); },
         "null"},
        {"truncated sequence", [](auto*, int32_t, const std::string&, const json&) { return json("\xC3"); }, "null"},
        {"invalid UTF-8 inside an array",
         [](auto*, int32_t, const std::string&, const json&) { return json::array({1, "\xED\xA0\x80"}); }, "null"},
        {"invalid UTF-8 key", [](auto*, int32_t, const std::string&, const json&) { return json{{"\xC0\xAF", 1}}; },
         "null"},
        {"argument of the wrong kind",
         [](auto*, int32_t, const std::string&, const json& p) { return json(p.at(0).get<int>()); }, std::nullopt},
        {"argument missing", [](auto*, int32_t, const std::string&, const json& p) { return json(p.at(3)); },
         std::nullopt},
        {"any exception",
         [](auto*, int32_t, const std::string&, const json&) -> json { throw std::runtime_error("x"); }, std::nullopt},
        {"not an exception type", [](auto*, int32_t, const std::string&, const json&) -> json { throw 3; },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWebview view;
        view.BindFunction("bad", c.function);
        view.BindFunction("good", [](auto*, int32_t, const std::string&, const json&) { return json("ok"); });
        EXPECT_NO_THROW(view.postPageMessage(R"({"id":1,"method":"bad","params":["x"]})"));
        std::vector<std::string> expected;
        if (c.reply) expected.push_back(reply(1, *c.reply));
        // Taking the scripts also empties the list, which the comparison after the second message
        // depends on.
        EXPECT_EQ(view.takeEvaluatedScripts(), expected);
        // The bridge carries on with the next call.
        view.postPageMessage(R"({"id":2,"method":"good","params":[]})");
        EXPECT_EQ(view.evaluatedScripts, std::vector<std::string>{reply(2, "\"ok\"")});
    }
}

TEST(WebviewBridge, RebindingKeepsOneEntryWithTheLaterFunction) {
    RecordingWebview view;
    view.BindFunction("f", [](auto*, int32_t, const std::string&, const json&) { return json(1); });
    view.BindFunction("f", [](auto*, int32_t, const std::string&, const json&) { return json(2); });
    ASSERT_EQ(view.initScripts.size(), 2u);
    // The script depends on the name alone, so rebinding adds the same text again; only the native
    // function behind the name changes.
    EXPECT_EQ(view.initScripts[0], view.initScripts[1]);
    view.postPageMessage(R"({"id":1,"method":"f","params":[]})");
    // A single reply carrying 2 shows that the later function replaced the first and did not join
    // it.
    EXPECT_EQ(view.evaluatedScripts, std::vector<std::string>{reply(1, "2")});
}

TEST(WebviewBridge, UnbindDeletesThePageFunctionAndStopsAnswering) {
    RecordingWebview view;
    std::vector<Call> calls;
    bindRecorder(view, calls);

    // A name that was never bound adds no script and evaluates nothing.
    view.UnbindFunction("missing");
    EXPECT_EQ(view.initScripts.size(), 1u);
    EXPECT_TRUE(view.evaluatedScripts.empty());

    view.UnbindFunction("f");
    ASSERT_EQ(view.initScripts.size(), 2u);
    // The script that defined the function stays at index 0 and the delete is added after it. The
    // same delete is also evaluated at once, because init scripts do not touch the document
    // already loaded.
    EXPECT_EQ(view.initScripts[1], "delete window['f'];");
    EXPECT_EQ(view.takeEvaluatedScripts(), std::vector<std::string>{"delete window['f'];"});

    view.postPageMessage(R"({"id":1,"method":"f","params":[]})");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(view.evaluatedScripts.empty());

    // The first unbind removed the entry, so a second one is treated like an unknown name.
    view.UnbindFunction("f");
    EXPECT_EQ(view.initScripts.size(), 2u);
}

TEST(WebviewBridge, ReplyIsSentThroughDispatch) {
    RecordingWebview view;
    std::vector<Call> calls;
    bindRecorder(view, calls);
    // Holds dispatched tasks back until runPendingTasks, which separates the call from its reply:
    // the function runs while the message is being handled, and only the reply script waits.
    view.deferDispatch = true;
    view.postPageMessage(R"({"id":8,"method":"f","params":[]})");
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(view.dispatchCount, 1);
    EXPECT_TRUE(view.evaluatedScripts.empty());
    view.runPendingTasks();
    EXPECT_EQ(view.evaluatedScripts, std::vector<std::string>{reply(8, "true")});
}

TEST(WebviewBridge, MessageArrivingInsideAFunctionIsHandledThere) {
    // A function running a modal loop sees later messages handled inside it.
    RecordingWebview view;
    std::vector<Call> calls;
    bindRecorder(view, calls);
    view.BindFunction("modal", [&view](auto*, int32_t, const std::string&, const json&) {
        view.postPageMessage(R"({"id":2,"method":"f","params":[]})");
        return json("done");
    });
    view.postPageMessage(R"({"id":1,"method":"modal","params":[]})");
    // The inner call is answered first, because the outer function has not returned when message 2
    // is handled. The bridge must therefore cope with being entered again in the middle of a call.
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ(view.evaluatedScripts, (std::vector<std::string>{reply(2, "true"), reply(1, "\"done\"")}));
}

// Keeps no state of its own, so one object can bind any number of browsers.
class TwoFunctions final : public webbridge::Bindings {
public:
    void Bind(webbridge::Webview* webview) override {
        webview->BindFunction("first", [](auto*, int32_t, const std::string&, const json&) { return json(1); });
        webview->BindFunction("second", [](auto*, int32_t, const std::string&, const json&) { return json(2); });
    }
};

TEST(WebviewBridge, BindingsRegisterEveryFunctionOnEveryBrowser) {
    TwoFunctions bindings;
    for (int browser = 0; browser < 2; ++browser) {
        SCOPED_TRACE(browser);
        RecordingWebview view;
        bindings.Bind(&view);
        // Binding twice repeats both init scripts, giving first, second, first, second, yet each
        // message below still gets exactly one reply.
        bindings.Bind(&view);
        ASSERT_EQ(view.initScripts.size(), 4u);
        EXPECT_NE(view.initScripts[0].find("var name = 'first';"), std::string::npos);
        EXPECT_NE(view.initScripts[1].find("var name = 'second';"), std::string::npos);
        EXPECT_EQ(view.initScripts[2], view.initScripts[0]);
        view.postPageMessage(R"({"id":1,"method":"second","params":[]})");
        view.postPageMessage(R"({"id":2,"method":"first","params":[]})");
        EXPECT_EQ(view.evaluatedScripts, (std::vector<std::string>{reply(1, "2"), reply(2, "1")}));
    }
}

}

namespace {

// Runs fn on a thread with a 1 MiB stack, as browser hosts give their message threads.
void onSmallStack(const std::function<void()>& fn) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes,
    // so fn travels through the void pointer argument instead.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&fn)), 0);
    // The thread uses fn, and whatever fn captured, by reference, so it must have finished before
    // this function returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}

// 20,000 levels of brackets once overflowed a 1 MiB stack in the copy of "params"; bound or not, such a message
// is dropped before anything walks it.
TEST(WebviewBridge, DeeplyNestedMessagesAreDroppedOnASmallStack) {
    RecordingWebview view;
    std::vector<Call> calls;
    bindRecorder(view, calls);
    // The unbound name would be dropped in any case and shows that getting that far does not
    // exhaust the stack; the bound one shows that the depth alone is enough to drop a message.
    for (const char* method : {"nothere", "f"}) {
        SCOPED_TRACE(method);
        for (const char* open : {"[", "{\"a\":"}) {
            std::string message = std::string(R"({"id":1,"method":")") + method + R"(","params":)";
            // Opens every level, puts a 0 in the middle and closes them again; two levels of the
            // object form would read {"a":{"a":0}}. The text is well-formed JSON, so it is not
            // dropped for a syntax error.
            for (int i = 0; i < 20000; ++i) message += open;
            message += "0";
            message += std::string(20000, open[0] == '[' ? ']' : '}');
            message += "}";
            onSmallStack([&] { view.postPageMessage(message); });
        }
    }
    // Checked once at the end, since both lists would keep anything left by any of the four
    // messages.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(view.evaluatedScripts.empty());
}
