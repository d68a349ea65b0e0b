// Reads a recording's pictures ahead of the clip exporter, on a thread of
// its own ("co.sorven.exporter.clip.read"), so decoding runs while earlier
// pictures are composed and encoded. The exporter asks for one picture at a
// time and keeps only a few asked for, which bounds the pictures held.
// Each answer (the next picture, or none once the range is over) goes to
// `deliver` on the reading thread, in the order asked.
//
// Owned by the clip exporter and asked from its queue. Destruction (on
// whichever thread releases the exporter) drops the reads not yet begun and
// waits for the one under way; `deliver` must not release the owner.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "kit/media/SampleBuffer.h"
#include "kit/media/assets/AssetReader.h"
#include "kit/platform/ThreadQueue.h"

namespace sorven {

class ClipPictureReader {
public:
    using Delivery = std::function<void(std::optional<SampleBuffer>)>;

    static constexpr const char* queueLabel = "co.sorven.exporter.clip.read";

    // `reader` reads video; it is used on the reading thread only from here on.
    ClipPictureReader(std::unique_ptr<AssetReader> reader, Delivery deliver);
    ~ClipPictureReader();
    ClipPictureReader(const ClipPictureReader&) = delete;
    ClipPictureReader& operator=(const ClipPictureReader&) = delete;

    // Asks for the next picture.
    void readOne();

private:
    std::unique_ptr<AssetReader> reader_;  // on queue_
    const Delivery deliver_;
    ThreadQueue queue_;
};

}  // namespace sorven
