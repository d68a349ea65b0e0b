// Bodies that are broken or hostile: every one gives an error value, fast,
// without a crash and without allocating more than the body justifies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "MessageTestBodies.h"
#include "kit/messages/PropertyListGuard.h"
#include "kit/messages/SorvenMessageCodec.h"

namespace sorven {
namespace {

using Code = SorvenMessageError::Code;
using Kind = SorvenMessageType;
using Object = std::vector<std::uint8_t>;

// The count sits in the low four bits of the marker, so this works for at most 14 references; 0xF
// there would announce a separate length instead. array({2}) gives the bytes A1 02, with
// references one byte wide to match the default of binaryPlist.
Object array(std::initializer_list<std::uint8_t> refs) {
    Object object{static_cast<std::uint8_t>(0xA0 | refs.size())};
    for (const auto ref : refs) object.push_back(ref);
    return object;
}

// A dictionary whose values all refer to the same object: the parser copies
// that object once per reference.
ByteBuffer sharedReferenceBody(std::size_t levels) {
    // Every level is an array of 14 references to the next object, so each one multiplies the
    // copies by 14. With 8 levels the blob is reached 14^8 = 1,475,789,056 times, although the
    // body holds just 11 objects in 4353 bytes. With 0 levels the top dictionary refers straight
    // to the blob, which is then object 2.
    std::vector<Object> objects;
    // Object 0: the top dictionary {"a": object 2}; object 1: the key "a".
    objects.push_back({0xD1, 1, 2});
    objects.push_back({0x51, 'a'});
    for (std::size_t i = 0; i < levels; ++i) {
        // The array about to be pushed gets index objects.size(), so the object behind it is
        // size() + 1: array 2 refers to 3, and the last array refers to the blob. The index has to
        // fit one byte, which limits how many levels can be asked for.
        const auto next = static_cast<std::uint8_t>(objects.size() + 1);
        objects.push_back(
            Object{0xAE, next, next, next, next, next, next, next, next, next, next, next, next, next, next});
    }
    // 0x4F says that the length follows as an integer object, 0x11 marks a two-byte integer, and
    // 0x1000 is 4096. The resize below has to add exactly that many bytes, or the body would be
    // broken in a second way and a refusal would say nothing about sharing.
    Object blob{0x4F, 0x11, 0x10, 0x00};  // data of 4096 bytes
    blob.resize(blob.size() + 4096, 0xAB);
    objects.push_back(blob);
    return test::binaryPlist(objects);
}

// {"a": [[[...]]]} with `depth` nested arrays, references four bytes wide.
ByteBuffer nestedBinary(std::size_t depth) {
    // Writes each index big-endian in four bytes, so 258 becomes 00 00 01 02. The low four bits of
    // the marker must fit the list given: 0xD1 takes one key and one value, 0xA1 one entry. One or
    // two bytes would be too narrow for an index near 100000.
    const auto withRefs = [](std::uint8_t marker, std::initializer_list<std::size_t> refs) {
        Object object{marker};
        for (const auto index : refs) {
            for (int shift = 24; shift >= 0; shift -= 8) object.push_back(static_cast<std::uint8_t>(index >> shift));
        }
        return object;
    };
    std::vector<Object> objects;
    objects.push_back(withRefs(0xD1, {1, 2}));
    objects.push_back({0x51, 'a'});
    // The argument is built before the push, so size() + 1 is the object right behind the new
    // array.
    for (std::size_t i = 0; i < depth; ++i) objects.push_back(withRefs(0xA1, {objects.size() + 1}));
    // This empty array ends the chain and is a level of its own: nestedBinary(30) holds 31 arrays
    // under the dictionary, 32 levels in all.
    objects.push_back({0xA0});
    return test::binaryPlist(objects, 4);
}

// Holds exactly `depth` arrays, the innermost being empty, so it is one level shallower than
// nestedBinary for the same depth.
ByteBuffer nestedXml(std::size_t depth) {
    std::string inner;
    for (std::size_t i = 0; i < depth; ++i) inner += "<array>";
    for (std::size_t i = 0; i < depth; ++i) inner += "</array>";
    return test::xmlDict("<key>a</key>" + inner);
}

// Changes a copy of the bytes, so one valid body can be damaged in many ways. at() throws for an
// index past the end instead of writing outside the body.
ByteBuffer withByte(ByteBuffer body, std::size_t at, std::uint8_t value) {
    auto bytes = body.toVector();
    bytes.at(at) = value;
    return ByteBuffer(std::move(bytes));
}

// The trailer cases rely on encode writing the binary format, whose last 32 bytes are the trailer.
ByteBuffer validBinary() {
    return SorvenMessageCodec::encode(DALMessage("Recorder", DALMessage::Command::start)).value();
}

struct Malformed {
    const char* name;
    Kind kind;
    ByteBuffer body;
};

std::vector<Malformed> malformedBodies() {
    const auto valid = validBinary();
    const auto xml = test::xmlDict("<key>processName</key><string>x</string><key>command</key><integer>0</integer>");
    // Within the trailer, byte 6 is the width of an offset, 7 the width of a reference, 8 to 15
    // the object count, 16 to 23 the index of the top object and 24 to 31 the position of the
    // offset table, big-endian. So 0x7F at trailer + 23 asks for object 127, while 0x40 at trailer
    // + 24, a highest byte, moves the table beyond 2^62.
    const std::size_t trailer = valid.size() - 32;
    // Oversized lengths are written as integer objects: 0x12 announces four bytes, 0x13 eight. The
    // string case is UTF-16, so its 2^63 units of two bytes would wrap to 0 in a 64-bit byte
    // count.
    std::vector<Malformed> list = {
        {"empty", Kind::dalMessage, {}},
        {"text", Kind::dalMessage, ByteBuffer::copy(std::string_view("hello, phone"))},
        {"magic only", Kind::dalMessage, ByteBuffer::copy(std::string_view("bplist00"))},
        {"unknown version", Kind::dalMessage, withByte(valid, 7, '1')},
        {"truncated binary", Kind::dalMessage, valid.slice(0, valid.size() - 1)},
        {"binary without trailer", Kind::dalMessage, valid.slice(0, trailer)},
        {"top object past the end", Kind::dalMessage, withByte(valid, trailer + 23, 0x7F)},
        {"offset table past the end", Kind::dalMessage, withByte(valid, trailer + 24, 0x40)},
        {"huge object count", Kind::dalMessage, withByte(valid, trailer + 8, 0xFF)},
        {"zero offset size", Kind::dalMessage, withByte(valid, trailer + 6, 0)},
        {"nine-byte references", Kind::dalMessage, withByte(valid, trailer + 7, 9)},
        {"data declaring 4 GiB", Kind::hevcData,
         test::binaryPlist({{0xD1, 1, 2}, {0x54, 'd', 'a', 't', 'a'}, {0x4F, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0}})},
        {"array declaring 2^62 entries", Kind::recordingLibrary,
         test::binaryPlist(
             {{0xD1, 1, 2}, {0x55, 'f', 'i', 'l', 'e', 's'}, {0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0, 2}})},
        {"string declaring 2^63 units", Kind::dalMessage,
         test::binaryPlist({{0xD1, 1, 2}, {0x51, 'p'}, {0x6F, 0x13, 0x80, 0, 0, 0, 0, 0, 0, 0}})},
        {"array containing itself", Kind::recordingLibrary,
         test::binaryPlist({{0xD1, 1, 2}, {0x55, 'f', 'i', 'l', 'e', 's'}, array({2})})},
        {"key that is not a string", Kind::dalMessage, test::binaryPlist({{0xD1, 1, 1}, {0x10, 0x05}})},
        {"string with a NUL inside", Kind::dalMessage,
         test::binaryPlist(
             {{0xD1, 1, 2}, {0x5B, 'p', 'r', 'o', 'c', 'e', 's', 's', 'N', 'a', 'm', 'e'}, {0x53, 'a', 0, 'b'}})},
        {"UTF-16 key with a NUL", Kind::dalMessage, test::binaryPlist({{0xD1, 1, 2}, {0x61, 0, 0}, {0x09}})},
        {"reference past the objects", Kind::dalMessage, test::binaryPlist({{0xD1, 1, 9}, {0x51, 'a'}})},
        {"shared references expanding to gigabytes", Kind::dalMessage, sharedReferenceBody(8)},
        {"binary nested 33 deep", Kind::dalMessage, nestedBinary(33)},
        {"binary nested 100000 deep", Kind::dalMessage, nestedBinary(100000)},
        {"xml nested 33 deep", Kind::dalMessage, nestedXml(33)},
        {"xml nested 200000 deep", Kind::dalMessage, nestedXml(200000)},
        {"top-level array", Kind::requestNetworkDevice, ByteBuffer::copy(test::xmlPlist("<array/>"))},
        {"top-level string", Kind::requestNetworkDevice, ByteBuffer::copy(test::xmlPlist("<string>x</string>"))},
        {"truncated xml", Kind::dalMessage, xml.slice(0, xml.size() / 2)},
        {"xml with a comment", Kind::dalMessage,
         ByteBuffer::copy(test::xmlPlist("<dict><!-- <array> --><key>a</key><true/></dict>"))},
        {"xml with its own entities", Kind::dalMessage,
         ByteBuffer::copy(std::string_view("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]>"
                                           "<plist><dict><key>processName</key><string>&a;</string></dict></plist>"))},
        {"xml with an unusual container tag", Kind::dalMessage,
         ByteBuffer::copy(test::xmlPlist("<dict><key>a</key><array a=\"/>\"></array></dict>"))},
        {"xml closing what it never opened", Kind::dalMessage,
         ByteBuffer::copy(test::xmlPlist("</array></dict><dict></dict>"))},
        {"xml with a NUL byte", Kind::dalMessage, withByte(xml, xml.size() / 2, 0)},
        // XML where a binary list is expected and the reverse: the format is
        // told by the content, so only the damage matters.
        {"binary magic before xml", Kind::dalMessage,
         ByteBuffer::copy("bplist00" + std::string(reinterpret_cast<const char*>(xml.data()), xml.size()))},
        {"xml declaration before binary", Kind::dalMessage,
         ByteBuffer::copy("<?xml version=\"1.0\"?>" +
                          std::string(reinterpret_cast<const char*>(valid.data()), valid.size()))},
    };
    return list;
}

TEST(MessageMalformedBodies, EveryBrokenBodyIsAnErrorValue) {
    for (const auto& malformed : malformedBodies()) {
        SCOPED_TRACE(malformed.name);
        // Only decode is timed; the bodies were all built before the loop began.
        const auto start = std::chrono::steady_clock::now();
        const auto result = SorvenMessageCodec::decode(malformed.kind, malformed.body);
        const auto spent = std::chrono::steady_clock::now() - start;
        // A body that decodes ends the whole test here, since the checks below read the error.
        ASSERT_FALSE(result.ok());
        // The exact code is left open for each case; it just may not be invalidData.
        EXPECT_NE(result.error().code(), Code::invalidData);
        EXPECT_FALSE(result.error().description().empty());
        // Generous: a guarded body is refused in far less, an unguarded one
        // takes seconds or exhausts memory.
        EXPECT_LT(spent, std::chrono::seconds(2));
    }
}

TEST(MessageMalformedBodies, XmlAndBinaryBothReadWhereEitherCouldBeExpected) {
    const auto xml = test::xmlDict("<key>processName</key><string>x</string><key>command</key><integer>1</integer>");
    // Leading white space and a byte-order mark are fine before XML.
    const auto padded =
        ByteBuffer::copy("\xEF\xBB\xBF\n  " + std::string(reinterpret_cast<const char*>(xml.data()), xml.size()));
    for (const auto& body : {xml, test::toBinary(xml), padded}) {
        const auto result = SorvenMessageCodec::decode(Kind::dalMessage, body);
        ASSERT_TRUE(result.ok()) << result.error().description();
        // 1 is stop, so a decoder that fell back to 0, which is start, would be noticed.
        EXPECT_EQ(std::get<DALMessage>(*result.value()).command, DALMessage::Command::stop);
    }
    // Under a packed kind neither is a property list: the bytes are the packing.
    for (const auto& body : {xml, test::toBinary(xml)}) {
        const auto result = SorvenMessageCodec::decode(Kind::rawh264Data, body);
        ASSERT_TRUE(result.ok());
        // The packing takes the first five bytes, here "<?xml" or "bplis", and the rest comes back
        // untouched as data.
        EXPECT_EQ(std::get<RawH264Data>(*result.value()).data, body.slice(5));
    }
}

TEST(MessageMalformedBodies, GuardLimitsSitJustAboveWhatRecordsNeed) {
    const PropertyListGuard::Limits limits;
    // The top dictionary is level 1, so 31 nested arrays reach the limit of 32.
    EXPECT_EQ(PropertyListGuard::checkBinary(nestedBinary(30).span(), limits), std::nullopt);
    EXPECT_NE(PropertyListGuard::checkBinary(nestedBinary(31).span(), limits), std::nullopt);
    EXPECT_EQ(PropertyListGuard::checkXml(nestedXml(31).span(), limits), std::nullopt);
    // 32 arrays and the dictionary make 33 levels, one more than the limit.
    EXPECT_NE(PropertyListGuard::checkXml(nestedXml(32).span(), limits), std::nullopt);
    // Two references to one object are fine (writers share equal values);
    // a fan-out past the object budget is not.
    EXPECT_EQ(PropertyListGuard::checkBinary(sharedReferenceBody(1).span(), limits), std::nullopt);
    // Five levels expand to 14^5 = 537,824 copies of the blob.
    EXPECT_NE(PropertyListGuard::checkBinary(sharedReferenceBody(5).span(), limits), std::nullopt);
    PropertyListGuard::Limits small;
    small.maxPayloadBytes = 4095;
    // With no levels the blob is reached once, and 4095 is one byte less than it holds, so this
    // turns on the payload limit and not on fan-out.
    EXPECT_NE(PropertyListGuard::checkBinary(sharedReferenceBody(0).span(), small), std::nullopt);
}

TEST(MessageMalformedBodies, OversizedBodiesAreRefusedBeforeParsing) {
    // One byte over the limit; the magic copied in below makes the content look like a binary
    // list.
    std::vector<std::uint8_t> huge(SorvenMessageCodec::maxPropertyListBodySize + 1, ' ');
    std::memcpy(huge.data(), "bplist00", 8);
    const auto result = SorvenMessageCodec::decode(Kind::hevcData, ByteBuffer(std::move(huge)));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), Code::dataCorrupted);
}

}  // namespace
}  // namespace sorven
