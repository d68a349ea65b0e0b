// The per-user key-value store behind the application's settings: one JSON
// file, replaced atomically on every change so a crash never leaves it torn,
// with change notifications per key inside the process. Another process sees
// what this one wrote when it next opens the store.
//
// Safe to use from any thread. Observers are called on the thread that made
// the change, after the file was written and outside every internal lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Mutex.h"

namespace sorven {

class DefaultsStore {
public:
    using Date = std::chrono::system_clock::time_point;

    // What a stored value is. JSON alone cannot tell a date from a number or
    // a structured record from a dictionary of texts, so the kind travels
    // with the value (and is written beside it in the file).
    enum class Kind { plain, date, structured };

    struct Value {
        Kind kind = Kind::plain;
        nlohmann::json json;

        // A text, Boolean, number, array or dictionary.
        static Value plain(nlohmann::json json) { return Value{Kind::plain, std::move(json)}; }
        static Value date(Date date);
        // A record kept in its JSON form.
        static Value structured(nlohmann::json json) { return Value{Kind::structured, std::move(json)}; }

        // The date of a date value; nothing for any other value.
        std::optional<Date> asDate() const;

        bool operator==(const Value&) const = default;
    };

    // What a file may hold to be read as a store: nesting of arrays and
    // objects (the file's own layout takes two levels), and size. Parsing
    // itself is flat, but copying and writing a value recurse once per level.
    static constexpr int maximumDepth = 64;
    static constexpr std::size_t maximumFileSize = std::size_t{16} << 20;

    // Opens the store kept in `file`, reading what is there. A file that
    // cannot be read as a store (not the store's JSON, nested deeper than
    // `maximumDepth`, larger than `maximumFileSize`) is kept aside (renamed
    // with a ".corrupt-" suffix), reported, and the store starts empty.
    explicit DefaultsStore(std::filesystem::path file);

    // The values a store file's text holds; nothing when it is not one.
    static std::optional<std::map<std::string, Value>> decode(std::string_view text);
    // The text of a store file holding `values`.
    static std::string encode(const std::map<std::string, Value>& values);
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    const std::filesystem::path& file() const { return file_; }

    std::optional<Value> object(const std::string& key) const;

    // Stores `value` and writes the file before returning. False (and
    // nothing changed) when the key or value holds text that is not UTF-8,
    // or when the file would grow past `maximumFileSize`.
    bool set(const std::string& key, Value value);
    bool setString(const std::string& key, const std::string& text) { return set(key, Value::plain(text)); }
    // Removes `key`; observers hear of it only when the key was there.
    void removeObject(const std::string& key);

    // Writes pending changes (a write that failed earlier) to the file; true
    // once the file holds every change.
    bool synchronize();

    // Why the last write of the file failed: the values stay in this store
    // (the session behaves as chosen) and the next change writes them all.
    struct WriteFailure {
        std::filesystem::path folder;
        std::error_code error;
        bool operator==(const WriteFailure&) const = default;
    };
    // Nothing while the file holds what the last write gave it.
    std::optional<WriteFailure> writeFailure() const;
    // Calls `onFailure` when writing starts to fail: at a failed write after
    // none or after one that succeeded, and when the reason changes; on the
    // thread whose write failed, until the returned Cancellable goes.
    [[nodiscard]] Cancellable observeWriteFailure(std::function<void()> onFailure);

    // Calls `onChange` after every change of `key` made in this process,
    // until the returned Cancellable is cancelled or dropped.
    [[nodiscard]] Cancellable observe(const std::string& key, std::function<void()> onChange);

private:
    // Shared with the observers' Cancellables, which may outlive the store.
    struct Observers;

    void load() SORVEN_REQUIRES(mutex_);
    bool persist();
    // Logs a failure once for as long as its reason stays, and a recovery;
    // true when observers are to hear of it.
    bool noteWrite(const std::optional<WriteFailure>& failure, const std::string& step) SORVEN_REQUIRES(writeMutex_);

    const std::filesystem::path file_;

    mutable Mutex mutex_;
    std::map<std::string, Value> values_ SORVEN_GUARDED_BY(mutex_);
    std::uint64_t generation_ SORVEN_GUARDED_BY(mutex_) = 0;
    std::uint64_t writtenGeneration_ SORVEN_GUARDED_BY(mutex_) = 0;

    std::shared_ptr<Observers> observers_;
    std::shared_ptr<Observers> writeFailureObservers_;

    // Held while a file write runs, so writes land in change order.
    Mutex writeMutex_;
    std::optional<WriteFailure> writeFailure_ SORVEN_GUARDED_BY(mutex_);
    // Writes that failed since the last one that did not.
    std::uint64_t failedWrites_ SORVEN_GUARDED_BY(writeMutex_) = 0;
};

}  // namespace sorven
