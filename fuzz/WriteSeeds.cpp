// Writes the seed corpora of the fuzz targets into the folder given (the
// tree's fuzz/corpus): one body of every message kind in both property-list
// formats, a few framed streams, daemon replies and settings files. The
// seeds are small on purpose; libFuzzer grows its own corpus from them.
#include <plist/plist.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/messages/SorvenMessageCodec.h"

using namespace sorven;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Parent folders are made first because std::ofstream creates the file but never a missing folder.
// Opening for output truncates, so a second run replaces a seed of the same name instead of adding
// to it.
void write(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The old size is taken before the resize, since it is where the new bytes go. The resize may
// reallocate, so `from` must not point into `to`. Size zero skips the memcpy because an empty
// vector may hand out a null pointer, which memcpy may not be given even for no bytes.
void append(Bytes& to, const std::uint8_t* from, std::size_t size) {
    const std::size_t at = to.size();
    to.resize(at + size);
    if (size > 0) std::memcpy(to.data() + at, from, size);
}
void append(Bytes& to, const Bytes& from) { append(to, from.data(), from.size()); }

// Parses the binary list into a tree and prints that tree as XML. The text belongs to libplist, so
// it is copied into `out` before being released. The input has to be a binary property list, which
// is why main calls this only for kinds that are not packed.
Bytes asXml(const ByteBuffer& binary) {
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(binary.data()), static_cast<std::uint32_t>(binary.size()), &root);
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    Bytes out(xml, xml + length);
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

ByteBuffer bytes(std::initializer_list<std::uint8_t> list) { return ByteBuffer(std::vector<std::uint8_t>(list)); }

// The order matters: main numbers the seed files by position, frames entry i as type i + 1 in the
// catalogue stream, and picks entry 8, the NetworkDevice, by its index.
std::vector<SorvenMessage> messages() {
    using CD = DeviceInformation::CaptureDevice;
    const auto lens = std::make_shared<const CD>(DeviceInformation::CaptureDeviceType::wide, true, false);
    const auto info = DeviceInformation::make(42u, DeviceInformation::BatteryState::charging, std::string("nominal"),
                                              lens, std::vector<DeviceInformation::CaptureDevicePtr>{lens});
    const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000));
    // The video payloads are a start code and one or two bytes more; RawH264Data has the
    // three-byte start code, the others the four-byte one. FileData comes twice, the second time
    // with nothing in it, to cover an empty payload.
    return {H264Data(1, bytes({0, 0, 0, 1, 0x65})),
            HEVCData(2, bytes({0, 0, 0, 1, 0x26, 0x01})),
            FileData(bytes({1, 2, 3}), "clip.mp4", 3),
            PixelBufferMessage(bytes({1, 2, 3, 4}), {2, 1}, 0x42475241),
            DALMessage("Call", DALMessage::Command::start),
            ClientVideoPipelineSettings(true),
            GeneralSettings(8000u, true, false, true, false, std::string("Desk")),
            info,
            NetworkDevice::make("PHONE-1", "Pocket", info),
            RequestNetworkDevice{},
            RealtimeStats(std::uint8_t{30}, std::uint8_t{29}, std::uint64_t{5000}),
            RecordingLibrary({RecordingLibrary::File("/a/b.mp4", 10, created)}),
            Response(makeUuidBytes(), true),
            DALStatsMessage(30, 30),
            RawH264Data(3, bytes({0, 0, 1, 0x09})),
            RawHEVCData(4, bytes({0, 0, 0, 1, 0x40, 0x01})),
            WatchAction(WatchAction::ActionType::changeNextScene),
            FileData(ByteBuffer(), "", 0)};
}

// The length put in the header counts the body alone, unlike in usbmuxFrame, where it covers the
// header too.
Bytes frame(std::uint32_t type, const Bytes& body) {
    auto header = TLVFramingProtocol::makeHeader(type, static_cast<std::uint32_t>(body.size()));
    Bytes out;
    append(out, header.data(), header.size());
    append(out, body);
    return out;
}

// Four 32-bit words, lowest byte first whatever the host's byte order, then the XML. The first
// word counts its own 16-byte header: 300 bytes of XML announce 316, written as 3C 01 00 00.
// UsbmuxReplyFuzzer reads the same word back to find where the body ends.
Bytes usbmuxFrame(const std::string& xml) {
    Bytes out;
    auto put = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(static_cast<std::uint32_t>(xml.size() + 16));
    put(1);
    put(8);
    put(1);
    append(out, reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
    return out;
}

// `inner` goes in as it is, without escaping, so it must already be well-formed key and value
// elements.
std::string replyXml(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + inner +
           "</dict>\n</plist>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seed-writer CORPUS-FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<Bytes> bodies;
    int n = 0;
    for (const auto& message : messages()) {
        const auto kind = sorvenMessageType(message);
        const auto body = SorvenMessageCodec::encode(message).value();
        // MessageCodecFuzzer takes its kind from the first byte, modulo the number of kinds, and
        // the body from the rest, so each seed leads with its kind's raw value.
        Bytes binary{static_cast<std::uint8_t>(rawValue(kind))};
        append(binary, body.data(), body.size());
        // The running number keeps two messages of one kind, such as the two FileData entries,
        // from overwriting each other.
        write(root / "MessageCodecFuzzer" / (std::to_string(n) + "-" + std::string(caseName(kind))), binary);
        if (!isPacked(kind)) {
            Bytes xml{static_cast<std::uint8_t>(rawValue(kind))};
            auto x = asXml(body);
            append(xml, x);
            write(root / "MessageCodecFuzzer" / (std::to_string(n) + "-" + std::string(caseName(kind)) + "-xml"), xml);
            // No kind byte here: the guard's target reads its whole input as the property list.
            write(root / "PropertyListGuardFuzzer" / (std::to_string(n) + "-bin"), body.toVector());
            write(root / "PropertyListGuardFuzzer" / (std::to_string(n) + "-xml"), x);
        }
        bodies.push_back(body.toVector());
        ++n;
    }

    // Streams: config bytes (flags, cut seed), then frames.
    Bytes plain{0, 7, 1, 2, 3};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        auto f = frame(static_cast<std::uint32_t>(i + 1), bodies[i]);
        append(plain, f);
    }
    write(root / "FrameReaderFuzzer" / "catalogue", plain);
    Bytes announced{3, 9, 9, 9, 9};
    auto first = frame(9, bodies[8]);
    append(announced, first);
    auto big = frame(16, Bytes(3000, 0xAB));
    append(announced, big);
    write(root / "FrameReaderFuzzer" / "announce-then-large", announced);
    Bytes oversized{1, 5, 0, 0, 0};
    // A header alone, announcing 1 GiB (1u << 30) with no body byte after it.
    auto header = TLVFramingProtocol::makeHeader(16, 1u << 30);
    append(oversized, header.data(), header.size());
    write(root / "FrameReaderFuzzer" / "oversized", oversized);
    Bytes mixed{2, 0xFF, 0, 0, 1};
    // The remainder varies the body sizes: type 0 gets an empty body, 17 three bytes, 18 four and
    // 0xFFFFFFFF three.
    for (std::uint32_t type : {0u, 17u, 18u, 0xFFFFFFFFu}) {
        auto f = frame(type, Bytes(type % 7, 0x5A));
        append(mixed, f);
    }
    write(root / "FrameReaderFuzzer" / "kinds-and-empty-bodies", mixed);

    const std::string properties =
        "<key>ConnectionSpeed</key><integer>480000000</integer><key>ConnectionType</key><string>USB</string>"
        "<key>DeviceID</key><integer>7</integer><key>LocationID</key><integer>0</integer>"
        "<key>ProductID</key><integer>4776</integer><key>SerialNumber</key><string>SERIAL</string>"
        "<key>UDID</key><string>SERIAL</string><key>USBSerialNumber</key><string>SERIAL</string>";
    write(root / "UsbmuxReplyFuzzer" / "result",
          usbmuxFrame(replyXml("<key>MessageType</key><string>Result</string><key>Number</key><integer>0</integer>")));
    // Two frames back to back, so the target's loop has to step over the first body exactly to
    // find the second header.
    write(root / "UsbmuxReplyFuzzer" / "attached-detached", [&] {
        auto a =
            usbmuxFrame(replyXml("<key>DeviceID</key><integer>7</integer><key>MessageType</key>"
                                 "<string>Attached</string><key>Properties</key><dict>" +
                                 properties + "</dict>"));
        auto d = usbmuxFrame(
            replyXml("<key>DeviceID</key><integer>7</integer><key>MessageType</key><string>Detached</string>"));
        append(a, d);
        return a;
    }());
    write(root / "UsbmuxReplyFuzzer" / "refused",
          usbmuxFrame(replyXml("<key>MessageType</key><string>Result</string><key>Number</key><integer>3</integer>")));

    // Adjacent raw literals join with nothing between them, so each piece carries its own commas.
    // Two of the five values have an entry under "kinds"; the others go without.
    write(root / "SettingsFileFuzzer" / "settings",
          text(R"({"kinds":{"lastLaunch":"date","bitrate":"json"},"values":{"lastLaunch":1600000000000000000,)"
               R"("bitrate":{"high":{}},"streamURL":"rtmp://example/live","cameras":["no_camera","PHONE-1"],)"
               R"("alwaysOnTop":true}})"));
    write(root / "SettingsFileFuzzer" / "empty", text(R"({"kinds":{},"values":{}})"));
    std::string deep = R"({"values":{"deep":)";
    // The 62 arrays sit inside two objects, the file's own and "values", which makes 64 levels.
    // SettingsFileFuzzer adds the same two to each value's depth before comparing it with
    // DefaultsStore::maximumDepth, so this count is tied to that limit. Both loops must run
    // equally often or the JSON does not close.
    for (int i = 0; i < 62; ++i) deep += "[";
    for (int i = 0; i < 62; ++i) deep += "]";
    deep += "}}";
    write(root / "SettingsFileFuzzer" / "deepest-allowed", text(deep));
    std::printf("wrote the seeds under %s\n", root.c_str());
    return 0;
}
