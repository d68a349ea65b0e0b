// Listing a library folder of 2,000 entries, as every change on disk does.
// Baseline: a plain readdir + statx loop over the same folder that reads the
// same attributes and builds nothing. Also the time from a file's creation
// to a published listing that holds it, through the folder watch.
//
// LibraryListing and BaselineReaddirStatx report each on its own; on a busy
// machine both drift with the load. ListingOverBaseline alternates them many
// times and reports the median of the paired ratios of their thread CPU
// times (`listing_over_baseline`, 1.0: as fast as the plain loop; the target
// is at most 1.5).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "kit/core/EnvironmentConstants.h"
#include "kit/scenes/library/LibraryFolder.h"
#include "kit/scenes/library/LibraryListing.h"

namespace {

namespace fs = std::filesystem;

// A folder like a busy library: movies and pictures, some project packages,
// the two working folders and a stray sub-folder.
const fs::path& libraryFolder() {
    static const fs::path folder = [] {
        char pattern[] = "/tmp/sorven-listing-bench-XXXXXX";
        fs::path path = ::mkdtemp(pattern);
        for (int i = 0; i < 2000; ++i) {
            char name[64];
            if (i % 40 == 0) {
                std::snprintf(name, sizeof name, "2024-05-01_%04d.sorven", i);
                fs::create_directory(path / name);
            } else {
                std::snprintf(name, sizeof name, "2024-05-01_%04d.%s", i, i % 3 ? "mp4" : "png");
                std::ofstream(path / name) << std::string(static_cast<std::size_t>(i % 512), 'x');
            }
        }
        fs::create_directory(path / ".processing");
        fs::create_directory(path / ".download");
        fs::create_directory(path / "Clips");
        std::atexit([] { fs::remove_all(libraryFolder()); });
        return path;
    }();
    return folder;
}

void readdirStatx(const std::string& folder) {
    std::uint64_t sum = 0;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) {
        const std::string path = folder + "/" + entry->d_name;
        struct statx info {};
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) == 0)
            sum += info.stx_size + static_cast<std::uint64_t>(info.stx_btime.tv_nsec);
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(sum);
}

void listing(const fs::path& folder) {
    auto files = sorven::libraryRecords(sorven::listedLibraryEntries(folder));
    benchmark::DoNotOptimize(files);
}

void BaselineReaddirStatx(benchmark::State& state) {
    const std::string folder = libraryFolder().string();
    for (auto _ : state) readdirStatx(folder);
    state.SetItemsProcessed(state.iterations() * 2000);
}

void LibraryListing(benchmark::State& state) {
    const fs::path folder = libraryFolder();
    for (auto _ : state) listing(folder);
    state.SetItemsProcessed(state.iterations() * 2000);
}

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ListingOverBaseline(benchmark::State& state) {
    const fs::path folder = libraryFolder();
    const std::string path = folder.string();
    const auto timed = [](auto&& run) {
        const double start = threadSeconds();
        run();
        return threadSeconds() - start;
    };
    std::vector<double> ratios;
    for (auto _ : state) {
        // The order alternates so that neither always runs first.
        double plain = 0, library = 0;
        if (state.iterations() % 2) {
            plain = timed([&] { readdirStatx(path); });
            library = timed([&] { listing(folder); });
        } else {
            library = timed([&] { listing(folder); });
            plain = timed([&] { readdirStatx(path); });
        }
        ratios.push_back(library / plain);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["listing_over_baseline"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

// From creating a file to the publication that lists it (the 0.01 s delay
// before attributes are read included), in a folder of 2,000 entries.
void CreatedFileToListing(benchmark::State& state) {
    sorven::Constants::configureOnce(sorven::EnvironmentConstants(std::vector<fs::path>{}));
    const fs::path folder = libraryFolder();
    std::mutex mutex;
    std::condition_variable changed;
    std::string wanted;
    bool listed = false;  // whether the latest publication holds `wanted`
    sorven::LibraryFolder library(folder);
    auto subscription = library.filesPublisher().sink([&](const sorven::LibraryFolder::Files& files) {
        std::lock_guard lock(mutex);
        listed = false;
        for (const auto& file : files)
            if (file.path == wanted) listed = true;
        changed.notify_all();
    });
    const auto waitUntil = [&](bool expected) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return listed == expected; });
    };
    int round = 0;
    for (auto _ : state) {
        const fs::path created = folder / ("new-" + std::to_string(round++) + ".mp4");
        {
            std::lock_guard lock(mutex);
            wanted = created.string();
        }
        ::close(::open(created.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        waitUntil(true);
        state.PauseTiming();
        fs::remove(created);
        waitUntil(false);  // the deletion's listing passes before the next round
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BaselineReaddirStatx)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibraryListing)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListingOverBaseline)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(CreatedFileToListing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
