/*
 * Feeds encoded helper messages back through the reader. Messages must come out unchanged however
 * the bytes are split, and one malformed frame must stop the reader for good. Frames are
 * little-endian: a four-byte body length, an operation byte, a field count byte, then each field
 * behind its own four-byte length. The parsers for numeric fields are checked as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webview/helper_protocol.h"

namespace {

using namespace webbridge;

std::vector<HelperMessage> readAll(HelperMessageReader& reader, const std::string& bytes, size_t step) {
    std::vector<HelperMessage> out;
    for (size_t at = 0; at < bytes.size(); at += step) {
        const size_t n = std::min(step, bytes.size() - at);
        reader.feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), n);
        while (auto m = reader.next()) out.push_back(*m);
    }
    return out;
}

TEST(HelperProtocol, MessagesSurviveAnySplitOfTheStream) {
    // The explicit length 13 keeps the NUL inside the page message: 8 characters, the NUL and 4
    // more. Close has no fields and FileChosen ends in an empty one.
    const std::vector<HelperMessage> sent = {
        {HelperOp::Ready, {"4194311"}},
        {HelperOp::PageMessage, {std::string("{\"id\":1}\0tail", 13)}},
        {HelperOp::EvalDone, {"7", "1", "{\"a\":[1,2]}"}},
        {HelperOp::Close, {}},
        {HelperOp::FileChosen, {"3", ""}},
    };
    std::string stream;
    for (const HelperMessage& m : sent) stream += encodeHelperMessage(m);
    for (size_t step : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
        SCOPED_TRACE(step);
        HelperMessageReader reader;
        const std::vector<HelperMessage> got = readAll(reader, stream, step);
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(got[i].op, sent[i].op);
            EXPECT_EQ(got[i].fields, sent[i].fields);
        }
        EXPECT_FALSE(reader.broken());
    }
}

TEST(HelperProtocol, GarbledOrOversizedFramesBreakTheReaderForGood) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string good = encodeHelperMessage({HelperOp::Ready, {"1"}});
    // In the second case the body of 7 is operation, count, a length of 9 and a single x, so 9
    // bytes are claimed where 1 is left. The size 01 00 80 00 is 8,388,609 and is refused without
    // waiting for that many bytes.
    const Case cases[] = {
        {"unknown operation", std::string("\x02\x00\x00\x00\x63\x00", 6)},
        {"field longer than the frame", std::string("\x07\x00\x00\x00\x40\x01\x09\x00\x00\x00x", 11)},
        {"bytes after the last field", std::string("\x03\x00\x00\x00\x09\x00z", 7)},
        {"too many fields", std::string("\x02\x00\x00\x00\x41\x09", 6)},
        {"announced beyond the limit", std::string("\x01\x00\x80\x00", 4)},
        {"empty body", std::string("\x00\x00\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperMessageReader reader;
        // good follows the bad frame to prove that the reader does not pick up again at the next
        // valid one.
        const std::vector<HelperMessage> got = readAll(reader, c.bytes + good, 1);
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(reader.broken());
        EXPECT_FALSE(reader.feed(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
    }
}

TEST(HelperProtocol, NumericFieldsAreStrict) {
    EXPECT_EQ(fieldInteger("42"), 42);
    EXPECT_EQ(fieldInteger("-7"), -7);
    for (const char* bad : {"", "4 2", "+1", "0x10", "12a", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fieldInteger(bad));
    }
    EXPECT_EQ(fieldNumber(numberField(1.25)), 1.25);
    // 0.1 has no exact binary form, so equality holds only if enough digits are written.
    EXPECT_EQ(fieldNumber(numberField(0.1)), 0.1);
    for (const char* bad : {"", "1,5", "nan", "inf", "1e999", "1.5x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fieldNumber(bad));
    }
}

}
