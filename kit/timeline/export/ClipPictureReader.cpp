/*
 * Each request becomes one task on the queue, which reads a sample and passes the result straight
 * to the delivery callback.
 */
#include "kit/timeline/export/ClipPictureReader.h"

namespace sorven {

ClipPictureReader::ClipPictureReader(std::unique_ptr<AssetReader> reader, Delivery deliver)
    : reader_(std::move(reader)), deliver_(std::move(deliver)), queue_(queueLabel) {}

ClipPictureReader::~ClipPictureReader() { queue_.stop(ThreadQueue::Pending::drop); }

void ClipPictureReader::readOne() {
    queue_.post([this] { deliver_(reader_->copyNextVideoSampleBuffer()); });
}

}  // namespace sorven
