/*
 * Loads a project, has a filmstrip manager make its thumbnails on the main loop, then writes them
 * as PNG files and prints a JSON line per clip. The calling thread turns the main loop itself
 * until the manager is idle, and the strips are read only after that wait. A project that does not
 * load, a folder that cannot be made or a timeout ends the command with 1 before any picture is
 * written.
 */
#include "tools/sorven-timeline/FilmstripCommand.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "kit/media/PixelBufferPng.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Uuid.h"
#include "kit/timeline/Timeline.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "tools/console/JsonOutput.h"
#include "tools/sorven-timeline/ProjectLoad.h"

namespace sorven::tools {

namespace {

int filmstripUsage() {
    std::fprintf(stderr, "usage: sorven-timeline filmstrip PKG --out DIR\n");
    return 2;
}

// Two digits are the minimum width: clip 3, thumbnail 12 gives clip-03-12.png, while clip 100
// gives clip-100-12.png.
std::string thumbnailName(std::size_t clip, std::size_t thumbnail) {
    char name[64];
    std::snprintf(name, sizeof name, "clip-%02zu-%02zu.png", clip, thumbnail);
    return name;
}

bool writeBytes(const std::filesystem::path& file, const ByteBuffer& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int filmstrip(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[1] != "--out") return filmstripUsage();
    const std::filesystem::path package = args[0];
    const std::filesystem::path out = args[2];

    auto timeline = loadProject(package, ProjectContext::standalone());
    if (!timeline) return 1;
    std::error_code made;
    std::filesystem::create_directories(out, made);
    if (made) {
        std::fprintf(stderr, "Could not make %s: %s\n", out.c_str(), made.message().c_str());
        return 1;
    }

    FilmstripManager manager(MainLoop::shared(), CompositorServices::standard(), FilmstripManager::Dependencies{});
    bool started = false;
    // The posted task may not have run when the wait below first checks; `started` keeps a still
    // idle manager from ending it before the timeline is handed over.
    MainLoop::shared().post([&] {
        manager.setupForTimeline(timeline);
        started = true;
    });
    if (!MainLoop::shared().runUntil([&] { return started && manager.isIdle(); }, std::chrono::hours(1))) {
        std::fprintf(stderr, "The thumbnails were not made in time\n");
        return 1;
    }

    int result = 0;
    const auto clips = timeline->clips();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto& clip = clips[i];
        // An ambient clip gets no files and no line but still uses up its index, so the printed
        // numbers can have gaps.
        if (clip->isAmbient()) continue;
        nlohmann::json files = nlohmann::json::array();
        const auto images = clip->filmstripImages.get();
        for (std::size_t j = 0; j < images.size(); ++j) {
            const auto file = out / thumbnailName(i, j);
            auto png = pngData(*images[j]);
            // A thumbnail that fails is left out of the clip's list and makes the exit status 1;
            // the remaining ones are still written.
            if (png.size() == 0 || !writeBytes(file, png)) {
                std::fprintf(stderr, "Could not write %s\n", file.c_str());
                result = 1;
                continue;
            }
            files.push_back(file.string());
        }
        printJsonLine({{"index", i},
                       {"id", uuidToString(clip->id())},
                       {"title", clip->title},
                       {"width", clip->sizeForDuration()},
                       {"images", std::move(files)}});
    }
    return result;
}

}  // namespace sorven::tools
