// A second of tone played into the virtual microphone's sink and recorded
// at its source, from before it starts until three seconds after the
// player has drained: how loud it was in its last second, and how loud the
// source still is two seconds after it ended. Anything that plays the
// microphone back into the device keeps the second figure up.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "kit/live/capture/PipeWireAudioNodes.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::test {

inline constexpr const char* virtualMicrophoneSink = "SorvenAudio_UID.output";
inline constexpr const char* virtualMicrophoneSource = "SorvenAudio_UID.input";

// Once the audio host runs: its two nodes are there, unmuted at full volume
// (the session manager restores what an earlier run set on nodes of these
// names), and its source is the system's default input, as it is on a
// desktop with no other microphone. Empty when so; what is not, otherwise.
inline std::string virtualMicrophoneAloneAndDefault(PipeWireAudioNodes& nodes) {
    const auto idOf = [&](const std::string& name) -> std::uint32_t {
        for (const auto& node : nodes.nodes())
            if (node.name == name) return node.id;
        return 0;
    };
    if (!eventually([&] { return idOf(virtualMicrophoneSink) && idOf(virtualMicrophoneSource); },
                    std::chrono::seconds(20)))
        return "the audio host's nodes never showed";
    for (const char* name : {virtualMicrophoneSink, virtualMicrophoneSource}) {
        const auto id = std::to_string(idOf(name));
        shellOutput("wpctl set-mute " + id + " 0; wpctl set-volume " + id + " 1.0");
    }
    if (!eventually([&] { return nodes.defaultSourceName() == std::optional<std::string>(virtualMicrophoneSource); },
                    std::chrono::seconds(20)))
        return "the session manager never made the virtual microphone the default input";
    return {};
}

struct ToneLoudness {
    double whilePlaying = -1;  // sox's RMS amplitude; -1 when not measured
    double twoSecondsAfter = -1;
};

inline std::uintmax_t recordedBytes(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
}

// sox's RMS amplitude of `length` samples from `start` on; -1 when sox
// could not tell.
inline double rmsOf(const std::filesystem::path& file, std::uintmax_t start, std::uintmax_t length) {
    const auto stats = shellOutput("sox '" + file.string() + "' -n trim " + std::to_string(start) + "s " +
                                   std::to_string(length) + "s stat 2>&1");
    std::smatch match;
    if (!std::regex_search(stats, match, std::regex(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))"))) return -1;
    return std::stod(match[1]);
}

// `wait` waits for a condition up to a deadline (a test that drives widgets
// pumps its loops meanwhile). Files go to `dir`.
inline ToneLoudness playToneThroughTheVirtualMicrophone(
    const std::filesystem::path& dir, const std::function<bool(const std::function<bool()>&, Duration)>& wait) {
    constexpr int rate = 44100;
    ToneLoudness loudness;
    const auto tone = dir / "tone.wav";
    if (std::system(("sox -q -n -r 48000 -c 1 -b 16 '" + tone.string() + "' synth 1 sine 440 vol 0.5").c_str()) != 0) {
        ADD_FAILURE() << "sox made no tone";
        return loudness;
    }
    const auto recording = dir / "recorded.wav";
    ToolProcess recorder(
        "/usr/bin/env", {"pw-record", "--target", virtualMicrophoneSource, "--rate", std::to_string(rate), "--channels",
                         "1", "--format", "f32", recording.string()});
    const std::uintmax_t bytesPerSecond = rate * sizeof(float);
    if (!wait([&] { return recordedBytes(recording) > bytesPerSecond / 2; }, std::chrono::seconds(30))) {
        ADD_FAILURE() << "nothing recorded at the virtual microphone's source";
        return loudness;
    }
    ToolProcess player("/usr/bin/env", {"pw-play", "--target", virtualMicrophoneSink, tone.string()});
    if (!wait([&] { return player.waitForExit(std::chrono::milliseconds(10)).has_value(); },
              std::chrono::seconds(60)) ||
        player.waitForExit() != 0) {
        ADD_FAILURE() << "the tone did not play";
        return loudness;
    }
    const auto sizeAtEnd = recordedBytes(recording);
    if (!wait([&] { return recordedBytes(recording) >= sizeAtEnd + 3 * bytesPerSecond; }, std::chrono::seconds(60))) {
        ADD_FAILURE() << "the recording stopped growing";
        return loudness;
    }
    recorder.stop();

    const auto total = std::stoull(shellOutput("soxi -s '" + recording.string() + "'"));
    const auto grownSince = (recordedBytes(recording) - sizeAtEnd) / sizeof(float);
    if (total <= grownSince) {
        ADD_FAILURE() << "the recording is shorter than what it grew after the tone";
        return loudness;
    }
    const auto end = total - grownSince;  // where the player had drained
    loudness.whilePlaying = rmsOf(recording, end > rate ? end - rate : 0, rate);
    loudness.twoSecondsAfter = rmsOf(recording, end + 2 * rate, rate / 2);
    return loudness;
}

}  // namespace sorven::test
