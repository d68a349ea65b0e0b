// Whether a shared library can be handed to the dynamic loader without the
// loader touching bytes the file does not have. The loader maps a library's
// segments as its program headers say and reads them as it relocates: a
// file cut short (a full disk, an interrupted copy) maps pages past its end,
// and the first read of one ends the process with SIGBUS before the loader
// can refuse anything. So before it is loaded, the whole file is checked:
// its ELF header, its program and section header tables and every segment
// lie inside the file, and it is a shared library of this program's class,
// byte order and machine (a file of another kind is refused with its reason
// rather than the loader's).
//
// The section header table sits at a library's end, so a library cut
// anywhere is refused. A file of full length whose bytes were damaged in
// place is not what a short copy leaves, and is not looked for here: a
// loader that must refuse one compares the file with a digest made when it
// was built.
//
// Any thread; reads only the headers, never the segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace sorven {

class LoadableModule {
public:
    // What a library must be built for to load here (ELF's EI_CLASS,
    // EI_DATA and e_machine).
    struct Target {
        std::uint8_t elfClass = 0;
        std::uint8_t byteOrder = 0;
        std::uint16_t machine = 0;
    };
    // The target this program itself was built for, from its own ELF header.
    static Target thisProgram();

    // Why the file cannot be loaded, in words for the log; nothing when it can.
    static std::optional<std::string> problemWith(const std::filesystem::path& file, Target target = thisProgram());
    // The same for a whole file's bytes.
    static std::optional<std::string> problemWith(std::span<const std::byte> image, Target target = thisProgram());

private:
    // Copies `size` bytes at `offset` into `into`: false when the file has fewer.
    using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, void* into)>;
    static std::optional<std::string> problemWith(std::uint64_t fileSize, const ReadAt& read, Target target);
};

}  // namespace sorven
