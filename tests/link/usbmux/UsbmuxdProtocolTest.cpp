// The daemon protocol as bytes: frame headers, request bodies, the value
// wrapper, the error codes and the reading of replies in both forms.
#include <gtest/gtest.h>

#include <string>

#include "UsbmuxTestPeer.h"
#include "kit/link/usbmux/PlistNode.h"
#include "kit/link/usbmux/PropertyListValue.h"
#include "kit/link/usbmux/UsbmuxdError.h"
#include "kit/link/usbmux/UsbmuxdFramingProtocol.h"
#include "kit/link/usbmux/UsbmuxdReply.h"
#include "kit/link/usbmux/UsbmuxdRequest.h"

namespace sorven {
namespace {

using test::Bytes;

// Runs without a socket or daemon: the cases hand bytes and values straight to the protocol code
// and inspect what comes back. Requests are checked by parsing them again with PlistNode, so those
// cases depend on its reader as well as on the writer. Replies are built with the test peer's
// helpers and go through UsbmuxdReply::parse, where two kinds of failure stay apart: a body that
// is no reply yields nothing, while a known message with unusable content still yields that
// message, with an empty field or an unknown outcome. The cases share no state.
TEST(UsbmuxdFramingProtocol, HeaderOfA40ByteBodyIsTheGoldenBytes) {
    auto header = UsbmuxdFramingProtocol::header(40);
    // Four 32-bit little-endian words: length, version 1, type 8 for a property list, tag 1. The
    // length counts the 16 header bytes as well, so a 40-byte body announces 40 + 16 = 56 = 0x38.
    Bytes expected{0x38, 0, 0, 0, 0x01, 0, 0, 0, 0x08, 0, 0, 0, 0x01, 0, 0, 0};
    EXPECT_EQ(Bytes(header.begin(), header.end()), expected);
}

TEST(UsbmuxdFramingProtocol, AnnouncedLengthsOutsideTheBoundsAreRefused) {
    struct Case {
        std::uint32_t length;
        std::errc error;  // errc{} when accepted
        std::size_t body;
    };
    // The rows sit on both sides of each bound: 16 is a bare header with an empty body and 15 is
    // one too few, while the maximum passes and one more does not. Too short is bad_message, too
    // long is message_size, so a caller can tell the two apart.
    const Case cases[] = {
        {16, std::errc{}, 0},
        {56, std::errc{}, 40},
        {15, std::errc::bad_message, 0},
        {0, std::errc::bad_message, 0},
        {UsbmuxdFramingProtocol::maximumFrameLength, std::errc{}, UsbmuxdFramingProtocol::maximumBodyLength},
        {UsbmuxdFramingProtocol::maximumFrameLength + 1, std::errc::message_size, 0},
        {0xFFFFFFFF, std::errc::message_size, 0},
    };
    for (const auto& c : cases) {
        // Only the header is built, with a length that no body backs up; the check has to decide
        // from those 16 bytes alone.
        auto bytes = test::frameBytes({}, c.length);
        std::error_code error;
        auto body = UsbmuxdFramingProtocol::bodyLength(std::span<const std::uint8_t, 16>(bytes.data(), 16), error);
        if (c.error == std::errc{}) {
            EXPECT_FALSE(error) << c.length;
        } else {
            EXPECT_EQ(error, std::make_error_code(c.error)) << c.length;
        }
        // The returned length counts only when no error was set, so the zeros in the refused rows
        // are never compared.
        if (!error) {
            EXPECT_EQ(body, c.body) << c.length;
        }
    }
}

TEST(UsbmuxdRequest, PortTravelsWithItsBytesSwapped) {
    // 62056 is 0xF268; with its two bytes exchanged it is 0x68F2, which is 26866. Swapping twice
    // gives the port back. As static_asserts these fail at compile time, and they need swappedPort
    // to stay usable in constant expressions.
    static_assert(UsbmuxdRequest::swappedPort(62056) == 26866);
    static_assert(UsbmuxdRequest::swappedPort(26866) == 62056);
    static_assert(UsbmuxdRequest::swappedPort(0x0102) == 0x0201);
}

TEST(UsbmuxdRequest, ConnectIsAnXmlDictionaryWithDeviceAndSwappedPort) {
    auto body = UsbmuxdRequest::connect(3, 62056);
    std::string text(body.begin(), body.end());
    // rfind with position 0 can match only at the very start, so this is a prefix test and not a
    // search through the body.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << "the Linux daemon reads XML requests only";
    auto parsed = PlistNode::parse(body);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(PlistNode::stringMember(parsed.get(), "MessageType"), "Connect");
    EXPECT_EQ(PlistNode::stringMember(parsed.get(), "ClientVersionString"), "UsbmuxClient");
    EXPECT_EQ(PlistNode::stringMember(parsed.get(), "ProgName"), "UsbmuxClient");
    EXPECT_EQ(PlistNode::integerMember(parsed.get(), "DeviceID"), 3);
    EXPECT_EQ(PlistNode::integerMember(parsed.get(), "PortNumber"), 26866);
}

TEST(UsbmuxdRequest, ListenIsAnXmlDictionaryOfThreeStrings) {
    auto body = UsbmuxdRequest::listen();
    std::string text(body.begin(), body.end());
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    auto parsed = PlistNode::parse(body);
    ASSERT_TRUE(parsed);
    // The exact count catches an extra key, which the member checks below would let through.
    EXPECT_EQ(plist_dict_get_size(parsed.get()), 3u);
    EXPECT_EQ(PlistNode::stringMember(parsed.get(), "MessageType"), "Listen");
    EXPECT_EQ(PlistNode::stringMember(parsed.get(), "ClientVersionString"), "UsbmuxClient");
    EXPECT_EQ(PlistNode::stringMember(parsed.get(), "ProgName"), "UsbmuxClient");
}

TEST(PropertyListValue, WritesIntegersAndStringsAndRefusesAnythingElse) {
    auto dictionary = PlistNode::dictionary();
    dictionary.set("signed", PropertyListValue{std::int64_t{-5}}.encode());
    dictionary.set("port", PropertyListValue{std::uint16_t{65535}}.encode());
    dictionary.set("text", PropertyListValue{std::string("abc")}.encode());
    EXPECT_EQ(PlistNode::integerMember(dictionary.get(), "signed"), -5);
    EXPECT_EQ(PlistNode::integerMember(dictionary.get(), "port"), 65535);
    EXPECT_EQ(PlistNode::stringMember(dictionary.get(), "text"), "abc");

    // The exact type held decides, not whether the value would fit: an int32_t of 7 is refused
    // although int64_t and uint16_t are written, and "literal" is held as a const char*, not a
    // std::string. A value holding nothing is refused too.
    for (const PropertyListValue& value : {PropertyListValue{1.5}, PropertyListValue{std::int32_t{7}},
                                           PropertyListValue{"literal"}, PropertyListValue{}}) {
        try {
            value.encode();
            // Reached only when encode() did not throw. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << "encoded a " << value.value.type().name();
        } catch (const PropertyListEncodingError& error) {
            EXPECT_STREQ(error.what(), "PropertyListValue cannot be encoded");
        }
    }
}

TEST(UsbmuxdError, RawValuesOneToSixOnly) {
    EXPECT_EQ(usbmuxdErrorFromRawValue(1), UsbmuxdError::badCommand);
    EXPECT_EQ(usbmuxdErrorFromRawValue(2), UsbmuxdError::deviceNotConnected);
    EXPECT_EQ(usbmuxdErrorFromRawValue(3), UsbmuxdError::portNotAvailable);
    EXPECT_EQ(usbmuxdErrorFromRawValue(6), UsbmuxdError::badVersion);
    // Zero is no error code: a Result carrying 0 means success, so callers have to handle it
    // before they ask for an error.
    EXPECT_FALSE(usbmuxdErrorFromRawValue(0));
    EXPECT_FALSE(usbmuxdErrorFromRawValue(7));
    EXPECT_FALSE(usbmuxdErrorFromRawValue(-1));
    std::error_code code = UsbmuxdError::malformedRequest;
    EXPECT_EQ(code.value(), 5);
    // Comparing error codes compares the category along with the number, so a bare 5 from another
    // category would not be equal here.
    EXPECT_EQ(code, UsbmuxdError::malformedRequest);
}

// A Result body with "Number" set by `fill`, in XML or binary form.
Bytes resultWith(void (*fill)(PlistNode&), bool binary) {
    auto node = test::plistMessage("Result");
    fill(node);
    return binary ? node.binary() : node.xml();
}

TEST(UsbmuxdReply, ResultNumbersMapToOutcomesInEitherForm) {
    struct Case {
        const char* name;
        void (*fill)(PlistNode&);
        std::error_code outcome;
    };
    // An empty outcome is a default std::error_code, so success must be exactly that and not a
    // zero in the daemon's own category. Numbers outside 1 to 6, a missing number and the string
    // "0" become unknown, so a reply that cannot be read never passes for success.
    const Case cases[] = {
        {"0", [](PlistNode& n) { n.set("Number", PlistNode::integer(0)); }, {}},
        {"1", [](PlistNode& n) { n.set("Number", PlistNode::integer(1)); }, UsbmuxdError::badCommand},
        {"3", [](PlistNode& n) { n.set("Number", PlistNode::integer(3)); }, UsbmuxdError::portNotAvailable},
        {"7", [](PlistNode& n) { n.set("Number", PlistNode::integer(7)); }, UsbmuxdError::unknown},
        {"-1", [](PlistNode& n) { n.set("Number", PropertyListValue{std::int64_t{-1}}.encode()); },
         UsbmuxdError::unknown},
        {"missing", [](PlistNode&) {}, UsbmuxdError::unknown},
        {"string", [](PlistNode& n) { n.set("Number", PlistNode::string("0")); }, UsbmuxdError::unknown},
    };
    for (bool binary : {false, true}) {
        for (const auto& c : cases) {
            auto reply = UsbmuxdReply::parse(resultWith(c.fill, binary));
            ASSERT_TRUE(reply) << c.name;
            auto* result = std::get_if<UsbmuxdReply::Result>(&reply->message);
            ASSERT_NE(result, nullptr) << c.name;
            EXPECT_EQ(result->outcome, c.outcome) << c.name << (binary ? " binary" : " xml");
        }
    }
}

TEST(UsbmuxdReply, AttachedNeedsAllEightPropertiesWithTheirTypes) {
    auto reply = UsbmuxdReply::parse(test::attachedXml(test::deviceProperties(5, 0x20)));
    ASSERT_TRUE(reply);
    auto& attached = std::get<UsbmuxdReply::Attached>(reply->message);
    ASSERT_TRUE(attached.device);
    EXPECT_EQ(*attached.device,
              (USBDevice{5, 0x12a8, 0x20, 480000000, USBDevice::ConnectionType::usb, "SERIAL5", "USB5", "UDID5"}));

    auto network = UsbmuxdReply::parse(test::attachedXml(test::deviceProperties(5, 0x20, "Network")));
    EXPECT_EQ(std::get<UsbmuxdReply::Attached>(network->message).device->connectionType,
              USBDevice::ConnectionType::network);
    // The match is case-sensitive: "usb" is not taken for a USB connection and falls to network.
    auto lowercase = UsbmuxdReply::parse(test::attachedXml(test::deviceProperties(5, 0x20, "usb")));
    EXPECT_EQ(std::get<UsbmuxdReply::Attached>(lowercase->message).device->connectionType,
              USBDevice::ConnectionType::network);

    // One missing property empties the whole device, yet the message is still an Attached. The
    // same holds below for an ID sent as text and for no properties at all.
    auto withoutSerial = test::deviceProperties(5);
    plist_dict_remove_item(withoutSerial.get(), "USBSerialNumber");
    auto unusable = UsbmuxdReply::parse(test::attachedXml(std::move(withoutSerial)));
    ASSERT_TRUE(unusable);
    EXPECT_FALSE(std::get<UsbmuxdReply::Attached>(unusable->message).device);

    auto idAsText = test::deviceProperties(5);
    idAsText.set("DeviceID", PlistNode::string("5"));
    auto textual = UsbmuxdReply::parse(test::attachedXml(std::move(idAsText)));
    EXPECT_FALSE(std::get<UsbmuxdReply::Attached>(textual->message).device);

    auto noProperties = UsbmuxdReply::parse(test::plistMessage("Attached").xml());
    EXPECT_FALSE(std::get<UsbmuxdReply::Attached>(noProperties->message).device);
}

TEST(UsbmuxdReply, DetachedReadsAnIntegerDeviceID) {
    auto reply = UsbmuxdReply::parse(test::detachedXml(9));
    EXPECT_EQ(std::get<UsbmuxdReply::Detached>(reply->message).deviceID, 9);

    auto textual = test::plistMessage("Detached");
    textual.set("DeviceID", PlistNode::string("9"));
    auto unusable = UsbmuxdReply::parse(textual.binary());
    // The message is still recognised as Detached; only its ID is empty, because the text "9" is
    // not converted to a number.
    ASSERT_TRUE(unusable);
    EXPECT_FALSE(std::get<UsbmuxdReply::Detached>(unusable->message).deviceID);
}

TEST(UsbmuxdReply, BodiesThatAreNoReplyAreIgnored) {
    auto array = PlistNode(plist_new_array());
    auto noType = PlistNode::dictionary();
    noType.set("Number", PlistNode::integer(0));
    auto numericType = PlistNode::dictionary();
    numericType.set("MessageType", PlistNode::integer(1));
    // Nesting far beyond what the daemon sends is refused before parsing.
    auto deep = test::plistMessage("Result");
    deep.set("Number", PlistNode::integer(0));
    // Each pass wraps the previous dictionary in a new one, 20 layers around the original. Each
    // layer carries its own MessageType "Result", so the outermost looks like a reply; without the
    // depth it would parse as a Result with an unknown outcome, as in the "missing" row above.
    for (int level = 0; level < 20; ++level) {
        auto outer = PlistNode::dictionary();
        outer.set("inner", std::move(deep));
        outer.set("MessageType", PlistNode::string("Result"));
        deep = std::move(outer);
    }
    // Besides the deep ones: an empty body, bytes that are no property list, a root that is no
    // dictionary, a type that is absent or a number, and a well-formed message of a type the
    // reader does not know.
    const Bytes bodies[] = {
        deep.xml(),
        deep.binary(),
        {},
        {'g', 'a', 'r', 'b', 'a', 'g', 'e'},
        array.xml(),
        noType.xml(),
        numericType.binary(),
        test::plistMessage("Paired").xml(),
    };
    for (const auto& body : bodies) EXPECT_FALSE(UsbmuxdReply::parse(body)) << std::string(body.begin(), body.end());
}

}  // namespace
}  // namespace sorven
