// libsorven-camera.so as its host drives it: loaded with dlopen, reached only
// through its factory and table, with host services that can fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CameraHostServices.h"
#include "plugins/common/FourCC.h"
#include "plugins/common/Ref.h"

namespace sorven::camera::test {
namespace {

using plugin::fourCC;

// Loads the camera plug-in's shared library and checks what a host can observe of it: its exported
// symbol and linked libraries, initialisation, properties, and the frames its stream delivers. The
// fixture loads the library and takes the function table from the reference the factory returns;
// tests that need objects then call initialize(). The fixture's host services number the device
// 100 and the stream 101, and those numbers address the objects from there on. Streaming tests
// first fetch the buffer queue, then start the stream, wait for frames, stop it and release what
// they were handed.
constexpr std::uint32_t kPluginID = 7;

// Turns a selector held in a table at run time into its code. Exactly four characters are copied,
// so shorter names must be padded, as in "uid "; the fifth byte stays zero, giving the same array
// shape as a literal.
std::uint32_t code(const char* text) {
    char chars[5] = {};
    std::memcpy(chars, text, 4);
    return fourCC(chars);
}
constexpr std::int32_t kBadObject = SORVEN_CAMERA_ERROR_BAD_OBJECT;
constexpr std::int32_t kNope = SORVEN_CAMERA_ERROR_ILLEGAL_OPERATION;

SorvenPropertyAddress address(std::uint32_t selector, std::uint32_t scope = fourCC("glob"), std::uint32_t element = 0) {
    return {selector, scope, element};
}

// The host services are new for each test, so their numbering starts at 100 again, while the
// loaded library is shared by the process. Initialising is left to each test because some look at
// the plug-in before it, or without it.
class CameraPluginLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = loadCameraPlugin(&path);
        ASSERT_NE(plugin, nullptr);
        // The reference points to a pointer to the table, so one dereference gives the table, and
        // calls still pass the reference itself as their first argument.
        table = *plugin;
        // Checked before any function of the table is called, since another version could lay the
        // table out differently.
        ASSERT_EQ(table->version, SORVEN_CAMERA_PLUGIN_INTERFACE_VERSION);
    }

    // Initialises with working services: the device is 100, the stream 101.
    void initialize() { ASSERT_EQ(table->InitializeWithObjectID(plugin, host.ref(), kPluginID), 0); }

    // Reads a property of fixed size. T must be exactly as large as the value, because the
    // reported size is compared with it. If T is a reference type, the caller owns what comes back
    // and must release it.
    template <class T>
    T get(std::uint32_t object, std::uint32_t selector, std::uint32_t scope = fourCC("glob")) {
        T value{};
        std::uint32_t used = 0;
        const auto where = address(selector, scope);
        EXPECT_EQ(table->ObjectGetPropertyData(plugin, object, &where, 0, nullptr, sizeof value, &used, &value), 0);
        EXPECT_EQ(used, sizeof value);
        return value;
    }
    std::string text(std::uint32_t object, std::uint32_t selector) {
        auto* ref = get<SorvenRef*>(object, selector);
        // The characters are copied before the release, as the text may be destroyed with its last
        // reference.
        std::string out(plugin::textOf(ref));
        SorvenRelease(ref);
        return out;
    }
    // Hands back the status instead of expecting 0, so a test can judge it. T decides the size
    // that is sent, so it has to match the property's own type.
    template <class T>
    std::int32_t set(std::uint32_t object, std::uint32_t selector, T value) {
        const auto where = address(selector);
        return table->ObjectSetPropertyData(plugin, object, &where, 0, nullptr, sizeof value, &value);
    }

    std::filesystem::path path;
    SorvenCameraPluginRef plugin = nullptr;
    const SorvenCameraPluginInterface* table = nullptr;
    CameraHostServices host;
};

TEST_F(CameraPluginLibrary, ExportsOnlyItsFactoryAndAnswersEveryRequestWithOneReference) {
    // nm lists the dynamic symbols that the library defines itself; the quotes keep a path with
    // spaces in one piece.
    FILE* pipe = ::popen(("nm -D --defined-only '" + path.string() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string entry(line);
        while (!entry.empty() && (entry.back() == '\n' || entry.back() == ' ')) entry.pop_back();
        // The name is the last field of a line such as "0000000000001130 T sorvenPluginMain",
        // which is why the line's end is trimmed first. Without any space, rfind gives npos, and
        // npos + 1 wraps to 0, keeping the whole line.
        names.push_back(entry.substr(entry.rfind(' ') + 1));
    }
    ASSERT_EQ(::pclose(pipe), 0);
    // Comparing the whole list catches a missing factory as well as an extra export.
    EXPECT_EQ(names, std::vector<std::string>{"sorvenPluginMain"});

    SorvenUUIDBytes anyType{};
    // An arbitrary type: the plug-in answers with itself whichever interface is asked for, and
    // also accepts a null out pointer.
    anyType.bytes[0] = 0x42;
    // Loading again must give the same reference, so a second caller of the factory does not get a
    // second plug-in.
    EXPECT_EQ(loadCameraPlugin(), plugin);
    void* out = nullptr;
    EXPECT_EQ(table->QueryInterface(const_cast<void*>(static_cast<const void*>(plugin)), anyType, &out), 0);
    EXPECT_EQ(out, plugin);
    EXPECT_EQ(table->QueryInterface(nullptr, anyType, nullptr), 0);
    // References to the plug-in itself are not counted: both calls answer 0, even for null, and
    // releasing it repeatedly leaves the table in place, as the last check shows.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table->AddRef(nullptr), 0u);
        EXPECT_EQ(table->Release(nullptr), 0u);
    }
    EXPECT_EQ(*plugin, table);
}

// Collects a command's output until fread returns nothing, and fails the test if the command exits
// with an error. If the pipe cannot be opened the result is empty, so callers should look for
// something that must be there.
std::string outputOf(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << out;
    }
    return out;
}

// The plug-in runs inside other programs: it links no Secret Service, GLib
// or HTTP client of its own. (Debian's libavcodec, which the decoder needs,
// brings GLib in behind it; nothing brings libsecret or libcurl.)
TEST_F(CameraPluginLibrary, LinksNoSecretServiceGLibOrHttpClient) {
    const auto direct = outputOf("readelf -d '" + path.string() + "'");
    // Guards the searches below: in an empty or unreadable listing no library would be found, and
    // they would pass without having checked anything.
    ASSERT_NE(direct.find("libc.so"), std::string::npos) << direct;
    for (const char* library : {"libsecret", "libglib", "libgio", "libcurl"})
        EXPECT_EQ(direct.find(library), std::string::npos) << library << " in:\n" << direct;
    // readelf showed just the library's direct dependencies; ldd also follows those of its
    // dependencies.
    const auto all = outputOf("ldd '" + path.string() + "' 2>&1");
    for (const char* library : {"libsecret", "libcurl"})
        EXPECT_EQ(all.find(library), std::string::npos) << library << " in:\n" << all;
}

TEST_F(CameraPluginLibrary, UnsupportedOperationsAnswerNope) {
    // The device and the stream exist before the calls, so a refusal here is about the operation
    // and not about an unknown object.
    initialize();
    EXPECT_EQ(table->Initialize(plugin), kNope);
    EXPECT_EQ(table->DeviceProcessAVCCommand(plugin, 100, nullptr), kNope);
    EXPECT_EQ(table->DeviceProcessRS422Command(plugin, 100, nullptr), kNope);
    EXPECT_EQ(table->StreamDeckPlay(plugin, 101), kNope);
    EXPECT_EQ(table->StreamDeckStop(plugin, 101), kNope);
    EXPECT_EQ(table->StreamDeckJog(plugin, 101, 1), kNope);
    EXPECT_EQ(table->StreamDeckCueTo(plugin, 101, 3.0, true), kNope);
    EXPECT_EQ(table->Teardown(plugin), 0);
}

TEST_F(CameraPluginLibrary, InitializationCreatesAndPublishesTheDeviceAndItsStream) {
    const auto where = address(fourCC("lnam"));
    // Both refused calls must leave no trace, so the plug-in's own number still has no properties
    // afterwards.
    EXPECT_EQ(table->InitializeWithObjectID(nullptr, host.ref(), kPluginID), kNope);
    EXPECT_EQ(table->InitializeWithObjectID(plugin, nullptr, kPluginID), kBadObject);
    EXPECT_FALSE(table->ObjectHasProperty(plugin, kPluginID, &where));

    initialize();
    // The device is created before the stream, and that order gives them 100 and 101.
    EXPECT_EQ(host.created(), (std::vector<std::uint32_t>{100, 101}));
    const auto publications = host.publications();
    ASSERT_EQ(publications.size(), 2u);
    // Publication goes from the owner downwards: the device under the system object first, then
    // the stream under the device.
    EXPECT_EQ(publications[0].owner, SORVEN_CAMERA_SYSTEM_OBJECT);
    EXPECT_EQ(publications[0].published, std::vector<std::uint32_t>{100});
    EXPECT_EQ(publications[1].owner, 100u);
    EXPECT_EQ(publications[1].published, std::vector<std::uint32_t>{101});
    EXPECT_EQ(text(kPluginID, fourCC("lnam")), "SorvenPlugin");
    EXPECT_EQ(text(100, fourCC("lnam")), "Sorven Camera");
    EXPECT_EQ(text(101, fourCC("lnam")), "SorvenPlugin");
    // The stream list has a single entry, so it can be read as one 32-bit number.
    EXPECT_EQ(get<std::uint32_t>(100, fourCC("stm#")), 101u);
}

// Each failing host call ends initialisation with its status; what was made
// before it stays registered, nothing after it is made.
TEST(CameraPluginInitialization, AFailingHostServiceEndsInitializationWithItsStatus) {
    // A failing position of 0 fails nothing. The publications field counts the calls that
    // succeeded, as the host services record a publication only after the failure check.
    struct Case {
        const char* name;
        int failCreateAt, failPublishAt;
        bool deviceRegistered, streamRegistered;
        std::size_t publications;
    };
    // The cases follow the order of the host calls: create device, create stream, publish device,
    // publish stream. When the first publication fails, both objects therefore exist but 0
    // publications are recorded; when the second fails, the device's is recorded and the count is
    // 1.
    const Case cases[] = {
        {"device creation", 1, 0, false, false, 0},
        {"stream creation", 2, 0, true, false, 0},
        {"device publication", 0, 1, true, true, 0},
        {"stream publication", 0, 2, true, true, 1},
    };
    // The registry is the process's: each case gets its own plug-in number,
    // and the host's numbers start anew, so earlier cases' objects are
    // replaced where they collide.
    auto* plugin = loadCameraPlugin();
    ASSERT_NE(plugin, nullptr);
    std::uint32_t pluginID = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraHostServices host;
        host.failCreateAt = c.failCreateAt;
        host.failPublishAt = c.failPublishAt;
        // Objects of earlier cases would answer for 100 and 101: start past them.
        EXPECT_EQ((*plugin)->InitializeWithObjectID(plugin, host.ref(), ++pluginID), host.status);
        const auto lnam = address(fourCC("lnam"));
        // The plug-in's own object answers even when creating the device failed, so it is
        // registered no later than the first host call.
        EXPECT_TRUE((*plugin)->ObjectHasProperty(plugin, pluginID, &lnam));
        EXPECT_EQ(host.publications().size(), c.publications);
        const auto created = host.created();
        // A failed creation adds no number to the list: failing the second call leaves one entry,
        // the device's.
        EXPECT_EQ(created.size(), (c.deviceRegistered ? 1u : 0u) + (c.streamRegistered ? 1u : 0u));
    }
}

TEST_F(CameraPluginLibrary, DevicePropertiesAnswerTheirValuesInEveryScope) {
    initialize();
    struct Entry {
        const char* selector;
        std::uint32_t value;
    };
    // 0xFFFFFFFF is -1 read without a sign; a later test reads "pmnh" as a signed number and gets
    // -1.
    const Entry numbers[] = {{"tran", fourCC("bltn")},
                             {"livn", 1},
                             {"goin", 1},
                             {"gone", 1},
                             {"dflt", 1},
                             {"pmac", 0},
                             {"r422", 0},
                             {"oink", 0xFFFFFFFFu},
                             {"stm#", 101},
                             {"ixna", 0},
                             {"pmnh", 0xFFFFFFFFu}};
    // Eleven selectors in three scopes make 33 reads. The scope must not change the answer.
    for (const auto scope : {fourCC("glob"), fourCC("inpt"), fourCC("outp")})
        for (const auto& entry : numbers) {
            SCOPED_TRACE(entry.selector);
            EXPECT_EQ(get<std::uint32_t>(100, code(entry.selector), scope), entry.value);
        }
    EXPECT_EQ(text(100, fourCC("lmak")), "Sorven Technologies");
    EXPECT_EQ(text(100, fourCC("muid")), "SorvenPluginModel");
    // The value itself is not fixed here, just its length: a UUID in text form has 32 hexadecimal
    // digits and 4 hyphens.
    EXPECT_EQ(text(100, fourCC("uid ")).size(), 36u);

    // Two reads hand out two texts, each the caller's.
    auto* first = get<SorvenRef*>(100, fourCC("lnam"));
    auto* second = get<SorvenRef*>(100, fourCC("lnam"));
    // Both texts are still held at this point. Had the first been released, the second could have
    // been given the same address.
    EXPECT_NE(first, second);
    SorvenRelease(first);
    SorvenRelease(second);
}

TEST_F(CameraPluginLibrary, OnlyTheTwoDeviceFieldsAreSettable) {
    initialize();
    // This field keeps a truth value and not the number: 7 is stored as 1, and 0 clears it again.
    EXPECT_EQ(set<std::uint32_t>(100, fourCC("ixna"), 7), 0);
    EXPECT_EQ(get<std::uint32_t>(100, fourCC("ixna")), 1u);
    EXPECT_EQ(set<std::uint32_t>(100, fourCC("ixna"), 0), 0);
    EXPECT_EQ(get<std::uint32_t>(100, fourCC("ixna")), 0u);
    // Unlike "ixna", this field keeps the number it is given.
    EXPECT_EQ(set<std::int32_t>(100, fourCC("pmnh"), 4242), 0);
    EXPECT_EQ(get<std::int32_t>(100, fourCC("pmnh")), 4242);

    for (const char* selector : {"lnam", "tran", "livn", "stm#", "oink"}) {
        SCOPED_TRACE(selector);
        const auto where = address(code(selector));
        bool settable = true;
        EXPECT_EQ(table->ObjectIsPropertySettable(plugin, 100, &where, &settable), 0);
        EXPECT_FALSE(settable);
    }
    // Setting a property that is not settable reports success and changes nothing, so a host has
    // to ask ObjectIsPropertySettable to tell the difference.
    EXPECT_EQ(set<std::uint32_t>(100, fourCC("stm#"), 5), 0);
    EXPECT_EQ(get<std::uint32_t>(100, fourCC("stm#")), 101u);
}

TEST_F(CameraPluginLibrary, UnknownObjectsSelectorsNullPointersAndShortBuffers) {
    initialize();
    const auto lnam = address(fourCC("lnam"));
    const auto unknown = address(fourCC("zzzz"));
    // The starting values 99 and the byte pattern cannot be mistaken for an answer, so the checks
    // can tell an untouched variable from a written one.
    std::uint32_t size = 99, used = 99;
    std::uint64_t data = 0x1122334455667788u;
    bool settable = true;

    // An unknown object.
    EXPECT_FALSE(table->ObjectHasProperty(plugin, 999, &lnam));
    EXPECT_EQ(table->ObjectIsPropertySettable(plugin, 999, &lnam, &settable), kBadObject);
    EXPECT_EQ(table->ObjectGetPropertyDataSize(plugin, 999, &lnam, 0, nullptr, &size), kBadObject);
    EXPECT_EQ(table->ObjectGetPropertyData(plugin, 999, &lnam, 0, nullptr, 8, &used, &data), kBadObject);
    EXPECT_EQ(table->ObjectSetPropertyData(plugin, 999, &lnam, 0, nullptr, 8, &data), kBadObject);

    // A known object and an unknown selector: nothing written.
    EXPECT_FALSE(table->ObjectHasProperty(plugin, 100, &unknown));
    // On a known object an unknown selector is not an error: the status is 0, and the size of 0 is
    // what tells the host that there is no value.
    EXPECT_EQ(table->ObjectIsPropertySettable(plugin, 100, &unknown, &settable), 0);
    EXPECT_FALSE(settable);
    EXPECT_EQ(table->ObjectGetPropertyDataSize(plugin, 100, &unknown, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(table->ObjectGetPropertyData(plugin, 100, &unknown, 0, nullptr, 8, &used, &data), 0);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(data, 0x1122334455667788u);
    EXPECT_EQ(table->ObjectSetPropertyData(plugin, 100, &unknown, 0, nullptr, 8, &data), 0);

    // Null pointers.
    EXPECT_FALSE(table->ObjectHasProperty(plugin, 100, nullptr));
    // A missing address, or a missing buffer for the value, gets the same status as an unknown
    // object.
    EXPECT_EQ(table->ObjectIsPropertySettable(plugin, 100, nullptr, &settable), kBadObject);
    EXPECT_EQ(table->ObjectGetPropertyDataSize(plugin, 100, nullptr, 0, nullptr, &size), kBadObject);
    EXPECT_EQ(table->ObjectGetPropertyData(plugin, 100, &lnam, 0, nullptr, 8, &used, nullptr), kBadObject);
    EXPECT_EQ(table->ObjectSetPropertyData(plugin, 100, &lnam, 0, nullptr, 4, nullptr), kBadObject);
    // Null is accepted where the plug-in would merely report something back: the settable flag,
    // the size, or the number of bytes used.
    EXPECT_EQ(table->ObjectIsPropertySettable(plugin, 100, &lnam, nullptr), 0);
    EXPECT_EQ(table->ObjectGetPropertyDataSize(plugin, 100, &lnam, 0, nullptr, nullptr), 0);
    EXPECT_EQ(table->ObjectGetPropertyData(plugin, 100, &lnam, 0, nullptr, 8, nullptr, &data), 0);
    // The successful read just above put a reference into data, replacing the pattern, and that
    // reference belongs to the test.
    SorvenRelease(reinterpret_cast<SorvenRef*>(data));

    // Buffers too small for the value: nothing written or read.
    std::uint16_t small = 0xABCD;
    used = 99;
    // The name is handed out as a pointer, which does not fit into two bytes. The call resets the
    // used size from 99 to 0 and leaves the buffer alone.
    EXPECT_EQ(table->ObjectGetPropertyData(plugin, 100, &lnam, 0, nullptr, sizeof small, &used, &small),
              SORVEN_CAMERA_ERROR_BAD_SIZE);
    EXPECT_EQ(small, 0xABCD);
    EXPECT_EQ(used, 0u);
    const auto pmnh = address(fourCC("pmnh"));
    EXPECT_EQ(table->ObjectSetPropertyData(plugin, 100, &pmnh, 0, nullptr, sizeof small, &small),
              SORVEN_CAMERA_ERROR_BAD_SIZE);
    // The refused two-byte write left the field at its initial -1.
    EXPECT_EQ(get<std::int32_t>(100, fourCC("pmnh")), -1);
}

TEST_F(CameraPluginLibrary, DeviceOperationsCheckTheKindOfObject) {
    initialize();
    // The object number alone is not enough, its kind counts too: 101 exists but is a stream, and
    // the plug-in's own object is not a device either.
    EXPECT_EQ(table->DeviceSuspend(plugin, 101), kBadObject);
    EXPECT_EQ(table->DeviceResume(plugin, kPluginID), kBadObject);
    // The two numbers are swapped here, so each names an existing object of the wrong kind.
    EXPECT_EQ(table->DeviceStartStream(plugin, 101, 100), kBadObject);
    EXPECT_EQ(table->DeviceStopStream(plugin, 100, 999), kBadObject);
    // Stopping goes by the stream: device 0 is accepted with a valid stream, while the line above
    // is refused for its stream 999. Stopping a stream that was not started also succeeds.
    EXPECT_EQ(table->DeviceStopStream(plugin, 0, 101), 0);
    EXPECT_EQ(table->DeviceSuspend(plugin, 100), 0);
}

TEST_F(CameraPluginLibrary, StreamDescribesItsFormatRatesAndClock) {
    initialize();
    auto* format = get<SorvenRef*>(101, fourCC("pft "));
    auto* formats = get<SorvenRef*>(101, fourCC("pfta"));
    // The kinds are asserted before the casts below, which would otherwise read a different
    // structure.
    ASSERT_EQ(SorvenRefType(format), SORVEN_REF_TYPE_FORMAT_DESCRIPTION);
    ASSERT_EQ(SorvenRefType(formats), SORVEN_REF_TYPE_ARRAY);
    const auto* description = reinterpret_cast<const SorvenCameraFormatDescription*>(format);
    EXPECT_EQ(description->pixelFormat, fourCC("420f"));
    EXPECT_EQ(description->width, 1920);
    EXPECT_EQ(description->height, 1080);
    const auto* array = reinterpret_cast<const SorvenCameraArray*>(formats);
    ASSERT_EQ(array->count, 1u);
    // The array refers to the very object that the single-format property returned. Each of the
    // two reads gave its own reference, so both are released.
    EXPECT_EQ(array->items[0], format);
    SorvenRelease(formats);
    SorvenRelease(format);

    for (const char* selector : {"nfrt", "nfr#", "mfrt"}) EXPECT_EQ(get<double>(101, code(selector)), 30.0);
    // Minimum and maximum are equal, so 30 frames a second is the one rate on offer.
    const auto range = get<AudioValueRange>(101, fourCC("frrg"));
    EXPECT_EQ(range.minimum, 30.0);
    EXPECT_EQ(range.maximum, 30.0);
    EXPECT_EQ(get<std::uint32_t>(101, fourCC("sdir")), 0u);
    auto* clock = get<SorvenRef*>(101, fourCC("pmcl"));
    ASSERT_EQ(SorvenRefType(clock), SORVEN_REF_TYPE_CLOCK);
    // The name belongs to the clock, so it is read before the clock is released and not released
    // separately.
    EXPECT_EQ(plugin::textOf(reinterpret_cast<SorvenCameraClock*>(clock)->name), "SorvenPlugin clock");
    SorvenRelease(clock);
}

// The counter is atomic because callbacks arrive while the test's own thread polls it. The refCon
// pointer leads back to the log, so two logs can show which registration was called.
struct CallbackLog {
    std::atomic<int> calls{0};
    static void record(std::uint32_t streamID, SorvenCameraSampleBuffer* buffer, void* refCon) {
        EXPECT_EQ(streamID, 101u);
        EXPECT_NE(buffer, nullptr);
        static_cast<CallbackLog*>(refCon)->calls++;
    }
};

TEST_F(CameraPluginLibrary, CopyBufferQueueHandsOutOneQueueAndStoresTheLatestCallback) {
    initialize();
    SorvenCameraBufferQueue* first = nullptr;
    SorvenCameraBufferQueue* second = nullptr;
    CallbackLog a, b;
    // A missing out pointer and an object that is not a stream are both refused, and the second
    // refusal leaves first null.
    EXPECT_EQ(table->StreamCopyBufferQueue(plugin, 101, &CallbackLog::record, &a, nullptr), kBadObject);
    EXPECT_EQ(table->StreamCopyBufferQueue(plugin, 100, &CallbackLog::record, &a, &first), kBadObject);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(table->StreamCopyBufferQueue(plugin, 101, &CallbackLog::record, &a, &first), 0);
    // The second call returns the same queue but replaces the callback together with its refCon,
    // so from here on b is called and a is not.
    EXPECT_EQ(table->StreamCopyBufferQueue(plugin, 101, &CallbackLog::record, &b, &second), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->capacity, 30u);

    // Started only after b has replaced a, so a single call to a would be an error and not a
    // matter of timing.
    ASSERT_EQ(table->DeviceStartStream(plugin, 100, 101), 0);
    ASSERT_TRUE(sorven::test::eventually([&] { return b.calls >= 2; }));
    EXPECT_EQ(a.calls, 0);
    // A null callback stops the callbacks; the queue goes on filling.
    EXPECT_EQ(table->StreamCopyBufferQueue(plugin, 101, nullptr, &b, &second), 0);
    const int callsThen = b.calls;
    const auto countThen = first->Count(first);
    // The queue has to grow by three after the callback was removed; from a count of 2, for
    // example, the wait ends at 5. That shows the stream still running while b has gone quiet.
    ASSERT_TRUE(sorven::test::eventually([&] { return first->Count(first) >= countThen + 3; }));
    EXPECT_LE(b.calls - callsThen, 1);  // one tick may have been under way
    EXPECT_EQ(table->DeviceStopStream(plugin, 100, 101), 0);
    SorvenRelease(&first->base);
    SorvenRelease(&second->base);
}

TEST_F(CameraPluginLibrary, WithoutTheApplicationThePlaceholderIsStampedEveryFrame) {
    initialize();
    SorvenCameraBufferQueue* queue = nullptr;
    // No callback is registered, so the test learns of new frames by polling the queue.
    ASSERT_EQ(table->StreamCopyBufferQueue(plugin, 101, nullptr, nullptr, &queue), 0);
    ASSERT_EQ(table->DeviceStartStream(plugin, 100, 101), 0);
    std::vector<SorvenCameraSampleBuffer*> buffers;
    ASSERT_TRUE(sorven::test::eventually([&] {
        while (auto* buffer = queue->Dequeue(queue)) buffers.push_back(buffer);
        // Draining the queue on each poll keeps it from filling up and being emptied, which would
        // leave a gap in the sequence numbers checked below.
        return buffers.size() >= 5;
    }));
    ASSERT_EQ(table->DeviceStopStream(plugin, 100, 101), 0);
    for (std::size_t n = 0; n < buffers.size(); ++n) {
        const auto* buffer = buffers[n];
        EXPECT_EQ(buffer->sequenceNumber, n);
        // A frame lasts 100 units of 1/3000 second, which is 1/30 second. Frame 3 is therefore
        // stamped 300, a tenth of a second after frame 0.
        EXPECT_EQ(buffer->presentationTime.value, static_cast<std::int64_t>(100 * n));
        EXPECT_EQ(buffer->presentationTime.timescale, 3000);
        EXPECT_EQ(buffer->decodeTime.value, buffer->presentationTime.value);
        EXPECT_EQ(buffer->duration.value, 100);
        EXPECT_EQ(buffer->formatDescription->pixelFormat, fourCC("420f"));
        EXPECT_EQ(buffer->formatDescription->width, 1920);
        ASSERT_EQ(buffer->planeCount, 2u);
        EXPECT_NE(buffer->planes[0].baseAddress, nullptr);
        // A dequeued buffer belongs to the caller, separately from the queue, which is released on
        // its own afterwards.
        SorvenRelease(&buffers[n]->base);
    }
    SorvenRelease(&queue->base);
}

TEST_F(CameraPluginLibrary, AClientThatNeverDequeuesNeverHoldsMoreThanThirtyBuffers) {
    initialize();
    SorvenCameraBufferQueue* queue = nullptr;
    ASSERT_EQ(table->StreamCopyBufferQueue(plugin, 101, nullptr, nullptr, &queue), 0);
    ASSERT_EQ(table->DeviceStartStream(plugin, 100, 101), 0);
    // 30 buffers take a second; the 31st empties the queue and starts over.
    std::uint32_t most = 0;
    bool reset = false;
    ASSERT_TRUE(sorven::test::eventually(
        [&] {
            const auto count = queue->Count(queue);
            // Compared before most is updated, so a reset needs a 30 seen on an earlier poll. With
            // counts of 29, 30 and 1, the second poll sets most to 30 and the third reports the
            // reset. A count of 31 would move most past 30, and the wait would then run out.
            reset = reset || (most == 30 && count < 30);
            most = std::max(most, count);
            return reset;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(most, 30u);
    ASSERT_EQ(table->DeviceStopStream(plugin, 100, 101), 0);
    SorvenRelease(&queue->base);
}

}  // namespace
}  // namespace sorven::camera::test
