#include "kit/timeline/Timeline.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>

#include "kit/core/Log.h"
#include "kit/core/diagnostics/CoreResources.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/media/Image.h"
#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/RegularFile.h"
#include "kit/scenes/DefaultSceneSources.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/library/FolderMonitor.h"
#include "kit/timeline/ExportWorkFiles.h"
#include "kit/timeline/MediaFolder.h"
#include "kit/timeline/RecordingRecovery.h"

namespace sorven {

namespace {

// Nothing, with the reason, when the file cannot be read, is a link, is no
// regular file (a pipe would block the reader for ever) or is larger than
// the bound.
std::optional<std::string> readProjectFile(const std::filesystem::path& folder, std::string& reason) {
    RegularFileFailure failure;
    const std::string name(Timeline::projectFileName);
    auto bytes = readRegularFileIn(folder, name, Timeline::maximumProjectFileBytes, failure);
    if (!bytes) reason = "\"" + name + "\": " + failure.reason;
    return bytes;
}

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return "unknown";
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace

std::string Timeline::LoadError::dataString() const {
    if (!data || data->empty()) return "no data";
    return std::to_string(data->size()) + " bytes, SHA-256 " + sha256Hex(*data);
}

Timeline::Timeline(Passkey, std::shared_ptr<const ProjectContext> context) : context_(std::move(context)) {
    SORVEN_CHECK(context_ != nullptr);
}

Timeline::~Timeline() = default;

std::shared_ptr<Timeline> Timeline::make(std::shared_ptr<const ProjectContext> context) {
    SORVEN_CHECK(context && context->newProjectURL);
    auto timeline = std::make_shared<Timeline>(Passkey(), std::move(context));
    timeline->filePathURL_.set(timeline->context_->newProjectURL());
    auto scenes = timeline->context_->defaultScenes();
    SORVEN_CHECK(!scenes.empty());
    timeline->scenes_.set(scenes);
    timeline->currentScene_.set(scenes.front());
    timeline->addAmbientClip(scenes.front());
    // The folder is made by the first save; until then there is nothing to watch.
    timeline->startMonitor(*timeline->filePathURL());
    return timeline;
}

Timeline::LoadResult Timeline::load(const std::filesystem::path& folder,
                                    std::shared_ptr<const ProjectContext> context) {
    std::string reason;
    auto bytes = readProjectFile(folder, reason);
    if (!bytes) return LoadError{std::nullopt, reason, reason};
    std::shared_ptr<Timeline> timeline;
    try {
        timeline = decode(*bytes, context);
    } catch (const JsonDecodingError& error) {
        const std::string damaged = "\"" + std::string(projectFileName) + "\" is damaged: ";
        std::string reason = damaged + error.description();
        std::string logged = damaged + JsonDecodingError::name(error.kind());
        if (!error.codingPath().empty()) {
            reason += " (at " + error.codingPath() + ")";
            logged += " at " + error.codingPath();
        }
        return LoadError{std::move(bytes), std::move(reason), std::move(logged)};
    }
    // Recordings a crash or a failed writer left behind, and an export's
    // work files, are dealt with before anyone sees the project.
    std::vector<std::filesystem::path> processing{std::filesystem::absolute(folder).parent_path() / ".processing"};
    if (context->processingFolder)
        if (auto library = context->processingFolder()) processing.push_back(*library);
    for (const auto& each : processing) ExportWorkFiles::removeLeftovers(each);
    auto recovered = RecordingRecovery::recover(*timeline, folder, processing);
    timeline->closeCrashedRecordings(folder / mediaPathComponent);
    recovered.commit(*timeline, folder);
    timeline->hasPackage_ = true;
    timeline->setFilePathURL(folder);
    if (timeline->isAmbient()) timeline->addAmbientClip(timeline->currentScene());
    return timeline;
}

std::filesystem::path Timeline::mediaPathURL() const {
    auto folder = filePathURL();
    SORVEN_CHECK(folder.has_value());
    return *folder / mediaPathComponent;
}

void Timeline::setCurrentScene(std::shared_ptr<Scene> scene) {
    SORVEN_CHECK(scene != nullptr);
    auto previous = currentScene_.get();
    currentScene_.set(scene);
    auto all = scenes();
    for (std::size_t index = 0; index < all.size(); ++index) {
        if (all[index]->id() == scene->id()) {
            currentSceneIndex_ = static_cast<int>(index);
            context_->scrubAgain();
            break;
        }
    }
    if (previous && previous->id() == scene->id()) return;
    if (context_->timelineState() == TimelineState::replaying) return;
    if (addAmbientClip(scene)) return;
    if (context_->recordingStatus() == RecordingStatus::started) addRecordedClip(scene);
}

bool Timeline::isAmbient() const {
    for (auto& clip : clips())
        if (!clip->isAmbient()) return false;
    return true;
}

bool Timeline::addAmbientClip(const std::shared_ptr<Scene>& scene) {
    if (!isAmbient()) return false;
    const MediaTime now = context_->now();
    auto list = clips();
    if (!list.empty() && !list.back()->endTime) list.back()->endTime = now;
    list.push_back(std::make_shared<Clip>(scene->id(), true, scene->title(), now, std::nullopt, std::nullopt,
                                          std::vector<ClipContainerPtr>{}, context_));
    clips_.set(std::move(list));
    return true;
}

void Timeline::setFilePathURL(const std::filesystem::path& url) {
    filePathURL_.set(url);
    startMonitor(url);
    loadOverlayImages();
}

void Timeline::startMonitor(const std::filesystem::path& url) {
    if (!fileExists(url)) return;
    projectMonitor_.reset();
    // The watch tells that the folder moved; this descriptor tells where to.
    const int fd = ::open(url.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    packageDescriptor_ = std::make_unique<FileDescriptor>(fd);
    projectMonitor_ = std::make_unique<FolderMonitor>(url);
    std::weak_ptr<Timeline> weak = weak_from_this();
    // Only hops: the folder and the pictures change on the main loop alone.
    projectMonitor_->setFolderDidChange([weak] {
        MainLoop::shared().post([weak] {
            if (auto timeline = weak.lock()) timeline->folderDidChange();
        });
    });
    projectMonitor_->startMonitoring(FileWatch::rename);
}

void Timeline::folderDidChange() {
    if (!projectMonitor_ || !packageDescriptor_) return;
    std::array<char, 1024> buffer{};
    const auto link = "/proc/self/fd/" + std::to_string(packageDescriptor_->get());
    const auto length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0) return;
    std::filesystem::path current(std::string(buffer.data(), static_cast<std::size_t>(length)));
    if (!current.is_absolute() || !fileExists(current)) return;
    if (filePathURL() == current) return;
    setFilePathURL(current);
}

void Timeline::loadOverlayImages() {
    // The set-up scene's invitation is the one image layer whose picture is
    // never stored: without it the scene would turn black once reopened.
    std::optional<SceneImages::ImagePtr> invitation;
    for (auto& scene : scenes()) {
        for (auto& overlay : scene->overlaysOf<OverlayImage>()) {
            if (!overlay->content().imageName) {
                if (overlay->image()) continue;
                if (!invitation) {
                    const auto file = CoreResources::image(std::string(invitationPictureName));
                    invitation = file ? SceneImages::read(*file) : nullptr;
                }
                overlay->setImage(*invitation);
                continue;
            }
            auto file = imageURL(*overlay);
            if (!file || !fileExists(*file)) continue;
            SceneImages::ImagePtr picture;
            // A package may come from anywhere: its pictures get the bounds of
            // outside pictures and are never held larger than a layer shows.
            if (regularFileBelow(mediaPathURL(), *file)) picture = SceneImages::readLayerPicture(*file);
            overlay->setImage(std::move(picture));
        }
    }
}

void Timeline::closeCrashedRecordings(const std::filesystem::path& mediaFolder) {
    // A recorded clip is stored open only when the application stopped
    // during its recording. Left open, the next recording would close it at
    // that recording's offset, before its own start.
    for (auto& clip : clips()) {
        if (clip->endTime) continue;
        std::optional<MediaTime> length;
        if (auto file = resolveMediaName(mediaFolder, clip->selectedClipContainer()->mediaFilename);
            file && regularFileBelow(mediaFolder, *file))
            length = context_->recordingLength(*file);
        clip->endTime = length && *length > clip->startTime ? *length : clip->startTime;
    }
}

}  // namespace sorven
