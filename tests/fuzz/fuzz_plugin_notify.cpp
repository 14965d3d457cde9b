// Messages with any id and attributes into the processor's and the controller's notify, the processor then
// running a block: nothing crashes, hangs or makes the output non-finite. A path attribute may name a prepared
// WAV file, a FIFO or a folder, besides any bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "plugin/processor.h"
#include "shared_controller.h"
#include "tools/host/host_application.h"
#include "tools/host/process_buffers.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Host, processor, 64-sample stereo buffers and the paths a message may name. The constructor
// leaves the processor active, so it can take messages and blocks straight away. Nothing here is
// freed, as rig() keeps one instance for the whole run.
struct Rig {
    pvbhost::HostApplication* host = new pvbhost::HostApplication;
    PellionVB::PellionVBProcessor* processor = new PellionVB::PellionVBProcessor;
    pvbhost::ProcessBuffers* buffers = new pvbhost::ProcessBuffers({2}, {2}, 64);
    std::string folder, wav, fifo;

    Rig() {
        // The process id keeps fuzzing processes that run side by side out of each other's folder.
        folder = "/tmp/pvb-fuzz-notify-" + std::to_string(::getpid());
        std::filesystem::create_directories(folder);
        wav = folder + "/taps.wav";
        // Opening a FIFO for reading waits for a writer, and none comes here, so a loader that
        // opens this path plainly hangs.
        fifo = folder + "/pipe.wav";
        ::mkfifo(fifo.c_str(), 0600);
        // A 16-bit mono WAV of two taps.
        const unsigned char header[44] = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                          16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0,
                                          'd', 'a', 't', 'a', 8, 0, 0, 0};
        // Four little-endian samples, 0x4000, 0, 0 and 0x2000: taps of 0.5 and 0.25 of full scale
        // at positions 0 and 3.
        const unsigned char samples[8] = {0, 0x40, 0, 0, 0, 0, 0, 0x20};
        std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(header), 44).write(
            reinterpret_cast<const char*>(samples), 8);
        // VST 3 sets the order: initialise, choose buses and processing setup while inactive, then
        // activate.
        processor->initialize(static_cast<IHostApplication*>(host));
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        processor->setBusArrangements(&in, 1, &out, 1);
        // A low rate keeps built-in responses, synthesised for every selection, quick to make.
        ProcessSetup setup{kRealtime, kSample32, 64, 8000.0};
        processor->setupProcessing(setup);
        processor->setActive(true);
    }
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

// message() indexes this with % 5 and kKeys with % 7, so a new entry needs those numbers changed
// too.
const char* const kIds[] = {"PellionVB.EditorOpen", "PellionVB.SetImpulse", "DataExchangeQueueOpened",
                            "DataExchangeQueueClosed", "DataExchange"};
const char* const kKeys[] = {"open", "kind", "builtin", "path", "UserContextID", "BlockSize", "Data"};

// Takes bytes in a set order: id, attribute count, then key, type and value for each attribute.
// Input that runs out ends the attributes early.
IPtr<IMessage> message(pvbfuzz::FuzzBytes& in) {
    IPtr<IMessage> m = owned(static_cast<IMessage*>(new pvbhost::HostMessage));
    const uint8_t pick = in.byte();
    // Values 0 to 199 are shared evenly, 40 to each known id; 200 to 255 take free text. 7 gives 7
    // % 5 = 2, DataExchangeQueueOpened.
    const std::string id = pick < 5 * 40 ? kIds[pick % 5] : in.text();
    m->setMessageID(id.c_str());
    IAttributeList* a = m->getAttributes();
    for (int count = in.byte() % 8; count > 0 && !in.empty(); --count) {
        const uint8_t k = in.byte();
        const std::string key = k < 7 * 30 ? kKeys[k % 7] : in.text();
        // The type is drawn apart from the key, so a known key such as path can also arrive as a
        // number or a string.
        switch (in.byte() % 5) {
        case 0:
            a->setInt(key.c_str(), in.i64());
            break;
        case 1:
            a->setFloat(key.c_str(), in.f64());
            break;
        case 2: {
            const uint8_t which = in.byte();
            const std::string bytes = which == 0 ? rig().wav : which == 1 ? rig().fifo : which == 2 ? rig().folder
                                                                                                 : in.text();
            a->setBinary(key.c_str(), bytes.data(), static_cast<uint32>(bytes.size()));
            break;
        }
        case 3: {
            const std::string big = in.bytes(in.u32() % 8192);
            a->setBinary(key.c_str(), big.data(), static_cast<uint32>(big.size()));
            break;
        }
        default: {
            std::u16string text;
            // Going through unsigned char keeps bytes from 0x80 up at 0x80 to 0xFF; a signed char
            // would widen 0xE9 to 0xFFE9.
            for (char c : in.text()) text += static_cast<char16_t>(static_cast<unsigned char>(c));
            a->setString(key.c_str(), reinterpret_cast<const TChar*>(text.c_str()));
        }
        }
    }
    return m;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& r = rig();
    pvbfuzz::FuzzBytes in(data, size);
    for (int messages = 0; messages < 4 && !in.empty(); ++messages) {
        IPtr<IMessage> m = message(in);
        if (in.byte() & 1)
            pvbfuzz::sharedController().notify(m);
        else
            r.processor->notify(m);
        ProcessData& block = r.buffers->prepare(64);
        // An impulse of 0.5 at the first sample, written again for each message so that the blocks
        // start from the same input.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i) r.buffers->input(0, c)[i] = i == 0 ? 0.5f : 0.0f;
        r.processor->process(block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                if (!std::isfinite(r.buffers->output(0, c)[i])) std::abort();
        pvbfuzz::sharedController().takeMeterSnapshot();
    }
    return 0;
}
