#pragma once
#include "engine/impulse_records.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace PellionVB {

// Controller to processor, by IMessage.
inline constexpr const char* kEditorOpenMessage = "PellionVB.EditorOpen";
inline constexpr const char* kSetImpulseMessage = "PellionVB.SetImpulse";

inline constexpr const char* kOpenAttribute = "open";        // int, EditorOpen
inline constexpr const char* kKindAttribute = "kind";        // int, SetImpulse
inline constexpr const char* kBuiltinAttribute = "builtin";  // int, SetImpulse
inline constexpr const char* kPathAttribute = "path";        // binary UTF-8, SetImpulse

// True when the message has this id.
bool isMessage(Steinberg::Vst::IMessage& message, const char* id);

void writeEditorOpen(Steinberg::Vst::IAttributeList& attributes, bool open);
// A missing list or attribute reads as closed.
bool readEditorOpen(Steinberg::Vst::IAttributeList* attributes);

void writeSetImpulse(Steinberg::Vst::IAttributeList& attributes, const VbDsp::ImpulseSelection& selection);
// Missing attributes read as 0; the kind is clamped to none..file, a built-in index below 1 gives 0, and a path
// outside 1..kMaxPathBytes bytes gives an empty one.
VbDsp::ImpulseSelection readSetImpulse(Steinberg::Vst::IAttributeList& attributes);

}
