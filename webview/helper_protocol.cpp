/*
 * Packs messages into length-prefixed frames and cuts a received byte stream back into them. The
 * reader collects chunks of any size through feed, and next hands out one message per call, so a
 * caller repeats it until it returns nothing and then checks broken to tell waiting from failure.
 * The number helpers convert between values and the text that fields carry.
 */
#include "webview/helper_protocol.h"

#include <charconv>
#include <cmath>

#include "common/byte_order.h"

namespace webbridge {
namespace {

using pvb::appendLe32;
using pvb::loadLe32;

bool knownOp(uint8_t op) {
    return (op >= static_cast<uint8_t>(HelperOp::AddInitScript) && op <= static_cast<uint8_t>(HelperOp::Close)) ||
           (op >= static_cast<uint8_t>(HelperOp::Ready) && op <= static_cast<uint8_t>(HelperOp::Alive));
}

// The body of one frame, or nothing when it is malformed.
std::optional<HelperMessage> parseBody(const uint8_t* body, size_t size) {
    // Operations 10 to 63 lie between the two directions' ranges and are refused.
    if (size < 2 || !knownOp(body[0]) || body[1] > kMaxHelperFields) return std::nullopt;
    HelperMessage message;
    message.op = static_cast<HelperOp>(body[0]);
    size_t at = 2;
    for (uint8_t i = 0; i < body[1]; ++i) {
        if (size - at < 4) return std::nullopt;
        const uint32_t length = loadLe32(body + at);
        at += 4;
        // Comparing with the bytes left, rather than adding length to at, cannot overflow; at
        // never passes size, so the subtraction cannot wrap.
        if (length > size - at) return std::nullopt;
        message.fields.emplace_back(reinterpret_cast<const char*>(body + at), length);
        at += length;
    }
    // Bytes left over after the last field make the frame malformed.
    if (at != size) return std::nullopt;
    return message;
}

}

// Resize with "800" and "600" has a body of 2 + (4 + 3) + (4 + 3) = 16 bytes, so the frame takes
// 20.
std::string encodeHelperMessage(const HelperMessage& message) {
    std::string body;
    body.push_back(static_cast<char>(message.op));
    body.push_back(static_cast<char>(message.fields.size()));
    for (const std::string& f : message.fields) {
        appendLe32(body, static_cast<uint32_t>(f.size()));
        body += f;
    }
    std::string frame;
    appendLe32(frame, static_cast<uint32_t>(body.size()));
    return frame + body;
}

bool HelperMessageReader::feed(const uint8_t* data, size_t size) {
    if (failed) return false;
    buffer.insert(buffer.end(), data, data + size);
    return true;
}

std::optional<HelperMessage> HelperMessageReader::next() {
    if (failed || buffer.size() - consumed < 4) return std::nullopt;
    const uint32_t length = loadLe32(buffer.data() + consumed);
    // A frame that announces more than the limit is refused before its bytes arrive.
    if (length > kMaxHelperFrameBytes) {
        failed = true;
        return std::nullopt;
    }
    // Nothing is consumed yet: the next call reads the same length again once more bytes are in.
    if (buffer.size() - consumed - 4 < length) return std::nullopt;
    std::optional<HelperMessage> message = parseBody(buffer.data() + consumed + 4, length);
    if (!message) {
        failed = true;
        return std::nullopt;
    }
    consumed += 4 + size_t{length};
    if (consumed == buffer.size()) {
        buffer.clear();
        consumed = 0;
    } else if (consumed > (1u << 16) && consumed * 2 > buffer.size()) {
        // With 70000 of 100000 bytes consumed, this moves only the 30000 unread ones; waiting for
        // more than half keeps the moves cheaper than what they free.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
        consumed = 0;
    }
    return message;
}

// Locale-independent: hosts may run under a locale with a decimal comma.
std::optional<int64_t> fieldInteger(const std::string& field) {
    int64_t v = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, v);
    if (field.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

std::optional<double> fieldNumber(const std::string& field) {
    double v = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, v);
    // from_chars also accepts "inf" and "nan", hence the finite check.
    if (field.empty() || ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string integerField(int64_t value) { return std::to_string(value); }

std::string numberField(double value) {
    char text[40];
    const auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, ptr) : std::string("0");
}

}
