/*
 * Keeps the process-wide build constants behind an atomic pointer. configureOnce copies each
 * record into a list that is never freed and publishes the newest copy, so readers take no lock.
 * While the pointer is still null, conditionalConstants aborts the process and configuredOrNull
 * hands the null back.
 */
#include "kit/core/Constants.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kit/platform/Mutex.h"

namespace sorven {

namespace {
std::atomic<const ConditionalConstants*> gConfigured{nullptr};
std::atomic<bool> gHasConfigured{false};
}  // namespace

std::string_view Constants::rawValue(DALUniqueID id) {
    switch (id) {
        case DALUniqueID::debug: return "A17A2DC5-A028-482F-960F-425FEBE31A3D";
        case DALUniqueID::staging: return "76E705AB-8B95-4A3C-AB25-F4C3E612D12C";
        case DALUniqueID::prod: return "08322F77-EA13-4228-A9C5-F56EAD9FA6D3";
    }
    return {};
}

std::optional<Constants::DALUniqueID> Constants::dalUniqueID(std::string_view raw) {
    // The comparison is exact, so the same identifier in lower case finds nothing.
    for (auto id : allDALUniqueIDs)
        if (rawValue(id) == raw) return id;
    return std::nullopt;
}

const Constants::UniformType& Constants::projectType() {
    static const UniformType type{"co.sorven.timeline", "com.apple.package"};
    return type;
}

void Constants::configureOnce(const ConditionalConstants& record) {
    // Records are kept for the life of the process: a reader may still hold a
    // reference to the one a second configuration replaces.
    static Mutex mutex;
    // Allocated and never deleted, so references to a record stay valid even while static objects
    // are destroyed at exit.
    static std::vector<std::unique_ptr<ConditionalConstants>>* records SORVEN_PT_GUARDED_BY(mutex) =
        new std::vector<std::unique_ptr<ConditionalConstants>>();
    MutexLock lock(mutex);
    records->push_back(std::make_unique<ConditionalConstants>(record));
    // The pointer is stored before the flag: a thread that sees hasConfigured() return true then
    // also finds a non-null record.
    gConfigured.store(records->back().get(), std::memory_order_release);
    gHasConfigured.store(true, std::memory_order_release);
}

bool Constants::hasConfigured() { return gHasConfigured.load(std::memory_order_acquire); }

const ConditionalConstants* Constants::configuredOrNull() { return gConfigured.load(std::memory_order_acquire); }

const ConditionalConstants& Constants::conditionalConstants() {
    if (auto* c = configuredOrNull()) return *c;
    std::fputs("Fatal error: build constants read before Constants::configureOnce\n", stderr);
    std::abort();
}

const std::string& Router::videoPreviewURL() {
    static const std::string url = "sorven://VideoPreviewView";
    return url;
}

}  // namespace sorven
