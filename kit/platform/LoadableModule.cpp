/*
 * Checks an ELF library's headers against the file's size before a loader maps it. The public
 * overloads wrap a file or a memory image in a reader callback; the shared check matches the
 * identification bytes with the target, then picks the 32-bit or 64-bit table check. The first
 * problem found is returned as text, and nothing means that every check passed.
 */
#include "kit/platform/LoadableModule.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/platform/RegularFile.h"

// The linker's symbol at the first byte of the ELF header of the object this
// code is linked into (the program, or a library of it).
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace sorven {

namespace {

using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, void* into)>;

// Whether `count` entries of `entrySize` bytes from `offset` end inside a
// file of `fileSize` bytes, without overflowing.
bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize, std::uint64_t fileSize) {
    if (offset > fileSize) return false;
    // Divides rather than multiplies, since `count * entrySize` could wrap. With a file of 1000
    // bytes, offset 936 and entries of 56, 64 / 56 gives 1: one entry fits, two do not. The line
    // above keeps the subtraction from going below zero.
    return entrySize == 0 || count <= (fileSize - offset) / entrySize;
}

std::string cutShort(const std::string& what, std::uint64_t fileSize) {
    return "it is cut short or damaged: " + what + " reaches past the file's end (" + std::to_string(fileSize) +
           " bytes)";
}

// Expects the caller to have matched the file's class with these struct types, because the 32-bit
// and 64-bit layouts differ in size. Each table's extent is checked before its entries are used,
// so the offsets computed from it cannot overflow.
template <class Ehdr, class Phdr, class Shdr>
std::optional<std::string> checkTables(std::uint64_t fileSize, const ReadAt& read, LoadableModule::Target target) {
    Ehdr header;
    if (!fits(0, 1, sizeof header, fileSize) || !read(0, sizeof header, &header))
        return cutShort("its ELF header", fileSize);
    if (header.e_type != ET_DYN) return "it is not a shared library (ELF type " + std::to_string(header.e_type) + ")";
    if (header.e_machine != target.machine)
        return "it is built for another machine (ELF machine " + std::to_string(header.e_machine) +
               ", this program's is " + std::to_string(target.machine) + ")";
    if (header.e_version != EV_CURRENT) return "it has an unknown ELF version";

    if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0)
        return "it is damaged: its program header table is not one a loader can read";
    if (!fits(header.e_phoff, header.e_phnum, sizeof(Phdr), fileSize))
        return cutShort("its program header table", fileSize);

    // An offset of zero means that the file has no section header table, which is accepted.
    if (header.e_shoff != 0) {
        if (header.e_shentsize != sizeof(Shdr))
            return "it is damaged: its section header table is not one a loader can read";
        std::uint64_t sections = header.e_shnum;
        if (sections == 0) {
            // More sections than the header can count: the first entry holds the number.
            Shdr first;
            if (!fits(header.e_shoff, 1, sizeof first, fileSize) || !read(header.e_shoff, sizeof first, &first))
                return cutShort("its section header table", fileSize);
            sections = first.sh_size;
        }
        if (!fits(header.e_shoff, sections, sizeof(Shdr), fileSize))
            return cutShort("its section header table", fileSize);
    }

    bool loadable = false;
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        Phdr segment;
        if (!read(header.e_phoff + i * sizeof(Phdr), sizeof segment, &segment))
            return cutShort("its program header table", fileSize);
        if (segment.p_type == PT_LOAD) {
            loadable = true;
            // The opposite case is normal: memory beyond the file's bytes is zero-filled, as for
            // uninitialised data.
            if (segment.p_filesz > segment.p_memsz)
                return "it is damaged: segment " + std::to_string(i) + " holds more than it maps";
        }
        // Applies to segments of every type, not just loadable ones. One without file bytes is
        // skipped, as its offset then refers to nothing; one at offset 4096 with 1280 bytes needs
        // a file of at least 5376.
        if (segment.p_filesz != 0 && !fits(segment.p_offset, 1, segment.p_filesz, fileSize))
            return cutShort("segment " + std::to_string(i), fileSize);
    }
    if (!loadable) return "it is damaged: it has no loadable segment";
    return std::nullopt;
}

}  // namespace

LoadableModule::Target LoadableModule::thisProgram() {
    return Target{__ehdr_start.e_ident[EI_CLASS], __ehdr_start.e_ident[EI_DATA], __ehdr_start.e_machine};
}

std::optional<std::string> LoadableModule::problemWith(std::uint64_t fileSize, const ReadAt& read, Target target) {
    unsigned char ident[EI_NIDENT];
    if (fileSize == 0) return "it is empty";
    // The order matters: `ident` is compared only after the size check and a successful read have
    // filled it.
    if (fileSize < EI_NIDENT || !read(0, EI_NIDENT, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return "it is not a shared library (no ELF header)";
    if (ident[EI_CLASS] != target.elfClass)
        return "it is built for another machine (ELF class " + std::to_string(ident[EI_CLASS]) + ")";
    // Must precede the table checks, which read multi-byte fields in this program's own byte order
    // without swapping; that is right for the default target.
    if (ident[EI_DATA] != target.byteOrder) return "it is built for another machine (its byte order)";
    if (ident[EI_VERSION] != EV_CURRENT) return "it has an unknown ELF version";
    if (target.elfClass == ELFCLASS64) return checkTables<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(fileSize, read, target);
    return checkTables<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(fileSize, read, target);
}

std::optional<std::string> LoadableModule::problemWith(std::span<const std::byte> image, Target target) {
    return problemWith(
        image.size(),
        [image](std::uint64_t offset, std::size_t size, void* into) {
            // Compares with the bytes left after `offset` instead of adding the two, which could
            // wrap.
            if (offset > image.size() || size > image.size() - offset) return false;
            std::memcpy(into, image.data() + offset, size);
            return true;
        },
        target);
}

std::optional<std::string> LoadableModule::problemWith(const std::filesystem::path& file, Target target) {
    RegularFileFailure failure;
    const auto fd = openRegularFile(file, failure);
    if (!fd) return "it cannot be read: " + failure.reason;
    struct stat status {};
    if (::fstat(fd->get(), &status) != 0) return "it cannot be read: " + std::string(std::strerror(errno));
    // Size and contents come from the same open descriptor, so replacing the file at that path in
    // between cannot mix two files.
    return problemWith(
        static_cast<std::uint64_t>(status.st_size),
        [&fd](std::uint64_t offset, std::size_t size, void* into) {
            auto* at = static_cast<char*>(into);
            while (size > 0) {
                // One call may return fewer bytes than asked, so the loop advances until all have
                // arrived. An interrupted call is retried; end of file, as when the file shrank
                // after `fstat`, counts as a failed read.
                const ssize_t got = ::pread(fd->get(), at, size, static_cast<off_t>(offset));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return false;
                at += got;
                offset += static_cast<std::uint64_t>(got);
                size -= static_cast<std::size_t>(got);
            }
            return true;
        },
        target);
}

}  // namespace sorven
