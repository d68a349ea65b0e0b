/*
 * Loads the driver's library, obtains its interface and wraps the interface's raw property calls
 * in typed ones. Loading goes through the factory, a version check and an interface query, and
 * only then is an object made, so an existing object has a usable table. The typed readers share
 * one size-then-data routine, and the driver's change reports come back through a static callback
 * that finds its object from the host pointer.
 */
#include "plugins/audio/host/LoadedAudioDriver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "kit/platform/Uuid.h"
#include "plugins/common/Ref.h"

namespace sorven::audio {

namespace {

// Turns UUID text into the plain byte struct the driver's interface takes; text that does not
// parse gives nothing.
std::optional<SorvenUUIDBytes> uuidBytes(const char* text) {
    auto parsed = parseUuid(text);
    if (!parsed) return std::nullopt;
    SorvenUUIDBytes bytes{};
    std::memcpy(bytes.bytes, parsed->data(), sizeof bytes.bytes);
    return bytes;
}

}  // namespace

// Each step depends on the one before, and each failure sets `error` and returns nothing. On
// success `error` is left as the caller passed it.
std::unique_ptr<LoadedAudioDriver> LoadedAudioDriver::load(const std::filesystem::path& path, std::string& error) {
    // Never closed: the driver's objects live as long as the process.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's functions during loading, so a missing one is reported here
    // and not at its first call. dlerror may answer null, which must not be assigned to a string.
    if (!library) {
        const char* reason = ::dlerror();
        error = reason ? reason : "dlopen failed";
        return nullptr;
    }
    auto create = reinterpret_cast<SorvenAudio_CreateFunction>(::dlsym(library, "SorvenAudio_Create"));
    if (!create) {
        error = path.string() + " has no SorvenAudio_Create";
        return nullptr;
    }
    const auto type = uuidBytes(SORVEN_AUDIO_PLUGIN_TYPE_UUID);
    SorvenAudioDriverRef factoryRef = create(nullptr, &*type);
    // The reference is a pointer to a pointer to the table, so both levels are checked before the
    // table is read.
    if (!factoryRef || !*factoryRef) {
        error = "the plug-in's factory refused the audio server plug-in type";
        return nullptr;
    }
    const auto& table = **factoryRef;
    // A newer version is accepted; an older one is refused before any of the table's functions is
    // called.
    if (table.version < SORVEN_AUDIO_DRIVER_INTERFACE_VERSION) {
        error = "the plug-in's interface is older than this host";
        return nullptr;
    }
    // As an audio server does: ask for the driver interface, keep one reference.
    void* driverInterface = nullptr;
    const auto interfaceID = uuidBytes(SORVEN_AUDIO_DRIVER_INTERFACE_UUID);
    // Success needs both a zero result and a pointer that was filled in.
    if (table.QueryInterface(const_cast<void*>(static_cast<const void*>(factoryRef)), *interfaceID, &driverInterface) !=
            0 ||
        !driverInterface) {
        error = "the plug-in does not offer the driver interface";
        return nullptr;
    }
    auto ref = static_cast<SorvenAudioDriverRef>(driverInterface);
    (*ref)->AddRef(driverInterface);
    return std::unique_ptr<LoadedAudioDriver>(new LoadedAudioDriver(library, ref));
}

// host_ stores the address of this object, and initialize passes on the address of host_. The
// object must therefore stay where it was made, which the deleted copy operations and the
// unique_ptr from load ensure.
LoadedAudioDriver::LoadedAudioDriver(void* library, SorvenAudioDriverRef ref)
    : library_(library),
      ref_(ref),
      host_{SorvenAudioHostInterface{SORVEN_AUDIO_HOST_INTERFACE_VERSION, &LoadedAudioDriver::propertiesChanged},
            this} {}

// Gives back one reference. The library itself stays loaded, so the driver's code remains in place
// afterwards.
LoadedAudioDriver::~LoadedAudioDriver() { table().Release(const_cast<void*>(static_cast<const void*>(ref_))); }

std::int32_t LoadedAudioDriver::initialize() { return table().Initialize(ref_, &host_.interface); }

// A static function, because the interface holds a plain function pointer; the object is recovered
// from the host pointer. The handler is read without a lock, hence the need to set it before
// initialize. The addresses are passed on as a view of the driver's array, so a handler that needs
// them later must copy them.
std::int32_t LoadedAudioDriver::propertiesChanged(SorvenAudioHostRef host, std::uint32_t objectID, std::uint32_t count,
                                                  const SorvenPropertyAddress* addresses) {
    // The interface is the first member of Host.
    const auto* self = reinterpret_cast<const Host*>(host)->owner;
    if (self->changeHandler_ && addresses) self->changeHandler_(objectID, std::span(addresses, count));
    return 0;
}

bool LoadedAudioDriver::has(std::uint32_t objectID, std::uint32_t selector, std::uint32_t scope) const {
    const SorvenPropertyAddress address{selector, scope, 0};
    return table().HasProperty(ref_, objectID, ::getpid(), &address);
}

// Asks for the size first, then for the data. The buffer takes the larger of that size and the
// input, so copying the input in cannot overrun it. To convert with 'lcsd', pass the 4 bytes of
// 0.5f as input; the driver overwrites them with -70.5f.
std::optional<std::vector<std::byte>> LoadedAudioDriver::bytes(std::uint32_t objectID, std::uint32_t selector,
                                                               std::uint32_t scope,
                                                               std::span<const std::byte> qualifier,
                                                               std::span<const std::byte> input) const {
    const SorvenPropertyAddress address{selector, scope, 0};
    std::uint32_t size = 0;
    if (table().GetPropertyDataSize(ref_, objectID, ::getpid(), &address, static_cast<std::uint32_t>(qualifier.size()),
                                    qualifier.data(), &size) != 0)
        return std::nullopt;
    std::vector<std::byte> data(std::max<std::size_t>(size, input.size()));
    if (!input.empty()) std::memcpy(data.data(), input.data(), input.size());
    std::uint32_t used = 0;
    if (table().GetPropertyData(ref_, objectID, ::getpid(), &address, static_cast<std::uint32_t>(qualifier.size()),
                                qualifier.data(), static_cast<std::uint32_t>(data.size()), &used, data.data()) != 0)
        return std::nullopt;
    // Keeps only what the driver says it filled in, and never grows past the buffer should it
    // report more.
    data.resize(std::min<std::size_t>(used, data.size()));
    return data;
}

// An answer of any length but 4 bytes counts as no value. The bytes are copied out because a byte
// buffer may not simply be read as an integer.
std::optional<std::uint32_t> LoadedAudioDriver::uint32(std::uint32_t objectID, std::uint32_t selector,
                                                       std::uint32_t scope) const {
    auto data = bytes(objectID, selector, scope);
    if (!data || data->size() != sizeof(std::uint32_t)) return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, data->data(), sizeof value);
    return value;
}

std::optional<float> LoadedAudioDriver::float32(std::uint32_t objectID, std::uint32_t selector) const {
    auto data = bytes(objectID, selector);
    if (!data || data->size() != sizeof(float)) return std::nullopt;
    float value;
    std::memcpy(&value, data->data(), sizeof value);
    return value;
}

// A refused property and an empty list both give an empty vector; use has or bytes to tell them
// apart. Leftover bytes are dropped: 10 bytes give 2 values.
std::vector<std::uint32_t> LoadedAudioDriver::uint32Array(std::uint32_t objectID, std::uint32_t selector,
                                                          std::uint32_t scope) const {
    std::vector<std::uint32_t> values;
    auto data = bytes(objectID, selector, scope);
    if (!data) return values;
    values.resize(data->size() / sizeof(std::uint32_t));
    if (!values.empty()) std::memcpy(values.data(), data->data(), values.size() * sizeof(std::uint32_t));
    return values;
}

// The property's data is a pointer to an object, not the characters, so its length must be that of
// a pointer.
std::optional<std::string> LoadedAudioDriver::text(std::uint32_t objectID, std::uint32_t selector) const {
    auto data = bytes(objectID, selector);
    if (!data || data->size() != sizeof(SorvenRef*)) return std::nullopt;
    SorvenRef* ref = nullptr;
    std::memcpy(&ref, data->data(), sizeof ref);
    // Takes over the reference before the type is checked, so the object is released on the early
    // return too. The string is copied out while the object is still held.
    auto owned = plugin::RefPtr::adopt(ref);
    const auto type = SorvenRefType(ref);
    if (type != SORVEN_REF_TYPE_TEXT && type != SORVEN_REF_TYPE_URL) return std::nullopt;
    return std::string(plugin::textOf(ref));
}

// Returns the driver's own result, 0 for success. The value goes by address with its size and
// without a qualifier.
std::int32_t LoadedAudioDriver::setUInt32(std::uint32_t objectID, std::uint32_t selector, std::uint32_t value) const {
    const SorvenPropertyAddress address{selector, SORVEN_AUDIO_SCOPE_GLOBAL, 0};
    return table().SetPropertyData(ref_, objectID, ::getpid(), &address, 0, nullptr, sizeof value, &value);
}

// A zero result does not promise that this exact value was stored, as VolumeControl clamps 1.5 to
// 1; read it back to be sure. The change handler can run on this thread before the call returns,
// so do not hold a lock here that the handler also takes.
std::int32_t LoadedAudioDriver::setFloat32(std::uint32_t objectID, std::uint32_t selector, float value) const {
    const SorvenPropertyAddress address{selector, SORVEN_AUDIO_SCOPE_GLOBAL, 0};
    return table().SetPropertyData(ref_, objectID, ::getpid(), &address, 0, nullptr, sizeof value, &value);
}

}  // namespace sorven::audio
