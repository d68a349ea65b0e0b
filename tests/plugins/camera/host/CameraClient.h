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

// The colour of the last of `pictures` pictures a client took, shrunk to
// 2x2 RGBx pixels (rows need no padding then; converted before scaling, as
// scaling NV12 down that far first gives wrong colours) (each picture overwrites the file); {-1,-1,-1} when the client
// failed.
inline std::array<int, 3> lastColour(const std::filesystem::path& dir, int pictures) {
    const auto out = (dir / "picture.rgb").string();
    std::filesystem::remove(out);
    const int status = run(client(pictures, {"videoconvert", "!", "video/x-raw,format=RGBx", "!", "videoscale", "!",
                                             "video/x-raw,width=2,height=2", "!", "filesink", "location=" + out}));
    if (status != 0) return {-1, -1, -1};
    // The file holds every picture, 16 bytes each: the last one is at the end.
    std::ifstream in(out, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::streamoff>(in.tellg());
    if (size < 16) return {-1, -1, -1};
    in.seekg(size - 16);
    unsigned char rgb[3] = {};
    in.read(reinterpret_cast<char*>(rgb), 3);
    return {rgb[0], rgb[1], rgb[2]};
}

// Green as the clip's colour comes out (about 0, 103, 0); the placeholder is
// a dark blue.
inline bool isGreen(const std::array<int, 3>& c) { return c[1] > 70 && c[0] < 40 && c[2] < 40; }

}  // namespace sorven::camera::test
