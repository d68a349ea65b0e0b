// What a peer's body must hold for each kind: widths, signedness, raw
// values, required keys and nested shapes. Every case runs on the XML body
// as written and on the same content in the binary format.
#include <gtest/gtest.h>

#include "MessageTestBodies.h"
#include "kit/messages/SorvenMessageCodec.h"

namespace sorven {
namespace {

using Code = SorvenMessageError::Code;
using Kind = SorvenMessageType;

// One row of the table. `entries` is the inside of the top-level dictionary, without the <dict>
// tags, because the test wraps it with xmlDict. `mentions` is looked at only when `error` is set,
// so it has no effect on a row that decodes.
struct Case {
    const char* name;
    Kind kind;
    std::string entries;
    std::optional<Code> error;  // nothing: the body decodes
    const char* mentions = "";  // text the error description must contain
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failures then show the name of the row instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// These strings are defined ahead of `cases` for a reason: within one source file, globals are
// initialized in the order of their definitions, and the rows are built by joining these. Moved
// below the table, they would be read before they were constructed. This one is a bare key and
// value, to be put in front of further entries.
const std::string uuid = "<key>id</key><string>3F2504E0-4F89-41D3-9A0C-0305E82C3301</string>";
// A complete lens dictionary, ready to be an array element or the value of a key. Its type 3 is
// read back as CaptureDeviceType::wide in AcceptedBodiesCarryTheirValues, so a change here has to
// be matched there.
const std::string lensXml =
    "<dict><key>type</key><integer>3</integer><key>supportsDepthData</key><true/>"
    "<key>hasNeuralEngine</key><false/></dict>";
// The four keys of a library file without the enclosing <dict>, which the row using it adds. The
// rows that leave out a key or change its type write their entries in full.
const std::string file =
    "<key>path</key><string>/a.mp4</string><key>filePathURL</key><string>file:///a.mp4</string>"
    "<key>size</key><integer>1</integer><key>creationDate</key><date>2020-01-01T00:00:00Z</date>";

// Outside the scene action, the code tells what went wrong: typeMismatch for a value of the wrong
// property-list type, dataCorrupted for the right type with a value that is out of range or
// unreadable, keyNotFound for an absent key. Limits are tested from both sides, such as 255 and
// 256. A plain narrowing to 8 bits would turn 256 into 0 and 300 into 44, and one to 32 bits would
// turn 4294967296 into 0, all of which look like valid numbers, so these rows demand an error.
// Names must stay distinct after the rewriting done at INSTANTIATE_TEST_SUITE_P.
const std::vector<Case> cases = {
    // Frame rates are 8-bit.
    {"stats at 255",
     Kind::dalStats,
     "<key>inputFPS</key><integer>255</integer><key>outputFPS</key><integer>255</integer>",
     {}},
    {"stats at 256", Kind::dalStats,
     "<key>inputFPS</key><integer>256</integer><key>outputFPS</key><integer>1</integer>", Code::dataCorrupted,
     "inputFPS"},
    {"stats at 300", Kind::dalStats,
     "<key>inputFPS</key><integer>300</integer><key>outputFPS</key><integer>1</integer>", Code::dataCorrupted},
    {"stats negative", Kind::dalStats,
     "<key>inputFPS</key><integer>-1</integer><key>outputFPS</key><integer>1</integer>", Code::dataCorrupted},
    {"stats as real", Kind::dalStats, "<key>inputFPS</key><real>30</real><key>outputFPS</key><integer>1</integer>",
     Code::typeMismatch},
    {"stats missing", Kind::dalStats, "<key>inputFPS</key><integer>1</integer>", Code::keyNotFound, "outputFPS"},
    {"realtime encoder 300", Kind::realtimeStats, "<key>encoderFPS</key><integer>300</integer>", Code::dataCorrupted},
    {"realtime discarded max",
     Kind::realtimeStats,
     "<key>networkDiscardedFrames</key><integer>18446744073709551615</integer>",
     {}},
    {"realtime discarded negative", Kind::realtimeStats, "<key>networkDiscardedFrames</key><integer>-5</integer>",
     Code::dataCorrupted},
    // Commands are raw values 0 and 1.
    {"command start",
     Kind::dalMessage,
     "<key>processName</key><string></string><key>command</key><integer>0</integer>",
     {}},
    {"command 2", Kind::dalMessage, "<key>processName</key><string>x</string><key>command</key><integer>2</integer>",
     Code::dataCorrupted, "command"},
    {"command -1", Kind::dalMessage, "<key>processName</key><string>x</string><key>command</key><integer>-1</integer>",
     Code::dataCorrupted},
    {"command as string", Kind::dalMessage,
     "<key>processName</key><string>x</string><key>command</key><string>0</string>", Code::typeMismatch},
    {"process name as data", Kind::dalMessage,
     "<key>processName</key><data>AA==</data><key>command</key><integer>0</integer>", Code::typeMismatch},
    // Optional settings still need the right type.
    {"peer to peer as string", Kind::generalSettings, "<key>usePeerToPeer</key><string>yes</string>",
     Code::typeMismatch, "usePeerToPeer"},
    {"bit rate 2^32", Kind::generalSettings, "<key>averageBitRate</key><integer>4294967296</integer>",
     Code::dataCorrupted},
    {"bit rate 2^32-1", Kind::generalSettings, "<key>averageBitRate</key><integer>4294967295</integer>", {}},
    {"blur as integer", Kind::clientVideoPipelineSettings, "<key>enableCinematicBlur</key><integer>1</integer>",
     Code::typeMismatch},
    // Access units.
    {"sequence 2^32", Kind::hevcData,
     "<key>sequenceNumber</key><integer>4294967296</integer><key>data</key><data></data>", Code::dataCorrupted},
    {"sequence negative", Kind::h264Data, "<key>sequenceNumber</key><integer>-1</integer><key>data</key><data></data>",
     Code::dataCorrupted},
    {"access unit without data", Kind::hevcData, "<key>sequenceNumber</key><integer>1</integer>", Code::keyNotFound,
     "data"},
    {"access unit data as string", Kind::hevcData,
     "<key>sequenceNumber</key><integer>1</integer><key>data</key><string>AA</string>", Code::typeMismatch},
    // Device identity.
    {"device with empty information",
     Kind::networkDevice,
     "<key>deviceID</key><string>a</string><key>deviceName</key><string>b</string><key>deviceInformation</key><dict/>",
     {}},
    {"device without name", Kind::networkDevice,
     "<key>deviceID</key><string>a</string><key>deviceInformation</key><dict/>", Code::keyNotFound, "deviceName"},
    {"device information as array", Kind::networkDevice,
     "<key>deviceID</key><string>a</string><key>deviceName</key><string>b</string><key>deviceInformation</key><array/>",
     Code::typeMismatch},
    {"battery state 3", Kind::deviceInformation, "<key>batteryState</key><integer>3</integer>", {}},
    {"battery state 4", Kind::deviceInformation, "<key>batteryState</key><integer>4</integer>", Code::dataCorrupted},
    {"battery level 2^32", Kind::deviceInformation, "<key>batteryLevel</key><integer>4294967296</integer>",
     Code::dataCorrupted},
    {"lens type 5", Kind::deviceInformation,
     "<key>selectedCaptureDevice</key><dict><key>type</key><integer>5</integer><key>supportsDepthData</key><true/"
     "><key>hasNeuralEngine</key><true/></dict>",
     Code::dataCorrupted, "selectedCaptureDevice.type"},
    {"lens without flag", Kind::deviceInformation,
     "<key>captureDevices</key><array>" + lensXml +
         "<dict><key>type</key><integer>1</integer><key>hasNeuralEngine</key><true/></dict></array>",
     Code::keyNotFound, "supportsDepthData"},
    {"lenses of strings", Kind::deviceInformation, "<key>captureDevices</key><array><string>wide</string></array>",
     Code::typeMismatch},
    {"lenses and unknown keys",
     Kind::deviceInformation,
     "<key>captureDevices</key><array>" + lensXml + "</array><key>future</key><date>2020-01-01T00:00:00Z</date>",
     {}},
    // Files and responses: every key required.
    {"response without success", Kind::response, uuid, Code::keyNotFound, "success"},
    {"response with bad id", Kind::response, "<key>id</key><string>not-a-uuid</string><key>success</key><true/>",
     Code::dataCorrupted},
    {"file data",
     Kind::fileData,
     uuid + "<key>data</key><data>AQID</data><key>filePath</key><string>../../etc/passwd</string><key>fileSize</"
            "key><integer>3</integer>",
     {}},
    {"file data negative size", Kind::fileData,
     uuid + "<key>data</key><data></data><key>filePath</key><string>a</string><key>fileSize</key><integer>-3</integer>",
     Code::dataCorrupted},
    {"library file", Kind::recordingLibrary, "<key>files</key><array><dict>" + file + "</dict></array>", {}},
    {"library file without URL", Kind::recordingLibrary,
     "<key>files</key><array><dict><key>path</key><string>/a.mp4</string><key>size</key><integer>1</"
     "integer><key>creationDate</key><date>2020-01-01T00:00:00Z</date></dict></array>",
     Code::keyNotFound, "filePathURL"},
    {"library file date as string", Kind::recordingLibrary,
     "<key>files</key><array><dict><key>path</key><string>/a</string><key>filePathURL</key><string>file:///a</"
     "string><key>size</key><integer>1</integer><key>creationDate</key><string>2020</string></dict></array>",
     Code::typeMismatch},
    {"library without files", Kind::recordingLibrary, "", Code::keyNotFound},
    // The scene action: exactly one known case key over a dictionary.
    {"action next",
     Kind::watchAction,
     "<key>actionType</key><dict><key>changeNextScene</key><dict/><key>other</key><true/></dict>",
     {}},
    {"action both", Kind::watchAction,
     "<key>actionType</key><dict><key>changeNextScene</key><dict/><key>changePreviousScene</key><dict/></dict>",
     Code::typeMismatch, "Invalid number of keys found, expected one."},
    {"action none", Kind::watchAction, "<key>actionType</key><dict/>", Code::typeMismatch,
     "Invalid number of keys found, expected one."},
    {"action unknown only", Kind::watchAction, "<key>actionType</key><dict><key>jump</key><dict/></dict>",
     Code::typeMismatch, "Invalid number of keys found, expected one."},
    {"action value not a dictionary", Kind::watchAction,
     "<key>actionType</key><dict><key>changePreviousScene</key><true/></dict>", Code::typeMismatch},
    {"action as integer", Kind::watchAction, "<key>actionType</key><integer>1</integer>", Code::typeMismatch},
};

// Holds no state of its own; it only gives the test its Case through GetParam.
class MessageStrictDecoding : public ::testing::TestWithParam<Case> {};

// Decodes each row twice, first as the XML and then as the list that libplist makes of it, and
// holds both to the same expectation. A difference between the two readers therefore fails here,
// even when one of them is right.
TEST_P(MessageStrictDecoding, XmlAndBinaryBodiesAgree) {
    const auto& c = GetParam();
    const auto xml = test::xmlDict(c.entries);
    const auto binary = test::toBinary(xml);
    // toBinary returns an empty buffer when libplist cannot read the XML. Stopping here reports a
    // typo in a row as such, where a row that expects an error might otherwise be refused for the
    // wrong reason.
    ASSERT_FALSE(binary.empty()) << "test body is no property list";
    for (const auto& body : {xml, binary}) {
        const auto result = SorvenMessageCodec::decode(c.kind, body);
        // A row without an error must decode. EXPECT and `continue` let the binary body run even
        // if the XML one failed, and the inner check keeps value() from being used on a failed
        // result.
        if (!c.error) {
            EXPECT_TRUE(result.ok()) << result.error().description();
            if (result.ok()) {
                // The record that comes out has to belong to the kind that was asked for. What its
                // fields hold is left to AcceptedBodiesCarryTheirValues.
                EXPECT_EQ(sorvenMessageType(*result.value()), c.kind);
            }
            continue;
        }
        // From here on the row expects a refusal, so c.error holds a code and may be dereferenced.
        // The assertion leaves the test if the body decoded, before error() is read.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code(), *c.error) << result.error().description();
        // Matches a part of the description, not the whole, so the wording around it can change.
        // For a nested value the expected text is a dotted path, as in selectedCaptureDevice.type.
        EXPECT_NE(result.error().description().find(c.mentions), std::string::npos) << result.error().description();
    }
}

// GoogleTest takes only letters, digits and underscores in parameter names and requires them to be
// unique. "bit rate 2^32-1" becomes bit_rate_2_32_1. Two rows that differ in nothing but
// punctuation, such as "a-b" and "a b", would collide.
INSTANTIATE_TEST_SUITE_P(Bodies, MessageStrictDecoding, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name;
    // The cast matters because isalnum is undefined for a negative char, which a byte outside
    // ASCII can be.
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// The table above checks that bodies are accepted; this one checks what arrives in the fields,
// using the binary form alone.
TEST(MessageStrictDecodingValues, AcceptedBodiesCarryTheirValues) {
    // Returns the message by value, so it outlives the local result. ASSERT cannot be used here,
    // as it needs a function that returns void; a failed decode is recorded by EXPECT before the
    // value is read.
    const auto decode = [](Kind kind, const std::string& entries) {
        auto result = SorvenMessageCodec::decode(kind, test::toBinary(test::xmlDict(entries)));
        EXPECT_TRUE(result.ok());
        return *result.value();
    };
    const auto stats = std::get<RealtimeStats>(
        decode(Kind::realtimeStats, "<key>networkDiscardedFrames</key><integer>18446744073709551615</integer>"));
    // 2^64 - 1 shows that the full unsigned range survives. Passing through a signed 64-bit
    // integer would make it -1, and a double would round it to 2^64.
    EXPECT_EQ(stats.networkDiscardedFrames, std::uint64_t{0xFFFFFFFFFFFFFFFFull});
    // A key that is absent leaves the optional empty, which keeps "not sent" apart from a rate of
    // 0.
    EXPECT_FALSE(stats.avPipelineFPS.has_value());

    // Reads two dictionaries deep: the lens lies inside the device information, which lies inside
    // the device.
    const auto device = std::get<std::shared_ptr<NetworkDevice>>(decode(
        Kind::networkDevice,
        "<key>deviceID</key><string>a</string><key>deviceName</key><string>b</string><key>deviceInformation</key>"
        "<dict><key>selectedCaptureDevice</key>" +
            lensXml + "<key>batteryState</key><integer>2</integer></dict>"));
    const auto info = device->deviceInformation();
    // Must come before the next check, which dereferences the pointer.
    ASSERT_NE(info->selectedCaptureDevice(), nullptr);
    EXPECT_EQ(*info->selectedCaptureDevice(),
              DeviceInformation::CaptureDevice(DeviceInformation::CaptureDeviceType::wide, true, false));
    EXPECT_EQ(info->batteryState(), DeviceInformation::BatteryState::charging);

    // The sender's path is carried as text, unchanged and unused.
    const auto file = std::get<FileData>(decode(
        Kind::fileData, uuid + "<key>data</key><data>AQID</data><key>filePath</key><string>../../etc/passwd</string>"
                               "<key>fileSize</key><integer>300</integer>"));
    EXPECT_EQ(file.filePath, "../../etc/passwd");
    // 300 does not match the three bytes of data, and the body still decodes: the size is carried
    // as the sender stated it. It also lies above 255, so a field cut to one byte would show.
    EXPECT_EQ(file.fileSize, 300u);
    // The base64 text AQID stands for the three bytes 01 02 03.
    EXPECT_EQ(file.data.size(), 3u);
}

}  // namespace
}  // namespace sorven
