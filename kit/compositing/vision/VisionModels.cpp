/*
 * Finds the folder of the model files and turns an ONNX file into an OpenCV network. The file's
 * bytes come from a process-wide map guarded by a mutex and are parsed afresh on each call, so
 * callers share the bytes but not the network.
 */
#include "kit/compositing/vision/VisionModels.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "kit/core/XdgPaths.h"
#include "kit/platform/Mutex.h"

namespace sorven::vision {

namespace {

// 67,108,864 bytes; a file of exactly this size is still accepted.
constexpr std::uintmax_t maxModelBytes = 64u << 20;

std::filesystem::path imageDirectory() {
    Dl_info info{};
    // Looks up the binary that contains this very function, which is the shared library when the
    // code is built into one.
    if (dladdr(reinterpret_cast<void*>(&imageDirectory), &info) && info.dli_fname)
        return std::filesystem::weakly_canonical(info.dli_fname).parent_path();
    return {};
}

std::filesystem::path cacheHome() {
    // An empty or relative value is ignored in favour of the home directory.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
    return homeDirectory() / ".cache";
}

std::shared_ptr<const std::vector<char>> modelBytes(const std::filesystem::path& path, std::string* error) {
    static Mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const std::vector<char>>> cache SORVEN_GUARDED_BY(mutex);
    // Held through the read, so two threads asking for the same file read it once. Failures are
    // not stored, and a later call tries the disk again.
    MutexLock lock(mutex);
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    if (code || size == 0 || size > maxModelBytes) {
        if (error) *error = "model not readable: " + path.string();
        return nullptr;
    }
    auto bytes = std::make_shared<std::vector<char>>(size);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(bytes->data(), static_cast<std::streamsize>(size))) {
        if (error) *error = "model not readable: " + path.string();
        return nullptr;
    }
    cache.emplace(path, bytes);
    return bytes;
}

}  // namespace

std::filesystem::path modelsDirectory() {
    const std::filesystem::path rel = std::filesystem::path("share") / "sorven" / "models";
    // Named explicitly, the folder is used even when it does not exist: the
    // models are then missing, not quietly taken from elsewhere.
    if (const char* named = std::getenv("SORVEN_VISION_MODELS"); named && *named) return named;
    std::vector<std::filesystem::path> candidates;
    // Goes up one level from the binary's folder: /opt/app/bin/tool gives
    // /opt/app/share/sorven/models.
    if (auto dir = imageDirectory(); !dir.empty()) candidates.push_back(dir.parent_path() / rel);
    candidates.push_back(std::filesystem::path(SORVEN_INSTALL_PREFIX) / rel);
    candidates.push_back(cacheHome() / "sorven" / "models");
    for (const auto& candidate : candidates) {
        std::error_code code;
        if (std::filesystem::is_directory(candidate, code)) return candidate;
    }
    // When no candidate exists, the first is returned anyway, so a later read fails with a
    // concrete path in its message. The list holds at least the install and cache folders.
    return candidates.front();
}

std::optional<cv::dnn::Net> readOnnxModel(const std::filesystem::path& path, std::string* error) {
    auto bytes = modelBytes(path, error);
    if (!bytes) return std::nullopt;
    // OpenCV reports a file it cannot parse by throwing; callers get nothing and a message
    // instead.
    try {
        auto net = cv::dnn::readNetFromONNX(bytes->data(), bytes->size());
        if (net.empty()) {
            if (error) *error = "model holds no network: " + path.string();
            return std::nullopt;
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return net;
    } catch (const cv::Exception& e) {
        if (error) *error = "model not usable: " + path.string() + ": " + e.what();
        return std::nullopt;
    }
}

}  // namespace sorven::vision
