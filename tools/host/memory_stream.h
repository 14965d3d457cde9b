#pragma once

#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ibstream.h"

namespace pvbhost {

using namespace Steinberg;

// An IBStream over a byte vector. Writes past the end grow it; a limit or a failure mode lets
// tests see how a plug-in handles short and failed writes.
class MemoryStream : public U::Implements<U::Directly<IBStream>> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8> bytes) : data(std::move(bytes)) {}

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell(int64* pos) override;

    const std::vector<uint8>& bytes() const { return data; }
    void setBytes(std::vector<uint8> bytes) {
        data = std::move(bytes);
        position = 0;
    }
    void rewind() { position = 0; }
    // Writes stop at this total size (the call reports the bytes it managed); negative means no limit.
    void setWriteLimit(int64 limit) { writeLimit = limit; }
    // Every read and write fails with kResultFalse.
    void setFailing(bool fail) { failing = fail; }

private:
    std::vector<uint8> data;
    int64 position = 0;
    int64 writeLimit = -1;
    bool failing = false;
};

}  // namespace pvbhost
