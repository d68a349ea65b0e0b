#include "kit/media/ByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/media/PixelBuffer.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

// Picture bodies are megabytes, and fresh pages for each one cost more than
// copying the picture into them; blocks of recently dropped bodies are
// handed out again instead. Never destroyed: a body may be dropped while
// static objects are torn down.
class BodyBlocks {
public:
    static constexpr std::size_t minimumSize = 256 * 1024;
    static constexpr std::size_t maximumIdleBytes = 32 * 1024 * 1024;

    static BodyBlocks& shared() {
        static auto* const blocks = new BodyBlocks;
        return *blocks;
    }

    // Uninitialised bytes, kept until the last ByteBuffer sharing them goes.
    std::shared_ptr<std::uint8_t[]> take(std::size_t size) {
        std::unique_ptr<std::uint8_t[]> block;
        {
            MutexLock guard(mutex_);
            auto found = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.size == size; });
            if (found != idle_.end()) {
                block = std::move(found->block);
                idleBytes_ -= size;
                idle_.erase(found);
            }
        }
        if (!block) block = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        return {block.release(), [this, size](std::uint8_t* bytes) { giveBack(bytes, size); }};
    }

private:
    struct Idle {
        std::size_t size;
        std::unique_ptr<std::uint8_t[]> block;
    };

    void giveBack(std::uint8_t* bytes, std::size_t size) {
        std::unique_ptr<std::uint8_t[]> block(bytes);
        if (size > maximumIdleBytes) return;
        std::vector<Idle> evicted;  // freed outside the lock
        MutexLock guard(mutex_);
        // The oldest idle blocks make room, so the sizes in use now stay.
        while (!idle_.empty() && idleBytes_ + size > maximumIdleBytes) {
            idleBytes_ -= idle_.front().size;
            evicted.push_back(std::move(idle_.front()));
            idle_.erase(idle_.begin());
        }
        idle_.push_back({size, std::move(block)});
        idleBytes_ += size;
    }

    Mutex mutex_;
    std::vector<Idle> idle_ SORVEN_GUARDED_BY(mutex_);
    std::size_t idleBytes_ SORVEN_GUARDED_BY(mutex_) = 0;
};

}  // namespace

ByteBuffer::ByteBuffer(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    auto storage = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    data_ = storage->data();
    size_ = storage->size();
    owner_ = std::move(storage);
}

ByteBuffer ByteBuffer::copy(std::span<const std::uint8_t> bytes) {
    return ByteBuffer(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

ByteBuffer ByteBuffer::copy(std::string_view bytes) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return copy(std::span<const std::uint8_t>(first, bytes.size()));
}

ByteBuffer ByteBuffer::wrap(const std::uint8_t* data, std::size_t size, std::shared_ptr<const void> owner) {
    ByteBuffer buffer;
    if (size == 0 || data == nullptr) return buffer;
    buffer.owner_ = std::move(owner);
    buffer.data_ = data;
    buffer.size_ = size;
    return buffer;
}

ByteBuffer ByteBuffer::slice(std::size_t offset, std::size_t length) const {
    ByteBuffer view;
    if (offset >= size_) return view;
    view.owner_ = owner_;
    view.data_ = data_ + offset;
    view.size_ = std::min(length, size_ - offset);
    return view;
}

bool operator==(const ByteBuffer& a, const ByteBuffer& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

ByteBuffer ByteBuffer::from(const PixelBuffer& pixelBuffer) {
    const auto lock = pixelBuffer.lock(true);
    std::size_t total = 0;
    const std::size_t planes = pixelBuffer.planeCount();
    for (std::size_t i = 0; i < planes; ++i) {
        // A plane the CPU cannot reach would leave a hole the reader cannot
        // tell from pixels, so such a buffer has no bytes at all.
        if (!pixelBuffer.baseAddress(i)) return {};
        total += pixelBuffer.bytesPerRow(i) * static_cast<std::size_t>(pixelBuffer.planeHeight(i));
    }
    if (total == 0) return {};
    // Not zero-filled first: every byte is written by the copies below.
    std::shared_ptr<std::uint8_t[]> bytes = total >= BodyBlocks::minimumSize
                                                ? BodyBlocks::shared().take(total)
                                                : std::make_shared_for_overwrite<std::uint8_t[]>(total);
    std::size_t at = 0;
    for (std::size_t i = 0; i < planes; ++i) {
        const std::size_t count = pixelBuffer.bytesPerRow(i) * static_cast<std::size_t>(pixelBuffer.planeHeight(i));
        std::memcpy(bytes.get() + at, pixelBuffer.baseAddress(i), count);
        at += count;
    }
    const std::uint8_t* data = bytes.get();
    return wrap(data, total, std::move(bytes));
}

}  // namespace sorven
