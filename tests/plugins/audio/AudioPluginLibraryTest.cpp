// libsorven-audio.so as a host loads it: one exported symbol, a factory that
// answers only the audio server plug-in type (and may be asked again), and
// the icon installed beside the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/platform/Uuid.h"
#include "plugins/audio/interface/SorvenAudioDriver.h"
#include "plugins/common/FourCC.h"
#include "plugins/common/Ref.h"
#include "support/TestSupport.h"

namespace sorven::audio {
namespace {

using plugin::fourCC;

// Text that does not parse marks the test as failed but still returns a value, since a function
// with a result cannot use the ASSERT macros.
SorvenUUIDBytes uuid(const char* text) {
    SorvenUUIDBytes bytes{};
    auto parsed = parseUuid(text);
    EXPECT_TRUE(parsed);
    if (parsed) std::memcpy(bytes.bytes, parsed->data(), 16);
    return bytes;
}

// Loads the built library before each test and looks up its factory by name, as a host would. A
// failed ASSERT in SetUp keeps the test body from running with a null library or factory.
class AudioPluginLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        path = sorven::test::binaryDirectory().parent_path() / "lib" / "libsorven-audio.so";
        // RTLD_NOW resolves the library's function references at load, so a missing one fails here
        // and not at its first call. RTLD_LOCAL keeps its symbols from being used to resolve those
        // of libraries loaded later.
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        create = reinterpret_cast<SorvenAudio_CreateFunction>(::dlsym(library, "SorvenAudio_Create"));
        ASSERT_NE(create, nullptr);
    }
    // The library stays loaded: the driver it made lives as long as the process.

    std::filesystem::path path;
    void* library = nullptr;
    SorvenAudio_CreateFunction create = nullptr;
};

TEST_F(AudioPluginLibrary, ExportsOnlyItsFactory) {
    // The library's dynamic symbol table, as binutils reads it.
    const std::string command = "nm -D --defined-only '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // The name is the last field of the line: "0000000000001139 T SorvenAudio_Create" gives
        // "SorvenAudio_Create". Without a space, rfind returns npos, adding 1 wraps to 0, and the
        // whole line is kept.
        names.push_back(text.substr(text.rfind(' ') + 1));
    }
    // A non-zero status means nm was not found or could not read the library, which is reported
    // apart from a wrong list of names.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(names, std::vector<std::string>{"SorvenAudio_Create"});
}

TEST_F(AudioPluginLibrary, FactoryAnswersOnlyTheAudioServerPluginType) {
    // A null type is answered with null, like an unknown one.
    EXPECT_EQ(create(nullptr, nullptr), nullptr);
    // The driver's own interface UUID is among the refused ones: the factory is asked for a
    // plug-in type, and the interface is asked for later through QueryInterface on the result.
    for (const char* other : {SORVEN_AUDIO_DRIVER_INTERFACE_UUID, SORVEN_UNKNOWN_INTERFACE_UUID,
                              "443ABAB8-E7B3-491A-B985-BEB9187030DC", "00000000-0000-0000-0000-000000000000"}) {
        const auto type = uuid(other);
        EXPECT_EQ(create(nullptr, &type), nullptr) << other;
    }
    const auto type = uuid(SORVEN_AUDIO_PLUGIN_TYPE_UUID);
    SorvenAudioDriverRef first = create(nullptr, &type);
    ASSERT_NE(first, nullptr);
    // Asked again in the same process: the same driver, logging not set up twice.
    EXPECT_EQ(create(nullptr, &type), first);

    void* asked = nullptr;
    EXPECT_EQ((*first)->QueryInterface(const_cast<void*>(static_cast<const void*>(first)),
                                       uuid(SORVEN_AUDIO_DRIVER_INTERFACE_UUID), &asked),
              0);
    // The driver interface is the object the factory returned, so the query must give the same
    // pointer and not a second object.
    EXPECT_EQ(asked, static_cast<const void*>(first));
    EXPECT_EQ((*first)->version, SORVEN_AUDIO_DRIVER_INTERFACE_VERSION);
    EXPECT_EQ((*first)->_reserved, nullptr);
}

TEST_F(AudioPluginLibrary, TheDeviceIconIsTheFileInstalledBesideTheLibrary) {
    const auto type = uuid(SORVEN_AUDIO_PLUGIN_TYPE_UUID);
    SorvenAudioDriverRef driver = create(nullptr, &type);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ((*driver)->Initialize(driver, nullptr), 0);
    const SorvenPropertyAddress address{fourCC("icon"), SORVEN_AUDIO_SCOPE_GLOBAL, 0};
    SorvenRef* url = nullptr;
    std::uint32_t used = 0;
    // The answer is a reference written into url, so the buffer size passed is that of the
    // pointer, not of the text.
    ASSERT_EQ((*driver)->GetPropertyData(driver, 3, 0, &address, 0, nullptr, sizeof url, &used, &url), 0);
    // Takes over the reference the driver handed out and releases it at the end of the test, so
    // url stays readable for the checks below.
    auto owned = plugin::RefPtr::adopt(url);
    // Symbolic links in the library's path are resolved before its folder is taken, as the
    // expected URL names the real location.
    const auto icon = std::filesystem::canonical(path).parent_path() / "icon.png";
    EXPECT_EQ(plugin::textOf(url), "file://" + icon.string());
    EXPECT_TRUE(std::filesystem::is_regular_file(icon));
}

}  // namespace
}  // namespace sorven::audio
