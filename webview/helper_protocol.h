#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webbridge {

// Messages between the module and its browser helper process. On the wire a frame is a u32
// little-endian body length, then the body: the u8 operation, a u8 field count and each field as a
// u32 little-endian length and its bytes.
enum class HelperOp : uint8_t {
    // module -> helper
    AddInitScript = 1,  // script
    Navigate = 2,       // url or file path
    Eval = 3,           // call id, script
    Resize = 4,         // width, height
    Visible = 5,        // 0 or 1
    Scale = 6,          // scale factor
    Title = 7,          // text
    ChooseFile = 8,     // call id, dialog title, start folder
    Close = 9,
    // helper -> module
    Ready = 64,         // X window id of the browser window
    PageMessage = 65,   // text the page posted
    EvalDone = 66,      // call id, 1 with the result as JSON text or 0
    FileChosen = 67,    // call id, path (empty when cancelled)
    LoadFinished = 68,  // url
    Alive = 69,         // sent while the file dialog runs, every kHelperHeartbeatMs
};

struct HelperMessage {
    HelperOp op{};
    std::vector<std::string> fields;
};

// Larger frames are refused as garbled; page messages and scripts stay far below it.
inline constexpr uint32_t kMaxHelperFrameBytes = 8u << 20;
inline constexpr size_t kMaxHelperFields = 8;
// A helper that shows a dialog says it is alive this often; one silent for kHelperSilenceMs is gone.
inline constexpr int kHelperHeartbeatMs = 500;
inline constexpr int kHelperSilenceMs = 4000;

std::string encodeHelperMessage(const HelperMessage& message);

// Cuts a byte stream into messages. Once a frame is malformed or oversized the reader is broken for
// good and the connection is to be closed.
class HelperMessageReader {
public:
    // False once the stream is broken.
    bool feed(const uint8_t* data, size_t size);
    // The next complete message, if any.
    std::optional<HelperMessage> next();
    bool broken() const { return failed; }

private:
    std::vector<uint8_t> buffer;
    size_t consumed = 0;
    bool failed = false;
};

// Strict decimal readers for numeric fields: the whole field, in range.
std::optional<int64_t> fieldInteger(const std::string& field);
std::optional<double> fieldNumber(const std::string& field);
std::string integerField(int64_t value);
std::string numberField(double value);

}
