// Reading the acknowledgement files: titles in ascending order with their
// own licences, and every way the files can be wrong giving fewer entries
// or empty licences, never an error.
#include <gtest/gtest.h>

#include <mutex>

#include "app/model/uikit/Acknowledgements.h"
#include "kit/core/Log.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Wraps a body in the XML header and plist element. The body goes in as it is, so callers must
// escape markup in their text themselves.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

// An empty argument leaves its key out altogether instead of writing an empty string, which is how
// the tests build entries that lack a title or a file.
std::string entry(const std::string& title, const std::string& file) {
    std::string dict = "<dict>";
    if (!title.empty()) dict += "<key>Title</key><string>" + title + "</string>";
    if (!file.empty()) dict += "<key>File</key><string>" + file + "</string>";
    return dict + "<key>Type</key><string>PSChildPaneSpecifier</string></dict>";
}

std::string index(const std::vector<std::string>& entries) {
    std::string list;
    for (const auto& e : entries) list += e;
    return plist("<dict><key>PreferenceSpecifiers</key><array>" + list + "</array></dict>");
}

// The licence sits under FooterText in the first dictionary of a list. The list's key can be
// changed to show that the reader does not depend on its name.
std::string component(const std::string& licence, const std::string& listKey = "PreferenceSpecifiers") {
    return plist("<dict><key>" + listKey + "</key><array><dict><key>FooterText</key><string>" + licence +
                 "</string><key>Type</key><string>PSGroupSpecifier</string></dict></array></dict>");
}

class AcknowledgementFiles : public testing::Test {
protected:
    // The sink is installed before a test loads anything, so messages logged while reading are
    // caught. It keeps the text of each entry whatever its level.
    void SetUp() override {
        test::configureConstantsForTests();
        watch_ = Log::logs().sink([this](const Log::Entry& e) {
            std::lock_guard lock(mutex_);
            warnings_.push_back(e.message);
        });
    }
    void writeIndex(const std::string& text) { test::writeFile(dir_ / "Acknowledgments.plist", text); }
    void writeComponent(const std::string& name, const std::string& text) {
        test::writeFile(dir_ / "acknowledgements" / (name + ".plist"), text);
    }
    // Each call reads the files from disk again, so a test can replace the index and load once
    // more.
    Acknowledgements load() const {
        return Acknowledgements::load(dir_ / "Acknowledgments.plist", dir_ / "acknowledgements");
    }
    // Returns a copy made under the lock that the sink also takes, so the caller can walk through
    // it while logging goes on.
    std::vector<std::string> warnings() {
        std::lock_guard lock(mutex_);
        return warnings_;
    }

    test::TempDir dir_;
    Cancellable watch_;
    std::mutex mutex_;
    std::vector<std::string> warnings_;
};

TEST_F(AcknowledgementFiles, TitlesAscendWithTheirOwnLicences) {
    // The part after the folder names the component file: "Ack/zlib" leads to
    // acknowledgements/zlib.plist. The entries are deliberately out of order.
    writeIndex(index({entry("Zlib", "Ack/zlib"), entry("Qt", "Ack/qt"), entry("FFmpeg", "Ack/ffmpeg"),
                      entry("Asio", "Ack/asio"), entry("libplist", "Ack/libplist")}));
    writeComponent("zlib", component("zlib licence"));
    writeComponent("qt", component("Qt &amp; its &lt;licences&gt;"));
    writeComponent("ffmpeg", component("LGPL", "Other"));  // any list will do
    // no file for Asio

    const Acknowledgements acks = load();
    // Capitals and small letters alike, as a reader looks a name up.
    EXPECT_EQ(acks.titles(), (std::vector<std::string>{"Asio", "FFmpeg", "libplist", "Qt", "Zlib"}));
    EXPECT_EQ(acks.licence("Qt"), "Qt & its <licences>");
    EXPECT_EQ(acks.licence("FFmpeg"), "LGPL");
    EXPECT_EQ(acks.licence("Zlib"), "zlib licence");
    // A title whose file is missing stays in the list with an empty licence, and a title that was
    // never listed gives the same answer.
    EXPECT_EQ(acks.licence("Asio"), "");
    EXPECT_EQ(acks.licence("Not listed"), "");
}

TEST_F(AcknowledgementFiles, EntriesWithoutTitleOrFolderAreSkippedAndLaterTitlesWin) {
    // Of these six entries two titles survive. The first has no title, the second no file and the
    // third no folder; "Twice" appears two times and keeps its later file, and "Ack/deep/er" is
    // read as deep.plist, its third part being ignored.
    writeIndex(index({entry("", "Ack/untitled"), entry("No file", ""), entry("Flat", "flat"),
                      entry("Twice", "Ack/first"), entry("Twice", "Ack/second"), entry("Deep", "Ack/deep/er")}));
    // The file exists, so "Flat" can only be missing from the titles because of its path.
    writeComponent("flat", component("never read"));
    writeComponent("first", component("first"));
    writeComponent("second", component("second"));
    writeComponent("deep", component("the second part of the path"));

    const Acknowledgements acks = load();
    EXPECT_EQ(acks.titles(), (std::vector<std::string>{"Deep", "Twice"}));
    EXPECT_EQ(acks.licence("Twice"), "second");
    EXPECT_EQ(acks.licence("Deep"), "the second part of the path");
    // The file without a folder is a build fault: logged, not fatal.
    const auto logged = warnings();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& m) {
        return m.find("\"Flat\"") != std::string::npos && m.find("skipped") != std::string::npos;
    }));
}

TEST_F(AcknowledgementFiles, ABadIndexGivesNothing) {
    // Several cases hold a perfectly good Qt entry beside the fault, so one bad value must empty
    // the whole result and not just drop itself. The oversized case is well-formed too: the spaces
    // alone reach the bound, and the tags around them push it over.
    const std::pair<const char*, std::string> cases[] = {
        {"missing", ""},
        {"not a property list", "not a plist at all"},
        {"top level not a dictionary", plist("<array/>")},
        {"a top-level value that is not a list",
         plist("<dict><key>StringsTable</key><string>x</string><key>PreferenceSpecifiers</key><array>" +
               entry("Qt", "Ack/qt") + "</array></dict>")},
        {"no specifiers", plist("<dict><key>Other</key><array/></dict>")},
        {"an entry that is not all text", plist("<dict><key>PreferenceSpecifiers</key><array>" + entry("Qt", "Ack/qt") +
                                                "<dict><key>Title</key><integer>3</integer></dict></array></dict>")},
        {"larger than the bound",
         plist("<dict>" + std::string(Acknowledgements::maxFileBytes, ' ') + "<key>PreferenceSpecifiers</key><array>" +
               entry("Qt", "Ack/qt") + "</array></dict>")},
    };
    // The component is valid for all cases, so an empty result can only come from the index.
    writeComponent("qt", component("Qt"));
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The index of the previous case must go first; for the "missing" case nothing is written
        // in its place.
        std::filesystem::remove(dir_ / "Acknowledgments.plist");
        if (!text.empty()) writeIndex(text);
        EXPECT_TRUE(load().empty());
    }
}

TEST_F(AcknowledgementFiles, ABadComponentFileGivesAnEmptyLicence) {
    writeIndex(index({entry("Broken", "Ack/broken"), entry("No footer", "Ack/nofooter"), entry("Huge", "Ack/huge")}));
    // The three faults are XML that breaks off, a list without FooterText, and a file whose text
    // alone fills the bound before its tags are added.
    writeComponent("broken", "<plist><dict>");
    writeComponent("nofooter", plist("<dict><key>PreferenceSpecifiers</key><array><dict><key>Title</key>"
                                     "<string>t</string></dict></array></dict>"));
    writeComponent("huge", component(std::string(Acknowledgements::maxFileBytes, 'x')));

    const Acknowledgements acks = load();
    // The entries must still be listed. Being fatal, this check also keeps the loop below from
    // passing over an empty list.
    ASSERT_EQ(acks.count(), 3u);
    for (const std::string& title : acks.titles()) EXPECT_EQ(acks.licence(title), "") << title;
}

}  // namespace
}  // namespace sorven
