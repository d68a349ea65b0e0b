// The project file "proj.data" as a package from anywhere may carry it:
// any bytes. They are refused with a decoding error, or read into a project
// that writes out, reads back, and then writes the same again, so nothing
// read can make the next save unreadable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "kit/timeline/Timeline.h"

using namespace sorven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const auto context = ProjectContext::standalone();
    std::shared_ptr<Timeline> timeline;
    try {
        timeline = Timeline::decode(bytes, context);
    } catch (const JsonDecodingError&) {
        return 0;
    }
    FUZZ_CHECK(!timeline->scenes().empty());
    FUZZ_CHECK(timeline->currentScene() != nullptr);
    const std::string written = timeline->encode();
    std::shared_ptr<Timeline> again;
    try {
        again = Timeline::decode(written, context);
    } catch (const JsonDecodingError&) {
        FUZZ_CHECK(!"a written project reads back");
    }
    FUZZ_CHECK(again->clips().size() == timeline->clips().size());
    FUZZ_CHECK(again->scenes().size() == timeline->scenes().size());
    const std::string rewritten = again->encode();
    FUZZ_CHECK(Timeline::decode(rewritten, context)->encode() == rewritten);
    return 0;
}
