// The driver's table entries: interface and reference counting, the object
// registry before and after initialisation, clients, and the result codes
// of property and device dispatch.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "DriverHarness.h"
#include "kit/platform/Uuid.h"

namespace sorven::audio::test {
namespace {

// Checks the driver's entries one at a time, mostly by result code. Tests that pass initialize =
// false see the driver as a host first meets it, with an empty registry; the others start from the
// eight registered objects. An unknown object, a wrong device and a null pointer each have their
// own code, so where a call is meant to fail the other arguments are usually valid and only one
// thing can be at fault. The helper here turns UUID text into the 16 bytes QueryInterface takes,
// and fails the test if the text does not parse.
SorvenUUIDBytes uuid(const char* text) {
    SorvenUUIDBytes bytes{};
    auto parsed = parseUuid(text);
    EXPECT_TRUE(parsed);
    if (parsed) std::memcpy(bytes.bytes, parsed->data(), 16);
    return bytes;
}

// On success the entry writes the driver's own pointer. The result code is the same when there is
// nowhere to write it, so a host can merely ask whether an interface is supported.
TEST(Driver, QueryInterfaceAnswersForTheDriverAndUnknownInterfacesOnly) {
    DriverHarness h({.initialize = false});
    struct Case {
        const char* id;
        std::int32_t result;
    };
    const Case cases[] = {
        {SORVEN_AUDIO_DRIVER_INTERFACE_UUID, 0},
        {SORVEN_UNKNOWN_INTERFACE_UUID, 0},
        {SORVEN_AUDIO_PLUGIN_TYPE_UUID, SORVEN_AUDIO_NO_INTERFACE},
        {"00000000-0000-0000-0000-000000000000", SORVEN_AUDIO_NO_INTERFACE},
    };
    for (const auto& c : cases) {
        void* out = &h;  // a marker that an unknown interface must leave alone
        EXPECT_EQ(h.table().QueryInterface(h.unknown(), uuid(c.id), &out), c.result) << c.id;
        EXPECT_EQ(out, c.result == 0 ? h.unknown() : static_cast<void*>(&h)) << c.id;
        EXPECT_EQ(h.table().QueryInterface(h.unknown(), uuid(c.id), nullptr), c.result) << c.id;
    }
    // The successful queries above added no reference: a host that keeps the pointer has to call
    // AddRef itself.
    EXPECT_EQ(h.driver->referenceCount(), 0u);
}

TEST(Driver, ReferenceCountStopsAtZeroAndFreesNothing) {
    DriverHarness h({.initialize = false});
    // Two AddRef calls give 1 and 2, three Release calls give 1, 0 and 0. The extra release must
    // not wrap the unsigned count round to its largest value.
    const std::uint32_t expected[] = {1, 2, 1, 0, 0};
    std::vector<std::uint32_t> counts;
    counts.push_back(h.table().AddRef(h.unknown()));
    counts.push_back(h.table().AddRef(h.unknown()));
    for (int i = 0; i < 3; ++i) counts.push_back(h.table().Release(h.unknown()));
    EXPECT_EQ(counts, std::vector<std::uint32_t>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(h.table().Initialize(h.ref(), h.host.ref()), 0);  // still usable at 0
}

TEST(Driver, BeforeInitializeEveryObjectIsUnknown) {
    DriverHarness h({.initialize = false});
    std::uint32_t size = 0;
    // Even the plugin object, 1, is missing here, because registration happens in Initialize and
    // not in the constructor.
    for (std::uint32_t id : {1u, 3u, 4u, 10u}) {
        EXPECT_FALSE(h.has(id, fourCC("clas")));
        EXPECT_EQ(h.dataSize(id, fourCC("clas"), kGlobal, &size), SORVEN_AUDIO_ERROR_BAD_OBJECT);
    }
    // The device entries have a code of their own for a wrong identifier, distinct from the one
    // the property entries give.
    EXPECT_EQ(h.table().StartIO(h.ref(), kDevice, 1), SORVEN_AUDIO_ERROR_BAD_DEVICE);
}

TEST(Driver, InitializeRegistersExactlyTheEightObjects) {
    DriverHarness h;
    EXPECT_EQ(h.driver->objects().registeredCount(), 8u);
    // Asking each identifier for its class shows that the right kind of object sits there, which
    // the count alone would not. Identifiers 2 and 7 are left free.
    const std::pair<std::uint32_t, std::uint32_t> classes[] = {
        {1, fourCC("aplg")}, {3, fourCC("adev")}, {4, fourCC("astr")}, {5, fourCC("vlme")},
        {6, fourCC("mute")}, {8, fourCC("astr")}, {9, fourCC("vlme")}, {10, fourCC("mute")},
    };
    for (auto [id, cls] : classes) EXPECT_EQ(h.value<std::uint32_t>(id, fourCC("clas")), cls) << id;
    std::uint32_t size = 0;
    // Zero, the two gaps, the first number past the last object and the largest value, in case a
    // lookup indexes by identifier.
    for (std::uint32_t id : {0u, 2u, 7u, 11u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(h.has(id, fourCC("clas"))) << id;
        EXPECT_EQ(h.dataSize(id, fourCC("clas"), kGlobal, &size), SORVEN_AUDIO_ERROR_BAD_OBJECT) << id;
        bool flag = false;
        // A selector that registered objects do answer, with valid pointers and sizes below, so
        // the identifier is the only reason to refuse.
        const SorvenPropertyAddress address{fourCC("clas"), kGlobal, 0};
        EXPECT_EQ(h.table().IsPropertySettable(h.ref(), id, 0, &address, &flag), SORVEN_AUDIO_ERROR_BAD_OBJECT);
        std::uint32_t value = 0, used = 0;
        EXPECT_EQ(h.table().GetPropertyData(h.ref(), id, 0, &address, 0, nullptr, 4, &used, &value),
                  SORVEN_AUDIO_ERROR_BAD_OBJECT);
        EXPECT_EQ(h.table().SetPropertyData(h.ref(), id, 0, &address, 0, nullptr, 4, &value),
                  SORVEN_AUDIO_ERROR_BAD_OBJECT);
    }
}

TEST(Driver, UnreadableTimebaseFailsAfterRegisteringOnlyThePlugin) {
    // The harness must not initialize here, since its constructor expects success.
    DriverHarness h({.timebase = std::nullopt, .initialize = false});
    EXPECT_EQ(h.initialize(), SORVEN_AUDIO_ERROR_UNSPECIFIED);
    // The plugin is registered before the timebase is read and stays registered after the failure,
    // so a failed Initialize does not leave the registry empty.
    EXPECT_EQ(h.driver->objects().registeredCount(), 1u);
    EXPECT_TRUE(h.has(kPlugin, fourCC("clas")));
    EXPECT_FALSE(h.has(kDevice, fourCC("clas")));
}

TEST(Driver, SecondInitializeReplacesTheObjectsAndTheHost) {
    DriverHarness h;
    // Kept for comparison only. The second Initialize puts another object under this identifier,
    // so the pointer must not be followed afterwards.
    const auto* firstDevice = h.driver->object(kDevice);
    RecordingHost second;
    EXPECT_EQ(h.table().Initialize(h.ref(), second.ref()), 0);
    EXPECT_NE(h.driver->object(kDevice), firstDevice);
    EXPECT_EQ(h.driver->objects().registeredCount(), 8u);
    // A mute change makes the driver report once. The report has to reach the second host and not
    // the first, whose recorder also shows that nothing was sent to it earlier.
    EXPECT_EQ(h.set<std::uint32_t>(kInputMute, fourCC("bcvl"), 1), 0);
    EXPECT_TRUE(h.host.changes().empty());
    EXPECT_EQ(second.changes().size(), 1u);
}

TEST(Driver, DeviceEntriesAnswerOnlyForTheDevice) {
    DriverHarness h;
    // Registered objects that are not the device (1, 4, 5, 8, 10) and identifiers with no object
    // (2, 99) get the same answer.
    for (std::uint32_t id : {1u, 2u, 4u, 5u, 8u, 10u, 99u}) {
        EXPECT_EQ(h.table().StartIO(h.ref(), id, 1), SORVEN_AUDIO_ERROR_BAD_DEVICE) << id;
        EXPECT_EQ(h.table().StopIO(h.ref(), id, 1), SORVEN_AUDIO_ERROR_BAD_DEVICE) << id;
        // Real variables rather than null, so that the refusal comes from the identifier and not
        // from a missing pointer.
        double sampleTime;
        std::uint64_t hostTime, seed;
        EXPECT_EQ(h.table().GetZeroTimeStamp(h.ref(), id, 1, &sampleTime, &hostTime, &seed),
                  SORVEN_AUDIO_ERROR_BAD_DEVICE);
        bool willDo, inPlace;
        EXPECT_EQ(h.table().WillDoIOOperation(h.ref(), id, 1, SORVEN_AUDIO_IO_READ_INPUT, &willDo, &inPlace),
                  SORVEN_AUDIO_ERROR_BAD_DEVICE);
        EXPECT_EQ(h.table().BeginIOOperation(h.ref(), id, 1, SORVEN_AUDIO_IO_READ_INPUT, 512, nullptr),
                  SORVEN_AUDIO_ERROR_BAD_DEVICE);
        EXPECT_EQ(h.table().EndIOOperation(h.ref(), id, 1, SORVEN_AUDIO_IO_READ_INPUT, 512, nullptr),
                  SORVEN_AUDIO_ERROR_BAD_DEVICE);
    }
    // These two accept a null cycle for the device, unlike DoIOOperation, which refuses one with
    // -EINVAL.
    EXPECT_EQ(h.table().BeginIOOperation(h.ref(), kDevice, 1, SORVEN_AUDIO_IO_READ_INPUT, 512, nullptr), 0);
    EXPECT_EQ(h.table().EndIOOperation(h.ref(), kDevice, 1, SORVEN_AUDIO_IO_READ_INPUT, 512, nullptr), 0);
    std::uint32_t id = 0;
    // Creating and destroying devices is refused even for the existing device, while the two
    // configuration change entries below accept the call and return 0.
    EXPECT_EQ(h.table().CreateDevice(h.ref(), nullptr, nullptr, &id), SORVEN_AUDIO_ERROR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(h.table().DestroyDevice(h.ref(), kDevice), SORVEN_AUDIO_ERROR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(h.table().PerformDeviceConfigurationChange(h.ref(), kDevice, 1, nullptr), 0);
    EXPECT_EQ(h.table().AbortDeviceConfigurationChange(h.ref(), kDevice, 1, nullptr), 0);
}

TEST(Driver, ClientsAreKeptByIdentifierWithTheLatestDetails) {
    DriverHarness h;
    auto first = plugin::RefPtr::adopt(plugin::makeText("co.example.first"));
    auto second = plugin::RefPtr::adopt(plugin::makeText("co.example.second"));
    // Clients a and b share identifier 7 but differ in process and bundle. The text is only
    // borrowed from first and second, which live until the end of the test.
    const SorvenAudioClientInfo a{7, 100, true, reinterpret_cast<const SorvenText*>(first.get())};
    const SorvenAudioClientInfo b{7, 200, true, reinterpret_cast<const SorvenText*>(second.get())};
    const SorvenAudioClientInfo anonymous{8, 300, true, nullptr};
    EXPECT_EQ(h.table().AddDeviceClient(h.ref(), kDevice, &a), 0);
    EXPECT_EQ(h.table().AddDeviceClient(h.ref(), kDevice, &b), 0);
    EXPECT_EQ(h.table().AddDeviceClient(h.ref(), kDevice, &anonymous), 0);
    // Three additions with identifiers 7, 7 and 8 leave two clients, and 7 now has the details of
    // b.
    EXPECT_EQ(h.driver->clientCount(), 2u);
    EXPECT_EQ(h.driver->client(7)->processID, 200);
    EXPECT_EQ(h.driver->client(7)->bundleID, "co.example.second");
    // A client without a bundle text is stored with no value, which stays distinct from an empty
    // text.
    EXPECT_EQ(h.driver->client(8)->bundleID, std::nullopt);

    const SorvenAudioClientInfo unknown{99, 1, true, nullptr};
    // Removing a client that was never added counts as success and changes nothing.
    EXPECT_EQ(h.table().RemoveDeviceClient(h.ref(), kDevice, &unknown), 0);
    // The structure passed is a, with process 100, while the stored entry has 200: removal matches
    // on the identifier alone.
    EXPECT_EQ(h.table().RemoveDeviceClient(h.ref(), kDevice, &a), 0);
    EXPECT_EQ(h.driver->clientCount(), 1u);
    EXPECT_EQ(h.table().AddDeviceClient(h.ref(), kDevice, nullptr), -EINVAL);
}

TEST(Driver, NullPointersAreRefusedWithoutWriting) {
    DriverHarness h;
    const SorvenPropertyAddress address{fourCC("clas"), kGlobal, 0};
    // This entry returns a bool, so a null address can only be answered with false, not with an
    // error code.
    EXPECT_FALSE(h.table().HasProperty(h.ref(), kDevice, 0, nullptr));
    EXPECT_EQ(h.table().GetPropertyDataSize(h.ref(), kDevice, 0, nullptr, 0, nullptr, nullptr), -EINVAL);
    // The address is valid this time, which leaves the null size pointer as the reason; the call
    // above had both null.
    EXPECT_EQ(h.table().GetPropertyDataSize(h.ref(), kDevice, 0, &address, 0, nullptr, nullptr), -EINVAL);
    EXPECT_EQ(h.table().IsPropertySettable(h.ref(), kDevice, 0, &address, nullptr), -EINVAL);
    EXPECT_EQ(h.table().GetPropertyData(h.ref(), kDevice, 0, &address, 0, nullptr, 4, nullptr, nullptr), -EINVAL);
    EXPECT_EQ(h.table().GetZeroTimeStamp(h.ref(), kDevice, 1, nullptr, nullptr, nullptr), -EINVAL);
    EXPECT_EQ(h.table().WillDoIOOperation(h.ref(), kDevice, 1, SORVEN_AUDIO_IO_READ_INPUT, nullptr, nullptr), -EINVAL);
    EXPECT_EQ(h.table().Initialize(nullptr, h.host.ref()), -EINVAL);
    // AddRef returns a count rather than a code, so a null driver shows as 0.
    EXPECT_EQ(h.table().AddRef(nullptr), 0u);
}

}  // namespace
}  // namespace sorven::audio::test
