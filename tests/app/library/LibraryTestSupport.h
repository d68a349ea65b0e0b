// The library tests' shared pieces: a library folder holding one entry of
// every kind the library meets (a project, a signed and an unsigned movie,
// a picture, a text file and a movie whose extension is in capitals), the
// signing key the movie is signed with, and recorders for the ports.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/library/presenter/LibraryViewProtocol.h"
#include "app/library/presenter/Workspace.h"
#include "app/model/shared/DialogHost.h"
#include "app/model/shared/EventSink.h"

namespace sorven::test {

// Once per process, before any setting is read: a private configuration
// folder and build constants that carry a fresh signing key.
void useLibraryTestConfiguration();

struct FixtureLibrary {
    std::filesystem::path project;        // Demo.sorven
    std::filesystem::path signedMovie;    // Clip.mp4, signed
    std::filesystem::path unsignedMovie;  // Other.mp4
    std::filesystem::path picture;        // Shot.png
    std::filesystem::path text;           // notes.txt
    std::filesystem::path capitals;       // Loud.MP4
};
// Fills `root`; the movies are real (short, made with ffmpeg) when
// `realMovies`, otherwise random bytes.
FixtureLibrary makeFixtureLibrary(const std::filesystem::path& root, bool realMovies);

class RecordingEvents final : public EventSink {
public:
    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties) override {
        events.emplace_back(event, properties.value_or(AnalyticsProperties{}));
    }
    std::vector<AnalyticsProperties> named(const std::string& event) const {
        std::vector<AnalyticsProperties> found;
        for (const auto& [name, properties] : events)
            if (name == event) found.push_back(properties);
        return found;
    }
    std::vector<std::pair<std::string, AnalyticsProperties>> events;
};

class RecordingDialogs final : public DialogHost {
public:
    std::shared_ptr<ShownDialog> show(DialogOptions options) override;
    std::vector<DialogOptions> shown;
};

class RecordingWorkspace final : public library::Workspace {
public:
    void revealInFileManager(const std::filesystem::path& path) override { revealed.push_back(path); }
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::filesystem::path> revealed;
    std::vector<std::string> opened;
};

class RecordingLibraryView final : public library::LibraryViewProtocol {
public:
    void showMainWindow() override { ++mainWindowShown; }
    void showUploadFailedDialog(const std::string& path, const std::shared_ptr<library::LibraryItemState>&) override {
        uploadFailures.push_back(path);
    }
    void showRenameFailedDialog() override { ++renameFailures; }
    int mainWindowShown = 0;
    int renameFailures = 0;
    std::vector<std::string> uploadFailures;
};

}  // namespace sorven::test
