// What the recording tests that run the real application share: what the
// application said, a microphone for Record to take, and a project showing
// the simulated phone.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/Scene.h"
#include "support/TestSupport.h"
#include "tests/tools/ToolProcess.h"

namespace sorven::recordingtest {

inline std::string sh(const std::string& command) { return test::shellOutput(command); }
inline std::string quote(const std::string& text) { return "'" + text + "'"; }

inline std::filesystem::path artifacts() {
    const std::filesystem::path folder(SORVEN_RECORDING_ARTIFACTS);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::size_t linesWith(const test::ToolProcess& app, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : app.errorLines()) n += line.find(text) != std::string::npos;
    return n;
}

// Until `text` has been said `times` times in all.
inline bool logged(const test::ToolProcess& app, const std::string& text, std::size_t times = 1) {
    return test::eventually([&] { return linesWith(app, text) >= times; }, test::kHangDeadline);
}

inline std::string tail(const test::ToolProcess& app) {
    const auto lines = app.errorLines();
    std::string text;
    for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) text += lines[i] + "\n";
    return "\nthe application said:\n" + text;
}

// A microphone of the test's PipeWire, so that Record starts without asking.
struct Microphone {
    std::string name = "sorven-test-mic-" + std::to_string(::getpid());
    Microphone() {
        sh("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name +
           " media.class=Audio/Source/Virtual audio.position=[MONO] session.suspend-timeout-seconds=0 "
           "object.linger=true }' >/dev/null 2>&1");
    }
    ~Microphone() {
        sh("for id in $(pw-cli ls Node | awk '/^[[:space:]]*id [0-9]+,/{gsub(\",\",\"\",$2); id=$2} "
           "/node.name = \"" +
           name + "\"/{print id}'); do pw-cli destroy $id; done >/dev/null 2>&1");
    }
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;
};

// The project's one scene shows the phone "PHONE-1".
inline void showThePhone(const std::filesystem::path& package) {
    auto phoneScene = Scene::make("Phone");
    phoneScene->setBaseLayer(Scene::Layer::camera(
        std::make_shared<OverlayCamera>(Camera::networkCamera(NetworkDevice::make("PHONE-1", "Phone", nullptr)))));
    auto project = nlohmann::json::parse(std::ifstream(package / "proj.data"));
    project["scenes"] = nlohmann::json::array({phoneScene->toJson()});
    project["currentSceneIndex"] = 0;
    std::ofstream(package / "proj.data") << project.dump();
}

}  // namespace sorven::recordingtest
