/*
 * Turns the driver's raw property bytes into JSON. `propertyDump` first gathers object ids by
 * following ownership down from object 1, noting a device UID on the way, then hands each id to
 * `objectDump`. That function walks the selector table, queries the selectors the object has, and
 * passes the replies to `decode`, which chooses a layout by `Kind`. Only the selector table
 * outlives a call; nothing here keeps driver values between dumps.
 */
#include "plugins/audio/host/PropertyDump.h"

#include <cstring>
#include <map>
#include <string>

#include "plugins/common/FourCC.h"
#include "plugins/common/Ref.h"

namespace sorven::audio {

namespace {

using plugin::fourCC;
using plugin::fourCCText;

// Tells `decode` which layout to apply. A reply is plain bytes with no type attached, so a wrong
// kind yields wrong values rather than an error. A new enumerator needs its own case in `decode`,
// or its properties come out as null.
enum class Kind {
    uint32,      // a number
    code,        // a four-character code
    uint32List,  // numbers (also a single object identifier)
    text,        // a text or URL object
    float32,
    float64,
    range,
    rangeList,
    basicDescription,
    rangedDescription,
    channelLayout,
};

// Built on the first call and shared by later ones. The table also limits the dump: a selector
// without a row is never queried, even if the driver has it. For a property of an existing kind,
// adding a row is enough.
const std::map<std::uint32_t, Kind>& catalogue() {
    static const std::map<std::uint32_t, Kind> kinds = {
        {fourCC("bcls"), Kind::code},
        {fourCC("clas"), Kind::code},
        {fourCC("stdv"), Kind::uint32},
        {fourCC("lmak"), Kind::text},
        {fourCC("lnam"), Kind::text},
        {fourCC("ownd"), Kind::uint32List},
        {fourCC("dev#"), Kind::uint32List},
        {fourCC("uidd"), Kind::uint32},
        {fourCC("rsrc"), Kind::text},
        {fourCC("uid "), Kind::text},
        {fourCC("muid"), Kind::text},
        {fourCC("stm#"), Kind::uint32List},
        {fourCC("ctrl"), Kind::uint32List},
        {fourCC("nsrt"), Kind::float64},
        {fourCC("nsr#"), Kind::rangeList},
        {fourCC("saft"), Kind::uint32},
        {fourCC("ltnc"), Kind::uint32},
        {fourCC("tran"), Kind::code},
        {fourCC("hidn"), Kind::uint32},
        {fourCC("dflt"), Kind::uint32},
        {fourCC("sflt"), Kind::uint32},
        {fourCC("capp"), Kind::text},
        {fourCC("srnd"), Kind::channelLayout},
        {fourCC("clkd"), Kind::uint32},
        {fourCC("akin"), Kind::uint32},
        {fourCC("livn"), Kind::uint32},
        {fourCC("goin"), Kind::uint32},
        {fourCC("icon"), Kind::text},
        {fourCC("dch2"), Kind::uint32List},
        {fourCC("ring"), Kind::uint32},
        {fourCC("cstb"), Kind::uint32},
        {fourCC("sact"), Kind::uint32},
        {fourCC("sdir"), Kind::uint32},
        {fourCC("term"), Kind::code},
        {fourCC("schn"), Kind::uint32},
        {fourCC("sfmt"), Kind::basicDescription},
        {fourCC("pft "), Kind::basicDescription},
        {fourCC("sfma"), Kind::rangedDescription},
        {fourCC("pfta"), Kind::rangedDescription},
        {fourCC("cscp"), Kind::code},
        {fourCC("celm"), Kind::uint32},
        {fourCC("lcsv"), Kind::float32},
        {fourCC("lcdv"), Kind::float32},
        {fourCC("lcdr"), Kind::range},
        {fourCC("lcsd"), Kind::float32},
        {fourCC("lcds"), Kind::float32},
        {fourCC("bcvl"), Kind::uint32},
    };
    return kinds;
}

// Copies with memcpy because an offset into a byte vector need not be aligned for T. Data too
// short for the whole value gives a zeroed T, not a partial one: a uint32 read at offset 4 of a
// 6-byte reply is 0, since 6 is less than 4 + 4.
template <class T>
T read(const std::vector<std::byte>& data, std::size_t offset = 0) {
    T value{};
    if (data.size() >= offset + sizeof(T)) std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

nlohmann::json range(const AudioValueRange& r) { return {{"minimum", r.minimum}, {"maximum", r.maximum}}; }

nlohmann::json basic(const AudioStreamBasicDescription& f) {
    return {{"sampleRate", f.sampleRate},
            {"formatID", fourCCText(f.formatID)},
            {"formatFlags", f.formatFlags},
            {"bytesPerPacket", f.bytesPerPacket},
            {"framesPerPacket", f.framesPerPacket},
            {"bytesPerFrame", f.bytesPerFrame},
            {"channelsPerFrame", f.channelsPerFrame},
            {"bitsPerChannel", f.bitsPerChannel},
            {"reserved", f.reserved}};
}

nlohmann::json decode(Kind kind, const std::vector<std::byte>& data) {
    switch (kind) {
        case Kind::uint32: return read<std::uint32_t>(data);
        case Kind::code: return fourCCText(read<std::uint32_t>(data));
        case Kind::uint32List: {
            auto list = nlohmann::json::array();
            // Takes whole elements only and ignores a remainder: 10 bytes give two numbers, an
            // empty reply gives an empty array.
            for (std::size_t at = 0; at + 4 <= data.size(); at += 4) list.push_back(read<std::uint32_t>(data, at));
            return list;
        }
        case Kind::text: {
            // The reply holds a pointer to an object, not characters. Adopting it makes this scope
            // the owner of that reference, and the std::string copies the characters before the
            // owner goes out of scope.
            auto owned = plugin::RefPtr::adopt(read<SorvenRef*>(data));
            return std::string(plugin::textOf(owned.get()));
        }
        case Kind::float32: return read<float>(data);
        case Kind::float64: return read<double>(data);
        case Kind::range: return range(read<AudioValueRange>(data));
        case Kind::rangeList: {
            auto list = nlohmann::json::array();
            for (std::size_t at = 0; at + sizeof(AudioValueRange) <= data.size(); at += sizeof(AudioValueRange))
                list.push_back(range(read<AudioValueRange>(data, at)));
            return list;
        }
        case Kind::basicDescription: return basic(read<AudioStreamBasicDescription>(data));
        case Kind::rangedDescription: {
            const auto ranged = read<AudioStreamRangedDescription>(data);
            return {{"format", basic(ranged.format)}, {"sampleRateRange", range(ranged.sampleRateRange)}};
        }
        case Kind::channelLayout: {
            nlohmann::json layout = {{"tag", read<std::uint32_t>(data, 0)}, {"bitmap", read<std::uint32_t>(data, 4)}};
            auto descriptions = nlohmann::json::array();
            const auto count = read<std::uint32_t>(data, 8);
            // Tag, bitmap and count take 12 bytes, so the descriptions start there. The count is
            // only an upper limit, because the size test also has to hold: a count of 4 with room
            // for 2 descriptions lists 2.
            for (std::uint32_t i = 0; i < count && 12 + (i + 1) * sizeof(AudioChannelDescription) <= data.size(); ++i) {
                const auto d = read<AudioChannelDescription>(data, 12 + i * sizeof(AudioChannelDescription));
                descriptions.push_back({{"label", d.label},
                                        {"flags", d.flags},
                                        {"coordinates", {d.coordinates[0], d.coordinates[1], d.coordinates[2]}}});
            }
            layout["descriptions"] = descriptions;
            return layout;
        }
    }
    // Each enumerator returns above, so only a value outside the enum gets here.
    return nullptr;
}

// Keeps two kinds of absence apart: a property the object does not have is left out, while one it
// has but whose read gives no data appears as null.
nlohmann::json objectDump(const LoadedAudioDriver& driver, std::uint32_t objectID, const std::string& deviceUID) {
    nlohmann::json properties = nlohmann::json::object();
    for (const auto& [selector, kind] : catalogue()) {
        if (!driver.has(objectID, selector)) continue;
        std::vector<std::byte> qualifier;
        if (selector == fourCC("uidd")) {
            // Translate the device's own identifier, as the application does.
            auto text = plugin::RefPtr::adopt(plugin::makeText(deviceUID));
            const SorvenRef* pointer = text.get();
            // The qualifier is the pointer's own bytes, not the text it points to. `text` has to
            // stay in scope until the driver has answered, since it holds the object that pointer
            // refers to.
            qualifier.resize(sizeof pointer);
            std::memcpy(qualifier.data(), &pointer, sizeof pointer);
            auto data = driver.bytes(objectID, selector, SORVEN_AUDIO_SCOPE_GLOBAL, qualifier);
            properties[fourCCText(selector)] = data ? decode(kind, *data) : nlohmann::json();
            continue;
        }
        auto data = driver.bytes(objectID, selector);
        properties[fourCCText(selector)] = data ? decode(kind, *data) : nlohmann::json();
    }
    return {{"id", objectID}, {"properties", properties}};
}

}  // namespace

nlohmann::json propertyDump(const LoadedAudioDriver& driver) {
    auto objects = nlohmann::json::array();
    // Object 1 is the root of the ownership walk and comes first in the output.
    std::vector<std::uint32_t> ids{1};
    std::string deviceUID;
    for (auto device : driver.uint32Array(1, fourCC("ownd"))) {
        ids.push_back(device);
        // The first non-empty UID wins and serves the translation query of every object. That is
        // why the ids are gathered in full before the first dump: object 1 may need the UID of a
        // device found later.
        if (deviceUID.empty()) deviceUID = driver.text(device, fourCC("uid ")).value_or("");
        // Owners precede what they own: if object 1 owns device 2, which owns 3 and 4, the ids are
        // 1, 2, 3, 4. The walk stops at this level.
        for (auto owned : driver.uint32Array(device, fourCC("ownd"), SORVEN_AUDIO_SCOPE_GLOBAL)) ids.push_back(owned);
    }
    for (auto id : ids) objects.push_back(objectDump(driver, id, deviceUID));
    return {{"objects", objects}};
}

}  // namespace sorven::audio
