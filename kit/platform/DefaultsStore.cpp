#include "kit/platform/DefaultsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "kit/platform/FileDescriptor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/PlatformLog.h"
#include "kit/platform/RegularFile.h"
#include "kit/platform/WriteAll.h"

namespace sorven {

namespace {

// The file's layout: {"kinds": {key: "date" | "json"}, "values": {key: value}}.
// Plain values have no entry under "kinds".
constexpr const char* kKinds = "kinds";
constexpr const char* kValues = "values";
constexpr const char* kDateKind = "date";
constexpr const char* kStructuredKind = "json";

// The settings folder holds the user's settings only: nobody else may list it.
bool ensureDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Which step of a write failed, and why.
struct WriteStepFailure {
    std::string step;
    std::error_code error;
};

// Replaces `file` with `text` so that a reader (or a crash at any moment)
// sees either the old or the new file, never a mix: a temporary file is
// written and flushed, then renamed over the old one. The folder lock keeps
// two processes from sharing the temporary file.
std::optional<WriteStepFailure> replaceFile(const std::filesystem::path& file, const std::string& text) {
    const auto dir = file.parent_path();
    const auto temporary = std::filesystem::path(file.string() + ".tmp");
    // Takes errno before anything (the step's text) may change it.
    auto fail = [](const char* step, int error = errno) {
        return std::optional<WriteStepFailure>(WriteStepFailure{step, {error, std::generic_category()}});
    };
    if (!ensureDirectory(dir)) return fail("create folder");

    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) return fail("open folder");
    while (::flock(dirFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return fail("lock folder");
    }
    // Whatever holds the temporary name under the lock was left by a writer
    // that died, or put there: opened in place, a named pipe would block the
    // writer for ever and a file of an older version keep its permissions.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return fail("remove old temporary file");
    FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out) return fail("create temporary file");
    std::error_code written = writeAll(out.get(), text);
    if (!written && (::fsync(out.get()) != 0 || !out.reset())) written = {errno, std::generic_category()};
    if (written) {
        ::unlink(temporary.c_str());
        return fail("write temporary file", written.value());
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        return fail("rename", saved);
    }
    // The folder is not flushed: after a power cut the previous file may come
    // back, but never a torn one, and the setter stays cheap.
    return std::nullopt;
}

std::string timestampForFileName() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

std::filesystem::path corruptCopyPath(const std::filesystem::path& file) {
    const std::string base = file.string() + ".corrupt-" + timestampForFileName();
    std::filesystem::path candidate = base;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(candidate, ec); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

// Reads the file's layout; nothing when it is not a store file.
std::optional<std::map<std::string, DefaultsStore::Value>> decodeFile(const nlohmann::json& root) {
    if (!root.is_object()) return std::nullopt;
    auto values = root.find(kValues);
    if (values == root.end() || !values->is_object()) return std::nullopt;
    const nlohmann::json* kinds = nullptr;
    if (auto it = root.find(kKinds); it != root.end()) {
        if (!it->is_object()) return std::nullopt;
        kinds = &*it;
    }
    std::map<std::string, DefaultsStore::Value> result;
    for (const auto& [key, json] : values->items()) {
        auto kind = DefaultsStore::Kind::plain;
        if (kinds) {
            if (auto k = kinds->find(key); k != kinds->end()) {
                if (*k == kDateKind)
                    kind = DefaultsStore::Kind::date;
                else if (*k == kStructuredKind)
                    kind = DefaultsStore::Kind::structured;
            }
        }
        result.emplace(key, DefaultsStore::Value{kind, json});
    }
    return result;
}

std::string encodeFile(const std::map<std::string, DefaultsStore::Value>& values) {
    nlohmann::json kinds = nlohmann::json::object();
    nlohmann::json plain = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        plain[key] = value.json;
        if (value.kind == DefaultsStore::Kind::date)
            kinds[key] = kDateKind;
        else if (value.kind == DefaultsStore::Kind::structured)
            kinds[key] = kStructuredKind;
    }
    nlohmann::json root = nlohmann::json::object();
    root[kKinds] = std::move(kinds);
    root[kValues] = std::move(plain);
    return root.dump();
}

bool isValidText(const std::string& key, const nlohmann::json& json) {
    try {
        (void)nlohmann::json(key).dump();
        (void)json.dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

struct DefaultsStore::Observers {
    struct Entry {
        std::string key;
        std::function<void()> onChange;
        std::atomic<bool> active{true};
    };

    Mutex mutex;
    std::multimap<std::string, std::shared_ptr<Entry>> entries SORVEN_GUARDED_BY(mutex);

    static Cancellable add(const std::shared_ptr<Observers>& self, const std::string& key,
                           std::function<void()> onChange) {
        auto entry = std::make_shared<Entry>();
        entry->key = key;
        entry->onChange = std::move(onChange);
        {
            MutexLock lock(self->mutex);
            self->entries.emplace(key, entry);
        }
        return Cancellable([weak = std::weak_ptr<Observers>(self), entry] {
            entry->active.store(false, std::memory_order_release);
            if (auto observers = weak.lock()) observers->remove(entry);
        });
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        MutexLock lock(mutex);
        auto [first, last] = entries.equal_range(entry->key);
        for (auto it = first; it != last; ++it) {
            if (it->second == entry) {
                entries.erase(it);
                return;
            }
        }
    }

    void notify(const std::string& key) {
        std::vector<std::shared_ptr<Entry>> matching;
        {
            MutexLock lock(mutex);
            auto [first, last] = entries.equal_range(key);
            for (auto it = first; it != last; ++it) matching.push_back(it->second);
        }
        for (const auto& entry : matching) {
            if (entry->active.load(std::memory_order_acquire)) entry->onChange();
        }
    }
};

std::optional<std::map<std::string, DefaultsStore::Value>> DefaultsStore::decode(std::string_view text) {
    if (text.size() > maximumFileSize) return std::nullopt;
    // The parser is iterative, but what it builds is copied and freed
    // recursively: an over-deep document is refused before it is built.
    bool tooDeep = false;
    auto root = nlohmann::json::parse(
        text,
        [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= maximumDepth) {
                tooDeep = true;
                return false;
            }
            return !tooDeep;
        },
        /*allow_exceptions=*/false);
    if (tooDeep || root.is_discarded()) return std::nullopt;
    return decodeFile(root);
}

std::string DefaultsStore::encode(const std::map<std::string, Value>& values) { return encodeFile(values); }

DefaultsStore::Value DefaultsStore::Value::date(Date date) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    return Value{Kind::date, nlohmann::json(static_cast<std::int64_t>(ns))};
}

std::optional<DefaultsStore::Date> DefaultsStore::Value::asDate() const {
    if (kind != Kind::date || !json.is_number_integer()) return std::nullopt;
    auto ns = std::chrono::nanoseconds(json.get<std::int64_t>());
    return Date(std::chrono::duration_cast<Date::duration>(ns));
}

DefaultsStore::DefaultsStore(std::filesystem::path file)
    : file_(std::move(file)),
      observers_(std::make_shared<Observers>()),
      writeFailureObservers_(std::make_shared<Observers>()) {
    MutexLock lock(mutex_);
    load();
}

DefaultsStore::~DefaultsStore() = default;

void DefaultsStore::load() {
    // Read as any file of the user's is: a named pipe, a device or a socket
    // put where the settings belong would otherwise hold the start for ever.
    RegularFileFailure failure;
    const auto text = readRegularFile(file_, maximumFileSize, failure);
    if (!text && failure.code == ENOENT) return;
    std::string damage = "is corrupt";
    if (text) {
        if (auto values = decode(*text)) {
            values_ = std::move(*values);
            return;
        }
    } else if (failure.kind || failure.code == EFBIG) {
        damage = "is " + failure.reason;
    } else {
        platformLog(PlatformLogLevel::error, "Could not open the settings file " + file_.string() + " (" +
                                                 failure.reason + "); starting with empty settings");
        return;
    }
    // Starting empty would otherwise overwrite the damaged file on the first
    // change; keeping it lets the user (or support) recover what is in it.
    const auto aside = corruptCopyPath(file_);
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec)
        platformLog(PlatformLogLevel::error, "The settings file " + file_.string() + " " + damage +
                                                 " and could not be moved aside (" + ec.message() +
                                                 "); starting with empty settings");
    else
        platformLog(PlatformLogLevel::error, "The settings file " + file_.string() + " " + damage + "; kept it as " +
                                                 aside.string() + " and started with empty settings");
}

std::optional<DefaultsStore::Value> DefaultsStore::object(const std::string& key) const {
    MutexLock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool DefaultsStore::set(const std::string& key, Value value) {
    if (!isValidText(key, value.json)) {
        platformLog(PlatformLogLevel::warning, "A setting holding text that is not UTF-8 was not stored");
        return false;
    }
    {
        MutexLock lock(mutex_);
        std::optional<Value> previous;
        if (auto it = values_.find(key); it != values_.end()) previous = std::move(it->second);
        values_[key] = std::move(value);
        // A file the next start would refuse whole (and start empty from) is
        // never written: the one change that would make it goes instead.
        if (encodeFile(values_).size() > maximumFileSize) {
            if (previous)
                values_[key] = std::move(*previous);
            else
                values_.erase(key);
            platformLog(PlatformLogLevel::error, "The setting \"" + key +
                                                     "\" was not stored: the settings file would grow past " +
                                                     std::to_string(maximumFileSize) + " bytes");
            return false;
        }
        ++generation_;
    }
    persist();
    observers_->notify(key);
    return true;
}

void DefaultsStore::removeObject(const std::string& key) {
    {
        MutexLock lock(mutex_);
        if (values_.erase(key) == 0) return;
        ++generation_;
    }
    persist();
    observers_->notify(key);
}

bool DefaultsStore::synchronize() { return persist(); }

bool DefaultsStore::persist() {
    bool failureIsNews = false;
    {
        MutexLock write(writeMutex_);
        std::string text;
        std::uint64_t generation = 0;
        {
            MutexLock lock(mutex_);
            if (writtenGeneration_ == generation_) return true;
            text = encodeFile(values_);
            generation = generation_;
        }
        if (const auto failure = replaceFile(file_, text)) {
            failureIsNews = noteWrite(WriteFailure{file_.parent_path(), failure->error}, failure->step);
        } else {
            noteWrite(std::nullopt, {});
            MutexLock lock(mutex_);
            writtenGeneration_ = generation;
            return true;
        }
    }
    if (failureIsNews) writeFailureObservers_->notify({});
    return false;
}

bool DefaultsStore::noteWrite(const std::optional<WriteFailure>& failure, const std::string& step) {
    std::optional<WriteFailure> previous;
    {
        MutexLock lock(mutex_);
        previous = std::exchange(writeFailure_, failure);
    }
    if (!failure) {
        if (failedWrites_ > 0)
            platformLog(PlatformLogLevel::warning, "Wrote the settings file " + file_.string() + " again, after " +
                                                       std::to_string(failedWrites_) + " writes that failed");
        failedWrites_ = 0;
        return false;
    }
    ++failedWrites_;
    // Every change writes the file: a folder that stays read-only would
    // otherwise fill the log with the same line.
    if (previous == failure) return false;
    platformLog(PlatformLogLevel::error, "Could not write the settings file " + file_.string() + " (" + step +
                                             "): " + failure->error.message() +
                                             "; the settings hold until the application quits");
    return true;
}

std::optional<DefaultsStore::WriteFailure> DefaultsStore::writeFailure() const {
    MutexLock lock(mutex_);
    return writeFailure_;
}

Cancellable DefaultsStore::observe(const std::string& key, std::function<void()> onChange) {
    return Observers::add(observers_, key, std::move(onChange));
}

Cancellable DefaultsStore::observeWriteFailure(std::function<void()> onFailure) {
    return Observers::add(writeFailureObservers_, {}, std::move(onFailure));
}

}  // namespace sorven
