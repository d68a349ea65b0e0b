/*
 * Keeps, under one mutex, a map from interface type to a vector of entries, each pairing an
 * object's address with a type-erased owning pointer. The header's templates work out the type and
 * the address, then call the functions here. Sending goes through snapshot, whose copied pointers
 * also keep an observer alive when it is unregistered before its turn.
 */
#include "kit/core/SorvenNotificationCenter.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

std::string demangled(const std::type_info& type) {
    int status = 0;
    // The demangler allocates the buffer, so it is freed below once copied. On failure the mangled
    // name is used, and freeing null does nothing.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : type.name();
    std::free(name);
    return result;
}

[[noreturn]] void fatalError(const std::string& message) {
    std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

template <class Entries>
bool holds(const Entries& entries, const void* id) {
    return std::any_of(entries.begin(), entries.end(), [id](const auto& e) { return e.id == id; });
}

}  // namespace

SorvenNotificationCenter& SorvenNotificationCenter::shared() {
    static auto* center = new SorvenNotificationCenter();
    return *center;
}

std::string SorvenNotificationCenter::protocolName(const std::type_info& type) {
    std::string name = demangled(type);
    // Drop namespaces and enclosing classes, but not the `::` inside template arguments.
    int depth = 0;
    // Start of the last unqualified part: for `sorven::Box<a::B>` it moves to 8 at the first `::`,
    // the inner `::` is passed over at depth 1, and `Box<a::B>` remains.
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
    }
    return name.substr(start);
}

void SorvenNotificationCenter::add(const std::type_info& protocol, const std::type_info& dynamicType, const void* id,
                                   std::shared_ptr<void> observer) {
    // Held across both the check and the push, so two threads registering the same object cannot
    // both find it absent.
    MutexLock lock(mutex_);
    auto& entries = observers_[std::type_index(protocol)];
    if (holds(entries, id)) {
        lock.unlock();
        std::ostringstream description;
        description << demangled(dynamicType) << "(" << id << ")";
        fatalError("Duplicate registration: class " + description.str() +
                   " must unregister first before registering again for " + protocolName(protocol));
    }
    entries.push_back(Entry{id, std::move(observer)});
}

void SorvenNotificationCenter::remove(const std::type_info& protocol, const void* id) {
    std::vector<Entry> removed;  // released outside the lock: a destructor may call back in
    // Must stay declared after `removed`: locals are destroyed in reverse order, so the mutex is
    // released before the last references may go.
    MutexLock lock(mutex_);
    auto it = observers_.find(std::type_index(protocol));
    if (it == observers_.end()) return;
    auto& entries = it->second;
    // Stable, because the order of the remaining entries is the order in which observers are
    // called.
    auto keep = std::stable_partition(entries.begin(), entries.end(), [id](const Entry& e) { return e.id != id; });
    std::move(keep, entries.end(), std::back_inserter(removed));
    entries.erase(keep, entries.end());
}

bool SorvenNotificationCenter::contains(const std::type_info& protocol, const void* id) const {
    MutexLock lock(mutex_);
    auto it = observers_.find(std::type_index(protocol));
    return it != observers_.end() && holds(it->second, id);
}

std::vector<std::shared_ptr<void>> SorvenNotificationCenter::snapshot(const std::type_info& protocol) {
    std::vector<std::shared_ptr<void>> result;
    MutexLock lock(mutex_);
    auto it = observers_.find(std::type_index(protocol));
    if (it == observers_.end()) return result;
    result.reserve(it->second.size());
    for (const auto& e : it->second) result.push_back(e.object);
    return result;
}

}  // namespace sorven
