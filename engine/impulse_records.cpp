/*
 * A leftover path or index the kind ignores still makes selections differ.
 */
#include "engine/impulse_records.h"

namespace VbDsp {

bool operator==(const ImpulseSelection& a, const ImpulseSelection& b) {
    return a.kind == b.kind && a.builtinIndex == b.builtinIndex && a.path == b.path;
}

}
