#pragma once
#include "engine/settings.h"

namespace PellionVB {

// A conservative tail length in seconds, at most 60, for the host's tail query: predelay plus the gate,
// the impulse length, or twice the longest band decay time.
double estimateTailSeconds(const VbSettings& settings, double impulseSeconds);

}
