/*
 * Packs the editor-open and set-impulse messages into attribute lists and unpacks them, with
 * writer and reader sharing the same keys. isMessage tells the messages apart, so it belongs
 * before a reader. The readers report no errors: a missing attribute becomes a default.
 */
#include "plugin/messages.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace PellionVB {

bool isMessage(IMessage& message, const char* id) {
    FIDString got = message.getMessageID();
    // The null test comes first because strcmp needs two valid strings.
    return got && std::strcmp(got, id) == 0;
}

void writeEditorOpen(IAttributeList& attributes, bool open) { attributes.setInt(kOpenAttribute, open ? 1 : 0); }

bool readEditorOpen(IAttributeList* attributes) {
    int64 open = 0;
    if (!attributes || attributes->getInt(kOpenAttribute, open) != kResultTrue) open = 0;
    return open != 0;
}

void writeSetImpulse(IAttributeList& attributes, const VbDsp::ImpulseSelection& selection) {
    attributes.setInt(kKindAttribute, static_cast<int64>(static_cast<uint32>(selection.kind)));
    attributes.setInt(kBuiltinAttribute, static_cast<int64>(static_cast<uint32>(selection.builtinIndex)));
    attributes.setBinary(kPathAttribute, selection.path.data(), static_cast<uint32>(selection.path.size()));
}

VbDsp::ImpulseSelection readSetImpulse(IAttributeList& attributes) {
    int64 kind = 0, builtin = 0;
    if (attributes.getInt(kKindAttribute, kind) != kResultTrue) kind = 0;
    if (attributes.getInt(kBuiltinAttribute, builtin) != kResultTrue) builtin = 0;
    VbDsp::ImpulseSelection selection;
    // Clamping happens in 64 bits, before the narrowing: 4294967296 becomes the file kind, where a
    // plain cast would give 0.
    selection.kind = static_cast<int32_t>(std::clamp<int64>(kind, VbDsp::kImpulseKindNone, VbDsp::kImpulseKindFile));
    selection.builtinIndex = builtin < 1 ? 0 : static_cast<int32_t>(builtin);
    const void* path = nullptr;
    uint32 size = 0;
    // The size travels with the bytes, so the path needs no terminator, and assign copies it out
    // of the list.
    if (attributes.getBinary(kPathAttribute, path, size) == kResultTrue && path && size >= 1 &&
        size <= VbDsp::ImpulseSelection::kMaxPathBytes)
        selection.path.assign(static_cast<const char*>(path), size);
    return selection;
}

}
