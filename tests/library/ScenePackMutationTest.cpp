// A bounded mutation loop over a valid scene pack: whatever the bytes, the
// import either brings in one package or fails with one of its texts, and
// nothing is ever written outside the library. Run under the sanitizer
// preset it also shows the archive handling free of memory errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "kit/scenes/library/MediaLibrary.h"
#include "library/LibraryTestSupport.h"

using namespace sorven;
namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

using test::readFile;

bool knownFailure(const std::string& message) {
    for (const char* text : {"No file found", "Extracted file is not .sorven file"})
        if (message == text) return true;
    for (const char* prefix :
         {"Error unzipping downloaded scene pack: ", "Error moving extracted scene pack to Media Library: "})
        if (message.rfind(prefix, 0) == 0) return true;
    return false;
}

// Mutations of a valid archive. Blind byte changes mostly break the archive
// where it is read first (its directory); the structured ones keep it
// readable so the entry checks and the unpacking are reached: names changed
// in every header that holds them, size and CRC fields changed alike in the
// local and the central header, file types changed in the central
// directory's attributes, and the stored data itself changed.
class Mutator {
public:
    explicit Mutator(Bytes seed) : seed_(std::move(seed)) {
        for (auto at = seed_.find("PK\x03\x04"); at != Bytes::npos; at = seed_.find("PK\x03\x04", at + 4))
            locals_.push_back(at);
        for (auto at = seed_.find("PK\x01\x02"); at != Bytes::npos; at = seed_.find("PK\x01\x02", at + 4))
            centrals_.push_back(at);
    }

    std::size_t entries() const { return std::min(locals_.size(), centrals_.size()); }

    Bytes next() {
        Bytes bytes = seed_;
        const int changes = pick(1, 3);
        for (int i = 0; i < changes && !bytes.empty(); ++i) {
            switch (pick(0, 9)) {
                case 0: bytes[at(bytes)] ^= static_cast<char>(1 << pick(0, 7)); break;
                case 1: bytes.resize(at(bytes)); break;
                case 2: bytes.insert(at(bytes), bytes.substr(at(bytes), static_cast<std::size_t>(pick(1, 64)))); break;
                case 3: bytes.erase(at(bytes), static_cast<std::size_t>(pick(1, 16))); break;
                case 4:
                case 5: renameEverywhere(bytes); break;
                case 6: changeHeaderField(bytes); break;
                case 7: changeFileType(bytes); break;
                default: changeData(bytes); break;
            }
        }
        return bytes;
    }

private:
    void renameEverywhere(Bytes& bytes) {
        static const std::vector<std::string> names = {"Seed.sorven/proj.data", "Seed.sorven/Media/cover.png",
                                                       "Seed.sorven/Media/notes.txt", "Seed.sorven/"};
        static const std::string alphabet = std::string("/.\\:*") + '\0' + "\xff" + "a";
        const std::string& name = names[index(names.size())];
        std::string renamed = name;
        for (int i = pick(1, 3); i > 0; --i) renamed[index(name.size())] = alphabet[index(alphabet.size())];
        for (auto pos = bytes.find(name); pos != Bytes::npos; pos = bytes.find(name, pos + name.size()))
            bytes.replace(pos, name.size(), renamed);
    }

    // The CRC, compressed or unpacked size of one entry, alike in both of its
    // headers (offsets 14/18/22 in a local header, 16/20/24 in the central one).
    void changeHeaderField(Bytes& bytes) {
        const std::size_t entry = index(entries()), field = index(3);
        const std::uint32_t value =
            pick(0, 1) ? static_cast<std::uint32_t>(pick(0, 1 << 30)) * 4u : static_cast<std::uint32_t>(pick(0, 200));
        put32(bytes, locals_[entry] + 14 + 4 * field, value);
        put32(bytes, centrals_[entry] + 16 + 4 * field, value);
    }

    // The Unix file type in the central header's external attributes.
    void changeFileType(Bytes& bytes) {
        static const std::uint32_t types[] = {0140000, 0120000, 0100000, 060000, 040000, 020000, 010000, 0};
        put32(bytes, centrals_[index(entries())] + 38, (types[index(8)] | 0644u) << 16);
        if (pick(0, 1)) bytes[centrals_[index(entries())] + 5] = 3;  // made on Unix
    }

    void changeData(Bytes& bytes) {
        const std::size_t entry = index(entries());
        const std::size_t start = locals_[entry] + 30;
        const std::size_t end = entry + 1 < locals_.size() ? locals_[entry + 1] : centrals_.front();
        if (end > start) bytes[start + index(end - start)] ^= static_cast<char>(1 << pick(0, 7));
    }

    static void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
        if (at + 4 > bytes.size()) return;
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::size_t index(std::size_t size) { return static_cast<std::size_t>(pick(0, static_cast<int>(size) - 1)); }
    std::size_t at(const Bytes& bytes) { return index(bytes.size()); }

    Bytes seed_;
    std::vector<std::size_t> locals_, centrals_;
    std::mt19937 random_{20240501};
};

}  // namespace

TEST(ScenePackMutationTest, MutatedPacksImportAPackageOrFailCleanly) {
    test::TempDir dir;
    test::makeScenePacks(dir / "packs", dir / "target");
    const fs::path root = dir / "library";
    MediaLibrary library([root] { return root; });
    const Bytes seed = readFile(dir / "packs" / "seed.zip");
    ASSERT_TRUE(library.extractDownloadedScenePack(dir / "packs" / "seed.zip").ok());
    fs::remove_all(root / "Seed_001.sorven");

    Mutator mutator(seed);
    ASSERT_EQ(mutator.entries(), 4u);
    int imported = 0;
    std::map<std::string, int> failures;
    for (int round = 0; round < 2000; ++round) {
        const Bytes bytes = mutator.next();
        std::ofstream(dir / "mutated.zip", std::ios::binary | std::ios::trunc) << bytes;
        const ScenePackResult result = library.extractDownloadedScenePack(dir / "mutated.zip");
        if (result.ok()) {
            ++imported;
            EXPECT_EQ(result.url().parent_path(), root) << "round " << round;
            struct stat info {};
            EXPECT_TRUE(::lstat(result.url().c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << "round " << round;
            fs::remove_all(result.url());
        } else {
            ASSERT_TRUE(knownFailure(result.message())) << "round " << round << ": " << result.message();
            ++failures[result.message().substr(0, 40)];
        }
        library.clearDownloadFolder();
        for (const auto& left : test::treeOf(library.temporaryDownloadFolder()))
            ASSERT_EQ(left.front(), '.') << "round " << round << ": " << left;  // only hidden entries stay
    }
    // Nothing outside the library folder but the packs and the mutated copy.
    for (const auto& item : test::treeOf(dir.path()))
        EXPECT_TRUE(item.rfind("library", 0) == 0 || item.rfind("packs", 0) == 0 || item == "mutated.zip") << item;
    std::cout << imported << " mutated packs imported" << std::endl;
    for (const auto& [text, count] : failures) std::cout << count << " x " << text << std::endl;
}
