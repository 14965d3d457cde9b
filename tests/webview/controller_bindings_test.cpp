// The parameter page functions and change notifications over a small controller of their own.
#include "webview/controller_bindings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "public.sdk/source/vst/utility/stringconvert.h"
#include "support/page_call.h"
#include "support/recording_webview.h"
#include "tools/host/component_handler.h"
#include "tools/host/host_application.h"
#include "webview/parameter_to_json.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using nlohmann::json;
using pvbtest::callPage;
using pvbtest::RecordingWebview;
using pvbtest::takeNotifications;

// The ids also serve as array positions: getParameterObjects places each answer at the index of
// its id, so the largest known id asked for sets the length of the result.
constexpr ParamID kDecayId = 101;
constexpr ParamID kModeId = 102;
constexpr ParamID kBypassId = 5;

// Three parameters of the three kinds, and a unit selection that refuses unit 99.
class SmallController : public EditControllerEx1 {
public:
    // Parameters are added here and not in initialize, because some tests use a controller that
    // was never initialized. Decay runs from -60 to 12 dB with a default of 0, in unit 7.
    SmallController() {
        parameters.addParameter(new RangeParameter(u"Decay", kDecayId, u"dB", -60.0, 12.0, 0.0, 0,
                                                   ParameterInfo::kCanAutomate, 7, u"Dcy"));
        // The container takes over the reference from new, so the list must not be released here.
        auto* list = new StringListParameter(u"Mode", kModeId);
        list->appendString(u"One");
        list->appendString(u"Two");
        list->appendString(u"Three");
        parameters.addParameter(list);
        // One step makes this an on/off switch, and the null units leave its units text empty.
        parameters.addParameter(u"Bypass", nullptr, 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass,
                                kBypassId);
    }
    // Returns an error code for one id, so that a test can see the code reach the page; other ids
    // go on to the base class.
    tresult PLUGIN_API selectUnit(UnitID unitId) override {
        return unitId == 99 ? kInvalidArgument : EditControllerEx1::selectUnit(unitId);
    }
};

// The processor's side of the connection, keeping every message.
class Peer : public U::Implements<U::Directly<IConnectionPoint>> {
public:
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override {
        // Storing the pointer in an IPtr adds a reference, which keeps the message alive after the
        // sender releases its own.
        messages.push_back(message);
        return kResultOk;
    }
    std::vector<IPtr<IMessage>> messages;
};

// A controller wired to a host, a handler, a peer and a page. Members are destroyed in reverse
// order, so the page goes first, then the bindings, and the controller only after the bindings
// that were built on it.
struct Rig {
    IPtr<pvbhost::HostApplication> host = owned(new pvbhost::HostApplication);
    IPtr<SmallController> controller = owned(new SmallController);
    IPtr<pvbhost::ComponentHandler> handler = owned(new pvbhost::ComponentHandler);
    IPtr<Peer> peer = owned(new Peer);
    webbridge::WebviewControllerBindings bindings{controller.get()};
    RecordingWebview page;

    // The host context comes first, since the controller creates its messages through it. The peer
    // then receives those messages and the handler the edits, so everything is in place before the
    // page functions are bound.
    Rig() {
        controller->initialize(static_cast<IHostApplication*>(host.get()));
        controller->connect(peer);
        controller->setComponentHandler(handler);
        bindings.Bind(&page);
    }
    // The body runs before the members are destroyed, so the controller lets go of handler, host
    // and peer while all of them still exist.
    ~Rig() {
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }
};

// Binding a function adds one document-creation script that holds its name, so the scripts show
// both the set of functions and their order.
TEST(WebviewControllerBindings, BindsThirteenFunctionsInOrder) {
    Rig rig;
    const char* names[] = {"getParameterObject", "getParameterObjects", "subscribeParameter", "setParamNormalized",
                           "normalizedParamToPlain", "getParamNormalized", "beginEdit", "performEdit", "endEdit",
                           "getParameterCount", "getSelectedUnit", "selectUnit", "sendMessage"};
    // ASSERT keeps the index below within initScripts.
    ASSERT_EQ(rig.page.initScripts.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_NE(rig.page.initScripts[i].find(std::string("var name = '") + names[i] + "';"), std::string::npos) << i;
}

TEST(WebviewControllerBindings, AnswersEachFunctionWithItsArgumentRules) {
    // The reply distinguishes two outcomes: nullptr is a JSON null sent as an answer, as for an
    // unknown id, while std::nullopt means that the page gets no answer at all.
    struct Case {
        const char* method;
        json params;
        std::optional<json> reply;  // nothing: the call fails and is not answered
    };
    // The default of 0 dB in normalized form: (0 + 60) / (12 + 60), about 0.833.
    const double decayDefault = 60.0 / 72.0;
    // An id may be any number and loses its fraction, so 101.9 finds 101. Even true is taken, as
    // 1, which names no parameter here. A value is stricter and must be a number, so true and
    // "0.5" both fail. Surplus arguments are ignored, absent ones fail the call. For the plain
    // value, 0.5 gives -60 + 0.5 * 72 = -24. selectUnit answers with the result code itself and
    // not with a bool.
    const Case cases[] = {
        {"getParamNormalized", {kDecayId}, decayDefault},
        {"getParamNormalized", {101.9}, decayDefault},
        {"getParamNormalized", {kDecayId, "extra"}, decayDefault},
        {"getParamNormalized", json::array(), std::nullopt},
        {"getParamNormalized", {"101"}, std::nullopt},
        {"getParamNormalized", {nullptr}, std::nullopt},
        {"getParamNormalized", json(), std::nullopt},
        {"getParameterObject", {999}, nullptr},
        {"getParameterObject", {true}, nullptr},
        {"getParameterObject", json::array({json::array()}), std::nullopt},
        {"getParameterObjects", json::array({json::array({999})}), nullptr},
        {"getParameterObjects", {kDecayId}, std::nullopt},
        {"getParameterObjects", json::array({json::array({kDecayId, "x"})}), std::nullopt},
        {"subscribeParameter", {999}, nullptr},
        {"subscribeParameter", {"x"}, std::nullopt},
        {"setParamNormalized", {999, 0.5}, false},
        {"setParamNormalized", {kDecayId, true}, std::nullopt},
        {"setParamNormalized", {kDecayId}, std::nullopt},
        {"setParamNormalized", {kDecayId, "0.5"}, std::nullopt},
        {"normalizedParamToPlain", {kDecayId, 0.5}, -24.0},
        {"normalizedParamToPlain", {kDecayId, 1}, 12.0},
        {"normalizedParamToPlain", {kDecayId, false}, std::nullopt},
        {"getParameterCount", json::array(), 3},
        {"getParameterCount", {"ignored", 4}, 3},
        {"getParameterCount", json(), 3},
        {"getSelectedUnit", json(), 0},
        {"selectUnit", {4}, 0},
        {"selectUnit", {99}, static_cast<int32>(kInvalidArgument)},
        {"selectUnit", json::array(), std::nullopt},
        {"sendMessage", {7, json::object()}, std::nullopt},
        {"sendMessage", {"X"}, std::nullopt},
        {"beginEdit", {json::object()}, std::nullopt},
        {"performEdit", {kDecayId}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new rig for each row keeps a selected unit or a changed value from reaching the next
        // one.
        Rig rig;
        SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
        const std::optional<json> reply = callPage(rig.page, c.method, c.params);
        // Stops here on a mismatch, because the comparison below reads c.reply, which must then
        // hold a value.
        ASSERT_EQ(reply.has_value(), c.reply.has_value());
        if (reply) {
            EXPECT_EQ(*reply, *c.reply);
        }
    }
}

TEST(WebviewControllerBindings, DescribesParametersOfEveryKind) {
    Rig rig;
    const json decay = callPage(rig.page, "getParameterObject", {kDecayId}).value();
    // The units text arrives as its whole array of 128 characters, one number for each: 100 is
    // 'd', 66 is 'B', and zeros fill the rest.
    std::vector<json> units(128, 0);
    units[0] = 100;
    units[1] = 66;
    EXPECT_EQ(decay["info"]["units"], json(units));
    EXPECT_EQ(decay["info"]["title"], "Decay");
    EXPECT_EQ(decay["info"]["shortTitle"], "Dcy");
    EXPECT_EQ(decay["info"]["id"], kDecayId);
    EXPECT_EQ(decay["info"]["flags"], ParameterInfo::kCanAutomate);
    EXPECT_EQ(decay["unitID"], 7);
    EXPECT_EQ(decay["isRangeParameter"], true);
    EXPECT_EQ(decay["min"], -60.0);
    EXPECT_EQ(decay["max"], 12.0);
    // The JSON library compares signed and unsigned numbers by value, so the equality check above
    // would not notice a change of type.
    EXPECT_TRUE(decay["info"]["id"].is_number_unsigned());

    const json mode = callPage(rig.page, "getParameterObject", {kModeId}).value();
    // The limits belong to range parameters only. The keys are left out for others, not set to
    // null, so a page has to look at isRangeParameter first.
    EXPECT_EQ(mode["isRangeParameter"], false);
    EXPECT_FALSE(mode.contains("min"));
    EXPECT_FALSE(mode.contains("max"));
    // Three entries have two steps between them.
    EXPECT_EQ(mode["info"]["stepCount"], 2);
    // StringListParameter sets the list flag by itself; the constructor above passes no flags.
    EXPECT_EQ(mode["info"]["flags"], ParameterInfo::kCanAutomate | ParameterInfo::kIsList);

    const json bypass = callPage(rig.page, "getParameterObject", {kBypassId}).value();
    EXPECT_EQ(bypass["info"]["flags"], ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
    EXPECT_EQ(bypass["info"]["units"], json(std::vector<json>(128, 0)));

    const json all =
        callPage(rig.page, "getParameterObjects", json::array({json::array({kDecayId, 999, kBypassId})})).value();
    // Asked for 101, 999 and 5, the answer has 102 places: 5 and 101 are filled and the rest are
    // null. The unknown 999 neither lengthens the array nor fails the call.
    ASSERT_EQ(all.size(), kDecayId + 1);
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == kDecayId || i == kBypassId)
            EXPECT_EQ(all[i]["info"]["id"], i);
        else
            EXPECT_TRUE(all[i].is_null());
    }
}

TEST(WebviewControllerBindings, EditsGoThroughTheComponentHandler) {
    Rig rig;
    EXPECT_EQ(callPage(rig.page, "beginEdit", {kDecayId}), json(true));
    EXPECT_EQ(callPage(rig.page, "performEdit", {kDecayId, 0.25}), json(true));
    // The id is passed as a floating-point number, which is how a page may deliver it, and must
    // still match.
    EXPECT_EQ(callPage(rig.page, "endEdit", {101.0}), json(true));
    // ASSERT protects the indexing that follows.
    ASSERT_EQ(rig.handler->edits.size(), 3u);
    EXPECT_EQ(rig.handler->edits[0].kind, pvbhost::ComponentHandler::EditKind::Begin);
    EXPECT_EQ(rig.handler->edits[1].kind, pvbhost::ComponentHandler::EditKind::Perform);
    EXPECT_EQ(rig.handler->edits[1].id, 101u);
    EXPECT_EQ(rig.handler->edits[1].value, 0.25);
    EXPECT_EQ(rig.handler->edits[2].kind, pvbhost::ComponentHandler::EditKind::End);

    // This call changes the controller's own value. 7.5 is clamped to 1.0, and the answer is still
    // true.
    EXPECT_EQ(callPage(rig.page, "setParamNormalized", {kDecayId, 0.75}), json(true));
    EXPECT_EQ(rig.controller->getParamNormalized(kDecayId), 0.75);
    EXPECT_EQ(callPage(rig.page, "setParamNormalized", {kDecayId, 7.5}), json(true));
    EXPECT_EQ(rig.controller->getParamNormalized(kDecayId), 1.0);

    // With no handler the edit functions still answer, with false, and do not leave the page
    // without a reply.
    rig.controller->setComponentHandler(nullptr);
    for (const char* method : {"beginEdit", "endEdit"}) EXPECT_EQ(callPage(rig.page, method, {kDecayId}), json(false));
    EXPECT_EQ(callPage(rig.page, "performEdit", {kDecayId, 0.5}), json(false));
}

std::string stringAttribute(IAttributeList* list, const char* key) {
    TChar text[256] = {};
    if (list->getString(key, text, sizeof text) != kResultOk) return "<none>";
    return Steinberg::Vst::StringConvert::convert(text);
}

// The shape of the data decides the attribute keys: an object uses its own keys, an array the
// positions "0", "1" and so on, a single value the empty key, and null adds no attribute.
TEST(WebviewControllerBindings, SendsMessagesWithTypedAttributes) {
    Rig rig;
    // The inner braces form an object because each element is a pair that starts with a string;
    // the next call has no such pairs, so its braces form an array.
    EXPECT_EQ(callPage(rig.page, "sendMessage", {"X", {{"p", true}, {"q", 2.5}, {"r", "t"}, {"s", nullptr}}}), json(true));
    EXPECT_EQ(callPage(rig.page, "sendMessage", {"Y", {7, "x", -3}}), json(true));
    EXPECT_EQ(callPage(rig.page, "sendMessage", {"Z", 12}), json(true));
    EXPECT_EQ(callPage(rig.page, "sendMessage", {"N", nullptr}), json(true));
    EXPECT_EQ(callPage(rig.page, "sendMessage", {"L", {{"long", std::string(200, 'a')}, {"e", "\xC3\xA9"}}}), json(true));
    // All five must have arrived, the one with null data included, before they are read by
    // position.
    ASSERT_EQ(rig.peer->messages.size(), 5u);

    IAttributeList* x = rig.peer->messages[0]->getAttributes();
    EXPECT_STREQ(rig.peer->messages[0]->getMessageID(), "X");
    // Attributes have no boolean type, so true travels as the integer 1.
    int64 p = 0;
    double q = 0;
    EXPECT_EQ(x->getInt("p", p), kResultOk);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(x->getFloat("q", q), kResultOk);
    EXPECT_EQ(q, 2.5);
    EXPECT_EQ(stringAttribute(x, "r"), "t");
    // A null member is skipped, so none of the three getters finds the key "s".
    int64 unused = 0;
    double unusedFloat = 0;
    EXPECT_NE(x->getInt("s", unused), kResultOk);
    EXPECT_NE(x->getFloat("s", unusedFloat), kResultOk);
    EXPECT_EQ(stringAttribute(x, "s"), "<none>");

    IAttributeList* y = rig.peer->messages[1]->getAttributes();
    int64 first = 0, third = 0;
    EXPECT_EQ(y->getInt("0", first), kResultOk);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(stringAttribute(y, "1"), "x");
    EXPECT_EQ(y->getInt("2", third), kResultOk);
    EXPECT_EQ(third, -3);

    int64 single = 0;
    EXPECT_EQ(rig.peer->messages[2]->getAttributes()->getInt("", single), kResultOk);
    EXPECT_EQ(single, 12);
    // IAttributeList has no way to count its entries, so the test casts to the host's own class.
    // That holds because the messages come from the HostApplication in the rig.
    EXPECT_EQ(static_cast<pvbhost::HostAttributeList*>(rig.peer->messages[3]->getAttributes())->size(), 0u);

    IAttributeList* l = rig.peer->messages[4]->getAttributes();
    // Text is cut to 127 characters, which leaves room for the terminator in an array of 128.
    EXPECT_EQ(stringAttribute(l, "long"), std::string(127, 'a'));
    // The accented letter is two bytes in UTF-8 and one UTF-16 unit in the attribute, and comes
    // back unchanged.
    EXPECT_EQ(stringAttribute(l, "e"), "\xC3\xA9");
}

// The controller is never initialized, so it has no host from which to get a message. A reply of
// true therefore means that the arguments were accepted, not that a message was delivered.
TEST(WebviewControllerBindings, SendMessageWithoutHostContextStillAnswersTrue) {
    IPtr<SmallController> controller = owned(new SmallController);
    webbridge::WebviewControllerBindings bindings(controller.get());
    RecordingWebview page;
    bindings.Bind(&page);
    EXPECT_EQ(callPage(page, "sendMessage", {"X", json::object()}), json(true));
}

TEST(WebviewControllerBindings, NotifiesOncePerChangeOfASubscribedParameter) {
    Rig rig;
    EXPECT_EQ(callPage(rig.page, "subscribeParameter", {kDecayId}), json(true));
    // A second subscription is accepted but adds no second entry; otherwise each change would be
    // pushed twice.
    EXPECT_EQ(callPage(rig.page, "subscribeParameter", {kDecayId}), json(true));
    EXPECT_EQ(rig.bindings.subscribedIds(), std::vector<ParamID>{kDecayId});
    // Empties what the page has collected so far, so that the counts below cover later changes
    // only.
    takeNotifications(rig.page);

    // From the host, from the page, and a set that changes nothing.
    rig.controller->setParamNormalized(kDecayId, 0.5);
    std::vector<json> pushed = takeNotifications(rig.page);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0]["normalized"], 0.5);
    EXPECT_EQ(pushed[0]["info"]["id"], kDecayId);
    // Nothing else was run in the page besides the notification just taken.
    EXPECT_EQ(rig.page.evaluatedScripts.size(), 0u);

    // A change made by the page is pushed back to it as well, in addition to the reply to the
    // call.
    callPage(rig.page, "setParamNormalized", {kDecayId, 0.25});
    pushed = takeNotifications(rig.page);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0]["normalized"], 0.25);

    // The first call sets the value that Decay already has, and the second changes a parameter
    // that nobody subscribed to, so neither leads to a push.
    rig.controller->setParamNormalized(kDecayId, 0.25);
    rig.controller->setParamNormalized(kModeId, 1.0);
    EXPECT_TRUE(takeNotifications(rig.page).empty());

    // Dependency messages other than a change are not pushed.
    rig.controller->getParameterObject(kDecayId)->changed(IDependent::kWillChange);
    rig.controller->getParameterObject(kDecayId)->changed(IDependent::kWillDestroy);
    EXPECT_TRUE(takeNotifications(rig.page).empty());
}

TEST(WebviewControllerBindings, NotificationsFollowTheOpenEditor) {
    Rig rig;
    callPage(rig.page, "subscribeParameter", {kDecayId});

    // Detaching removes the page but keeps the subscriptions, so the change below finds no page to
    // go to.
    rig.bindings.DetachWebview();
    rig.controller->setParamNormalized(kDecayId, 0.1);
    EXPECT_TRUE(rig.page.evaluatedScripts.empty());

    // Reopened: earlier subscriptions push into the new page, still once per change.
    RecordingWebview reopened;
    rig.bindings.Bind(&reopened);
    // The subscription from before still counts, so asking again from the new page must not double
    // the push.
    callPage(reopened, "subscribeParameter", {kDecayId});
    rig.controller->setParamNormalized(kDecayId, 0.2);
    EXPECT_EQ(takeNotifications(reopened).size(), 1u);
    // The first page stays silent, since Bind has moved the notifications to the new one.
    EXPECT_TRUE(rig.page.evaluatedScripts.empty());

    // The page is still bound here, so the silence that follows comes from the removed
    // subscriptions alone.
    rig.bindings.UnsubscribeAll();
    EXPECT_TRUE(rig.bindings.subscribedIds().empty());
    rig.controller->setParamNormalized(kDecayId, 0.3);
    EXPECT_TRUE(reopened.evaluatedScripts.empty());
}

// The controller and the page are declared outside the inner block so that they outlive the
// bindings: the one can still announce changes, and the other would record a late push.
TEST(WebviewControllerBindings, DestroyedBindingsLeaveNoDependentBehind) {
    IPtr<SmallController> controller = owned(new SmallController);
    RecordingWebview page;
    {
        webbridge::WebviewControllerBindings bindings(controller.get());
        bindings.Bind(&page);
        callPage(page, "subscribeParameter", {kDecayId});
        callPage(page, "subscribeParameter", {5});
    }
    // The proxy is gone; a change must not reach it.
    controller->setParamNormalized(kDecayId, 0.9);
    // Both subscribed parameters are changed, since each had its own subscription to remove. One
    // left behind would make the controller call into an object that no longer exists.
    controller->setParamNormalized(5, 1.0);
    EXPECT_TRUE(page.evaluatedScripts.empty());
}

}
