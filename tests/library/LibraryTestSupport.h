// Helpers shared by the media-library tests: error logs collected from any
// thread, small files, and the scene-pack fixtures written by Python.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/Log.h"
#include "kit/platform/Cancellable.h"
#include "support/TestSupport.h"

namespace sorven::test {

class ErrorLog {
public:
    ErrorLog() {
        configureConstantsForTests();
        subscription_ = Log::logs().sink([this](const Log::Entry& entry) {
            if (entry.level != Log::Level::error) return;
            std::lock_guard lock(mutex_);
            errors_.push_back(entry.message);
        });
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    // Errors that begin with `prefix`.
    std::vector<std::string> startingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& e : errors())
            if (e.rfind(prefix, 0) == 0) found.push_back(e);
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> errors_;
    Cancellable subscription_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes = "x") {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every item below `root`, as paths relative to it.
inline std::vector<std::string> treeOf(const std::filesystem::path& root) {
    std::vector<std::string> items;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        items.push_back(it->path().lexically_relative(root).string());
    std::sort(items.begin(), items.end());
    return items;
}

#if defined(SORVEN_PYTHON) && defined(SORVEN_SCENE_PACK_SCRIPT)
// Writes the packs into `folder`; the hostile ones aim at `target`.
inline void makeScenePacks(const std::filesystem::path& folder, const std::filesystem::path& target) {
    // Appended piece by piece: g++ 12 misreads a chain of + on string
    // temporaries as an out-of-bounds copy (-Warray-bounds).
    std::string command;
    for (const std::string& word :
         {std::string(SORVEN_PYTHON), std::string(SORVEN_SCENE_PACK_SCRIPT), folder.string(), target.string()})
        command.append(command.empty() ? "'" : " '").append(word).append("'");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
#endif

}  // namespace sorven::test
