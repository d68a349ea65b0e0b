// The audio driver plug-in as its host sees it: the library loaded with
// dlopen, the driver its factory returned, and typed access to the table's
// property entries. Also the host interface the driver calls back: changed
// properties reach `onPropertiesChanged` on the thread that changed them.
//
// Property calls are for ordinary threads. The I/O entries are used through
// `table()` by AudioCycle on the real-time thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/audio/interface/SorvenAudioDriver.h"

namespace sorven::audio {

class LoadedAudioDriver {
public:
    using ChangeHandler = std::function<void(std::uint32_t objectID, std::span<const SorvenPropertyAddress>)>;

    // Loads the plug-in and asks its factory for the audio server plug-in
    // type; nothing, with the reason in `error`, when that fails.
    static std::unique_ptr<LoadedAudioDriver> load(const std::filesystem::path& path, std::string& error);
    ~LoadedAudioDriver();
    LoadedAudioDriver(const LoadedAudioDriver&) = delete;
    LoadedAudioDriver& operator=(const LoadedAudioDriver&) = delete;

    const SorvenAudioDriverInterface& table() const { return **ref_; }
    SorvenAudioDriverRef ref() const { return ref_; }

    // Initialize with this host's interface.
    std::int32_t initialize();
    // Set before `initialize`; called on the thread that changed a value.
    void onPropertiesChanged(ChangeHandler handler) { changeHandler_ = std::move(handler); }

    bool has(std::uint32_t objectID, std::uint32_t selector, std::uint32_t scope = SORVEN_AUDIO_SCOPE_GLOBAL) const;
    // The property's bytes; nothing when the driver refuses. `input` is put
    // into the buffer first, for the properties that convert a value.
    std::optional<std::vector<std::byte>> bytes(std::uint32_t objectID, std::uint32_t selector,
                                                std::uint32_t scope = SORVEN_AUDIO_SCOPE_GLOBAL,
                                                std::span<const std::byte> qualifier = {},
                                                std::span<const std::byte> input = {}) const;
    std::optional<std::uint32_t> uint32(std::uint32_t objectID, std::uint32_t selector,
                                        std::uint32_t scope = SORVEN_AUDIO_SCOPE_GLOBAL) const;
    std::optional<float> float32(std::uint32_t objectID, std::uint32_t selector) const;
    std::vector<std::uint32_t> uint32Array(std::uint32_t objectID, std::uint32_t selector,
                                           std::uint32_t scope = SORVEN_AUDIO_SCOPE_GLOBAL) const;
    // A text or URL property, its object released after reading.
    std::optional<std::string> text(std::uint32_t objectID, std::uint32_t selector) const;
    std::int32_t setUInt32(std::uint32_t objectID, std::uint32_t selector, std::uint32_t value) const;
    std::int32_t setFloat32(std::uint32_t objectID, std::uint32_t selector, float value) const;

private:
    struct Host {
        SorvenAudioHostInterface interface;
        LoadedAudioDriver* owner;
    };
    static std::int32_t propertiesChanged(SorvenAudioHostRef host, std::uint32_t objectID, std::uint32_t count,
                                          const SorvenPropertyAddress* addresses);

    LoadedAudioDriver(void* library, SorvenAudioDriverRef ref);

    void* library_;
    SorvenAudioDriverRef ref_;
    Host host_;
    ChangeHandler changeHandler_;
};

}  // namespace sorven::audio
