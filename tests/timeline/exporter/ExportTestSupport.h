// A saved project over recordings made with the ffmpeg command line (HEVC
// pictures with a moving test pattern and AAC sound, as the recorders
// write them), clips over those recordings, and ffprobe's view of what the
// exporters wrote.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../recording/RecordingTestSupport.h"
#include "kit/compositing/vision/VisionManager.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/timeline/export/ClipExporter.h"
#include "support/SharedClips.h"

namespace sorven::test {

#define SORVEN_REQUIRE_EXPORT_GPU() SORVEN_REQUIRE_SERVICE(::sorven::SharedGpu::device() != nullptr, "a GL 4.5 device")

// Standard output of a shell command, and its exit status.
struct ExportCommandResult {
    std::string output;
    int status = -1;
};

inline ExportCommandResult exportRun(const std::string& command) {
    ExportCommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), read);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A recording as the recorders leave it: a QuickTime movie of HEVC
// pictures (the pattern moves, so each picture differs) and mono AAC sound
// at 48 kHz, `seconds` long; without sound when `withSound` is false.
inline void makeRecording(const std::filesystem::path& url, double seconds, bool withSound = true,
                          const std::string& size = "320x180") {
    std::filesystem::create_directories(url.parent_path());
    std::string arguments = "-f lavfi -i testsrc2=size=" + size + ":rate=30";
    if (withSound) arguments += " -f lavfi -i sine=frequency=440:sample_rate=48000";
    arguments += " -t " + std::to_string(seconds) +
                 " -c:v libx265 -preset ultrafast -x265-params keyint=30:bframes=0:open-gop=0:log-level=error"
                 " -tag:v hvc1";
    if (withSound) arguments += " -c:a aac -ac 1";
    arguments += " -f mov";
    // A copy: the exporters and the tests treat the project's media folder as theirs.
    ASSERT_TRUE(copySharedClip(arguments, url)) << "ffmpeg could not make " << url;
}

// A recorded clip of `scene` over [start, end) of the recording `file`.
inline ClipPtr recordedClip(const Scene& scene, double start, std::optional<double> end,
                            std::optional<std::string> file) {
    auto container = std::make_shared<ClipContainer>(scene.id(), file);
    std::optional<MediaTime> endTime;
    if (end) endTime = MediaTime::fromSeconds(*end, 600);
    return std::make_shared<Clip>(scene.id(), false, "Clip", MediaTime::fromSeconds(start, 600), endTime, file,
                                  std::vector<ClipContainerPtr>{container});
}

// The exporters' environment for tests: no watermark (the setting is the
// user's).
inline ClipExporter::Environment exportEnvironment() {
    ClipExporter::Environment environment;
    environment.pipeline.watermarkOn = [] { return false; };
    return environment;
}

// The signer of a test that does not look at signing.
inline void signNothing(const std::filesystem::path&) {}

// What the exporters take in tests: `sign`, and the analysis the
// application uses.
inline ExportServices exportServices(SignExportedFile sign) {
    return ExportServices(std::move(sign), ExportServices::standard().makeVisionManager);
}

inline std::optional<nlohmann::json> exportProbe(const std::filesystem::path& movie, const std::string& extra = "") {
    const auto probed = exportRun("ffprobe -v error -show_format -show_streams " + extra + " -of json " +
                                  quoted(movie) + " 2>/dev/null");
    if (probed.status != 0) return std::nullopt;
    auto value = nlohmann::json::parse(probed.output, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The first stream of that kind ("video", "audio") in ffprobe's answer.
inline nlohmann::json exportStream(const nlohmann::json& probed, const std::string& kind) {
    for (const auto& stream : probed.at("streams"))
        if (stream.value("codec_type", "") == kind) return stream;
    return nlohmann::json();
}

inline double exportNumber(const nlohmann::json& value, const std::string& key) {
    if (!value.contains(key)) return -1;
    return std::stod(value.at(key).get<std::string>());
}

// What every exported clip is: an MPEG-4 movie ("isom") of H.264 1920x1080
// and stereo AAC at 44.1 kHz, both tracks from 0. Returns the two streams.
struct ExportedClipStreams {
    nlohmann::json video, audio;
};
inline ExportedClipStreams expectExportedClipShape(const nlohmann::json& probed) {
    EXPECT_EQ(probed.at("format").at("tags").value("major_brand", ""), "isom");
    ExportedClipStreams streams{exportStream(probed, "video"), exportStream(probed, "audio")};
    EXPECT_EQ(streams.video.value("codec_name", ""), "h264");
    EXPECT_EQ(streams.video.value("width", 0), 1920);
    EXPECT_EQ(streams.video.value("height", 0), 1080);
    EXPECT_EQ(streams.audio.value("codec_name", ""), "aac");
    EXPECT_EQ(streams.audio.value("channels", 0), 2);
    EXPECT_EQ(streams.audio.value("sample_rate", ""), "44100");
    EXPECT_NEAR(exportNumber(streams.video, "start_time"), 0.0, 1e-3);
    EXPECT_NEAR(exportNumber(streams.audio, "start_time"), 0.0, 1e-3);
    return streams;
}

// The sizes of a movie's packets of one kind, in order.
inline std::vector<int> exportPacketSizes(const std::filesystem::path& movie, const std::string& selector) {
    std::vector<int> sizes;
    const auto probed = exportRun("ffprobe -v error -select_streams " + selector +
                                  " -show_entries packet=size -of csv=p=0 " + quoted(movie) + " 2>/dev/null");
    std::size_t at = 0;
    while (at < probed.output.size()) {
        const auto end = probed.output.find('\n', at);
        const auto line = probed.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty()) sizes.push_back(std::stoi(line));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return sizes;
}

// The top-level boxes of an MPEG-4 file, in file order.
inline std::vector<std::string> exportTopLevelBoxes(const std::filesystem::path& movie) {
    std::vector<std::string> boxes;
    std::ifstream in(movie, std::ios::binary);
    while (in) {
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), 8)) break;
        std::uint64_t size = (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        boxes.emplace_back(reinterpret_cast<char*>(header + 4), 4);
        std::uint64_t headerSize = 8;
        if (size == 1) {
            unsigned char large[8];
            if (!in.read(reinterpret_cast<char*>(large), 8)) break;
            size = 0;
            for (unsigned char byte : large) size = (size << 8) | byte;
            headerSize = 16;
        }
        if (size == 0 || size < headerSize) break;
        in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
    }
    return boxes;
}

}  // namespace sorven::test
