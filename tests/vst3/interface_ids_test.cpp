/*
 * Pins down the binary identity of the interfaces and the conversions of FUID between words, raw
 * bytes and text. A table compares each listed interface id with its expected digits, after a
 * helper rearranges them to the byte order of the platform. Further tests cover parsing, the
 * fixed-size text fields of the factory structs, and the use of ids while static objects are still
 * being initialized.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/iupdatehandler.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstpluginterfacesupport.h"
#include "pluginterfaces/vst/ivstunits.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Turns the 16 raw bytes into 32 upper-case digits in memory order, so a byte order mistake shows
// in the text.
std::string hexBytes(const TUID bytes) {
    std::string out;
    char buf[3];
    for (int i = 0; i < 16; ++i) {
        // TUID holds plain char, which may be signed. Without the step through uint8, a byte such
        // as 83 would widen to FFFFFF83 and be cut to the wrong digits.
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(static_cast<uint8>(bytes[i])));
        out += buf;
    }
    return out;
}

// The words as text; on Windows (COM order) the first word and the two halves of the second lie
// least significant byte first.
std::string platformBytes(const std::string& words) {
#if defined(_WIN32)
    // Takes the two digits of one byte. For words starting 4D04A31B 42214EB4 the result starts
    // 1BA3044D 2142 B44E; the last 16 digits stay as they are.
    auto pair = [&](size_t i) { return words.substr(i, 2); };
    return pair(6) + pair(4) + pair(2) + pair(0) + pair(10) + pair(8) + pair(14) + pair(12) + words.substr(16);
#else
    return words;
#endif
}

TEST(InterfaceIds, BytesMatchTheWordsInThePlatformOrder) {
    struct Case {
        const char* name;
        const FUID& iid;
        const char* bytes;
    };
    // The digits are written in word order, the same on every platform. Hosts and plug-ins built
    // separately find each other's interfaces by these ids, so one changed digit would make a
    // query fail.
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
        {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
        {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
        {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
        {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
        {"IProcessContextRequirements", IProcessContextRequirements::iid, "2A654303EF764E3D95B5FE83730EF6D0"},
        {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
        {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
        {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
        {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
        {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
        {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
        {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
        {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
        {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
        {"IEditController2", IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
        {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {"IComponentHandler2", IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC"},
        {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
        {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
        {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
        {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, "65ED96908AC445258AADEF7A72EA703F"},
        {"IDependent", IDependent::iid, "F52B7AAEDE72416D8AF18ACE9DD7BD5E"},
        {"IUpdateHandler", IUpdateHandler::iid, "F5246D5686544D60B026AFB57B697B37"},
        {"IRunLoop", Linux::IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
        {"IEventHandler", Linux::IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
        {"ITimerHandler", Linux::ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
        {"IDataExchangeHandler", IDataExchangeHandler::iid, "36D551BD6FF54F08B48E830D8BD5A03B"},
        {"IDataExchangeReceiver", IDataExchangeReceiver::iid, "45A759DC84FA4907ABCB61752FC786B6"},
        {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raw bytes depend on the platform, hence the conversion, whereas toString below must give
        // the word order everywhere.
        EXPECT_EQ(hexBytes(c.iid.toTUID()), platformBytes(c.bytes));
        // Room for 32 digits and the terminator.
        char8 text[33];
        c.iid.toString(text);
        EXPECT_STREQ(text, c.bytes);
    }
}

TEST(InterfaceIds, ClassIdMacroAndFuidAgree) {
    // These are the words of IComponent, so the macro, the constructor and the declared interface
    // id can all be checked against each other.
    const TUID fromMacro = INLINE_UID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    const FUID fromWords(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    EXPECT_TRUE(FUnknownPrivate::iidEqual(fromMacro, fromWords.toTUID()));
    EXPECT_EQ(fromWords, IComponent::iid);
    EXPECT_NE(fromWords, IAudioProcessor::iid);
}

TEST(Fuid, WordsTextAndRegistryFormRoundTrip) {
    const FUID id(0x4D04A31B, 0x42214EB4, 0xAAC6B27E, 0x303AFA84);
    uint32 w[4];
    // Reading the words back must undo whatever byte order the id is stored in. The four words
    // differ, so a swap would be noticed.
    id.to4Int(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(w[0], 0x4D04A31Bu);
    EXPECT_EQ(w[1], 0x42214EB4u);
    EXPECT_EQ(w[2], 0xAAC6B27Eu);
    EXPECT_EQ(w[3], 0x303AFA84u);

    char8 text[33];
    id.toString(text);
    EXPECT_STREQ(text, "4D04A31B42214EB4AAC6B27E303AFA84");
    // 32 digits, 4 hyphens, 2 braces and the terminator make 39.
    char8 reg[39];
    id.toRegistryString(reg);
    EXPECT_STREQ(reg, "{4D04A31B-4221-4EB4-AAC6-B27E303AFA84}");

    FUID parsed;
    EXPECT_FALSE(parsed.isValid());
    // Lower-case digits are accepted and give the same id as the upper-case text.
    ASSERT_TRUE(parsed.fromString("4d04a31b42214eb4aac6b27e303afa84"));
    EXPECT_EQ(parsed, id);
}

TEST(Fuid, FromStringRejectsWrongLengthOrDigits) {
    struct Case {
        const char* text;
    };
    // In turn: empty, 31 digits, 33 digits, 32 characters ending in two that are not hex, and the
    // registry form, which toRegistryString writes but fromString does not read.
    const Case cases[] = {{""}, {"4D04A31B42214EB4AAC6B27E303AFA8"}, {"4D04A31B42214EB4AAC6B27E303AFA840"},
                          {"4D04A31B42214EB4AAC6B27E303AFAXY"}, {"{4D04A31B-4221-4EB4-AAC6-B27E303AFA84}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A known starting value shows that a failed parse leaves the id untouched, even when the
        // bad characters come last and the digits before them were fine.
        FUID id(1, 2, 3, 4);
        EXPECT_FALSE(id.fromString(c.text));
        EXPECT_EQ(id, FUID(1, 2, 3, 4));
    }
    FUID id;
    EXPECT_FALSE(id.fromString(nullptr));
}

TEST(FactoryStructs, FixedFieldsCopyLikeStrncpy) {
    const char full[] = "0123456789012345678901234567890123456789012345678901234567890123";  // 64 chars
    PClassInfo info(FUnknown::iid.toTUID(), PClassInfo::kManyInstances, "Audio Module Class", full);
    EXPECT_EQ(std::string(info.category), "Audio Module Class");
    // The name field holds exactly 64 characters, and all are used. Reading it needs an explicit
    // length, since a search for a terminator would run past the field.
    EXPECT_EQ(std::string(info.name, 64), std::string(full, 64));  // no room for a terminator

    PClassInfo2 info2(FUnknown::iid.toTUID(), 1, "c", "n", 1, "Fx|Reverb", "", "1.0", kVstVersionString);
    PClassInfoW wide;
    // Names and versions are widened to UTF-16, while the subcategories stay narrow text, as the
    // std::string comparison below shows.
    wide.fromAscii(info2);
    EXPECT_EQ(std::u16string(wide.name), u"n");
    // Ties the SDK version constant to a literal, so changing the constant means updating this
    // line as well.
    EXPECT_EQ(std::u16string(wide.sdkVersion), u"VST 3.7.14");
    EXPECT_EQ(std::string(wide.subCategories), "Fx|Reverb");
    EXPECT_EQ(wide.classFlags, 1u);

    PFactoryInfo factory("PellionLab", "https://example.invalid", "a@example.invalid", 0);
    EXPECT_EQ(factory.flags, PFactoryInfo::kUnicode);
}

}  // namespace

namespace {

// Ids are constant-initialized, so other static initializers may use them.
constinit const Steinberg::FUID kConstantId(0x4D04A31B, 0x42214EB4, 0xAAC6B27E, 0x303AFA84);
// The order in which statics of different source files are initialized is not fixed. If the
// interface id were set up at run time, this copy could be taken too early and hold zeros.
const Steinberg::FUID copiedAtStartup = Steinberg::Vst::IComponent::iid;

TEST(InterfaceIds, AreValidDuringStaticInitialization) {
    EXPECT_EQ(copiedAtStartup, Steinberg::Vst::IComponent::iid);
    EXPECT_TRUE(copiedAtStartup.isValid());
    EXPECT_EQ(kConstantId.getLong1(), 0x4D04A31Bu);
}

}  // namespace
