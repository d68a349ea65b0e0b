// The library's interactor and presenter headless: a real library folder on
// disk, the real file signer, and the account client against the scripted
// server on loopback; the debounce on a virtual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "account/AccountTestSupport.h"
#include "app/library/presenter/LibraryFileActions.h"
#include "app/library/presenter/LibraryGridColumns.h"
#include "app/library/presenter/LibraryInteractor.h"
#include "app/library/presenter/LibraryPresenter.h"
#include "app/library/presenter/LibraryUploadArea.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/http/HttpClient.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/scenes/library/LibraryFolder.h"
#include "kit/timeline/signing/FileSigner.h"
#include "tests/app/library/LibraryTestSupport.h"

namespace sorven::library {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Bare file names in sorted order, so a comparison does not depend on the order in which the
// folder was listed.
std::vector<std::string> names(const std::vector<RecordingLibrary::File>& files) {
    std::vector<std::string> result;
    for (const auto& file : files) result.push_back(fs::path(file.path).filename().string());
    std::sort(result.begin(), result.end());
    return result;
}

// One upload as the scripted server lists it. The signature is what ties an upload to a local
// movie; the hash ends its share link.
json uploaded(const std::string& hash, const std::string& signature) {
    return {{"hash", hash}, {"shareUrl", "https://share.invalid/v/" + hash}, {"signature", signature}};
}

// One library module without its widgets, on the process's main loop.
class LibraryModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useLibraryTestConfiguration(); }

    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(test::AccountServer::available(), "account test server (ctest fixture)");
    }

    // Both objects live on the main loop, so they are released there, the presenter before the
    // interactor it holds. This happens before the fixture's members go, to which the interactor
    // was given plain pointers.
    void TearDown() override {
        test::onMain([&] {
            presenter.reset();
            interactor.reset();
        });
    }

    // `endpoint`: the account service's address, the test server's unless given.
    void start(const std::vector<json>& routes, std::optional<std::string> endpoint = std::nullopt) {
        // Scripted first, because the interactor may send its first request as soon as it is wired
        // up.
        server.script(routes);
        library = test::makeFixtureLibrary(root.path(), false);
        folder = std::make_shared<LibraryFolder>(root.path());
        API::Environment wiring;
        wiring.apiEndpoint = endpoint.value_or(server.base());
        wiring.apiVersion = "v1";
        wiring.storeNewTokens = [](const NewTokens&) {};
        api = std::make_unique<SorvenAPI>(HttpClient::shared(), MainLoop::shared(), wiring);
        // Wiring runs as one block on the main loop, so no callback delivered there can see a
        // half-connected module.
        test::onMain([&] {
            LibraryInteractor::Environment e;
            e.main = &MainLoop::shared();
            e.worker = &worker;
            // Still holds a null folder at this point; the real one is published at the end of
            // this block.
            e.folders = folders.publisher();
            e.rootURL = [this] { return root.path(); };
            // Signs with the real signer, so the signatures in these tests come from the fixture
            // files' contents.
            e.signature = [](const fs::path& file) { return FileSigner::shared().getFileSignature(file); };
            e.api = api.get();
            // Always signed in, so whether a movie offers its upload depends on its signature and
            // earlier uploads.
            e.isSignedIn = [] { return true; };
            e.accessToken = [] { return std::nullopt; };
            e.shareEndpoint = "https://share.invalid/v";
            e.directLoginEndpoint = "https://accounts.invalid/direct";
            e.events = &events;
            e.dialogs = &dialogs;
            e.workspace = &workspace;
            interactor = LibraryInteractor::make(std::move(e), notificationCenter);
            LibraryPresenter::Environment p;
            p.main = &MainLoop::shared();
            p.events = &events;
            presenter = std::make_shared<LibraryPresenter>(std::move(p), interactor);
            // The presenter gets its view before it is told that the view loaded.
            presenter->setView(view);
            presenter->viewDidLoad();
            interactor->setPresenter(presenter);
            // Publishing the folder comes last, when interactor, presenter and view are connected,
            // so the listing passes through the whole chain.
            folders = folder;
        });
    }

    // Runs the main loop until sections appear. They are empty at the start, so a non-empty value
    // means the files were listed and the debounced rebuild has run.
    bool waitForLibrary() {
        return test::runMainUntil([&] { return !presenter->sectionsToDisplay.get().empty(); });
    }

    test::AccountServer server;
    test::TempDir root;
    test::FixtureLibrary library;
    std::shared_ptr<LibraryFolder> folder;
    // The test's handle on the interactor's folder input; assigning to it delivers a new folder.
    Published<std::shared_ptr<LibraryFolder>> folders{nullptr};
    DispatchQueue worker{"co.sorven.Library.signatures.test"};
    std::unique_ptr<SorvenAPI> api;
    test::RecordingEvents events;
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    std::shared_ptr<test::RecordingLibraryView> view = std::make_shared<test::RecordingLibraryView>();
    SorvenNotificationCenter notificationCenter;
    // Declared after everything the interactor points to, so that even without TearDown the
    // members are destroyed in a workable order.
    std::shared_ptr<LibraryInteractor> interactor;
    std::shared_ptr<LibraryPresenter> presenter;
};

TEST_F(LibraryModuleTest, TheFixtureLibraryListsItsProjectsMoviesAndPicturesInOneSectionOfToday) {
    // An empty upload list, so no movie can count as already uploaded.
    start({test::route("GET", "/v1/upload", {{{"json", {{"items", json::array()}}}}})});
    ASSERT_TRUE(waitForLibrary());
    EXPECT_EQ(names(interactor->files.get()),
              (std::vector<std::string>{"Clip.mp4", "Demo.sorven", "Other.mp4", "Shot.png"}));
    // Signatures are keyed by the full path, and the unsigned movie has no entry at all rather
    // than an empty one.
    const auto signatures = interactor->videoSignatures.get();
    ASSERT_EQ(signatures.size(), 1u);
    EXPECT_EQ(signatures.begin()->first, library.signedMovie.string());

    const auto sections = presenter->sectionsToDisplay.get();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, "Today");
    ASSERT_EQ(sections[0].projects.size(), 1u);
    EXPECT_EQ(sections[0].projects[0].titleLabel, "Demo");
    EXPECT_EQ(sections[0].projects[0].id, library.project.string());
    ASSERT_EQ(sections[0].videos.size(), 2u);
    ASSERT_EQ(sections[0].images.size(), 1u);
    EXPECT_EQ(sections[0].images[0].titleLabel, "Shot");
    EXPECT_FALSE(sections[0].images[0].shouldShowUploadButton);
    for (const auto& video : sections[0].videos) {
        // Signed in: only the signed movie offers the upload.
        EXPECT_EQ(video.shouldShowUploadButton, video.id == library.signedMovie.string()) << video.id;
        EXPECT_TRUE(video.shouldEnableUploadButton);
        EXPECT_FALSE(video.uploadedVideoURL);
    }
    // The listing may be reported more than once while it settles, so only the last event is
    // compared.
    const auto changed = events.named("library_files_changed");
    ASSERT_FALSE(changed.empty());
    // The total is the sum of the kinds, 1 + 2 + 1. The casts matter because a property value
    // compares by its type as well as its number.
    EXPECT_EQ(changed.back(), (AnalyticsProperties{{"total_files", std::int64_t(4)},
                                                   {"projects", std::int64_t(1)},
                                                   {"video", std::int64_t(2)},
                                                   {"image", std::int64_t(1)}}));
}

TEST_F(LibraryModuleTest, UploadingTheSignedMovieSendsTheFileThenItsMetadataAndKeepsTheLink) {
    start({test::route("GET", "/v1/upload", {{{"json", {{"items", json::array()}}}}}),
           test::route("POST", "/v1/upload", {{{"json", {{"hash", "h1"}}}}})});
    ASSERT_TRUE(waitForLibrary());
    auto item = std::make_shared<LibraryItemState>(library.signedMovie.string());
    // Called on the main loop, as the view would do it; the item carries the progress and the link
    // back to the caller.
    test::onMain([&] { presenter->uploadVideo(library.signedMovie.string(), item); });
    // Either state will do, since a quick server may have answered before this line is reached.
    EXPECT_TRUE(item->uploadProgress() || item->uploadedFileURL()) << "the upload shows as started at once";
    ASSERT_TRUE(test::runMainUntil([&] { return item->uploadedFileURL().has_value(); }));
    EXPECT_EQ(*item->uploadedFileURL(), "https://share.invalid/v/h1");
    EXPECT_FALSE(item->uploadProgress());

    const auto sent = server.requests("POST", "/v1/upload");
    ASSERT_EQ(sent.size(), 1u);
    // The order counts: the file is the first part and its metadata the second.
    const auto& parts = sent[0]["parts"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["filename"], "Clip.mp4");
    EXPECT_EQ(parts[0]["contentType"], "video/mp4");
    // Comparing digests shows that the server received the movie's exact bytes, not just its name.
    EXPECT_EQ(parts[0]["sha256"], test::sha256Hex(library.signedMovie));
    EXPECT_EQ(parts[1]["name"], "metadata");
    const auto metadata = json::parse(parts[1]["text"].get<std::string>());
    // The signature sent must be the one the interactor already published for this path.
    EXPECT_EQ(metadata["signature"], interactor->videoSignatures.get().at(library.signedMovie.string()));
    EXPECT_EQ(metadata["fileSize"], fs::file_size(library.signedMovie));
    EXPECT_TRUE(metadata.contains("duration"));
    // Exactly signature, fileSize and duration; a further field would have to be added here on
    // purpose.
    EXPECT_EQ(metadata.size(), 3u);
    const auto upload = events.named("library_file_upload");
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_EQ(std::get<std::string>(upload[0].at("name")), "Clip.mp4");
}

TEST_F(LibraryModuleTest, AnUnsignedMovieIsRefusedWithoutARequest) {
    // The POST route is scripted although it must stay unused, so a missing route cannot be the
    // reason that no upload arrives.
    start({test::route("GET", "/v1/upload", {{{"json", {{"items", json::array()}}}}}),
           test::route("POST", "/v1/upload", {{{"json", {{"hash", "h1"}}}}})});
    ASSERT_TRUE(waitForLibrary());
    // Installed after the library has loaded, so that messages from starting up stay out of the
    // capture.
    test::LogCapture logs;
    auto item = std::make_shared<LibraryItemState>(library.unsignedMovie.string());
    test::onMain([&] { presenter->uploadVideo(library.unsignedMovie.string(), item); });
    // Checked without waiting: the refusal reaches the view before uploadVideo returns.
    EXPECT_EQ(view->uploadFailures, std::vector<std::string>{library.unsignedMovie.string()});
    EXPECT_FALSE(item->uploadProgress());
    EXPECT_FALSE(item->uploadedFileURL());
    const auto messages = logs.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Attempt to upload unsigned video"), messages.end());
    EXPECT_TRUE(server.requests("POST", "/v1/upload").empty());
}

TEST_F(LibraryModuleTest, PagesFollowNextAndASignInClearsTheFormerUsersUploads) {
    // Matches no fixture file, so these uploads only exercise the paging.
    const std::string signature = "sig-of-another-file";
    // The first answer points to page 2 and the second has no next, which ends the paging after
    // two requests.
    start({test::route("GET", "/v1/upload",
                       {{{"json", {{"items", {uploaded("p1", signature)}}, {"next", 2}}}},
                        {{"json", {{"items", {uploaded("p2", signature)}}}}}})});
    ASSERT_TRUE(test::runMainUntil([&] { return interactor->uploadedVideos.get().size() == 2; }));
    const auto pages = server.requests("GET", "/v1/upload");
    ASSERT_EQ(pages.size(), 2u);
    // The first request carries no page number; the second repeats the value the server gave.
    EXPECT_EQ(pages[0]["query"], "");
    EXPECT_EQ(pages[1]["query"], "next=2");

    bool clearedAtOnce = false;
    // Signing in and looking at the list happen in one turn of the main loop, so no new answer can
    // slip in between. The list is therefore seen empty only if the sign-in itself clears it.
    test::onMain([&] {
        notificationCenter.notify<UserLoggedStateChanges>([](UserLoggedStateChanges& o) { o.userLoggedIn(User{}); });
        clearedAtOnce = interactor->uploadedVideos.get().empty();
    });
    EXPECT_TRUE(clearedAtOnce);
    // The server repeats its last page for the new user: only that arrives.
    ASSERT_TRUE(test::runMainUntil([&] { return interactor->uploadedVideos.get().size() == 1; }));
    // Had the former user's uploads survived, p1 would still be in the list beside p2.
    EXPECT_EQ(interactor->uploadedVideos.get()[0].hash, "p2");
    EXPECT_TRUE(interactor->isLoggedIn.get());
}

// Offline the uploads' information does not come: usual, so a warning and
// not an error, and the library still lists its files.
TEST_F(LibraryModuleTest, UnreachableVideoInformationIsAWarningNotAnError) {
    // A loopback port nobody listens on.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    // The zeroed address has port 0, which asks the system for any free port; getsockname then
    // tells which one it chose. Closing the socket leaves that port without a listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    // Has to be in place before start, since the failing request begins there.
    test::LogCapture logs;
    // The port comes back in network byte order, hence ntohs.
    start({}, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    ASSERT_TRUE(waitForLibrary());
    // Counts the captured entries of one level that speak of the video information, leaving out
    // unrelated messages.
    auto said = [&](Log::Level level) {
        std::size_t count = 0;
        for (const auto& entry : logs.entries())
            if (entry.level == level && entry.message.find("Video info") != std::string::npos) ++count;
        return count;
    };
    // The failure arrives asynchronously, so the test waits for the warning first; only then does
    // a count of zero errors mean something.
    ASSERT_TRUE(test::runMainUntil([&] { return said(Log::Level::warning) > 0; })) << "nothing said";
    EXPECT_EQ(said(Log::Level::error), 0u);
}

TEST_F(LibraryModuleTest, PagingStopsWhenNextDoesNotMoveOn) {
    // A next of 1 in answer to the first request is no progress, whereas the 2 in the paging test
    // is. Following it would ask for the same page for ever.
    start({test::route("GET", "/v1/upload", {{{"json", {{"items", {uploaded("p1", "s")}}, {"next", 1}}}}})});
    ASSERT_TRUE(test::runMainUntil([&] { return interactor->uploadedVideos.get().size() == 1; }));
    // Gives a mistaken second request time to be sent before the requests are counted.
    ASSERT_TRUE(waitForLibrary());
    EXPECT_EQ(server.requests("GET", "/v1/upload").size(), 1u);
}

// Four inputs changing within 0.1 s rebuild the sections once.
TEST(LibraryPresenter, ChangesWithinTheDebounceGiveOneRebuild) {
    // Time moves only through advance, which makes the limits below exact to the millisecond.
    VirtualExecutor main;
    SorvenNotificationCenter notificationCenter;
    // Never sends a folder, so the inputs change only where the test assigns them.
    PassthroughSubject<std::shared_ptr<LibraryFolder>> noFolder;
    LibraryInteractor::Environment e;
    e.main = &main;
    e.folders = noFolder.eraseToAnyPublisher();
    auto interactor = LibraryInteractor::make(std::move(e), notificationCenter);
    LibraryPresenter::Environment p;
    p.main = &main;
    auto presenter = std::make_shared<LibraryPresenter>(std::move(p), interactor);
    int publications = 0;
    // Subscribed before the view loads, so the count includes the current empty value that a new
    // subscriber gets at once.
    auto counting = presenter->sectionsToDisplay.publisher().sink([&](const auto&) { ++publications; });
    presenter->viewDidLoad();
    // Longer than the 100 ms debounce, so the first rebuild is over before the counting that
    // matters begins.
    main.advance(150ms);
    const int afterStart = publications;
    EXPECT_EQ(afterStart, 2) << "the empty start, then the first rebuild";

    const auto now = std::chrono::system_clock::now();
    // The path need not exist; the extension is enough to sort the entry among the pictures.
    interactor->files = std::vector<RecordingLibrary::File>{{"/nowhere/a.png", 1, now}};
    main.advance(30ms);
    interactor->uploadedVideos = std::vector<UploadedVideo>{UploadedVideo{"h", "https://x/h", "s", {}, {}}};
    main.advance(30ms);
    interactor->videoSignatures = LibraryInteractor::Signatures{{"/nowhere/b.mp4", "s"}};
    main.advance(30ms);
    interactor->isLoggedIn = true;
    // The inputs changed at 0, 30, 60 and 90 ms, each restarting the wait. At 189 ms nothing may
    // have been published; the next millisecond completes 100 ms after the last change.
    main.advance(99ms);
    EXPECT_EQ(publications, afterStart);
    main.advance(1ms);
    EXPECT_EQ(publications, afterStart + 1);
    // Only the file makes a section: the upload and the signature match nothing listed and add no
    // entry.
    ASSERT_EQ(presenter->sectionsToDisplay.get().size(), 1u);
    EXPECT_EQ(presenter->sectionsToDisplay.get()[0].images.size(), 1u);

    // The interactor follows sign-ins for as long as its presenter lives.
    EXPECT_TRUE(notificationCenter.isObserver<UserLoggedStateChanges>(interactor.get()));
    counting.cancel();
    // The interactor is still held by this test, so its leaving the notification center follows
    // from the presenter's end and not from its own.
    presenter.reset();
    EXPECT_FALSE(notificationCenter.isObserver<UserLoggedStateChanges>(interactor.get()));
}

TEST(LibraryPresenter, SectionsAreTitledFromTheRebuildsOwnDate) {
    test::useLibraryTestConfiguration();
    test::TempDir root;
    const auto reference = std::chrono::system_clock::now();
    // Dates are given as an age before the fixed reference, so the test does not depend on the
    // clock moving on between calls.
    const auto file = [&](const std::string& name, std::chrono::hours age) {
        test::writeFile(root / name, "x");
        return RecordingLibrary::File((root / name).string(), 1, reference - age);
    };
    // No interactor is needed, since makeSections takes all its inputs as arguments.
    LibraryPresenter presenter(LibraryPresenter::Environment{.main = &MainLoop::shared()}, nullptr);
    const auto sections = presenter.makeSections({file("new.png", 0h), file("old.png", 72h)}, {}, {}, false, reference);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].title, "Today");
    // 72 hours before the reference is past yesterday but still within seven days.
    EXPECT_EQ(sections[1].title, "Previous 7 days");
    // A week later the same files fall in other periods: nothing kept from before.
    const auto later = presenter.makeSections({file("new.png", 0h)}, {}, {}, false, reference + 24h * 8);
    ASSERT_EQ(sections.size(), 2u);
    // Seen eight days on, the file that was under "Today" is older than seven days, so it moves to
    // the 30-day period.
    EXPECT_EQ(later[0].title, "Previous 30 days");
}

TEST(LibraryPresenter, VideoModelsTellUploadsLimitsDurationsAndThumbnails) {
    test::TempDir root;
    const auto now = std::chrono::system_clock::now();
    // Makes a file of the given size on disk and lists it under one shared date, so that all
    // movies land in a single section.
    const auto movie = [&](const std::string& name, std::uintmax_t size) {
        test::writeFile(root / name, "");
        fs::resize_file(root / name, size);  // sparse: costs no disk
        return RecordingLibrary::File((root / name).string(), size, now);
    };
    LibraryPresenter::Environment e;
    e.main = &MainLoop::shared();
    // Every movie is said to last 90 seconds, so the empty files never have to be decoded.
    e.movieDuration = [](const fs::path&) { return std::optional<double>(90); };
    LibraryPresenter presenter(std::move(e), nullptr);
    const auto files = std::vector{movie("limit.mp4", 1'000'000'000), movie("under.mp4", 999'999'999),
                                   movie("uploaded.mp4", 10), movie("unsigned.mp4", 10)};
    // The last file is left out on purpose: it is the unsigned one.
    const LibraryInteractor::Signatures signatures{{files[0].path, "s0"}, {files[1].path, "s1"}, {files[2].path, "s2"}};
    // Carries the third file's signature, which alone marks that file as uploaded; the hash and
    // the link do not name it.
    const std::vector<UploadedVideo> uploads{UploadedVideo{"h", "https://share.invalid/v/h", "s2", {}, {}}};
    struct Case {
        bool signedIn;
        // One flag for each movie, in the order of the file list.
        std::vector<bool> showUpload;
    };
    // Signed in, a movie offers its upload when it is signed and not yet uploaded, which leaves
    // the first two. Signed out, none does.
    for (const auto& c : {Case{true, {true, true, false, false}}, Case{false, {false, false, false, false}}}) {
        const auto videos = presenter.makeSections(files, uploads, signatures, c.signedIn, now).at(0).videos;
        ASSERT_EQ(videos.size(), 4u);
        for (std::size_t i = 0; i < videos.size(); ++i)
            EXPECT_EQ(videos[i].shouldShowUploadButton, c.showUpload[i]) << videos[i].titleLabel << c.signedIn;
        // The limit itself is excluded: 1,000,000,000 bytes is refused and 999,999,999 accepted.
        // The button of the large file stays visible but disabled.
        EXPECT_FALSE(videos[0].shouldEnableUploadButton) << "10^9 bytes is over the limit";
        EXPECT_TRUE(videos[1].shouldEnableUploadButton);
        // Holds in both rounds, so an upload's link does not depend on being signed in.
        EXPECT_EQ(videos[2].uploadedVideoURL, "https://share.invalid/v/h");
        EXPECT_FALSE(videos[3].uploadedVideoURL);
        EXPECT_EQ(videos[1].durationLabel, "00:01:30");
        // The thumbnail is taken from the middle of the movie, 90 / 2 = 45 seconds in.
        EXPECT_EQ(videos[1].image, (ThumbnailSource{files[1].path, 45.0}));
    }
}

TEST(LibraryPresenter, DatesShowDayMonthAndTheLocalesClock) {
    std::tm local{};
    // Years count from 1900 and months from 0, so 2 is March.
    local.tm_year = 2026 - 1900, local.tm_mon = 2, local.tm_mday = 5, local.tm_hour = 14, local.tm_min = 7;
    // Lets mktime work out daylight saving time. It reads the fields as local time, so the
    // expected labels hold in every time zone.
    local.tm_isdst = -1;
    const auto date = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(LibraryPresenter::dateLabel(date, true), "5 Mar, 14:07");
    EXPECT_EQ(LibraryPresenter::dateLabel(date, false), "5 Mar, 02:07 PM");
}

TEST(LibraryGrid, ColumnsFollowTheWidth) {
    // 520 and 521 pin one step from both sides, where the columns go from 1 and 2 to 2 and 4; the
    // wider values each reach a further step.
    const std::vector<std::pair<double, LibraryGridColumns>> cases{
        {399, {1, 1}}, {520, {1, 2}}, {521, {2, 4}}, {740, {3, 5}}, {1020, {4, 6}}, {1600, {5, 7}}, {1921, {6, 8}}};
    for (const auto& [width, expected] : cases) EXPECT_EQ(columns(width), expected) << width;
}

TEST(LibraryGrid, TheUploadAreaShowsOneControlForEachStage) {
    struct Case {
        // The four inputs are independent, so several may be true at once; the rows below settle
        // which one wins.
        bool offered, uploading, uploadedNow, uploadedBefore;
        LibraryUploadArea shown;
    };
    // At most one flag is set in each expected result. A running upload wins over both the offer
    // and an earlier link, and a finished one replaces the offer.
    const std::vector<Case> cases{
        {true, false, false, false, {true, false, false}},    // idle
        {false, false, false, false, {false, false, false}},  // not offered (unsigned, picture)
        {true, true, false, false, {false, true, false}},     // uploading
        {true, false, true, false, {false, false, true}},     // just uploaded
        {false, false, false, true, {false, false, true}},    // uploaded earlier
        {true, true, false, true, {false, true, false}},      // uploading again
    };
    for (const auto& c : cases)
        EXPECT_EQ(libraryUploadArea(c.offered, c.uploading, c.uploadedNow, c.uploadedBefore), c.shown)
            << c.offered << c.uploading << c.uploadedNow << c.uploadedBefore;
    EXPECT_EQ(uploadProgressText(42), "Uploading 42%");
}

TEST(LibraryInteractor, ShareLinksCarryTheTokenOnlyOverHttps) {
    // Share links are this address, a slash and the escaped hash.
    const std::string share = "https://share.invalid/v";
    // The token is escaped, so its & and = cannot start a parameter of their own: t&k=1 becomes
    // t%26k%3D1. The login address loses its old query, and the share link travels as the
    // redirect.
    EXPECT_EQ(LibraryInteractor::shareURL("h1", "t&k=1", "https://accounts.invalid/direct?old=1", share),
              "https://accounts.invalid/direct?token=t%26k%3D1&redirect=https%3A//share.invalid/v/h1");
    // Over plain http the token would be readable on the way, so the result is the ordinary share
    // link without it.
    EXPECT_EQ(LibraryInteractor::shareURL("h1", "t", "http://accounts.invalid/direct", share), share + "/h1");
    EXPECT_EQ(LibraryInteractor::shareURL("h1", std::nullopt, "https://accounts.invalid/direct", share), share + "/h1");
    // The slash and the question mark are escaped, so the hash stays a single path segment and
    // cannot climb out of the share address or add a query.
    EXPECT_EQ(LibraryInteractor::shareURL("../x?y", std::nullopt, "", share), share + "/..%2Fx%3Fy");
    // The scheme is compared without regard to case, and a web scheme without a host is refused
    // like the foreign schemes.
    for (const auto& [url, web] : std::vector<std::pair<std::string, bool>>{{"https://share.invalid/v/h", true},
                                                                            {"HTTP://share.invalid/", true},
                                                                            {"file:///etc/passwd", false},
                                                                            {"javascript:alert(1)", false},
                                                                            {"https://", false},
                                                                            {"smb://host/share", false}})
        EXPECT_EQ(LibraryInteractor::isWebURL(url), web) << url;
}

TEST(LibraryFileActions, RenamesKeepTheExtensionAndNeverReplace) {
    test::TempDir root;
    test::writeFile(root / "Clip.mp4", "clip");
    test::writeFile(root / "Other.mp4", "other");
    fs::create_directories(root / "Demo.sorven");
    test::writeFile(root / "Demo.sorven" / "project.json", "{}");

    // Works out the new path only; nothing on disk changes until the rename. The old extension is
    // kept, so "Trip" becomes Trip.mp4.
    auto target = renameTarget(root / "Clip.mp4", "Trip");
    ASSERT_TRUE(target);
    // The result is an error code, so false means that the rename succeeded.
    EXPECT_FALSE(renameNoReplace(root / "Clip.mp4", *target));
    EXPECT_TRUE(fs::exists(root / "Trip.mp4"));
    EXPECT_FALSE(fs::exists(root / "Clip.mp4"));

    // An existing target is an error, and the two reads that follow show that neither file was
    // touched.
    EXPECT_EQ(renameNoReplace(root / "Trip.mp4", *renameTarget(root / "Trip.mp4", "Other")),
              std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(test::readFile(root / "Trip.mp4"), "clip");
    EXPECT_EQ(test::readFile(root / "Other.mp4"), "other");

    // A project is a directory, so it moves as a whole with its contents.
    EXPECT_FALSE(renameNoReplace(root / "Demo.sorven", *renameTarget(root / "Demo.sorven", "Talk")));
    EXPECT_EQ(test::readFile(root / "Talk.sorven" / "project.json"), "{}");

    // Names that are empty, hidden, hold a separator, climb upwards, have outer spaces or exceed
    // the 255 bytes usual for file systems yield no target.
    for (const auto& bad : std::vector<std::string>{"", ".hidden", "a/b", "..", " padded ", std::string(300, 'n')})
        EXPECT_FALSE(renameTarget(root / "Trip.mp4", bad)) << bad;
}

TEST(LibraryFileActions, DeletionStaysInTheLibraryAndNeverFollowsLinks) {
    test::TempDir root;
    test::TempDir outside;
    test::writeFile(outside / "keep.mp4", "keep");
    fs::create_directories(outside / "folder");
    test::writeFile(outside / "folder" / "inner.png", "keep");
    // One link to a file and one to a directory named like a project; following either would reach
    // files outside the library.
    fs::create_symlink(outside / "keep.mp4", root / "link.mp4");
    fs::create_directory_symlink(outside / "folder", root / "Linked.sorven");
    fs::create_directories(root / "Demo.sorven" / "media");
    test::writeFile(root / "Demo.sorven" / "media" / "a.caf", "a");

    // Again an error code: false means the entry was removed, here the link itself.
    EXPECT_FALSE(removeLibraryEntry(root.path(), root / "link.mp4"));
    EXPECT_FALSE(removeLibraryEntry(root.path(), root / "Linked.sorven"));
    // The trailing slash gives the same folder another spelling, which must still count as the
    // library.
    EXPECT_FALSE(removeLibraryEntry(root.path() / "", root / "Demo.sorven"));
    // symlink_status looks at the link and not at the file behind it, which is meant to survive.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link.mp4")));
    EXPECT_FALSE(fs::exists(root / "Demo.sorven"));
    EXPECT_EQ(test::readFile(outside / "keep.mp4"), "keep");
    EXPECT_EQ(test::readFile(outside / "folder" / "inner.png"), "keep");

    // Here true is an error: the path does not lie in the library.
    EXPECT_TRUE(removeLibraryEntry(root.path(), outside / "keep.mp4"));
    // This path begins with the library's own and leaves it through "..", so comparing leading
    // text would not be enough to refuse it.
    EXPECT_TRUE(removeLibraryEntry(root.path(), root / ".." / fs::path(outside.path()).filename() / "keep.mp4"));
    EXPECT_TRUE(fs::exists(outside / "keep.mp4"));
}

// Renaming and deleting through the interactor: a failed rename is
// reported, the project being recorded keeps its files.
TEST(LibraryInteractor, RenameFailuresAreReportedAndTheRecordedProjectIsKept) {
    test::TempDir root;
    test::writeFile(root / "Clip.mp4", "clip");
    test::writeFile(root / "Trip.mp4", "trip");
    fs::create_directories(root / "Demo.sorven");
    VirtualExecutor main;
    PassthroughSubject<std::shared_ptr<LibraryFolder>> noFolder;
    // Captured by reference, so changing it later changes what the interactor is told at its next
    // question.
    bool recording = true;
    SorvenNotificationCenter notificationCenter;
    LibraryInteractor::Environment e;
    e.main = &main;
    e.folders = noFolder.eraseToAnyPublisher();
    e.rootURL = [&] { return root.path(); };
    e.isRecording = [&] { return recording; };
    e.currentProject = [&] { return std::optional<fs::path>(root / "Demo.sorven"); };
    auto interactor = LibraryInteractor::make(std::move(e), notificationCenter);
    // Counts failed renames and ignores the rest of the protocol, which this test does not use.
    struct Output final : LibraryInteractorOutputProtocol {
        void uploadProgressChanged(const std::shared_ptr<LibraryItemState>&, int) override {}
        void uploadSucceeded(const std::shared_ptr<LibraryItemState>&, const std::string&) override {}
        void uploadFailed(const std::string&, const std::shared_ptr<LibraryItemState>&) override {}
        void projectOpened() override {}
        void renameFailed() override { ++failures; }
        int failures = 0;
    };
    auto output = std::make_shared<Output>();
    interactor->setPresenter(output);

    // Trip.mp4 exists already, so the rename fails, the presenter hears of it once and both files
    // keep their contents.
    interactor->renameFile(root / "Clip.mp4", "Trip");
    EXPECT_EQ(output->failures, 1);
    EXPECT_EQ(test::readFile(root / "Clip.mp4"), "clip");
    EXPECT_EQ(test::readFile(root / "Trip.mp4"), "trip");
    // A free name succeeds, and the count staying at 1 shows that success is not reported as a
    // failure.
    interactor->renameFile(root / "Clip.mp4", "Walk");
    EXPECT_EQ(output->failures, 1);
    EXPECT_TRUE(fs::exists(root / "Walk.mp4"));

    // Called from outside the main executor, the deletion waits for it.
    interactor->deleteFile(root / "Demo.sorven");
    // Lets the queued deletion run, so the project survives because it is being recorded and not
    // because nothing has happened yet.
    main.runPending();
    EXPECT_TRUE(fs::exists(root / "Demo.sorven"));
    recording = false;
    interactor->deleteFile(root / "Demo.sorven");
    // The call has only queued the work, so the project is still there until the executor runs.
    EXPECT_TRUE(fs::exists(root / "Demo.sorven"));
    main.runPending();
    EXPECT_FALSE(fs::exists(root / "Demo.sorven"));
    // No LibraryPresenter exists here whose end would take the interactor off the notification
    // center, so the test does that itself.
    interactor->stopFollowingSignIns();
}

}  // namespace
}  // namespace sorven::library

namespace sorven::library {
namespace {

// What leaves the window: library files to their applications, web pages to
// the browser, nothing else; revealing without a file shows the library.
TEST(LibraryPresenter, ItemActionsOpenOnlyLibraryFilesAndWebPages) {
    test::useLibraryTestConfiguration();
    test::TempDir root;
    test::writeFile(root / "Shot.png", "png");
    VirtualExecutor main;
    PassthroughSubject<std::shared_ptr<LibraryFolder>> noFolder;
    test::RecordingWorkspace workspace;
    test::RecordingEvents events;
    SorvenNotificationCenter notificationCenter;
    LibraryInteractor::Environment e;
    e.main = &main;
    e.folders = noFolder.eraseToAnyPublisher();
    // The library's root, which tells the presenter's requests for library files from those for
    // other paths.
    e.rootURL = [&] { return root.path(); };
    e.workspace = &workspace;
    auto interactor = LibraryInteractor::make(std::move(e), notificationCenter);
    LibraryPresenter::Environment p;
    p.main = &main;
    p.events = &events;
    auto presenter = std::make_shared<LibraryPresenter>(std::move(p), interactor);

    // Four requests, a permitted and a refused one for files and the same for web pages; the list
    // of opened addresses must hold just the permitted two, in order.
    presenter->openFile((root / "Shot.png").string());
    presenter->openFile("/etc/passwd");
    presenter->openInBrowser("https://share.invalid/v/h1");
    presenter->openInBrowser("file:///etc/passwd");
    EXPECT_EQ(workspace.opened,
              (std::vector<std::string>{"file://" + (root / "Shot.png").string(), "https://share.invalid/v/h1"}));
    ASSERT_EQ(events.named("library_file_open_finder").size(), 2u);
    // The name includes the extension, which is also given separately without its dot.
    EXPECT_EQ(events.named("library_file_open_finder")[0],
              (AnalyticsProperties{{"name", std::string("Shot.png")}, {"extension", std::string("png")}}));

    // Without a file the library folder itself is revealed, and no event is recorded.
    presenter->showInFinder(std::nullopt);
    presenter->showInFinder((root / "Shot.png").string());
    EXPECT_EQ(workspace.revealed, (std::vector<fs::path>{root.path(), root / "Shot.png"}));
    EXPECT_EQ(events.named("library_file_open_finder").size(), 3u) << "no event without a file";
}

}  // namespace
}  // namespace sorven::library
