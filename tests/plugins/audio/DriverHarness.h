// A driver of its own for each test, on a virtual clock, reached through
// its C table as a host reaches it, with typed get and set helpers and a
// host interface that records every PropertiesChanged call.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/platform/Clock.h"
#include "plugins/audio/Driver.h"
#include "plugins/common/FourCC.h"
#include "plugins/common/Ref.h"
#include "support/TestSupport.h"

namespace sorven::audio::test {

using plugin::fourCC;

// Gives a test a complete driver and the calls to work it. The property helpers build an address
// with element 0, pass the current process identifier and go through table() with ref(), so they
// take the same path as a host's calls. Initialize hands the driver the RecordingHost, whose
// static callback finds its recorder again and appends each report under a lock. The clock stands
// still until a test moves it. The read helpers record a failure and carry on, so one bad property
// does not end a test.
inline constexpr std::uint32_t kPlugin = 1, kDevice = 3, kInputStream = 4, kInputVolume = 5, kInputMute = 6,
                               kOutputStream = 8, kOutputVolume = 9, kOutputMute = 10;
inline constexpr std::uint32_t kGlobal = SORVEN_AUDIO_SCOPE_GLOBAL, kInput = SORVEN_AUDIO_SCOPE_INPUT,
                               kOutput = SORVEN_AUDIO_SCOPE_OUTPUT;

// The host side of PropertiesChanged: what the driver reported, in order.
class RecordingHost {
public:
    // The addresses are copied, since the driver's array need not outlive the call.
    struct Change {
        std::uint32_t objectID;
        std::vector<SorvenPropertyAddress> addresses;
    };

    // The host structure stores this object's address, so a recorder must stay where it was built;
    // its mutex already rules out copying and moving.
    RecordingHost() : host_{{SORVEN_AUDIO_HOST_INTERFACE_VERSION, &RecordingHost::propertiesChanged}, this} {}
    SorvenAudioHostRef ref() const { return &host_.interface; }
    // Returns a copy made under the lock, so a test can look through it while further reports
    // arrive.
    std::vector<Change> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        changes_.clear();
    }

private:
    struct Host {
        // Must stay the first member: the callback gets a pointer to the interface and casts it to
        // the whole Host, which works only while both share one address.
        SorvenAudioHostInterface interface;
        RecordingHost* owner;
    };
    static std::int32_t propertiesChanged(SorvenAudioHostRef host, std::uint32_t objectID, std::uint32_t count,
                                          const SorvenPropertyAddress* addresses) {
        auto* self = reinterpret_cast<const Host*>(host)->owner;
        std::lock_guard lock(self->mutex_);
        // A count of 0 gives a change with no addresses, which is still recorded as a call.
        self->changes_.push_back({objectID, std::vector(addresses, addresses + count)});
        return 0;
    }
    Host host_;
    mutable std::mutex mutex_;
    std::vector<Change> changes_;
};

class DriverHarness {
public:
    struct Options {
        bool icon = true;
        // At 1/1 a host tick is one nanosecond, which the time stamp tests count on. An empty
        // value stands for a timebase that cannot be read, and then Initialize fails.
        std::optional<HostTimebase> timebase = HostTimebase{1, 1};
        bool initialize = true;
    };

    DriverHarness() : DriverHarness(Options{}) {}
    explicit DriverHarness(Options options)
        : hostTime(clock, options.timebase), iconDirectory(std::make_unique<sorven::test::TempDir>()) {
        // Comes before the driver is built, because the device's names and identifiers are taken
        // from these constants.
        sorven::test::configureConstantsForTests();
        // The file must exist before the driver is created and looks for it. The temporary stream
        // closes at the end of the statement, so the contents are on disk by then.
        if (options.icon) std::ofstream(iconDirectory->path() / "icon.png") << "icns";
        driver = std::make_unique<Driver>(hostTime, iconDirectory->path());
        if (options.initialize) {
            // A constructor cannot use the ASSERT macros, which return from the function, so a
            // failed start is recorded and the test body still runs.
            EXPECT_EQ(initialize(), 0);
        }
    }

    const SorvenAudioDriverInterface& table() const { return driverInterface(); }
    SorvenAudioDriverRef ref() const { return driver->ref(); }
    // The same pointer as ref(), in the untyped form that QueryInterface, AddRef and Release take.
    void* unknown() const { return const_cast<void*>(static_cast<const void*>(driver->ref())); }
    std::int32_t initialize() { return table().Initialize(ref(), host.ref()); }
    // Needs an initialized driver, since it is Initialize that registers the device dereferenced
    // here.
    Device& device() const { return *driver->device(kDevice); }

    // Returns the result code instead of checking it, so tests can also use it for identifiers and
    // scopes that fail.
    std::int32_t dataSize(std::uint32_t object, std::uint32_t selector, std::uint32_t scope,
                          std::uint32_t* size) const {
        const SorvenPropertyAddress address{selector, scope, 0};
        return table().GetPropertyDataSize(ref(), object, ::getpid(), &address, 0, nullptr, size);
    }
    bool has(std::uint32_t object, std::uint32_t selector, std::uint32_t scope = kGlobal) const {
        const SorvenPropertyAddress address{selector, scope, 0};
        return table().HasProperty(ref(), object, ::getpid(), &address);
    }
    bool settable(std::uint32_t object, std::uint32_t selector) const {
        const SorvenPropertyAddress address{selector, kGlobal, 0};
        // Starts as true, so an entry that never writes its answer fails the tests that expect
        // false.
        bool flag = true;
        EXPECT_EQ(table().IsPropertySettable(ref(), object, ::getpid(), &address, &flag), 0);
        return flag;
    }

    // The bytes of a property, read with a buffer of exactly the size it reports.
    std::vector<std::byte> bytes(std::uint32_t object, std::uint32_t selector, std::uint32_t scope = kGlobal,
                                 const void* qualifier = nullptr, std::uint32_t qualifierSize = 0) const {
        const SorvenPropertyAddress address{selector, scope, 0};
        std::uint32_t size = 0;
        EXPECT_EQ(table().GetPropertyDataSize(ref(), object, ::getpid(), &address, qualifierSize, qualifier, &size), 0);
        std::vector<std::byte> data(size);
        // A start value that differs from any size these tests read, so a driver that does not
        // report the bytes used is noticed.
        std::uint32_t used = 0xFFFF;
        EXPECT_EQ(table().GetPropertyData(ref(), object, ::getpid(), &address, qualifierSize, qualifier, size, &used,
                                          data.data()),
                  0);
        EXPECT_EQ(used, size);
        return data;
    }
    template <class T>
    T value(std::uint32_t object, std::uint32_t selector, std::uint32_t scope = kGlobal) const {
        auto data = bytes(object, selector, scope);
        T result{};
        EXPECT_EQ(data.size(), sizeof(T)) << plugin::fourCCText(selector);
        // On a wrong size the result stays zero and nothing is copied, so the bytes are never
        // overrun.
        if (data.size() == sizeof(T)) std::memcpy(&result, data.data(), sizeof(T));
        return result;
    }
    std::vector<std::uint32_t> list(std::uint32_t object, std::uint32_t selector, std::uint32_t scope = kGlobal) const {
        auto data = bytes(object, selector, scope);
        std::vector<std::uint32_t> values(data.size() / 4);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!values.empty()) std::memcpy(values.data(), data.data(), values.size() * 4);
        return values;
    }
    // A text property's value; the text object handed out is released.
    std::string text(std::uint32_t object, std::uint32_t selector) const {
        auto ref = plugin::RefPtr::adopt(value<SorvenRef*>(object, selector));
        // The characters are copied out before ref lets go of the text object on return.
        return std::string(plugin::textOf(ref.get()));
    }
    template <class T>
    std::int32_t set(std::uint32_t object, std::uint32_t selector, T value) const {
        const SorvenPropertyAddress address{selector, kGlobal, 0};
        // The size sent is that of T, so callers name the type outright, as in set<float> for a
        // volume and set<std::uint32_t> for a mute.
        return table().SetPropertyData(ref(), object, ::getpid(), &address, 0, nullptr, sizeof(T), &value);
    }

    // One write-mix or read-input at a sample time, through DoIOOperation.
    std::int32_t io(std::uint32_t operation, std::vector<float>& buffer, double sampleTime,
                    std::uint32_t stream = 0) const {
        SorvenAudioIOCycleInfo cycle{};
        // Both times get the same value, so a caller need not know which one an operation looks
        // at.
        cycle.outputTime.sampleTime = sampleTime;
        cycle.inputTime.sampleTime = sampleTime;
        // Stream 0 means the usual one: output for a write mix, input for any other operation,
        // unknown codes included. Stream 0 itself therefore cannot be passed on from here.
        if (stream == 0) stream = operation == SORVEN_AUDIO_IO_WRITE_MIX ? kOutputStream : kInputStream;
        return table().DoIOOperation(ref(), kDevice, stream, 1, operation, static_cast<std::uint32_t>(buffer.size()),
                                     &cycle, buffer.data(), nullptr);
    }
    std::int32_t write(std::vector<float>& buffer, double sampleTime) const {
        return io(SORVEN_AUDIO_IO_WRITE_MIX, buffer, sampleTime);
    }
    std::vector<float> read(std::uint32_t frames, double sampleTime) const {
        // Filled with -1 so that frames the driver leaves alone differ from silence and from a
        // ramp.
        std::vector<float> buffer(frames, -1.0f);
        EXPECT_EQ(io(SORVEN_AUDIO_IO_READ_INPUT, buffer, sampleTime), 0);
        return buffer;
    }

    // The order of these members matters. hostTime is built from clock, so clock comes first, and
    // the driver is declared last so that it is destroyed before the clock, directory and host it
    // was given.
    VirtualClock clock;
    HostTime hostTime;
    std::unique_ptr<sorven::test::TempDir> iconDirectory;
    RecordingHost host;
    std::unique_ptr<Driver> driver;
};

// Samples 1, 2, 3, ... so a position in a ring is visible in its value.
inline std::vector<float> ramp(std::size_t count, float first = 1.0f) {
    // ramp(128, 385) runs from 385 to 512, which is the last quarter of ramp(512). Whole numbers
    // this small are exact in a float, so tests can compare with equality.
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = first + static_cast<float>(i);
    return samples;
}

}  // namespace sorven::audio::test
