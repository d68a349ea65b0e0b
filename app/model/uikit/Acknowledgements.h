// The licences of the software the application is built on, as shown by the
// acknowledgements window: titles in ascending order whatever their case,
// each with its licence text. Read from an index property list ("Acknowledgments.plist": a
// dictionary whose "PreferenceSpecifiers" lists {"Title", "File"} entries,
// "File" being "<folder>/<name>") and one property list per component
// ("<name>.plist", the licence under "FooterText" in the first element of
// one of its lists), generated at build time from the Debian copyright
// files of the libraries the application links.
//
// Missing or malformed files never raise an error: a bad index gives no
// entries, a bad or missing component file gives an empty licence. Each file
// is bounded before it is parsed. Immutable once loaded; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorven {

class Acknowledgements {
public:
    static constexpr const char* indexFileName = "Acknowledgments.plist";
    // Where the component files lie, beside the index.
    static constexpr const char* componentFolderName = "acknowledgements";
    // Qt's copyright file, the longest, is about 130 KB.
    static constexpr std::uintmax_t maxFileBytes = std::uintmax_t{4} << 20;

    Acknowledgements() = default;

    // `index` is the index file; component files are looked for in
    // `componentFolder`.
    static Acknowledgements load(const std::filesystem::path& index, const std::filesystem::path& componentFolder);
    // The files that ship with the application (share/sorven).
    static Acknowledgements loadShipped();

    std::size_t count() const { return titles_.size(); }
    bool empty() const { return titles_.empty(); }
    // Ascending order, capitals and small letters alike ("libplist" before
    // "Opus"); titles that differ only in case keep their text order.
    const std::vector<std::string>& titles() const { return titles_; }
    // Empty text for a title without a licence or not listed.
    std::string licence(std::string_view title) const;

private:
    std::map<std::string, std::string, std::less<>> licences_;
    std::vector<std::string> titles_;
};

}  // namespace sorven
