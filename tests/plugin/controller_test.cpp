// The edit controller driven through its host interfaces, with the hosting library's doubles.
#include "plugin/controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "plugin/meter_block.h"
#include "plugin/settings_mapping.h"
#include "support/hosted_controller.h"
#include "support/temp_home.h"
#include "support/wav_fixture.h"
#include "tools/host/component_handler.h"
#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"
#include "tools/host/reaper_host.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;
using PellionVB::Bytes;
using PellionVB::PellionVBController;
using PellionVB::PresetSnapshot;
using PellionVB::UiSizeState;
namespace ParamId = PellionVB::ParamId;
using VbDsp::ImpulseSelection;

namespace {

// The hosted controller with the helpers these tests drive it through.
struct Controlled : presettest::HostedController {
    // A constructor cannot use the fatal ASSERT macros, which return from the function, so a
    // failed initialize is reported and the test goes on. Each fixture gets a new host application
    // unless the caller passes one to prepare or inspect.
    explicit Controlled(IPtr<HostApplication> context = owned(new HostApplication), PellionVB::EditorParts parts = {})
        : HostedController(context, true, parts) {
        EXPECT_EQ(initialized, kResultOk);
    }

    // Ids in the order the messages were logged, so a test can compare the whole sequence at once.
    std::vector<std::string> messageIds() const {
        std::vector<std::string> ids;
        for (const auto& m : log->messages) ids.push_back(m.id);
        return ids;
    }
    // A block delivered as the host's data exchange fallback delivers it.
    void deliver(const void* data, uint32 size) {
        // owned takes over the reference that new created, so the message is released when the
        // pointer goes out of scope.
        auto message = owned(static_cast<IMessage*>(new HostMessage));
        message->setMessageID("DataExchange");
        message->getAttributes()->setInt("UserContextID", 0);
        message->getAttributes()->setBinary("Data", data, size);
        // kResultOk is expected for skipped blocks too: a message of this kind counts as handled
        // whether or not its data is used.
        EXPECT_EQ(controller->notify(message), kResultOk);
    }
    // Goes through writeMeterBlock instead of sending the struct's memory, so padding and member
    // layout do not matter to the controller.
    void deliver(const PellionVB::MeterBlock& block) {
        uint8_t bytes[PellionVB::kMeterBlockSize];
        PellionVB::writeMeterBlock(block, bytes);
        deliver(bytes, sizeof bytes);
    }
    // Hands over the processor's state, whereas setState below takes the controller's own. The two
    // use different magics, so bytes made for one are refused or ignored by the other.
    tresult setComponentState(const Bytes& bytes) {
        auto stream = owned(new MemoryStream(bytes));
        return controller->setComponentState(stream);
    }
    tresult setState(const Bytes& bytes) {
        auto stream = owned(new MemoryStream(bytes));
        return controller->setState(stream);
    }
    // The bytes are returned by value, since the stream is released on return.
    Bytes getState() {
        auto stream = owned(new MemoryStream);
        EXPECT_EQ(controller->getState(stream), kResultOk);
        return stream->bytes();
    }
};

// Values are floats in the order of kParameterSpecs, so index 0 is the algorithm in the tests
// below.
PellionVB::ParameterValues defaults() {
    PellionVB::ParameterValues v;
    PellionVB::resetParametersToDefaults(v);
    return v;
}

// Turns a list index into the 0..1 value a host would send. Index 7 is the one that brings the
// impulse selection into play.
double algorithmValue(int32_t index) { return PellionVB::algorithmToNormalized(index); }

// Assembles the state by hand instead of calling the writer, so a test can leave a chunk out or
// give one contents the writer would normalise.
Bytes controllerState(const std::vector<PellionVB::StateChunk>& chunks) {
    Bytes b;
    PellionVB::appendU32(b, PellionVB::kControllerStateMagic);
    PellionVB::appendU32(b, 1);
    PellionVB::writeChunkContainer(b, PellionVB::kChunkContainerMagic, chunks);
    return b;
}

// Raw words again, with no clamping, so that an unknown mode reaches the reader.
Bytes uisz(int32_t mode, int32_t percent, int32_t width, int32_t height) {
    Bytes p;
    for (int32_t v : {mode, percent, width, height}) PellionVB::appendU32(p, static_cast<uint32_t>(v));
    return p;
}

bool sameSize(const UiSizeState& a, const UiSizeState& b) {
    return a.mode == b.mode && a.scale == b.scale && a.width == b.width && a.height == b.height;
}

// A 16-bit mono WAV of a decaying click.
void writeWav(const std::filesystem::path& path, int32_t frames, int32_t rate) {
    std::vector<int16_t> samples(static_cast<std::size_t>(frames));
    // The factor (i % 7) - 3 runs from -3 to 3, so after the division by 3 the signal stays within
    // ±20000, inside the 16-bit range. Sample 0 is -20000, and the envelope falls to about 37 %
    // after 2000 frames.
    for (int32_t i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<int16_t>(20000.0 * std::exp(-i / 2000.0) * ((i % 7) - 3) / 3.0);
    const wavfixture::Bytes bytes = wavfixture::Riff()
                                        .chunk("fmt ", wavfixture::fmtBody(1, 1, static_cast<uint32_t>(rate), 16))
                                        .chunk("data", wavfixture::pcm16(samples))
                                        .bytes();
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns. Binary mode keeps sample bytes that look like line ends unchanged.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}

// The position in kParameterSpecs is also the position a host sees, so reordering the table
// changes what an index means to the host. Current values must start at the table's defaults.
TEST(Controller, PublishesTheParametersInTableOrder) {
    Controlled c;
    ASSERT_EQ(c.controller->getParameterCount(), 43);
    for (int32 i = 0; i < 43; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(c.controller->getParameterInfo(i, info), kResultTrue);
        EXPECT_EQ(info.id, PellionVB::kParameterSpecs[static_cast<std::size_t>(i)].id);
        EXPECT_EQ(c.controller->getParamNormalized(info.id),
                  PellionVB::defaultNormalized(PellionVB::kParameterSpecs[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(c.controller->initialize(static_cast<IHostApplication*>(c.host.get())), kResultFalse)
        << "a second initialize is the base class's refusal";
    // The refused second call must not register the parameters again, which would double the
    // count.
    EXPECT_EQ(c.controller->getParameterCount(), 43);
}

// What a host may send that is no normalized value: NaN changes nothing, and huge values convert and print as
// the clamped value on every kind of parameter.
TEST(Controller, HostValuesOutsideTheUnitRangeNeverReachTheParameters) {
    Controlled c;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const PellionVB::ParameterSpec& spec : PellionVB::kParameterSpecs) {
        SCOPED_TRACE(spec.title);
        const double before = c.controller->getParamNormalized(spec.id);
        c.controller->setParamNormalized(spec.id, nan);
        // This also catches a stored NaN, because NaN equals nothing, itself included.
        EXPECT_EQ(c.controller->getParamNormalized(spec.id), before);
        // Infinity is included because it passes a NaN check and still has no usable conversion to
        // an integer. Its clamped value is 1.0, like that of any large positive number.
        for (double huge : {3.36512e+60, -3.36512e+60, std::numeric_limits<double>::infinity()}) {
            const double clamped = huge > 0 ? 1.0 : 0.0;
            String128 got{}, want{};
            EXPECT_EQ(c.controller->getParamStringByValue(spec.id, huge, got), kResultTrue);
            EXPECT_EQ(c.controller->getParamStringByValue(spec.id, clamped, want), kResultTrue);
            // Lists and other kinds must print the same text as the clamped value. For a Range
            // parameter just the successful answer is required here.
            if (spec.kind != PellionVB::ParameterKind::Range) {
                EXPECT_EQ(std::u16string(got), std::u16string(want));
            }
            if (spec.kind == PellionVB::ParameterKind::List) {
                EXPECT_EQ(c.controller->normalizedParamToPlain(spec.id, huge),
                          c.controller->normalizedParamToPlain(spec.id, clamped));
            }
        }
        String128 typed{};
        // Four characters, so the terminating zero is copied too.
        std::copy_n(u"nan", 4, typed);
        // The return value is ignored: the controller may refuse the text and leave 0.25, or
        // convert it to some number. Only NaN in v counts as a failure.
        ParamValue v = 0.25;
        c.controller->getParamValueByString(spec.id, typed, v);
        EXPECT_FALSE(std::isnan(v));
    }
}

// IAudioProcessor must be refused because processor and controller are separate objects, and a
// host that found it here would treat the controller as the processor.
TEST(Controller, AnswersItsInterfaces) {
    Controlled c;
    struct Case {
        const char* name;
        const FUID& iid;
        bool answered;
    };
    const Case cases[] = {
        {"IDataExchangeReceiver", IDataExchangeReceiver::iid, true},
        {"IEditController", IEditController::iid, true},
        {"IEditController2", IEditController2::iid, true},
        {"IUnitInfo", IUnitInfo::iid, true},
        {"IConnectionPoint", IConnectionPoint::iid, true},
        {"IPluginBase", IPluginBase::iid, true},
        {"FUnknown", FUnknown::iid, true},
        {"IAudioProcessor", IAudioProcessor::iid, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        void* obj = nullptr;
        TUID iid;
        k.iid.toTUID(iid);
        EXPECT_EQ(c.controller->queryInterface(iid, &obj) == kResultOk, k.answered);
        // A successful queryInterface hands out a counted reference; without the release the
        // controller would stay alive after the test.
        if (obj) static_cast<FUnknown*>(obj)->release();
    }
}

// The extension is queried once per controller, and the function is looked up just when the
// extension is there. A missing function still leaves the REAPER host available, so callers have
// to check the two separately.
TEST(Controller, FetchesTheTrackFunctionFromTheReaperExtension) {
    struct Case {
        const char* name;
        bool offered;
        bool hasFunction;
        bool expectFunction;
        std::vector<std::string> lookups;
    };
    const Case cases[] = {
        {"REAPER", true, true, true, {"GetMediaTrackInfo_Value"}},
        {"REAPER without the function", true, false, false, {"GetMediaTrackInfo_Value"}},
        {"another host", false, true, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto host = owned(new ReaperHostApplication);
        host->setOffered(k.offered);
        // Set before the controller is created, because the lookup happens while it is initialized
        // and its result is kept.
        if (!k.hasFunction) host->extension().setFunction("GetMediaTrackInfo_Value", nullptr);
        FakeTrack track{{{"I_RECARM", 1.0}}};
        host->extension().setTrack(&track);
        {
            Controlled c(host);
            EXPECT_EQ(host->extensionQueries(), 1);
            EXPECT_EQ(host->extension().lookups, k.lookups);
            EXPECT_EQ(c.controller->getReaperHost() != nullptr, k.offered);
            auto fn = c.controller->getMediaTrackInfoFunction();
            ASSERT_EQ(fn != nullptr, k.expectFunction);
            if (fn) {
                // Follows the path a real caller takes: ask the REAPER host for the parent track,
                // then pass that pointer to the function. The 1.0 is the value given to the fake
                // track above.
                void* t = c.controller->getReaperHost()->getReaperParent(Reaper::kReaperParentTrack);
                EXPECT_EQ(fn(t, "I_RECARM"), 1.0);
            }
            // Both pointers belong to the host, which may be gone after terminate, so they must be
            // null from then on.
            c.controller->terminate();
            EXPECT_EQ(c.controller->getReaperHost(), nullptr);
            EXPECT_EQ(c.controller->getMediaTrackInfoFunction(), nullptr);
        }
    }
}

// Without editor parts there is no view to open, so even the correct name yields null. No open
// message may go out either, or the processor would believe an editor is showing.
TEST(Controller, MakesNoViewAndSendsNothingForAnEditorRequest) {
    Controlled c;
    // The cast is needed because the elements of a braced list in a range loop must all have one
    // type, and nullptr alone is not a const char*.
    for (const char* name : {"editor", "Editor", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "null");
        EXPECT_EQ(c.controller->createView(name), nullptr);
    }
    EXPECT_TRUE(c.log->messages.empty());
}

// Page functions and a view factory that only count what the controller does with them.
struct HandedParts {
    struct Functions final : webbridge::Bindings {
        void Bind(webbridge::Webview*) override {}
    };
    // Static because the factory functions capture nothing and have no object to count in. They
    // outlive a test, so the test resets the counters first.
    static inline int made = 0, deleted = 0, views = 0;
    static inline std::vector<webbridge::Bindings*> viewBindings;
    static inline std::string viewTitle;

    static PellionVB::EditorParts parts() {
        const PellionVB::BindingsFactory functions{[](PellionVBController&) -> webbridge::Bindings* {
                                                       ++made;
                                                       // Paired with the deleter below, which casts back to
                                                       // Functions before deleting, so the object is
                                                       // destroyed as the type it was created with.
                                                       return new Functions;
                                                   },
                                                   [](webbridge::Bindings* b) {
                                                       ++deleted;
                                                       delete static_cast<Functions*>(b);
                                                   }};
        // The same factory is handed in twice, so two sets are expected per controller. The view
        // factory returns null: the test checks what it is called with and needs no real window.
        return {functions, functions,
                [](PellionVBController*, const std::string& title, std::vector<webbridge::Bindings*> bindings) {
                    ++views;
                    viewTitle = title;
                    viewBindings = std::move(bindings);
                    return static_cast<IPlugView*>(nullptr);
                }};
    }
};

// Binding sets are created once per controller, shared by its views and deleted with the
// controller. The inner scope ends the controller's life so that the deletions can be counted.
TEST(Controller, MakesTheEditorFromThePartsItWasMadeWith) {
    HandedParts::made = HandedParts::deleted = HandedParts::views = 0;
    {
        Controlled c(owned(new HostApplication), HandedParts::parts());
        const std::vector<webbridge::Bindings*> sets = c.controller->editorBindings();
        // Three sets: the controller's own parameter functions and one from each of the two
        // factories.
        ASSERT_EQ(sets.size(), 3u);
        EXPECT_EQ(sets[0], c.controller->getWebviewBindings()) << "the parameter functions come first";
        EXPECT_EQ(c.controller->editorBindings(), sets) << "made once, kept for every view";
        EXPECT_EQ(HandedParts::made, 2);

        // View names are case-sensitive. The parts are present this time, so the name alone causes
        // the refusal.
        EXPECT_EQ(c.controller->createView("Editor"), nullptr);
        EXPECT_EQ(HandedParts::views, 0);
        EXPECT_TRUE(c.log->messages.empty());
        // The open message goes out for each request, even though this factory returns no view.
        c.controller->createView("editor");
        c.controller->createView("editor");
        EXPECT_EQ(HandedParts::views, 2);
        EXPECT_EQ(HandedParts::viewTitle, "PellionVB");
        EXPECT_EQ(HandedParts::viewBindings, sets);
        EXPECT_EQ(c.messageIds(), (std::vector<std::string>(2, "PellionVB.EditorOpen")));
        EXPECT_EQ(HandedParts::deleted, 0);
    }
    // Two and not three: the parameter functions did not come from the parts, so their deleter
    // must not see them.
    EXPECT_EQ(HandedParts::deleted, 2) << "the controller deletes what it had made, through the same parts";

    Controlled bare;
    EXPECT_EQ(bare.controller->editorBindings().size(), 1u) << "no parts: the parameter functions alone";
}

TEST(Controller, TellsTheProcessorWhenTheEditorOpensAndCloses) {
    Controlled c;
    c.controller->sendEditorOpen(true);
    c.controller->sendEditorOpen(false);
    // Destroying a view reports the editor as closed, just like sendEditorOpen(false), so the
    // processor learns of it without a separate call.
    c.controller->editorDestroyed(nullptr);
    ASSERT_EQ(c.log->messages.size(), 3u);
    EXPECT_EQ(c.messageIds(), (std::vector<std::string>(3, "PellionVB.EditorOpen")));
    EXPECT_EQ(c.log->messages[0].open, 1);
    EXPECT_EQ(c.log->messages[1].open, 0);
    EXPECT_EQ(c.log->messages[2].open, 0);

    // Never initialized, so it has no host to create messages with. Sending must do nothing then,
    // while a selection is still stored.
    auto lone = owned(new PellionVBController);
    lone->sendEditorOpen(true);  // no host context: no message object, nothing sent
    lone->setImpulseSelection({1, 2, ""});
    EXPECT_EQ(lone->getImpulseSelection().builtinIndex, 2);
}

// A block is dropped as a whole if it is too short, has another type or carries no data. Its
// valid-looking fields must not leak through: the 48000 in these bytes may not become the reported
// rate.
TEST(ControllerMeters, SkipsShortForeignAndEmptyBlocks) {
    Controlled c;
    uint8_t bytes[PellionVB::kMeterBlockSize];
    PellionVB::MeterBlock b;
    b.historyCount = 3;
    b.sampleRate = 48000.0f;
    PellionVB::writeMeterBlock(b, bytes);
    uint8_t type2[sizeof bytes];
    std::memcpy(type2, bytes, sizeof bytes);
    // The first byte belongs to the block's type, so this copy differs from a valid block in
    // nothing else.
    type2[0] = 2;
    // One byte less than the 332 a queue is opened with in the next test.
    c.deliver(bytes, 331);
    c.deliver(type2, sizeof type2);
    c.deliver(nullptr, 0);
    PellionVB::MeterSnapshot s = c.controller->takeMeterSnapshot();
    EXPECT_FALSE(s.hasData);
    EXPECT_TRUE(s.history.empty());
    EXPECT_EQ(c.controller->getReportedSampleRate(), 0.0);

    // Messages of other kinds return kResultFalse, unlike the skipped blocks above.
    auto other = owned(static_cast<IMessage*>(new HostMessage));
    other->setMessageID("Something.Else");
    EXPECT_EQ(c.controller->notify(other), kResultFalse);
    EXPECT_EQ(c.controller->notify(nullptr), kResultFalse);
}

// Between two takes, peaks keep their maximum, history accumulates, and rate, tempo and impulse
// data follow the latest block. A take resets peaks and history but leaves the latest values in
// place.
TEST(ControllerMeters, MergesBlocksUntilATake) {
    Controlled c;
    struct Block {
        uint32_t count;
        float inLeft;
        float rate;
    };
    // The count of 40 exceeds what a block can hold and is cut to 32, so both blocks together give
    // 32 + 5 = 37 points. The louder first peak of -10 must survive the later -20, while the later
    // rate of 48000 wins.
    const Block blocks[] = {{40, -10.0f, 44100.0f}, {5, -20.0f, 48000.0f}};
    for (const Block& k : blocks) {
        PellionVB::MeterBlock b;
        b.historyCount = k.count;
        b.inputPeakLeftDb = k.inLeft;
        b.sampleRate = k.rate;
        b.tempoBpm = 128.0f;
        b.impulseStatus = 1;
        b.impulseChannels = 2;
        b.impulseSeconds = 2.5f;
        c.deliver(b);
    }
    EXPECT_EQ(c.controller->getReportedSampleRate(), 48000.0);
    PellionVB::MeterSnapshot s = c.controller->takeMeterSnapshot();
    EXPECT_TRUE(s.hasData);
    EXPECT_EQ(s.history.size(), 37u) << "a count of 40 appends 32";
    EXPECT_EQ(s.inputPeakLeftDb, -10.0f);

    PellionVB::MeterSnapshot next = c.controller->takeMeterSnapshot();
    // No block has arrived since the last take, so the peak is back at its floor of -200 while the
    // lasting values are repeated.
    EXPECT_FALSE(next.hasData);
    EXPECT_EQ(next.inputPeakLeftDb, -200.0f);
    EXPECT_TRUE(next.history.empty());
    EXPECT_EQ(next.tempoBpm, 128.0f);
    EXPECT_EQ(next.sampleRate, 48000.0f);
    EXPECT_EQ(next.impulseStatus, 1u);
    EXPECT_EQ(next.impulseChannels, 2u);
    EXPECT_EQ(next.impulseSeconds, 2.5f);
    EXPECT_EQ(c.controller->getReportedSampleRate(), 48000.0) << "the rate survives a take";

    // 130 blocks of 32 make 4160 points, 64 more than the history keeps. The oldest go first, so
    // numbering the points 0 to 4159 leaves 64 at the front and 4159 at the back.
    for (int i = 0; i < 130; ++i) {
        PellionVB::MeterBlock b;
        b.historyCount = 32;
        for (int j = 0; j < 32; ++j) b.wetHistory[static_cast<std::size_t>(j)] = static_cast<float>(i * 32 + j);
        c.deliver(b);
    }
    s = c.controller->takeMeterSnapshot();
    ASSERT_EQ(s.history.size(), 4096u);
    EXPECT_EQ(s.history.back().wetPeakDb, static_cast<float>(130 * 32 - 1));
    EXPECT_EQ(s.history.front().wetPeakDb, static_cast<float>(130 * 32 - 4096));

    // Starts as true so that the controller's answer of false is visible.
    TBool background = true;
    c.controller->queueOpened(0, 332, background);
    EXPECT_FALSE(background) << "blocks are wanted on the main thread";
}

// An accepted state replaces the selection even when it holds no impulse record, and Convolution
// then falls back to built-in 0. A refused state changes nothing. Restoring is not an edit, so it
// sends no message and does not mark the project dirty.
TEST(ControllerComponentState, AppliesTheProcessorStateAndItsSelection) {
    PellionVB::ParameterValues convolution = defaults();
    convolution[0] = static_cast<float>(algorithmValue(7));
    PellionVB::ParameterValues hall = defaults();
    hall[0] = static_cast<float>(algorithmValue(2));
    hall[1] = 0.25f;
    hall[30] = 0.75f;
    const ImpulseSelection file{2, 0, "/ir/plate.wav"};
    Bytes wrongMagic = PellionVB::writeProcessorState(hall, &file);
    // Flipping one bit of the magic is enough to make the whole state foreign.
    wrongMagic[0] ^= 1;
    Bytes cutParm = PellionVB::writeProcessorState(hall, nullptr);
    // Keeps the 8-byte header, 8 bytes of container header, 12 of chunk header, a 4-byte count and
    // twenty 8-byte entries, then stops 3 bytes into the next: 195 bytes in all. Such a state
    // still counts as accepted.
    cutParm.resize(8 + 8 + 12 + 4 + 8 * 20 + 3);
    struct Case {
        const char* name;
        Bytes bytes;
        tresult result;
        ImpulseSelection selection;
    };
    // Differs from every expected new selection, so keeping it and resetting it cannot be
    // confused.
    const ImpulseSelection before{2, 5, "/before.wav"};
    const Case cases[] = {
        {"Convolution without a record selects built-in 0", PellionVB::writeProcessorState(convolution, nullptr),
         kResultOk, {1, 0, ""}},
        {"file record", PellionVB::writeProcessorState(hall, &file), kResultOk, file},
        {"no record, another algorithm", PellionVB::writeProcessorState(hall, nullptr), kResultOk, {0, 0, ""}},
        {"cut inside the values chunk", cutParm, kResultOk, {0, 0, ""}},
        {"wrong magic keeps the selection", wrongMagic, kResultFalse, before},
        {"empty", {}, kResultFalse, before},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Controlled c;
        c.controller->setImpulseSelection(before);
        // Setting the selection above has itself sent a message and marked the project dirty; both
        // logs are emptied so that just the restore is judged.
        c.log->messages.clear();
        c.handler->dirtyCalls.clear();
        EXPECT_EQ(c.setComponentState(k.bytes), k.result);
        EXPECT_EQ(c.controller->getImpulseSelection(), k.selection);
        // The processor's own reading of the same bytes gives the same 43 values.
        PellionVB::ParameterValues expected = defaults();
        PellionVB::readProcessorState(k.bytes.data(), k.bytes.size(), expected, nullptr);
        for (std::size_t i = 0; i < PellionVB::kParameterCount; ++i)
            EXPECT_EQ(static_cast<float>(c.controller->getParamNormalized(PellionVB::kParameterSpecs[i].id)),
                      expected[i])
                << PellionVB::kParameterSpecs[i].title;
        EXPECT_TRUE(c.log->messages.empty()) << "no message for a restored state";
        EXPECT_TRUE(c.handler->dirtyCalls.empty());
    }
    Controlled c;
    EXPECT_EQ(c.controller->setComponentState(nullptr), kResultFalse);
}

// The first call finds no selection and sends one; the second finds built-in 0 already selected
// and stays silent. Automation that repeats the value therefore does not flood the processor with
// messages.
TEST(ControllerSelection, ConvolutionWithNothingSelectedSelectsBuiltInZeroOnce) {
    Controlled c;
    c.controller->setParamNormalized(ParamId::kAlgorithm, algorithmValue(7));
    c.controller->setParamNormalized(ParamId::kAlgorithm, algorithmValue(7));
    ASSERT_EQ(c.log->messages.size(), 1u);
    EXPECT_EQ(c.log->messages[0].id, "PellionVB.SetImpulse");
    EXPECT_EQ(c.log->messages[0].kind, 1);
    EXPECT_EQ(c.log->messages[0].builtin, 0);
    EXPECT_EQ(c.log->messages[0].path, "");
    EXPECT_EQ(c.controller->getImpulseSelection(), (ImpulseSelection{1, 0, ""}));
    EXPECT_TRUE(c.handler->dirtyCalls.empty()) << "the rule does not mark the project dirty";

    Controlled f;
    f.controller->setImpulseSelection({2, 0, "/ir/room.wav"});
    // Removes the message that the explicit selection has just sent.
    f.log->messages.clear();
    // An existing file selection must survive the switch to Convolution, and a change of another
    // parameter must not trigger the rule.
    f.controller->setParamNormalized(ParamId::kAlgorithm, algorithmValue(7));
    f.controller->setParamNormalized(ParamId::kMix, 1.0);
    EXPECT_TRUE(f.log->messages.empty());
    EXPECT_EQ(f.controller->getImpulseSelection(), (ImpulseSelection{2, 0, "/ir/room.wav"}));

    Controlled h;
    // Index 6 is next to Convolution's 7, so an off-by-one in the conversion from the normalized
    // value would show here.
    h.controller->setParamNormalized(ParamId::kAlgorithm, algorithmValue(6));
    EXPECT_TRUE(h.log->messages.empty());
    EXPECT_EQ(h.controller->getImpulseSelection().kind, 0);
}

// An explicit selection is an edit by the user: each call stores it, sends one message and marks
// the project dirty once. Clearing the selection with kind 0 is sent as well.
TEST(ControllerSelection, SetsSendsAndMarksDirty) {
    struct Case {
        const char* name;
        ImpulseSelection selection;
        int64 kind;
        int64 builtin;
    };
    const Case cases[] = {
        {"built-in", {1, 3, ""}, 1, 3},
        {"file", {2, 0, "/ir/größe.wav"}, 2, 0},
        {"negative index goes as unsigned", {1, -1, ""}, 1, 4294967295},
        {"none", {0, 0, ""}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Controlled c;
        c.controller->setImpulseSelection(k.selection);
        EXPECT_EQ(c.controller->getImpulseSelection(), k.selection);
        ASSERT_EQ(c.log->messages.size(), 1u);
        EXPECT_EQ(c.log->messages[0].id, "PellionVB.SetImpulse");
        EXPECT_EQ(c.log->messages[0].kind, k.kind);
        EXPECT_EQ(c.log->messages[0].builtin, k.builtin);
        EXPECT_EQ(c.log->messages[0].path, k.selection.path);
        EXPECT_EQ(c.handler->dirtyCalls, std::vector<bool>{true});
    }
}

TEST(ControllerState, RestoresTheSizeAndThePreset) {
    const PellionVB::StateChunk size{PellionVB::kUiszChunkId, 1, uisz(1, 150, 1400, 800)};
    // Of the three pairs two are expected back: Freeze is not a preset parameter and is dropped,
    // while the 1.7 of Predelay is clamped and still counts.
    const PellionVB::StateChunk preset{PellionVB::kPrstChunkId, 1,
                                       PellionVB::writePrstChunk({"Halls/Big", {{ParamId::kMix, 0.5},
                                                                                {ParamId::kFreeze, 1.0},
                                                                                {ParamId::kPredelay, 1.7}}})};
    // The size a controller starts with when no size file has been saved; a state without a usable
    // size chunk leaves it alone.
    const UiSizeState fromFile{0, 1.0, 1240, 660};
    struct Case {
        const char* name;
        Bytes bytes;
        UiSizeState size;
        std::string presetName;
        std::size_t presetValues;
    };
    const Case cases[] = {
        {"both chunks", controllerState({size, preset}), {1, 1.5, 1400, 800}, "Halls/Big", 2},
        {"mode 2 leaves the size", controllerState({{PellionVB::kUiszChunkId, 1, uisz(2, 150, 1400, 800)}, preset}),
         fromFile, "Halls/Big", 2},
        {"no preset chunk clears the preset", controllerState({size}), {1, 1.5, 1400, 800}, "", 0},
        {"garbage", Bytes{1, 2, 3}, fromFile, "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Controlled c;
        // An old preset shows that restoring replaces or clears it, even when the state is
        // garbage.
        c.controller->setPresetSnapshot("Old");
        // Unusable content is still answered with kResultOk; a null stream, at the end of this
        // test, is what gets kResultFalse.
        EXPECT_EQ(c.setState(k.bytes), kResultOk);
        EXPECT_TRUE(sameSize(PellionVB::getUiSizeState(c.controller.get()), k.size));
        PresetSnapshot p = c.controller->getPresetSnapshot();
        EXPECT_EQ(p.name, k.presetName);
        EXPECT_EQ(p.values.size(), k.presetValues);
    }
    Controlled c;
    EXPECT_EQ(c.controller->setState(nullptr), kResultFalse);
    EXPECT_EQ(c.controller->getState(nullptr), kResultFalse);
}

TEST(ControllerState, SavesWhatItRestoresAndReportsShortWrites) {
    Controlled c;
    PresetSnapshot big{std::string(1024, 'n'), {}};
    for (int i = 0; i < 4096; ++i) big.values.push_back({ParamId::kMix, (i % 100) / 100.0});
    const Bytes largest =
        controllerState({{PellionVB::kUiszChunkId, 1, uisz(1, 125, 1500, 900)},
                         {PellionVB::kPrstChunkId, 1, PellionVB::writePrstChunk(big)}});
    // Both limits are used in full: 44 + 12 + 4 + 1024 + 4 + 4096 * 12 bytes. The restore must
    // read all of it, or the comparison with getState would fail.
    ASSERT_EQ(largest.size(), 50240u);
    ASSERT_EQ(c.setState(largest), kResultOk);
    EXPECT_EQ(c.controller->getPresetSnapshot().values.size(), 4096u);
    // Byte equality holds because the size and the values are already within range, so neither
    // reading nor writing alters them.
    EXPECT_EQ(c.getState(), largest);

    struct Case {
        const char* name;
        int64 limit;
        bool failing;
    };
    const Case cases[] = {{"short write", 100, false}, {"failed write", -1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto stream = owned(new MemoryStream);
        stream->setWriteLimit(k.limit);
        stream->setFailing(k.failing);
        // The limit of 100 lets through part of the 50240 bytes. The controller has to compare the
        // written count with the length, or the host would keep a truncated state as a good one.
        EXPECT_EQ(c.controller->getState(stream), kResultFalse);
    }

    c.controller->setPresetSnapshot(std::string(1025, 'x'));
    const Bytes noPreset = c.getState();
    // Just the header and the size chunk remain; the name is not shortened to fit.
    EXPECT_EQ(noPreset.size(), 44u) << "a 1025-byte name is never written";
}

// Sizes belong to a controller instance, so several plug-ins in one project do not overwrite each
// other. The last check reads the first controller again after the others have been restored.
TEST(ControllerState, TwoControllersKeepTheirOwnSizes) {
    Controlled a, b;
    a.setState(controllerState({{PellionVB::kUiszChunkId, 1, uisz(1, 200, 2000, 1000)}}));
    b.setState(controllerState({{PellionVB::kUiszChunkId, 1, uisz(0, 100, 1000, 600)}}));
    Controlled fresh;
    fresh.setState(a.getState());
    EXPECT_TRUE(sameSize(PellionVB::getUiSizeState(fresh.controller.get()), {1, 2.0, 2000, 1000}));
    fresh.setState(b.getState());
    EXPECT_TRUE(sameSize(PellionVB::getUiSizeState(fresh.controller.get()), {0, 1.0, 1000, 600}));
    EXPECT_TRUE(sameSize(PellionVB::getUiSizeState(a.controller.get()), {1, 2.0, 2000, 1000}));
}

// The snapshot takes the current values of the parameters flagged inPreset, in table order.
// Clearing it demands an exact name, because deleting one preset must not drop the snapshot of
// another.
TEST(ControllerPreset, SnapshotTakesThePresetParametersAndClearsOnlyByName) {
    Controlled c;
    c.controller->setParamNormalized(ParamId::kMix, 0.125);
    c.controller->setParamNormalized(ParamId::kFreeze, 1.0);
    c.controller->setPresetSnapshot("Rooms/Small");
    PresetSnapshot p = c.controller->getPresetSnapshot();
    EXPECT_EQ(p.name, "Rooms/Small");
    std::vector<uint32_t> ids;
    for (const auto& spec : PellionVB::kParameterSpecs)
        if (spec.inPreset) ids.push_back(spec.id);
    ASSERT_EQ(p.values.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(p.values[i].id, ids[i]);
    // Mix is second among the preset parameters; 0.125 proves that the live value was taken and
    // not the default.
    EXPECT_EQ(p.values[1].value, 0.125);

    struct Case {
        const char* clearName;
        std::string left;
    };
    // The cases share one controller and run in order: the first two must leave the snapshot
    // intact for the third. Neither a difference in case nor a trailing space counts as a match.
    const Case cases[] = {{"rooms/small", "Rooms/Small"}, {"Rooms/Small ", "Rooms/Small"}, {"Rooms/Small", ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.clearName);
        c.controller->clearPresetSnapshotIfNamed(k.clearName);
        EXPECT_EQ(c.controller->getPresetSnapshot().name, k.left);
    }
    EXPECT_TRUE(c.controller->getPresetSnapshot().values.empty());
    c.controller->clearPresetSnapshotIfNamed("");
    EXPECT_TRUE(c.controller->getPresetSnapshot().name.empty());
}

TEST(ControllerImpulse, CachesTheDisplayAnalysisPerSelection) {
    Controlled c;
    VbDsp::ImpulseAnalysis analysis;
    VbDsp::ImpulseStatus status;
    // Leftovers from an earlier call; with nothing selected both outputs must be overwritten, not
    // just left alone.
    analysis.seconds = 9.0;
    status.status = 9;
    c.controller->cachedImpulseInfo(analysis, status);
    EXPECT_EQ(status.status, 0) << "nothing selected: the default status";
    EXPECT_TRUE(analysis.envelope.empty());

    const std::filesystem::path wav = c.home.path() / "click.wav";
    // 9600 frames at 48000 per second make a file of 0.2 seconds.
    writeWav(wav, 9600, 48000);
    c.controller->setImpulseSelection({2, 0, wav.string()});
    c.controller->cachedImpulseInfo(analysis, status);
    ASSERT_EQ(status.status, 1) << status.error;
    EXPECT_EQ(status.channels, 1);
    EXPECT_FALSE(analysis.envelope.empty());
    const double seconds = status.seconds;

    // With the file gone, a second successful answer can come only from the cache.
    std::filesystem::remove(wav);
    c.controller->cachedImpulseInfo(analysis, status);
    EXPECT_EQ(status.status, 1) << "an unchanged selection is not read again";
    EXPECT_EQ(status.seconds, seconds);

    // A new path makes the cached result stale. The failed load gives status 2 with an error text
    // and must also empty the envelope left from the earlier file.
    c.controller->setImpulseSelection({2, 0, wav.string() + ".gone"});
    c.controller->cachedImpulseInfo(analysis, status);
    EXPECT_EQ(status.status, 2);
    EXPECT_FALSE(status.error.empty());
    EXPECT_TRUE(analysis.envelope.empty());

    // A selection after a failure has to be evaluated afresh; the cached error may not stick.
    c.controller->setImpulseSelection({1, 0, ""});
    c.controller->cachedImpulseInfo(analysis, status);
    EXPECT_EQ(status.status, 1);
    EXPECT_FALSE(analysis.envelope.empty());
}

// Built without the Controlled fixture, since the size file has to exist before initialize and the
// size is read again after terminate.
TEST(ControllerState, SizeEntryLivesFromInitializeToTerminate) {
    // Declared first, so it is in place before the size file is written and is destroyed after the
    // controller.
    pvbtest::TempHome home;
    PellionVB::saveUiSizeFile({1, 1.5, 1400, 800});
    auto host = owned(new HostApplication);
    auto controller = owned(new PellionVBController);
    ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    // With no state restored yet, the size comes from the saved file.
    EXPECT_TRUE(sameSize(PellionVB::getUiSizeState(controller.get()), {1, 1.5, 1400, 800}));

    auto in = owned(new MemoryStream(controllerState({{PellionVB::kUiszChunkId, 1, uisz(0, 200, 2000, 1000)}})));
    ASSERT_EQ(controller->setState(in), kResultOk);
    auto out = owned(new MemoryStream);
    ASSERT_EQ(controller->getState(out), kResultOk);
    UiSizeState saved;
    ASSERT_TRUE(PellionVB::readUiSizeFromState(out->bytes().data(), out->bytes().size(),
                                               PellionVB::kControllerStateMagic, PellionVB::kChunkContainerMagic,
                                               PellionVB::kUiszChunkId, saved));
    // getState writes the restored size, not the one in the file.
    EXPECT_TRUE(sameSize(saved, {0, 2.0, 2000, 1000}));

    controller->terminate();
    // The restored 2000 by 1000 must be gone, and restoring it must not have changed the file. If
    // the entry outlived terminate, a later controller at the same address could pick up a foreign
    // size.
    EXPECT_TRUE(sameSize(PellionVB::getUiSizeState(controller.get()), {1, 1.5, 1400, 800}))
        << "without its entry the size comes from the file again";
}
