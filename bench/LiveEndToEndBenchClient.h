// The end-to-end benchmark's camera client: a PipeWire capture stream linked
// to the virtual camera's node, as any video program would link, that reads
// the number drawn into each picture it gets and notes when it got it
// (CLOCK_MONOTONIC). Pictures are read on PipeWire's own thread loop; the
// receipts are read from any thread.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace sorven::bench {

class LiveEndToEndBenchClient {
public:
    struct Receipt {
        std::int64_t at;  // CLOCK_MONOTONIC ns
        // The number read; negative when the picture had no readable code.
        std::int64_t number;
    };

    // Links to the node named `target` of the PipeWire the environment names.
    explicit LiveEndToEndBenchClient(std::string target);
    ~LiveEndToEndBenchClient();
    LiveEndToEndBenchClient(const LiveEndToEndBenchClient&) = delete;
    LiveEndToEndBenchClient& operator=(const LiveEndToEndBenchClient&) = delete;

    // Keeps the luma of the first picture whose number reads and of the
    // first few whose number does not as PGM files in `folder`, to see what
    // the client got; before `start`.
    void keepPictures(std::filesystem::path folder) { folder_ = std::move(folder); }

    // False, with `error`, when the stream could not be made.
    bool start(std::string& error);

    // The receipts so far, from `from` on; the index to pass next time.
    std::vector<Receipt> receiptsFrom(std::size_t from) const;
    std::size_t receiptCount() const;

private:
    static void onProcess(void* data);
    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param);
    void process();
    void keep(const std::string& name, const std::uint8_t* luma, std::ptrdiff_t stride) const;

    const std::string target_;
    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    // The negotiated picture size; PipeWire's thread only.
    int width_ = 0, height_ = 0;
    std::filesystem::path folder_;
    // PipeWire's thread only.
    bool numberedKept_ = false;
    int unreadableKept_ = 0;
    mutable std::mutex mutex_;
    std::vector<Receipt> receipts_;
};

}  // namespace sorven::bench
