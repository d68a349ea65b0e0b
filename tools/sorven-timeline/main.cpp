// sorven-timeline: a project package from the terminal, for developers and
// end-to-end tests. Exits 0 on success, 1 on failure, 2 on a usage error,
// 3 when a recording or an export made its movie but lost more than a small
// share of its pictures or length (ExitStatus.h); log lines go to standard error.
//
//   sorven-timeline new --library DIR               makes and saves a project, prints its folder
//   sorven-timeline dump PKG                        the project file as it would be saved
//   sorven-timeline clips PKG                       one JSON line per clip
//   sorven-timeline delete-all-clips [--recordings] PKG
//   sorven-timeline replay PKG [--loop none|timeline|clip] [--seconds S]
//   sorven-timeline save-loop PKG [--count N]
//   sorven-timeline record (--library DIR | --package PKG) --seconds S --source ID[@DELAY]...
//                                                   records synthetic sources (RecordCommand.cpp)
//   sorven-timeline signature FILE [--sign]         a movie's stored signature (SignatureCommand.cpp)
//   sorven-timeline filmstrip PKG --out DIR         every clip's thumbnails as PNG files (FilmstripCommand.cpp)
//   sorven-timeline export PKG OUT [--clip N]        exports a clip or the timeline (ExportCommand.cpp)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ManagerCommands.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"
#include "tools/console/JsonOutput.h"
#include "tools/console/Usage.h"
#include "tools/sorven-timeline/ExportCommand.h"
#include "tools/sorven-timeline/FilmstripCommand.h"
#include "tools/sorven-timeline/ProjectLoad.h"
#include "tools/sorven-timeline/RecordCommand.h"
#include "tools/sorven-timeline/SignatureCommand.h"

using namespace sorven;
using nlohmann::json;

namespace {

class StderrLogHandler final : public LogHandler {
public:
    LogHandlerLevel minimumLevel() const override { return LogHandlerLevel::debug; }
    void log(const LogRecord& record) override {
        static const char* names[] = {"debug", "info", "warning", "error"};
        std::fprintf(stderr, "%s %s\n", names[static_cast<int>(record.level)], record.message.c_str());
    }
};

constexpr const char* usageText =
    "usage: sorven-timeline new --library DIR | dump PKG | clips PKG |\n"
    "                       delete-all-clips [--recordings] PKG |\n"
    "                       replay PKG [--loop none|timeline|clip] [--seconds S] |\n"
    "                       save-loop PKG [--count N] |\n"
    "                       record (--library DIR | --package PKG) --seconds S --source ID[@DELAY]... |\n"
    "                       signature FILE [--sign] | filmstrip PKG --out DIR |\n"
    "                       export PKG OUT [--clip N]\n"
    "record's sources are synthetic: a grey picture numbered in its corner and a tone, no camera or phone.\n";

int usage() { return tools::usageError("sorven-timeline", "", usageText); }

json pathOrNull(const std::optional<std::filesystem::path>& path) {
    return path ? json(path->string()) : json(nullptr);
}

json timeOrNull(const std::optional<MediaTime>& time) { return time ? json(time->seconds()) : json(nullptr); }

std::shared_ptr<Timeline> open(const std::filesystem::path& package) {
    return tools::loadProject(package, ProjectContext::standalone());
}

int makeProject(const std::filesystem::path& library) {
    auto context = ProjectContext::standalone();
    auto mediaLibrary = std::make_shared<MediaLibrary>([library] { return library; });
    context->newProjectURL = [mediaLibrary] { return mediaLibrary->filePathURL(SorvenFileType::project); };
    auto timeline = Timeline::make(context);
    if (auto error = ProjectFileWriter::save(*timeline)) {
        std::fprintf(stderr, "Could not save the project: %s\n", error.message().c_str());
        return 1;
    }
    std::cout << timeline->filePathURL()->string() << std::endl;
    return 0;
}

int dump(const std::filesystem::path& package) {
    auto timeline = open(package);
    if (!timeline) return 1;
    std::cout << timeline->encode();
    return 0;
}

int listClips(const std::filesystem::path& package) {
    auto timeline = open(package);
    if (!timeline) return 1;
    for (auto& clip : timeline->clips()) {
        json recorded = json::array();
        for (auto& container : clip->recordedClipContainers())
            recorded.push_back(pathOrNull(timeline->mediaFileURL(*container)));
        tools::printJsonLine({{"id", uuidToString(clip->id())},
                              {"title", clip->title},
                              {"ambient", clip->isAmbient()},
                              {"startTime", clip->startTime.seconds()},
                              {"endTime", timeOrNull(clip->endTime)},
                              {"duration", clip->duration()},
                              {"width", clip->sizeForDuration()},
                              {"media", pathOrNull(timeline->mediaFileURL(*clip))},
                              {"recordedMedia", std::move(recorded)}});
    }
    return 0;
}

int deleteAllClips(const std::filesystem::path& package, bool recordings) {
    auto timeline = open(package);
    if (!timeline) return 1;
    timeline->deleteAllClips(recordings);
    if (auto error = ProjectFileWriter::save(*timeline)) {
        std::fprintf(stderr, "Could not save the project: %s\n", error.message().c_str());
        return 1;
    }
    tools::printJsonLine({{"ok", true}});
    return 0;
}

}  // namespace

static int runCommand(int argc, char** argv) {
    if (tools::asksForHelp(argc, argv)) return tools::printUsage(usageText);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string& command = args[0];
    Constants::configureOnce(EnvironmentConstants());
    Log::setup("sorven-timeline", [](const std::string&, const std::string&) -> std::unique_ptr<LogHandler> {
        return std::make_unique<StderrLogHandler>();
    });
    if (command == "new" && args.size() == 3 && args[1] == "--library") return makeProject(args[2]);
    if (command == "dump" && args.size() == 2) return dump(args[1]);
    if (command == "clips" && args.size() == 2) return listClips(args[1]);
    if (command == "delete-all-clips" && args.size() == 2) return deleteAllClips(args[1], false);
    if (command == "delete-all-clips" && args.size() == 3 && args[1] == "--recordings")
        return deleteAllClips(args[2], true);
    if (command == "replay" && args.size() >= 2) {
        std::string loop = "none";
        double seconds = 600;
        for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
            if (args[i] == "--loop")
                loop = args[i + 1];
            else if (args[i] == "--seconds")
                seconds = std::atof(args[i + 1].c_str());
            else
                return usage();
        }
        if (args.size() % 2 != 0 || !(seconds > 0)) return usage();
        const int result = tool::replay(args[1], loop, seconds);
        return result == 2 ? usage() : result;
    }
    if (command == "save-loop" && args.size() == 2) return tool::saveLoop(args[1], std::nullopt);
    if (command == "save-loop" && args.size() == 4 && args[2] == "--count")
        return tool::saveLoop(args[1], std::strtoull(args[3].c_str(), nullptr, 10));
    if (command == "record") return tools::record({args.begin() + 1, args.end()});
    if (command == "signature") return tools::signature({args.begin() + 1, args.end()});
    if (command == "filmstrip") return tools::filmstrip({args.begin() + 1, args.end()});
    if (command == "export") {
        const int result = tools::exportMovie({args.begin() + 1, args.end()});
        return result == 2 ? usage() : result;
    }
    return usage();
}

int main(int argc, char** argv) {
    const int status = tools::runGuarded([&] { return runCommand(argc, argv); });
    std::cout.flush();
    std::fflush(nullptr);
    // Ends without unwinding the process-wide engine (GPU device, worker
    // pools), which lives for the life of the process by design: unwinding
    // unloads the GL driver while its thread may still be finishing work
    // for the command, and crashes a command that has already answered.
    std::_Exit(status);
}
