/*
 * Checks SorvenMessageCodec from both sides: messages written out to bodies, and hand-made bodies
 * read back as messages. A body is decoded under a kind passed beside it, and that kind decides
 * between a property list and a packed header followed by raw payload. The helpers encoded,
 * decoded and decodeError unwrap the codec's results, so tests can chain them without handling
 * errors themselves. Round trips show that fields survive, while literal bytes, key lists and
 * hand-written XML pin the wire form, whose changes a round trip alone would miss.
 */
#include <gtest/gtest.h>

#include "MessageTestBodies.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelFormat.h"
#include "kit/messages/SorvenMessageCodec.h"

namespace sorven {
namespace {

using test::toBinary;
using test::topLevelKeys;
using test::xmlDict;
using Kind = SorvenMessageType;

// Braced constants must fit a byte, because list initialisation rejects narrowing: a literal above
// 255 does not compile.
ByteBuffer bytes(std::initializer_list<std::uint8_t> list) { return ByteBuffer(std::vector<std::uint8_t>(list)); }

// An encoding error is recorded as a failure, but the caller carries on with an empty buffer.
// ASSERT macros cannot be used here, since they need a function that returns void.
ByteBuffer encoded(const SorvenMessage& message) {
    auto body = SorvenMessageCodec::encode(message);
    EXPECT_TRUE(body.ok()) << (body.ok() ? "" : body.error().description());
    return body.ok() ? body.value() : ByteBuffer();
}

// Two outcomes leave no message to return: an error value, which is logged with its description,
// and a successful result that holds nothing, as the invalid kind gives. Both throw, and by
// default gtest catches the exception, fails that test and runs the next one.
SorvenMessage decoded(Kind kind, const ByteBuffer& body) {
    auto result = SorvenMessageCodec::decode(kind, body);
    if (!result.ok()) ADD_FAILURE() << result.error().description();
    if (!result.ok() || !result.value()) throw std::runtime_error("no message");
    return *result.value();
}

// Here a body that decodes is the failure. The invalidData returned in that case is only a filler,
// and a test that expects exactly that error still fails through ADD_FAILURE.
SorvenMessageError decodeError(Kind kind, const ByteBuffer& body) {
    auto result = SorvenMessageCodec::decode(kind, body);
    if (result.ok()) {
        ADD_FAILURE() << "decoded a body that should fail under " << caseName(kind);
        return SorvenMessageError::invalidData();
    }
    return result.error();
}

// The length is tested first, so a body shorter than the eight-byte signature gives false instead
// of a read past its end.
bool startsWithBinaryMagic(const ByteBuffer& body) {
    return body.size() >= 8 && std::string_view(reinterpret_cast<const char*>(body.data()), 8) == "bplist00";
}

using CaptureDevice = DeviceInformation::CaptureDevice;
using CaptureDeviceType = DeviceInformation::CaptureDeviceType;

// Every field of the information is set. The list puts selfie before wide, so a reader that
// reordered lenses would be noticed, and selfie leaves one flag unset to mix a missing flag with
// given ones.
std::shared_ptr<DeviceInformation> fullInformation() {
    auto wide = std::make_shared<const CaptureDevice>(CaptureDeviceType::wide, true, false);
    auto selfie = std::make_shared<const CaptureDevice>(CaptureDeviceType::selfie, std::nullopt, true);
    return DeviceInformation::make(87u, DeviceInformation::BatteryState::charging, std::string("nominal"), wide,
                                   std::vector<DeviceInformation::CaptureDevicePtr>{selfie, wide});
}

// Compares what the pointers lead to, since a decoded message holds new objects and comparing the
// pointers themselves would fail. A failed ASSERT leaves only this helper; the calling test keeps
// running.
void expectSameInformation(const DeviceInformation& a, const DeviceInformation& b) {
    EXPECT_EQ(a.batteryLevel(), b.batteryLevel());
    EXPECT_EQ(a.batteryState(), b.batteryState());
    EXPECT_EQ(a.thermalState(), b.thermalState());
    // Both sides must agree on having a lens before either is dereferenced. Otherwise a lens lost
    // in decoding would crash the run instead of failing it.
    ASSERT_EQ(a.selectedCaptureDevice() == nullptr, b.selectedCaptureDevice() == nullptr);
    if (a.selectedCaptureDevice()) {
        EXPECT_EQ(*a.selectedCaptureDevice(), *b.selectedCaptureDevice());
    }
    ASSERT_EQ(a.captureDevices().has_value(), b.captureDevices().has_value());
    if (a.captureDevices()) {
        // Equal sizes are required before the loop, because it indexes both lists by the length of
        // the first.
        ASSERT_EQ(a.captureDevices()->size(), b.captureDevices()->size());
        for (std::size_t i = 0; i < a.captureDevices()->size(); ++i) {
            EXPECT_EQ(*(*a.captureDevices())[i], *(*b.captureDevices())[i]);
        }
    }
}

// The alternatives held by shared_ptr need a field-by-field comparison, while the rest have a
// usable ==. Checking the index first means the std::get calls on b cannot throw.
void expectSameMessage(const SorvenMessage& a, const SorvenMessage& b) {
    ASSERT_EQ(a.index(), b.index());
    if (const auto* info = std::get_if<std::shared_ptr<DeviceInformation>>(&a)) {
        expectSameInformation(**info, *std::get<std::shared_ptr<DeviceInformation>>(b));
    } else if (const auto* device = std::get_if<std::shared_ptr<NetworkDevice>>(&a)) {
        const auto& other = std::get<std::shared_ptr<NetworkDevice>>(b);
        EXPECT_EQ((*device)->deviceID(), other->deviceID());
        EXPECT_EQ((*device)->deviceName(), other->deviceName());
        // Both devices must carry information, as it is dereferenced without a null check. The
        // network device in propertyListSamples does.
        expectSameInformation(*(*device)->deviceInformation(), *other->deviceInformation());
    } else {
        EXPECT_TRUE(a == b) << "kind " << caseName(sorvenMessageType(a));
    }
}

// One representative of every property-list kind, fields filled.
std::vector<SorvenMessage> propertyListSamples() {
    // The fraction .123456 has digits down to the microsecond, so a date cut to seconds or
    // milliseconds would not compare equal.
    const auto created = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'456));
    // Several values sit at the top of their type, such as 0xFFFFFFFF, 255 and the largest 64-bit
    // number, to expose a narrower or signed read. The file states a size of 99 beside three bytes
    // of data, and the device name has a character outside ASCII.
    return {
        H264Data(7, bytes({0, 0, 0, 1, 0x67})),
        HEVCData(0xFFFFFFFFu, bytes({0, 0, 0, 1, 0x40, 0x01})),
        FileData(bytes({1, 2, 3}), "clips/a b.mp4", 99),
        DALMessage("Video Call", DALMessage::Command::stop),
        ClientVideoPipelineSettings(false),
        GeneralSettings(5'000'000u, true, false, true, false, std::string("Studio Mac")),
        fullInformation(),
        NetworkDevice::make("6F1C0E1A-0000-4000-8000-000000000001", "Phone ✓", fullInformation()),
        RequestNetworkDevice{},
        RealtimeStats(std::uint8_t{30}, std::uint8_t{255}, std::uint64_t{0xFFFFFFFFFFFFFFFFull}),
        RecordingLibrary({RecordingLibrary::File("/lib/Project.sorven", 4096, created),
                          RecordingLibrary::File("/lib/snap shot.png", 12, created)}),
        Response(makeUuidBytes(), false),
        DALStatsMessage(255, 0),
        WatchAction(WatchAction::ActionType::changePreviousScene),
    };
}

// Each sample is decoded under the kind derived from the message itself, and the trace adds that
// kind's name to failures raised inside the helpers.
TEST(MessageCodec, EveryPropertyListKindRoundTripsAsBinary) {
    for (const auto& message : propertyListSamples()) {
        const auto kind = sorvenMessageType(message);
        SCOPED_TRACE(std::string(caseName(kind)));
        const auto body = encoded(message);
        EXPECT_TRUE(startsWithBinaryMagic(body));
        expectSameMessage(message, decoded(kind, body));
    }
}

// Peers may write XML; the same content reads the same.
TEST(MessageCodec, XmlBodiesReadLikeBinaryOnes) {
    // The key somethingNew belongs to no field and must be skipped, so that a peer can send more
    // than this reader knows. The command travels as a number, and 1 reads as stop.
    const auto xml = xmlDict(
        "<key>processName</key><string>Recorder</string><key>command</key><integer>1</integer>"
        "<key>somethingNew</key><array><true/></array>");
    const auto fromXml = decoded(Kind::dalMessage, xml);
    const auto fromBinary = decoded(Kind::dalMessage, toBinary(xml));
    EXPECT_EQ(std::get<DALMessage>(fromXml), DALMessage("Recorder", DALMessage::Command::stop));
    EXPECT_EQ(std::get<DALMessage>(fromBinary), DALMessage("Recorder", DALMessage::Command::stop));
}

TEST(MessageCodec, OptionalFieldsLeaveTheirKeysOut) {
    // An unset optional writes no key at all, so a message with nothing set becomes an empty
    // dictionary, which is still a valid body.
    EXPECT_TRUE(topLevelKeys(encoded(ClientVideoPipelineSettings(std::nullopt))).empty());
    EXPECT_TRUE(topLevelKeys(encoded(RequestNetworkDevice{})).empty());
    EXPECT_TRUE(
        topLevelKeys(encoded(DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, nullptr, std::nullopt)))
            .empty());
    const GeneralSettings onlyName(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::string("Desk"));
    const auto body = encoded(onlyName);
    EXPECT_EQ(topLevelKeys(body), std::vector<std::string>{"localEndpointName"});
    const auto back = std::get<GeneralSettings>(decoded(Kind::generalSettings, body));
    EXPECT_EQ(back, onlyName);
    // Each operand asks whether the optional holds a value, not what the value is. A missing flag
    // read back as false would therefore fail here too.
    EXPECT_FALSE(back.averageBitRate || back.syncDeviceSettings || back.startRecording || back.stopRecording ||
                 back.usePeerToPeer);
    // Present but empty stays present.
    const auto noLenses = DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, nullptr,
                                                  std::vector<DeviceInformation::CaptureDevicePtr>{});
    // An empty list and no list are different states: the first writes its key with an empty
    // array, the second writes no key. The reader has to keep them apart.
    const auto lensesBack =
        std::get<std::shared_ptr<DeviceInformation>>(decoded(Kind::deviceInformation, encoded(noLenses)));
    ASSERT_TRUE(lensesBack->captureDevices().has_value());
    EXPECT_TRUE(lensesBack->captureDevices()->empty());
    const auto emptyLibrary =
        std::get<RecordingLibrary>(decoded(Kind::recordingLibrary, encoded(RecordingLibrary({}))));
    EXPECT_TRUE(emptyLibrary.files.empty());
}

TEST(MessageCodec, FixedKeysAreWrittenByFieldName) {
    // The key lists are compared as vectors, so their order counts as well as their names.
    EXPECT_EQ(topLevelKeys(encoded(FileData(bytes({1}), "x", 5))),
              (std::vector<std::string>{"id", "data", "filePath", "fileSize"}));
    EXPECT_EQ(topLevelKeys(encoded(DALStatsMessage(1, 2))), (std::vector<std::string>{"inputFPS", "outputFPS"}));
    // Unlike the optional fields above, a null deviceInformation still gets its key.
    EXPECT_EQ(topLevelKeys(encoded(NetworkDevice::make("a", "b", nullptr))),
              (std::vector<std::string>{"deviceID", "deviceName", "deviceInformation"}));
    // A lens made without flags says false for both.
    const CaptureDevice lens(CaptureDeviceType::telephoto, std::nullopt, std::nullopt);
    const auto info = DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt,
                                              std::make_shared<const CaptureDevice>(lens), std::nullopt);
    // The body is taken apart with libplist rather than the codec, so the checks see what is
    // stored and not a default that decoding might fill in.
    const auto body = encoded(info);
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(body.data()), static_cast<std::uint32_t>(body.size()), &root);
    ASSERT_NE(root, nullptr);
    // Nodes fetched from a dictionary are borrowed from root. They are not freed one by one and
    // are valid only until plist_free(root).
    plist_t lensNode = plist_dict_get_item(root, "selectedCaptureDevice");
    ASSERT_EQ(plist_get_node_type(lensNode), PLIST_DICT);
    for (const char* flag : {"supportsDepthData", "hasNeuralEngine"}) {
        plist_t node = plist_dict_get_item(lensNode, flag);
        // A missing key gives a null node, whose type is PLIST_NONE, so this line also proves that
        // the flag was written.
        ASSERT_EQ(plist_get_node_type(node), PLIST_BOOLEAN) << flag;
        EXPECT_FALSE(plist_bool_val_is_true(node)) << flag;
    }
    // Starts at 0 so that a failed read cannot pass for 4, the number telephoto is stored as.
    std::uint64_t type = 0;
    plist_get_uint_val(plist_dict_get_item(lensNode, "type"), &type);
    EXPECT_EQ(type, 4u);
    plist_free(root);
}

TEST(MessageCodec, UuidsAreWrittenUpperCaseAndReadInEitherCase) {
    // The source text is lower case on purpose: finding upper case in the body shows that the
    // writer formats the parsed bytes and does not keep the original spelling.
    const auto id = *parseUuid("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    const auto body = encoded(Response(id, true));
    // A plain search of the raw body works because a binary property list stores ASCII strings as
    // one byte per character.
    const std::string_view raw(reinterpret_cast<const char*>(body.data()), body.size());
    EXPECT_NE(raw.find("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"), std::string_view::npos);
    const auto lower = xmlDict(
        "<key>id</key><string>0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3</string>"
        "<key>success</key><true/>");
    EXPECT_EQ(std::get<Response>(decoded(Kind::response, lower)), Response(id, true));
}

TEST(MessageCodec, FileDataGetsAFreshIdAndKeepsItsStatedSize) {
    // Both files are built from the same arguments, so only the generated id can tell them apart.
    // The stated size of 1000 against two bytes of data shows that the size is carried as given,
    // neither recomputed nor checked.
    const FileData a(bytes({1, 2}), "same", 1000);
    const FileData b(bytes({1, 2}), "same", 1000);
    EXPECT_NE(a.id, b.id);
    const auto back = std::get<FileData>(decoded(Kind::fileData, encoded(a)));
    EXPECT_EQ(back, a);
    EXPECT_EQ(back.fileSize, 1000u);
    EXPECT_EQ(back.data.size(), 2u);
}

TEST(MessageCodec, DatesKeepMicrosecondsAcrossTheReferenceDate) {
    using namespace std::chrono;
    // 978307200 is 2001-01-01 00:00 UTC in Unix seconds, the zero point of property-list dates.
    // Dates before it are stored as negative numbers.
    const auto reference = system_clock::time_point(seconds(978307200));
    // Dates are stored as doubles in seconds. The last offset is about 2.84 billion seconds, where
    // neighbouring doubles lie some 0.48 microseconds apart: the extra 7 microseconds become 15
    // such steps, about 7.15, and round back to 7. The offset of minus 40 years lands before 1970,
    // so the Unix time is negative as well.
    for (const auto offset :
         {microseconds(0), microseconds(-500'000), microseconds(1), microseconds(-1),
          microseconds(-86'400'000'000LL * 365 * 40 - 250'000), microseconds(86'400'000'000LL * 365 * 90 + 7)}) {
        const RecordingLibrary library({RecordingLibrary::File("/a.mp4", 1, reference + offset)});
        const auto back = std::get<RecordingLibrary>(decoded(Kind::recordingLibrary, encoded(library)));
        EXPECT_EQ(back.files.at(0).creationDate, reference + offset) << offset.count();
    }
}

TEST(MessageCodec, WatchActionIsACaseNameOverAnEmptyDictionary) {
    const auto body = encoded(WatchAction(WatchAction::ActionType::changeNextScene));
    const auto xml = xmlDict("<key>actionType</key><dict><key>changeNextScene</key><dict/></dict>");
    // The comparison is of whole bodies, so an extra key or a number in place of the case name
    // would fail, even if the reader accepted it.
    EXPECT_EQ(body, toBinary(xml));
    EXPECT_EQ(std::get<WatchAction>(decoded(Kind::watchAction, xml)).actionType,
              WatchAction::ActionType::changeNextScene);
}

// Golden bytes of the packed layouts.
TEST(MessageCodec, PackedLayoutsAreLittleEndianBehindTheKindByte) {
    // 258 is 0x0102, so its low byte 02 comes first, then 01 and two zeros. The header takes five
    // bytes: one for the kind and four for the sequence number.
    EXPECT_EQ(encoded(RawHEVCData(258, bytes({0xAA}))), bytes({0x10, 0x02, 0x01, 0x00, 0x00, 0xAA}));
    EXPECT_EQ(encoded(RawH264Data(0x01020304, {})), bytes({0x0F, 0x04, 0x03, 0x02, 0x01}));
    // The picture header is 1 + 8 + 8 + 4 = 21 bytes: kind, width, height and pixel format. 1920
    // is 0x0780 and gives 80 07, 1080 is 0x0438 and gives 38 04, and the format code 420f comes
    // out reversed as f024.
    const auto picture = encoded(PixelBufferMessage({}, {1920, 1080}, fourCharCode("420f")));
    EXPECT_EQ(picture,
              bytes({0x04, 0x80, 0x07, 0, 0, 0, 0, 0, 0, 0x38, 0x04, 0, 0, 0, 0, 0, 0, 0x66, 0x30, 0x32, 0x34}));
    // A width of -1 must return as -1, which holds only if the eight bytes are read as a signed
    // number. One payload byte after the header makes 22.
    const auto negative = encoded(PixelBufferMessage(bytes({9}), {-1, 2}, 7));
    EXPECT_EQ(negative.size(), 22u);
    const auto back = std::get<PixelBufferMessage>(decoded(Kind::rawPixelBuffer, negative));
    EXPECT_EQ(back, PixelBufferMessage(bytes({9}), {-1, 2}, 7));
}

// A link writes the pieces one after another, so the payload must be the
// message's own bytes behind the header, not a copy of them.
TEST(MessageCodec, PackedAccessUnitsComeInPiecesThatShareThePayload) {
    const auto payload = bytes({0, 0, 0, 1, 0x26, 0x01, 0xAF});
    const auto pieces = SorvenMessageCodec::encodePieces(RawHEVCData(258, payload));
    ASSERT_TRUE(pieces.ok());
    ASSERT_EQ(pieces.value().blocks().size(), 2u);
    EXPECT_EQ(pieces.value().blocks()[0], bytes({0x10, 0x02, 0x01, 0x00, 0x00}));
    // Comparing addresses, not contents, is what proves the sharing; a copy would hold equal bytes
    // and pass a content check.
    EXPECT_EQ(pieces.value().blocks()[1].data(), payload.data());
    EXPECT_EQ(pieces.value().contiguousData(), encoded(RawHEVCData(258, payload)));

    const auto empty = SorvenMessageCodec::encodePieces(RawH264Data(1, {}));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value().blocks().size(), 1u) << "an empty payload adds no piece";
    // For a property-list kind only the joined bytes are fixed, not how many pieces they come in.
    const auto keyed = SorvenMessageCodec::encodePieces(HEVCData(1, payload));
    ASSERT_TRUE(keyed.ok());
    EXPECT_EQ(keyed.value().contiguousData(), encoded(HEVCData(1, payload)));
}

TEST(MessageCodec, PictureMessagesCarryThePixelBufferBytes) {
    // With 16 bytes per row, the two luma rows take 32 bytes and the single chroma row 16. The
    // second plane thus starts at byte 32 of the message, and its byte 1 is found at 33.
    const auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, 4, 2, 16);
    ASSERT_TRUE(picture);
    picture->mutableBaseAddress(0)[0] = 0x11;
    picture->mutableBaseAddress(1)[1] = 0x22;
    const auto message = PixelBufferMessage::from(*picture);
    EXPECT_EQ(message.size, (Size<std::int64_t>{4, 2}));
    EXPECT_EQ(message.pixelFormatType, fourCharCode("420f"));
    EXPECT_EQ(message.data.size(), 16u * 2 + 16u * 1);  // padded rows of both planes
    const auto back = std::get<PixelBufferMessage>(decoded(Kind::rawPixelBuffer, encoded(message)));
    EXPECT_EQ(back, message);
    EXPECT_EQ(back.data[0], 0x11);
    EXPECT_EQ(back.data[32 + 1], 0x22);
}

// The packed records also have a keyed form, though bodies always use packing.
TEST(MessageCodec, PackedRecordsAlsoHaveAKeyedForm) {
    // The encoder writes into a dictionary the test owns, and the decoder reads the same one
    // without any serialising in between. The test frees it once both are done, then reuses the
    // variable for a new one.
    plist_t dictionary = plist_new_dict();
    KeyedEncoder encoder(dictionary);
    const PixelBufferMessage picture(bytes({1, 2}), {-3, 4}, 0x42475241);
    picture.encode(encoder);
    EXPECT_EQ(plist_dict_get_size(dictionary), 4u);
    EXPECT_EQ(PixelBufferMessage::decode(KeyedDecoder(dictionary)), picture);
    plist_free(dictionary);

    dictionary = plist_new_dict();
    KeyedEncoder unitEncoder(dictionary);
    RawHEVCData(12, bytes({3})).encode(unitEncoder);
    EXPECT_NE(plist_dict_get_item(dictionary, "sequenceNumber"), nullptr);
    EXPECT_EQ(RawHEVCData::decode(KeyedDecoder(dictionary)), RawHEVCData(12, bytes({3})));
    plist_free(dictionary);
}

TEST(MessageCodec, UnpackingReadsTheHeaderAndViewsThePayload) {
    // The body carries the kind byte of RawH264Data but is decoded as RawHEVCData. The read
    // succeeds, so the kind argument decides and the byte in the body is not compared with it.
    const auto body = bytes({0x0F, 7, 0, 0, 0, 1, 2, 3});  // kind byte says 15
    const auto message = std::get<RawHEVCData>(decoded(Kind::rawhevcData, body));
    EXPECT_EQ(message.sequenceNumber, 7u);
    EXPECT_EQ(message.data, bytes({1, 2, 3}));
    // The payload starts right after the five-byte header, inside the storage of body.
    EXPECT_EQ(message.data.data(), body.data() + 5);  // no copy

    // These cases sit on the edge of the header length. Five bytes are a whole header with an
    // empty payload and four are too few; for pictures the edge lies between 20 and 21.
    EXPECT_TRUE(std::get<RawHEVCData>(decoded(Kind::rawhevcData, bytes({16, 1, 0, 0, 0}))).data.empty());
    EXPECT_EQ(decodeError(Kind::rawhevcData, bytes({16, 1, 0, 0})), SorvenMessageError::unpackable());
    EXPECT_EQ(decodeError(Kind::rawh264Data, {}), SorvenMessageError::unpackable());
    EXPECT_EQ(decodeError(Kind::rawPixelBuffer, ByteBuffer(std::vector<std::uint8_t>(20, 0))),
              SorvenMessageError::unpackable());
    const auto picture =
        std::get<PixelBufferMessage>(decoded(Kind::rawPixelBuffer, ByteBuffer(std::vector<std::uint8_t>(21, 0))));
    EXPECT_TRUE(picture.data.empty());

    // A span body is copied, since the caller's bytes may not outlive the message.
    std::vector<std::uint8_t> raw{16, 2, 0, 0, 0, 0xEE};
    auto result = SorvenMessageCodec::decode(Kind::rawhevcData, std::span<const std::uint8_t>(raw));
    ASSERT_TRUE(result.ok());
    // Changing the source after decoding would show through in the message if it still pointed at
    // raw.
    raw[5] = 0;
    EXPECT_EQ(std::get<RawHEVCData>(*result.value()).data, bytes({0xEE}));
}

TEST(MessageCodec, TheKindAloneChoosesTheFormat) {
    // A property list under a packed kind is just bytes.
    const auto plistBody = encoded(RequestNetworkDevice{});
    const auto asPacked = std::get<RawHEVCData>(decoded(Kind::rawhevcData, plistBody));
    // The leading b of bplist00 falls where the kind byte would be. The next four bytes, 70 6C 69
    // 73, give 0x73696C70 when the first is taken as the lowest.
    EXPECT_EQ(asPacked.sequenceNumber, 0x73696C70u);  // "plis" read little-endian
    EXPECT_EQ(asPacked.data.size(), plistBody.size() - 5);
    // A packed body under a property-list kind is no property list.
    EXPECT_EQ(decodeError(Kind::hevcData, encoded(RawHEVCData(1, bytes({1})))).code(),
              SorvenMessageError::Code::dataCorrupted);
    // Field names that happen to fit yield the other kind's record.
    const auto asH264 = std::get<H264Data>(decoded(Kind::h264Data, encoded(HEVCData(3, bytes({5})))));
    // HEVCData and H264Data use the same keys, so nothing in the body reveals the mix-up. Sending
    // the right kind is up to the peer.
    EXPECT_EQ(asH264.sequenceNumber, 3u);
    // Any dictionary reads as a device request; an empty body is no property list.
    EXPECT_TRUE(std::holds_alternative<RequestNetworkDevice>(
        decoded(Kind::requestNetworkDevice, encoded(DALStatsMessage(1, 1)))));
    EXPECT_EQ(decodeError(Kind::requestNetworkDevice, {}).code(), SorvenMessageError::Code::dataCorrupted);
}

TEST(MessageCodec, InvalidKindNeitherWritesNorReads) {
    for (const auto& message : propertyListSamples()) {
        // This overload takes the kind explicitly, whereas the one used by encoded derives it from
        // the message.
        const auto result = SorvenMessageCodec::encode(Kind::invalid, message);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), SorvenMessageError::invalidData());
    }
    // Writing a record under a kind that is not its own is refused too.
    const auto mismatch = SorvenMessageCodec::encode(Kind::rawhevcData, HEVCData(1, {}));
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error(), SorvenMessageError::invalidData());

    // Reading is more lenient than writing: an unknown kind gives a successful result without a
    // message, whatever the body holds. A caller must therefore test the optional as well as ok().
    for (const auto& body : {ByteBuffer(), bytes({1, 2, 3}), encoded(DALStatsMessage(1, 2))}) {
        const auto result = SorvenMessageCodec::decode(Kind::invalid, body);
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(result.value().has_value());
        // The integer overload takes numbers that name no kind, such as 18, and treats them like
        // invalid. The largest 32-bit value goes through the span overload to cover that path too.
        const auto beyond = SorvenMessageCodec::decode(std::uint32_t{18}, body);
        ASSERT_TRUE(beyond.ok());
        EXPECT_FALSE(beyond.value().has_value());
        const auto beyondSpan = SorvenMessageCodec::decode(std::uint32_t{0xFFFFFFFF}, body.span());
        ASSERT_TRUE(beyondSpan.ok());
        EXPECT_FALSE(beyondSpan.value().has_value());
    }
}

TEST(MessageCodec, EmptyDictionaryUnderDifferentKinds) {
    // An empty dictionary is enough for kinds whose fields are all optional. A kind with required
    // fields must fail instead, and its error names the key that was missing.
    const auto empty = xmlDict("");
    EXPECT_TRUE(std::holds_alternative<RequestNetworkDevice>(decoded(Kind::requestNetworkDevice, empty)));
    EXPECT_FALSE(std::get<ClientVideoPipelineSettings>(decoded(Kind::clientVideoPipelineSettings, empty))
                     .enableCinematicBlur.has_value());
    const auto info = std::get<std::shared_ptr<DeviceInformation>>(decoded(Kind::deviceInformation, empty));
    EXPECT_FALSE(info->batteryLevel() || info->batteryState() || info->thermalState() || info->captureDevices());
    EXPECT_EQ(info->selectedCaptureDevice(), nullptr);
    const auto error = decodeError(Kind::dalMessage, empty);
    EXPECT_EQ(error.code(), SorvenMessageError::Code::keyNotFound);
    EXPECT_NE(error.description().find("processName"), std::string::npos);
}

}  // namespace
}  // namespace sorven
