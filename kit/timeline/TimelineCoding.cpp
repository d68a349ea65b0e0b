// The project file "proj.data": one JSON object with sorted keys at every
// depth (nlohmann's objects are ordered maps). Times are written as seconds
// and read at timescale 30000, or exactly from {"value", "timescale"}.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "kit/scenes/BoundedJson.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

namespace {

// The scale at which the number form is read: 1.5 seconds becomes the value 45000. The pair form
// is tested against this scale too, so both forms agree on which times can be stored.
constexpr std::int32_t readTimescale = 30000;

// Times leave as plain seconds even when they were read as a pair, so the timescale does not
// survive a save: a value of 3 at timescale 2 is written as 1.5. A time that is not finite throws,
// which ends the encoding of the whole project.
nlohmann::json encodeTime(const MediaTime& time) {
    const double seconds = time.seconds();
    // The JSON library would write null, which no reader accepts.
    if (!std::isfinite(seconds)) throw std::domain_error("A clip time is not a finite number: " + time.description());
    return seconds;
}

// The JSON type picks the form: a number is seconds, an object is an exact pair, and the rest is a
// type mismatch. Errors carry the path, so the reader of the message learns which clip and key
// failed.
MediaTime decodeTime(const nlohmann::json& value, const JsonCodingPath& at) {
    if (value.is_number()) {
        const double seconds = JsonReader::numberValue(value, at);
        const auto time = MediaTime::fromSeconds(seconds, readTimescale);
        if (!time.isNumeric()) throw at.dataCorrupted("The time does not fit a media time.");
        return time;
    }
    if (!value.is_object()) throw at.typeMismatch("number or {value, timescale}", value);
    JsonReader reader(value, at);
    const std::int64_t timeValue = reader.integer("value");
    const std::int64_t timescale = reader.integer("timescale");
    // Tested while the number is still 64 bits wide: the cast below would turn 4294967297 into 1
    // and give a different time without any error. Zero and negative scales are refused here as
    // well.
    if (timescale <= 0 || timescale > std::numeric_limits<std::int32_t>::max())
        throw JsonCodingPath(at, "timescale").dataCorrupted("The timescale must be a positive 32-bit integer.");
    const auto time = MediaTime::make(timeValue, static_cast<std::int32_t>(timescale));
    // Written back as seconds, the time must read again: refuse what the
    // number form cannot carry, or the next save would make the project unreadable.
    if (!MediaTime::fromSeconds(time.seconds(), readTimescale).isNumeric())
        throw at.dataCorrupted("The time is too large to be stored.");
    return time;
}

// Without a recording the file name key is left out instead of being written as null, and
// decodeContainer reads the missing key back as no name.
nlohmann::json encodeContainer(const ClipContainer& container) {
    nlohmann::json object = nlohmann::json::object();
    object["sceneID"] = uuidToString(container.sceneID);
    if (container.mediaFilename) object["mediaFilename"] = *container.mediaFilename;
    return object;
}

// The scene's id must be present, while the file name may be missing. The id is not looked up
// among the project's scenes, so a container may name a scene the project does not hold.
ClipContainerPtr decodeContainer(const nlohmann::json& value, const JsonCodingPath& at) {
    JsonReader reader(value, at);
    auto sceneID = reader.uuid("sceneID");
    return std::make_shared<ClipContainer>(sceneID, reader.stringIfPresent("mediaFilename"));
}

// The clip must have a selected container, since it is dereferenced here. Nothing in the object
// marks a clip as ambient; toJson leaves such clips out before calling this.
nlohmann::json encodeClip(const Clip& clip) {
    nlohmann::json object = nlohmann::json::object();
    object["id"] = uuidToString(clip.id());
    object["title"] = clip.title;
    object["startTime"] = encodeTime(clip.startTime);
    // A clip that is still open has no end, and the missing key is what tells decodeClip so.
    if (clip.endTime) object["endTime"] = encodeTime(*clip.endTime);
    object["selectedClipContainer"] = encodeContainer(*clip.selectedClipContainer());
    auto containers = nlohmann::json::array();
    for (auto& container : clip.recordedClipContainers()) containers.push_back(encodeContainer(*container));
    object["recordedClipContainers"] = std::move(containers);
    return object;
}

// A list of devices taken once, as a browser that does not change.
class AttachedNow final : public CaptureDeviceBrowsing {
public:
    explicit AttachedNow(std::vector<VideoCaptureDevicePtr> devices) : devices_(std::move(devices)) {}
    // Gives the same list at each call, so all camera layers of one project are matched against
    // the same devices even when a camera is plugged in while the file is being read.
    std::vector<VideoCaptureDevicePtr> attachedVideoDevices() const override { return devices_; }

private:
    const std::vector<VideoCaptureDevicePtr> devices_;
};

// The two container keys and the start time must be present; the end, the id and the title may be
// missing. Whatever is wrong throws before the clip is built, so there is no half-read clip to
// clean up.
ClipPtr decodeClip(const nlohmann::json& value, const JsonCodingPath& at) {
    JsonReader reader(value, at);
    const auto& containersValue = reader.require("recordedClipContainers", "array");
    const JsonCodingPath containersPath(at, "recordedClipContainers");
    if (!containersValue.is_array()) throw containersPath.typeMismatch("array", containersValue);
    std::vector<ClipContainerPtr> containers;
    containers.reserve(containersValue.size());
    for (std::size_t index = 0; index < containersValue.size(); ++index)
        containers.push_back(decodeContainer(containersValue[index], JsonCodingPath(containersPath, index)));
    auto selected =
        decodeContainer(reader.require("selectedClipContainer", "object"), JsonCodingPath(at, "selectedClipContainer"));
    const auto startTime = decodeTime(reader.require("startTime", "time"), JsonCodingPath(at, "startTime"));
    std::optional<MediaTime> endTime;
    if (auto* end = reader.find("endTime")) endTime = decodeTime(*end, JsonCodingPath(at, "endTime"));
    // A clip stored without an id gets a new one, which lasts only once the project is saved;
    // until then each opening gives it another.
    const auto id = reader.find("id") ? reader.uuid("id") : makeUuidBytes();
    auto title = reader.stringIfPresent("title").value_or("Unknown");
    return std::make_shared<Clip>(id, std::move(title), startTime, endTime, std::move(selected), std::move(containers));
}

}  // namespace

// Works on the model as it stands and changes nothing in it. An error from a clip's time passes
// through to the caller, who then has no partial object to write.
nlohmann::json Timeline::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    auto clipsValue = nlohmann::json::array();
    for (auto& clip : clips())
        if (!clip->isAmbient()) clipsValue.push_back(encodeClip(*clip));
    object["clips"] = std::move(clipsValue);
    // An index kept from the last switch points at another scene (or at none)
    // once an earlier scene is removed, and the project would reopen
    // elsewhere: the index written is where the current scene stands now. One
    // that points at no scene while the first is current opens there anyway and
    // is written as read.
    int index = currentSceneIndex_;
    const auto all = scenes();
    const auto current = currentScene();
    // The sign is tested first because -1 cast to an unsigned size would be a huge number.
    const bool pointsAtAScene = index >= 0 && static_cast<std::size_t>(index) < all.size();
    for (std::size_t position = 0; current && position < all.size(); ++position) {
        if (all[position]->id() != current->id()) continue;
        // With three scenes, a kept index of 2 and the current scene now at position 1, 1 is
        // written. A kept index of 7 stays 7 while the first scene is current, but becomes 2 once
        // the third one is.
        if (pointsAtAScene || position != 0) index = static_cast<int>(position);
        break;
    }
    object["currentSceneIndex"] = index;
    auto scenesValue = nlohmann::json::array();
    for (auto& scene : scenes()) scenesValue.push_back(scene->toJson());
    object["scenes"] = std::move(scenesValue);
    object["version"] = version_;
    return object;
}

// Besides the errors of toJson, the library's dump throws on a string that is not valid UTF-8, so
// callers must expect exceptions here.
std::string Timeline::encode() const { return toJson().dump(2) + "\n"; }

// Reads everything into local lists and fills the timeline's published values only at the end. A
// throw on the way drops the unfinished timeline, and nobody has seen it.
std::shared_ptr<Timeline> Timeline::fromJson(const nlohmann::json& value,
                                             std::shared_ptr<const ProjectContext> context) {
    // The cameras attached as the project opens, read once: its camera
    // layers hold the devices they name.
    const AttachedNow devices(context->videoInputs());
    const JsonCodingPath root(devices);
    JsonReader reader(value, root);
    auto timeline = std::make_shared<Timeline>(Passkey(), std::move(context));

    // Read wide and then narrowed, so a number beyond int is refused instead of wrapping. The
    // version is kept as read and toJson writes it back.
    const auto version = reader.integer("version");
    if (version < std::numeric_limits<int>::min() || version > std::numeric_limits<int>::max())
        throw JsonCodingPath(root, "version").dataCorrupted("The version does not fit an integer.");
    timeline->version_ = static_cast<int>(version);

    const JsonCodingPath scenesPath(root, "scenes");
    const auto& scenesValue = reader.require("scenes", "array");
    if (!scenesValue.is_array()) throw scenesPath.typeMismatch("array", scenesValue);
    // The fallback to the first scene further down relies on this: front() on an empty list is
    // undefined.
    if (scenesValue.empty()) throw scenesPath.dataCorrupted("A project needs at least one scene.");
    // Tested before the first scene is decoded, so an oversized list costs no decoding work.
    if (scenesValue.size() > maximumScenes)
        throw scenesPath.dataCorrupted("The project holds " + std::to_string(scenesValue.size()) +
                                       " scenes, more than the " + std::to_string(maximumScenes) + " allowed.");
    std::vector<std::shared_ptr<Scene>> scenes;
    scenes.reserve(scenesValue.size());
    for (std::size_t index = 0; index < scenesValue.size(); ++index)
        scenes.push_back(Scene::fromJson(scenesValue[index], JsonCodingPath(scenesPath, index)));

    const JsonCodingPath clipsPath(root, "clips");
    const auto& clipsValue = reader.require("clips", "array");
    if (!clipsValue.is_array()) throw clipsPath.typeMismatch("array", clipsValue);
    std::vector<ClipPtr> clips;
    clips.reserve(clipsValue.size());
    for (std::size_t index = 0; index < clipsValue.size(); ++index)
        clips.push_back(decodeClip(clipsValue[index], JsonCodingPath(clipsPath, index)));

    auto index = reader.integerIfPresent("currentSceneIndex").value_or(0);
    // An index that fits an int is kept even when it points at no scene, so toJson can write it
    // back; one beyond int becomes 0.
    timeline->currentSceneIndex_ = index >= std::numeric_limits<int>::min() && index <= std::numeric_limits<int>::max()
                                       ? static_cast<int>(index)
                                       : 0;
    // Uses the wide index, not the narrowed one: with three scenes, 2 selects the last, while 3,
    // -1 or a number beyond int opens the first.
    const bool valid = index >= 0 && static_cast<std::uint64_t>(index) < scenes.size();
    // Has to come before the next line, which moves the list away.
    timeline->currentScene_.set(valid ? scenes[static_cast<std::size_t>(index)] : scenes.front());
    timeline->scenes_.set(std::move(scenes));
    timeline->clips_.set(std::move(clips));
    return timeline;
}

// The size limit for project files replaces the parser's default, and the other limits stay as
// they are. Errors of the parser and of fromJson both reach the caller as exceptions.
std::shared_ptr<Timeline> Timeline::decode(std::string_view bytes, std::shared_ptr<const ProjectContext> context) {
    JsonLimits limits;
    limits.maximumBytes = maximumProjectFileBytes;
    return fromJson(parseBoundedJson(bytes, limits), std::move(context));
}

}  // namespace sorven
