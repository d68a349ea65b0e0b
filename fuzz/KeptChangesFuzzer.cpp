// The file of changes a quit kept for the next start (KeptChanges.h), as
// the kept folders may hold anything: any bytes. They are refused with a
// reason, or read into changes that write out and read back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "kit/timeline/KeptChanges.h"

using namespace sorven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto changes = KeptChanges::decode(bytes);
    if (!changes) {
        FUZZ_CHECK(!changes.error().empty());
        return 0;
    }
    FUZZ_CHECK(changes->project.is_absolute());
    FUZZ_CHECK(changes->project.extension() == ".sorven");
    FUZZ_CHECK(changes->reason.size() <= KeptChanges::maximumReasonBytes);
    const auto again = KeptChanges::decode(changes->encode());
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->project == changes->project);
    FUZZ_CHECK(again->keptAt == changes->keptAt);
    FUZZ_CHECK(again->data == changes->data);
    return 0;
}
