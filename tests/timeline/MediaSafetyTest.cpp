// Names from a project file reach nothing outside the package's "Media":
// a project naming "../../victim", an absolute path and "a/../../x" (and a
// link out of "Media") as images and recordings is opened, cleaned of unused
// images and emptied with its recordings trashed by the console tool, and
// every file outside "Media" stays. Trashed recordings land in the user's
// Trash (XDG_DATA_HOME/Trash) with their ".trashinfo", each once.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "TimelineTestSupport.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"

namespace sorven {
namespace {

using test::writeFile;

using test::readFile;

// Writes a package to disk with files to protect around it, saves a project whose overlays and
// clip containers name those files by escaping paths and links, and then works on that project.
// One test loads it in this process and asks for image paths and the clean-up of images; the other
// runs the console tool through a shell and reads its JSON lines. Both finish by comparing the
// protected files with the text first written to them. The checks go by position, so the order of
// names in SetUp is part of them.
std::shared_ptr<OverlayImage> image(const std::string& name) {
    OverlayImage::Content content;
    content.imageName = name;
    return std::make_shared<OverlayImage>(makeUuidBytes(), content);
}

// Gives the exit code and the standard output; -1 means that the pipe did not open or that the
// command did not exit normally. The arguments reach a shell as they are, so callers put paths in
// single quotes.
std::pair<int, std::string> run(const std::string& arguments) {
    const std::string command = std::string(SORVEN_TIMELINE_TOOL) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // The output has been read to its end by now, so the tool cannot be stuck on a full pipe while
    // pclose waits for it.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Expects one JSON value on each line; a line that does not parse, an empty one included, throws
// and fails the calling test.
std::vector<nlohmann::json> lines(const std::string& text) {
    std::vector<nlohmann::json> values;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) values.push_back(nlohmann::json::parse(line));
    return values;
}

class MediaSafety : public ::testing::Test {
protected:
    // Each test has its own folder, so a value GIO kept from an earlier test in this process would
    // name another one. The Trash is therefore checked through the tool, a new process that sees
    // the current value.
    void SetUp() override {
        // GIO reads it once, at its first use; the tool inherits it.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        package = dir / "lib" / "Project.sorven";
        media = package / "Media";
        absolute = dir / "absolute-victim";
        // Where the names would lead: from Media, "../../victim" climbs to lib/victim, "a/../../x"
        // ends at x in the package, and "link/y.mp4" goes through the link to outside/y.mp4.
        // target.mp4 is what direct-link.mp4 points at.
        victims = {dir / "lib" / "victim", absolute, package / "x", dir / "outside" / "y.mp4", dir / "target.mp4"};
        // Each file holds its own path, so one overwritten with another's content is noticed too.
        for (auto& victim : victims) writeFile(victim, "keep " + victim.string());
        writeFile(media / "cA.mp4", "recording A");
        writeFile(media / "sub" / "cB.mp4", "recording B");
        writeFile(media / "logo.png", "not even a picture");
        // The links come after the first recordings because Media must exist before a link can be
        // made in it.
        std::filesystem::create_directory_symlink(dir / "outside", media / "link");
        std::filesystem::create_symlink(dir / "target.mp4", media / "direct-link.mp4");

        // These take positions 0 to 4 among both overlays and clips. Overlay 5 is logo.png; clips
        // 5 to 8 are cA.mp4, sub/cB.mp4, direct-link.mp4 and cA.mp4 again.
        const std::vector<std::string> hostile = {"../../victim", absolute.string(), "a/../../x", "link/y.mp4", ""};
        auto scene = Scene::make("Hostile");
        Scene::OverlayList overlays;
        for (auto& name : hostile) overlays.push_back(image(name));
        overlays.push_back(image("logo.png"));
        scene->setOverlays(overlays);

        // Set before makeProject, so that the save below writes proj.data into this package.
        surroundings.newProject = package;
        auto timeline = surroundings.makeProject();
        timeline->setScenes({scene});
        timeline->setCurrentScene(scene);
        std::vector<ClipContainerPtr> containers;
        for (auto& name : hostile) containers.push_back(std::make_shared<ClipContainer>(scene->id(), name));
        for (const char* name : {"cA.mp4", "sub/cB.mp4", "direct-link.mp4", "cA.mp4"})
            containers.push_back(std::make_shared<ClipContainer>(scene->id(), name));
        std::vector<ClipPtr> clips;
        // Every clip lists all nine containers and differs in the file name it selects, so even
        // clip 0 can be asked about recording 5.
        for (auto& container : containers)
            clips.push_back(std::make_shared<Clip>(scene->id(), false, "Hostile", MediaTime::zero(),
                                                   MediaTime::make(1, 1), container->mediaFilename, containers));
        timeline->setClips(clips);
        // save returns an error, so false means saved. A fatal failure here keeps the test body
        // from running.
        ASSERT_FALSE(ProjectFileWriter::save(*timeline));
    }

    void expectVictimsUntouched() {
        for (auto& victim : victims) EXPECT_EQ(readFile(victim), "keep " + victim.string()) << victim;
    }

    test::TempDir dir;
    test::FakeSurroundings surroundings;
    std::filesystem::path package, media, absolute;
    std::vector<std::filesystem::path> victims;
};

TEST_F(MediaSafety, NamesLeavingMediaResolveToNothingAndTouchNothing) {
    auto timeline = std::get<std::shared_ptr<Timeline>>(surroundings.load(package));
    expectVictimsUntouched();
    auto overlays = timeline->currentScene()->overlaysOf<OverlayImage>();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(timeline->imageURL(*overlays[i]), std::nullopt) << i;
    EXPECT_EQ(timeline->imageURL(*overlays[4]), std::nullopt) << "empty";
    EXPECT_EQ(timeline->imageURL(*overlays[3]), std::nullopt) << "a name reached through a link is no file of ours";
    EXPECT_EQ(overlays[3]->image(), nullptr) << "and is not read";
    EXPECT_EQ(timeline->imageURL(*overlays[5]), media / "logo.png");
    EXPECT_EQ(overlays[5]->image(), nullptr) << "an unreadable picture clears the image";

    // The unreadable logo.png goes, while the recording cA.mp4 beside it stays.
    timeline->deleteUnusedOverlayImages({});
    expectVictimsUntouched();
    EXPECT_FALSE(std::filesystem::exists(media / "logo.png"));
    EXPECT_TRUE(std::filesystem::exists(media / "cA.mp4"));

    // Names are kept as they are in the file.
    nlohmann::json stored = timeline->toJson();
    // Names are refused when they are resolved to a path, not by rewriting them, so a load and a
    // save do not alter the project.
    EXPECT_EQ(stored["scenes"][0]["overlays"][0]["imageName"], "../../victim");
    EXPECT_EQ(stored["clips"][2]["selectedClipContainer"]["mediaFilename"], "a/../../x");
}

TEST_F(MediaSafety, TheToolShowsHostileNamesAsNullAndTrashesOnlyRecordingsInMedia) {
    auto [status, out] = run("clips '" + package.string() + "'");
    ASSERT_EQ(status, 0) << out;
    auto clips = lines(out);
    ASSERT_EQ(clips.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(clips[i]["media"].is_null()) << clips[i];
    EXPECT_TRUE(clips[4]["media"].is_null());
    EXPECT_EQ(clips[5]["media"], (media / "cA.mp4").string());
    EXPECT_EQ(clips[6]["media"], (media / "sub" / "cB.mp4").string()) << "a sub-folder name is allowed";
    EXPECT_TRUE(clips[7]["media"].is_null()) << "a recording that is a link plays nothing";
    EXPECT_TRUE(clips[0]["recordedMedia"][1].is_null());
    EXPECT_EQ(clips[0]["recordedMedia"][5], (media / "cA.mp4").string());
    EXPECT_EQ(clips[0]["duration"], 1.0);
    EXPECT_EQ(clips[0]["width"], 6.0);

    std::tie(status, out) = run("delete-all-clips --recordings '" + package.string() + "'");
    ASSERT_EQ(status, 0) << out;
    expectVictimsUntouched();
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "lib" / "Project.sorven" / "Media" / "link"));

    const auto trash = dir / "data" / "Trash";
    // A folder holds a name once, so a second trashing of cA.mp4 would need another name and show
    // up as a fourth entry.
    std::multiset<std::string> files, infos;
    for (auto& entry : std::filesystem::directory_iterator(trash / "files"))
        files.insert(entry.path().filename().string());
    for (auto& entry : std::filesystem::directory_iterator(trash / "info"))
        infos.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::multiset<std::string>{"cA.mp4", "cB.mp4", "direct-link.mp4"}));
    EXPECT_EQ(infos, (std::multiset<std::string>{"cA.mp4.trashinfo", "cB.mp4.trashinfo", "direct-link.mp4.trashinfo"}));
    EXPECT_EQ(readFile(trash / "files" / "cA.mp4"), "recording A");
    EXPECT_TRUE(std::filesystem::is_symlink(trash / "files" / "direct-link.mp4")) << "the link went, not its target";
    EXPECT_NE(readFile(trash / "info" / "cB.mp4.trashinfo").find("Path="), std::string::npos);

    auto after = nlohmann::json::parse(readFile(package / "proj.data"));
    EXPECT_EQ(after["clips"], nlohmann::json::array());
    // The stored list is empty, yet the tool prints one clip: opening a project without clips
    // gives it an ambient one.
    EXPECT_TRUE(lines(run("clips '" + package.string() + "'").second)[0]["ambient"].get<bool>());
}

}  // namespace
}  // namespace sorven
