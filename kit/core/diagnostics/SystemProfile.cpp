/*
 * Builds the profile from small text files under the given root, one function per section. The
 * helpers at the top turn a missing or unreadable file into an empty string, setIfPresent drops
 * empty values, and a section function that found nothing returns a JSON null, which collect
 * leaves out. A missing source therefore costs a field or a section and needs no error path of its
 * own. Only openGL runs a program, under the time limit given in the sources.
 */
#include "kit/core/diagnostics/SystemProfile.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "kit/core/diagnostics/TimedProcess.h"
#include "kit/core/helpers/ReadableSize.h"

namespace sorven {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Files under /proc and /sys are small; a cap keeps a strange one harmless.
constexpr std::size_t maximumFileSize = 1 << 20;

std::string trim(std::string text) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // base() turns the reverse iterator at the last non-space into the forward position just after
    // it, so the erase takes only the trailing space.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text;
    char chunk[4096];
    // A short last chunk sets the stream's fail state but still reports its bytes through gcount,
    // so the test is on the count; the next read yields 0 and ends the loop. The cap is a multiple
    // of the chunk size, so the text never exceeds 1 MiB.
    while (text.size() < maximumFileSize && in.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string readLine(const fs::path& path) {
    std::string text = readFile(path);
    if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    return trim(text);
}

// An empty value leaves the object untouched. A null object becomes a dictionary at its first
// stored key, so callers can test entry.empty() to see whether anything was found.
void setIfPresent(json& object, const char* key, const std::string& value) {
    if (!value.empty()) object[key] = value;
}

// Entries of a folder whose names match, in natural order (card2 before card10).
std::vector<fs::path> entries(const fs::path& folder, const std::regex& pattern) {
    std::vector<fs::path> found;
    std::error_code ec;
    // With the error code, a missing folder or a failure midway ends the walk with what was found
    // so far instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (std::regex_match(it->path().filename().string(), pattern)) found.push_back(it->path());
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        const auto sa = a.filename().string();
        const auto sb = b.filename().string();
        return sa.size() != sb.size() ? sa.size() < sb.size() : sa < sb;
    });
    return found;
}

// Splits at the first separator, so a value may hold more of them; lines without one are skipped.
// Both sides are trimmed and one pair of double quotes is removed: NAME="Some OS" gives the key
// NAME and the value Some OS. emplace keeps the first of duplicate keys.
std::map<std::string, std::string> keyValueFile(const std::string& text, char separator) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(separator);
        if (at == std::string::npos) continue;
        std::string value = trim(line.substr(at + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        values.emplace(trim(line.substr(0, at)), value);
    }
    return values;
}

// "/proc/meminfo" sizes ("16318480 kB") as readable sizes.
std::string memorySize(const std::map<std::string, std::string>& meminfo, const std::string& key) {
    const auto it = meminfo.find(key);
    if (it == meminfo.end()) return {};
    // strtoull stops at the space before the unit, so "16318480 kB" gives 16318480 and, times
    // 1024, 16710123520 bytes.
    const unsigned long long kilobytes = std::strtoull(it->second.c_str(), nullptr, 10);
    return readableSize(static_cast<std::uint64_t>(kilobytes) * 1024);
}

// Takes the leading number of /proc/uptime, in seconds, and drops the fraction: 93784.12 is one
// day with 7384 seconds left, giving "1 day, 2:03".
std::string uptimeText(const std::string& uptime) {
    if (uptime.empty()) return {};
    const auto seconds = static_cast<long long>(std::strtod(uptime.c_str(), nullptr));
    const long long days = seconds / 86400;
    char clock[32];
    std::snprintf(clock, sizeof clock, "%lld:%02lld", (seconds % 86400) / 3600, (seconds % 3600) / 60);
    if (days == 0) return clock;
    return std::to_string(days) + (days == 1 ? " day, " : " days, ") + clock;
}

json software(const fs::path& root) {
    json entry;
    auto release = keyValueFile(readFile(root / "etc/os-release"), '=');
    if (release.empty()) release = keyValueFile(readFile(root / "usr/lib/os-release"), '=');
    std::string os = release["PRETTY_NAME"];
    // The lone space left when both parts are missing is trimmed away, so setIfPresent sees an
    // empty string; the kernel and machine model values rely on the same.
    if (os.empty()) os = trim(release["NAME"] + " " + release["VERSION"]);
    setIfPresent(entry, "os_version", os);
    const std::string kernel =
        trim(readLine(root / "proc/sys/kernel/ostype") + " " + readLine(root / "proc/sys/kernel/osrelease"));
    setIfPresent(entry, "kernel_version", kernel);
    setIfPresent(entry, "local_host_name", readLine(root / "proc/sys/kernel/hostname"));
    setIfPresent(entry, "time_since_boot", uptimeText(readLine(root / "proc/uptime")));
    // Tested before _name is added, since the name alone would make an empty section look filled.
    if (entry.empty()) return nullptr;
    entry["_name"] = "software_overview";
    return entry;
}

json hardware(const fs::path& root) {
    json entry;
    const fs::path dmi = root / "sys/class/dmi/id";
    setIfPresent(entry, "machine_model", trim(readLine(dmi / "sys_vendor") + " " + readLine(dmi / "product_name")));
    setIfPresent(entry, "architecture", readLine(root / "proc/sys/kernel/arch"));
    std::istringstream cpuinfo(readFile(root / "proc/cpuinfo"));
    int processors = 0;
    std::string model;
    // cpuinfo can repeat its keys for each processor, so this counts the processor lines and keeps
    // the first model name; keyValueFile would fold the repeats into one.
    for (std::string line; std::getline(cpuinfo, line);) {
        const auto at = line.find(':');
        if (at == std::string::npos) continue;
        const std::string key = trim(line.substr(0, at));
        if (key == "processor") ++processors;
        if (model.empty() && (key == "model name" || key == "Model" || key == "cpu model"))
            model = trim(line.substr(at + 1));
    }
    setIfPresent(entry, "cpu_type", model);
    if (processors > 0) entry["number_processors"] = processors;
    setIfPresent(entry, "physical_memory", memorySize(keyValueFile(readFile(root / "proc/meminfo"), ':'), "MemTotal"));
    if (entry.empty()) return nullptr;
    entry["_name"] = "hardware_overview";
    return entry;
}

json memory(const fs::path& root) {
    const auto meminfo = keyValueFile(readFile(root / "proc/meminfo"), ':');
    json entry;
    setIfPresent(entry, "total_memory", memorySize(meminfo, "MemTotal"));
    setIfPresent(entry, "available_memory", memorySize(meminfo, "MemAvailable"));
    setIfPresent(entry, "swap_total", memorySize(meminfo, "SwapTotal"));
    if (entry.empty()) return nullptr;
    entry["_name"] = "memory";
    return entry;
}

std::string driverName(const fs::path& device) {
    std::error_code ec;
    // The last component of the link is the name: a target ending in drivers/i915 gives i915.
    // Without a readable link the DRIVER line of uevent is used, and the result is empty if that
    // is missing too.
    const fs::path target = fs::read_symlink(device / "driver", ec);
    if (!ec) return target.filename().string();
    return keyValueFile(readFile(device / "uevent"), '=')["DRIVER"];
}

json openGL(const SystemProfile::Sources& sources) {
    const char* display = std::getenv("DISPLAY");
    if (!sources.runTools || !display || !*display) return nullptr;
    const auto result = TimedProcess::run("glxinfo", {"-B"}, sources.toolTimeout);
    // A killed or failed run is dropped whole, so its partial output never reaches the report.
    if (!result || result->timedOut || result->exitStatus != 0) return nullptr;
    const auto lines = keyValueFile(result->output, ':');
    json entry;
    for (const auto& [key, name] :
         {std::pair{"OpenGL renderer string", "opengl_renderer"}, std::pair{"OpenGL version string", "opengl_version"},
          std::pair{"OpenGL core profile version string", "opengl_core_version"}})
        if (auto it = lines.find(key); it != lines.end()) setIfPresent(entry, name, it->second);
    return entry.empty() ? json(nullptr) : entry;
}

json displays(const SystemProfile::Sources& sources) {
    const fs::path drm = sources.root / "sys/class/drm";
    json cards = json::array();
    // The whole name must match, so connectors such as card0-HDMI-A-1, which sit in the same
    // folder, are not taken for cards.
    for (const auto& card : entries(drm, std::regex("card[0-9]+"))) {
        json entry;
        entry["_name"] = card.filename().string();
        setIfPresent(entry, "driver", driverName(card / "device"));
        setIfPresent(entry, "vendor_id", readLine(card / "device/vendor"));
        setIfPresent(entry, "device_id", readLine(card / "device/device"));
        json screens = json::array();
        // The hyphen after the card name keeps card1 from picking up the connectors of card10.
        const std::regex connectorName(card.filename().string() + "-.+");
        for (const auto& connector : entries(drm, connectorName)) {
            if (readLine(connector / "status") != "connected") continue;
            json screen;
            // Drops the card name and its hyphen: card0-HDMI-A-1 loses 6 characters and becomes
            // HDMI-A-1.
            screen["_name"] = connector.filename().string().substr(card.filename().string().size() + 1);
            setIfPresent(screen, "resolution", readLine(connector / "modes"));
            setIfPresent(screen, "enabled", readLine(connector / "enabled"));
            screens.push_back(std::move(screen));
        }
        if (!screens.empty()) entry["displays"] = std::move(screens);
        cards.push_back(std::move(entry));
    }
    json entry;
    if (!cards.empty()) entry["_items"] = std::move(cards);
    // The renderer fields go beside _items, not into a card, and can make up the section on their
    // own when no card is found.
    if (json gl = openGL(sources); gl.is_object()) entry.update(gl);
    if (entry.empty()) return nullptr;
    entry["_name"] = "graphics";
    return entry;
}

json audioInputs(const fs::path& root) {
    std::map<std::string, std::string> cardNames;
    std::istringstream cards(readFile(root / "proc/asound/cards"));
    // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH"
    const std::regex cardLine(R"(^\s*(\d+)\s+\[[^\]]*\]:.*? - (.*)$)");
    for (std::string line; std::getline(cards, line);) {
        std::smatch m;
        if (std::regex_match(line, m, cardLine)) cardNames[m[1]] = trim(m[2]);
    }
    json inputs = json::array();
    std::istringstream pcm(readFile(root / "proc/asound/pcm"));
    // "00-00: ALC257 Analog : ALC257 Analog : playback 1 : capture 1"
    const std::regex pcmLine(R"(^(\d+)-(\d+):\s*([^:]*?)\s*:.*capture\s+\d+.*$)");
    for (std::string line; std::getline(pcm, line);) {
        std::smatch m;
        // A line without a capture count, such as a playback-only device, is skipped.
        if (!std::regex_match(line, m, pcmLine)) continue;
        json input;
        input["_name"] = m[3].str();
        // Going through a number strips leading zeros: "00" becomes "0", which matches the index
        // in the cards file and gives the device hw:0,0 for the line above.
        const std::string card = std::to_string(std::strtol(m[1].str().c_str(), nullptr, 10));
        setIfPresent(input, "card", cardNames[card]);
        input["device"] = "hw:" + card + "," + std::to_string(std::strtol(m[2].str().c_str(), nullptr, 10));
        inputs.push_back(std::move(input));
    }
    if (inputs.empty()) return nullptr;
    return json{{"_name", "audio_inputs"}, {"_items", std::move(inputs)}};
}

json cameras(const fs::path& root) {
    json items = json::array();
    for (const auto& node : entries(root / "sys/class/video4linux", std::regex("video[0-9]+"))) {
        json camera;
        // Set even when empty, so a camera whose name cannot be read is still listed by its
        // device.
        camera["_name"] = readLine(node / "name");
        camera["device"] = "/dev/" + node.filename().string();
        items.push_back(std::move(camera));
    }
    if (items.empty()) return nullptr;
    return json{{"_name", "cameras"}, {"_items", std::move(items)}};
}

json nvme(const fs::path& root) {
    json items = json::array();
    // The pattern admits a controller such as nvme0 but not a namespace name such as nvme0n1.
    for (const auto& controller : entries(root / "sys/class/nvme", std::regex("nvme[0-9]+"))) {
        json drive;
        drive["_name"] = readLine(controller / "model");
        setIfPresent(drive, "firmware", readLine(controller / "firmware_rev"));
        drive["device"] = controller.filename().string();
        items.push_back(std::move(drive));
    }
    if (items.empty()) return nullptr;
    return json{{"_name", "nvme"}, {"_items", std::move(items)}};
}

}  // namespace

json SystemProfile::collect(const Sources& sources) {
    json profile = json::object();
    // Each dictionary goes into an array of one, the shape the report reads; a null adds no key.
    // The profile itself stays an object even when every section is missing.
    const auto add = [&](const char* key, json entry) {
        if (entry.is_object()) profile[key] = json::array({std::move(entry)});
    };
    add("SPSoftwareDataType", software(sources.root));
    add("SPHardwareDataType", hardware(sources.root));
    add("SPDisplaysDataType", displays(sources));
    add("SPAudioDataType", audioInputs(sources.root));
    add("SPCameraDataType", cameras(sources.root));
    add("SPMemoryDataType", memory(sources.root));
    add("SPNVMeDataType", nvme(sources.root));
    return profile;
}

}  // namespace sorven
