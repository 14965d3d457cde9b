/*
 * Keeps a byte stream in memory with a single position that read, write and seek share. A failing
 * flag and a write limit let it act like a stream that refuses calls or runs full.
 */
#include "tools/host/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace pvbhost {

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead) *numBytesRead = 0;
    if (failing) return kResultFalse;
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    // A seek may leave the position past the end, which counts as nothing available.
    const int64 available = std::max<int64>(0, static_cast<int64>(data.size()) - position);
    const int32 n = static_cast<int32>(std::min<int64>(numBytes, available));
    if (n > 0) std::memcpy(buffer, data.data() + position, size_t(n));
    position += n;
    // A short read still succeeds; the count alone shows that the end was reached.
    if (numBytesRead) *numBytesRead = n;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten) *numBytesWritten = 0;
    if (failing) return kResultFalse;
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    int64 n = numBytes;
    // A negative limit means none. With limit 10 and position 8, a write of 4 bytes stores 2 and
    // still returns success.
    if (writeLimit >= 0) n = std::max<int64>(0, std::min<int64>(n, writeLimit - position));
    // Only grows the data; a gap left by seeking past the end is filled with zeros.
    if (position + n > static_cast<int64>(data.size())) data.resize(size_t(position + n));
    if (n > 0) std::memcpy(data.data() + position, buffer, size_t(n));
    position += n;
    if (numBytesWritten) *numBytesWritten = static_cast<int32>(n);
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base;
    switch (mode) {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = position; break;
        case kIBSeekEnd: base = static_cast<int64>(data.size()); break;
        default: return kInvalidArgument;
    }
    // A target before the start is refused and the position stays as it was.
    if (base + pos < 0) return kInvalidArgument;
    position = base + pos;
    if (result) *result = position;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = position;
    return kResultTrue;
}

}  // namespace pvbhost
