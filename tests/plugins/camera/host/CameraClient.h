// What the camera host's end-to-end tests share: the host program, and a
// real camera client (GStreamer's pipewiresrc) run to its end against the
// host's node, optionally keeping the colour of its last picture.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/ToolProcess.h"

namespace sorven::camera::test {

inline std::string host() { return (sorven::test::binaryDirectory() / "sorven-camera-host").string(); }

// Runs a program to its end with standard output thrown away; its exit
// status, or -1.
inline int run(const std::vector<std::string>& arguments, const sorven::test::ToolProcess::Environment& extra = {}) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    for (const auto& [name, value] : extra) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A client that takes `pictures` NV12 1920x1080 pictures from the node
// (pipewiresrc links only with the format given), then `tail`.
inline std::vector<std::string> client(int pictures, const std::vector<std::string>& tail = {"fakesink"}) {
    std::vector<std::string> pipeline = {"gst-launch-1.0",
                                         "-q",
                                         "pipewiresrc",
                                         "target-object=sorven-camera",
                                         "num-buffers=" + std::to_string(pictures),
                                         "!",
                                         "video/x-raw,format=NV12,width=1920,height=1080",
                                         "!"};
    pipeline.insert(pipeline.end(), tail.begin(), tail.end());
    return pipeline;
}

// The pipeline's end that writes each picture's top-left 16x16 corner as
// RGBx to `file`, unbuffered. Cropping first keeps the client cheap, so it
// keeps up with the node and sees each picture as it comes.
constexpr std::streamoff cornerBytes = 16 * 16 * 4;
inline std::vector<std::string> cornerTail(const std::filesystem::path& file) {
    return {"videocrop",
            "right=1904",
            "bottom=1064",
            "!",
            "videoconvert",
            "!",
            "video/x-raw,format=RGBx",
            "!",
            "filesink",
            "buffer-mode=unbuffered",
            "location=" + file.string()};
}

// The colour of the newest picture's corner in `file`, if it holds one
// whole picture past `seen` bytes; `seen` moves on.
inline std::optional<std::array<int, 3>> newestCorner(const std::filesystem::path& file, std::streamoff& seen) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const auto size = static_cast<std::streamoff>(in.tellg());
    const auto whole = size - size % cornerBytes;
    if (whole < cornerBytes || whole == seen) return std::nullopt;
    seen = whole;
    in.seekg(whole - cornerBytes);
    unsigned char rgb[3] = {};
    in.read(reinterpret_cast<char*>(rgb), 3);
    return std::array<int, 3>{rgb[0], rgb[1], rgb[2]};
}

// The corner colour of the last of `pictures` pictures a client took;
// {-1,-1,-1} when the client failed.
inline std::array<int, 3> lastColour(const std::filesystem::path& dir, int pictures) {
    const auto out = dir / "pictures.rgbx";
    std::filesystem::remove(out);
    if (run(client(pictures, cornerTail(out))) != 0) return {-1, -1, -1};
    std::streamoff seen = 0;
    return newestCorner(out, seen).value_or(std::array<int, 3>{-1, -1, -1});
}

// Green as the clip's colour comes out (about 0, 103, 0); the placeholder is
// a dark blue.
inline bool isGreen(const std::array<int, 3>& c) { return c[1] > 70 && c[0] < 40 && c[2] < 40; }

}  // namespace sorven::camera::test
