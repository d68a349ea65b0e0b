// Scene JSON as project files and downloaded scene packs bring it: any text.
// It is refused with a decoding error (a bounded parse first, so nothing
// deep or large reaches the model) or read into a scene; a scene that was
// read writes JSON that reads back into the same scene, writing the very
// same JSON again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzSetup.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/scenes/JsonDecodingError.h"
#include "kit/scenes/Scene.h"

using namespace sorven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::configureQuietLogging();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Small bounds, so the run spends its time on the model, not on huge texts.
    const JsonLimits limits{.maximumBytes = 64 * 1024, .maximumDepth = 64};
    std::shared_ptr<Scene> scene;
    try {
        scene = Scene::fromJson(parseBoundedJson(text, limits));
    } catch (const JsonDecodingError&) {
        return 0;
    }
    FUZZ_CHECK(scene);
    const auto written = scene->toJson();
    // What the scene writes is read as any file is: bounded, with the
    // default limits.
    const auto again = Scene::fromJson(parseBoundedJson(written.dump()));
    FUZZ_CHECK(again && *again == *scene);
    FUZZ_CHECK(again->toJson() == written);
    return 0;
}
