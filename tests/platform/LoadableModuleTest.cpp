// The check before a library is loaded, on a real one (the C library this
// test runs with): whole, it passes; cut anywhere, emptied, of another
// machine or kind, or with a segment reaching past its end, it is refused
// with its reason, from memory and from a file.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "kit/platform/LoadableModule.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;

// Hands LoadableModule::problemWith the bytes of the C library this process runs with, whole and
// then damaged, and checks the reason it gives. The fixture reads the file anew for each test and
// keeps a separate copy of its ELF header, so offsets come from the undamaged file while a copy is
// being patched. A library that passes yields no value, which problem() turns into an empty
// string; refusals are mostly matched by a fragment of their text. The last test uses the overload
// that takes a path.
std::vector<std::byte> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// The C library's file, as the loader found it for this process.
fs::path cLibrary() {
    Dl_info info{};
    // dladdr finds the loaded object that holds an address and returns zero if there is none;
    // fopen stands here for the C library that defines it.
    EXPECT_NE(::dladdr(reinterpret_cast<void*>(&std::fopen), &info), 0);
    return fs::canonical(info.dli_fname);
}

std::string problem(std::span<const std::byte> image) { return LoadableModule::problemWith(image).value_or(""); }

class LoadableModuleTest : public testing::Test {
protected:
    void SetUp() override {
        library = readAll(cLibrary());
        // Keeps the fixed cuts, up to 4096 bytes, inside the file. A failed ASSERT in SetUp also
        // keeps the test body from running.
        ASSERT_GT(library.size(), 64u * 1024);
        std::memcpy(&header, library.data(), sizeof header);
        ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64) << "the cases below patch a 64-bit library";
    }

    // The library with `patch` applied.
    template <class Patch>
    std::vector<std::byte> patched(Patch patch) const {
        // Damage goes into a copy, so cases do not add up and `library` stays whole.
        auto copy = library;
        patch(copy);
        return copy;
    }

    std::vector<std::byte> library;
    Elf64_Ehdr header{};
};

TEST_F(LoadableModuleTest, AWholeLibraryPassesAndEveryCutOfItIsRefused) {
    EXPECT_EQ(LoadableModule::problemWith(library), std::nullopt);
    EXPECT_EQ(LoadableModule::problemWith(cLibrary()), std::nullopt);

    // Every length short of the whole, at the tables' edges and all along:
    // the section table ends the file, so none passes.
    std::vector<std::size_t> cuts{0, 1, 16, 63, 64, 4096, header.e_shoff, library.size() - 1};
    // 997 is odd, so successive cuts fall at changing offsets from any power-of-two alignment.
    for (std::size_t cut = 997; cut < library.size(); cut += 997) cuts.push_back(cut);
    for (const auto cut : cuts) {
        const auto said = problem(std::span(library).first(cut));
        EXPECT_FALSE(said.empty()) << "cut at " << cut << " of " << library.size();
        // Cuts of 0, 1, 16 and 63 bytes do not hold the 64-byte header, so they need only be
        // refused; from 64 on the reason must be the cut.
        if (cut >= sizeof(Elf64_Ehdr)) EXPECT_NE(said.find("cut short"), std::string::npos) << said;
    }
    EXPECT_EQ(problem({}), "it is empty");
}

TEST_F(LoadableModuleTest, ALibraryOfAnotherKindOrWithASegmentPastItsEndIsRefusedWithItsReason) {
    // Finds the first segment of a type, taking the table's place and count from the unpatched
    // header. The result points into `bytes`, so writing through it patches that copy.
    const auto phdr = [&](std::vector<std::byte>& bytes, int type) -> Elf64_Phdr* {
        for (int i = 0; i < header.e_phnum; ++i) {
            auto* segment = reinterpret_cast<Elf64_Phdr*>(bytes.data() + header.e_phoff + i * sizeof(Elf64_Phdr));
            if (static_cast<int>(segment->p_type) == type) return segment;
        }
        return nullptr;
    };
    struct Case {
        const char* what;
        std::vector<std::byte> image;
        const char* said;
    };
    // At 29 bytes this is shorter than an ELF header, yet the reason must be the absent header.
    const std::string text = "#!/bin/sh\necho not a library\n";
    std::vector<std::byte> script(text.size());
    std::memcpy(script.data(), text.data(), text.size());
    const std::vector<Case> cases{
        {"a script", script, "no ELF header"},
        {"another machine", patched([](auto& b) { reinterpret_cast<Elf64_Ehdr*>(b.data())->e_machine = EM_AARCH64; }),
         "another machine"},
        {"32-bit", patched([](auto& b) { reinterpret_cast<Elf64_Ehdr*>(b.data())->e_ident[EI_CLASS] = ELFCLASS32; }),
         "another machine"},
        {"an executable", patched([](auto& b) { reinterpret_cast<Elf64_Ehdr*>(b.data())->e_type = ET_EXEC; }),
         "not a shared library"},
        {"a dynamic section past the end",
         patched([&](auto& b) { phdr(b, PT_DYNAMIC)->p_offset = library.size() - 8; }), "past the file's end"},
        {"a loadable segment past the end", patched([&](auto& b) {
             auto* load = phdr(b, PT_LOAD);
             // Both sizes grow together because ELF does not let a loadable segment's file size
             // exceed its memory size; only its reach is then wrong.
             load->p_filesz = load->p_memsz = library.size() + 4096;
         }),
         "past the file's end"},
        {"a program header table past the end",
         patched([&](auto& b) { reinterpret_cast<Elf64_Ehdr*>(b.data())->e_phnum = 0xfff0; }), "past the file's end"},
    };
    for (const auto& c : cases) {
        const auto said = problem(c.image);
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    }
}

TEST_F(LoadableModuleTest, AFileCutShortOnDiskIsRefusedBeforeAnythingMapsIt) {
    test::TempDir dir;
    const fs::path cut = dir / "cut.so";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the check opens it.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(library.data()), 4096);
    const auto said = LoadableModule::problemWith(cut);
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("cut short"), std::string::npos) << *said;
    // If the missing file passed, value_or would give an empty string and the search would fail
    // the test.
    EXPECT_NE(LoadableModule::problemWith(dir / "missing.so").value_or("").find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace sorven
