// Helpers for Bonjour tests. They run only against the private avahi-daemon
// that scripts/services/avahi.start confines to the loopback interface (it
// exports SORVEN_TEST_AVAHI=1 with the private bus address); any other
// daemon could carry test services onto the real network.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sorven::test {

inline bool privateAvahiRunning() {
    const char* flag = std::getenv("SORVEN_TEST_AVAHI");
    const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return flag && std::string(flag) == "1" && bus && *bus;
}

// One resolved line of `avahi-browse -p`.
struct BrowsedService {
    std::string interface;
    std::string protocol;
    std::string name;
    std::string type;
    std::string domain;
    std::string host;
    std::string address;
    int port = 0;
};

// avahi-browse writes special characters of names as \DDD (decimal).
inline std::string unescapeBrowseField(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3))));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// What `avahi-browse -rpt <type>` lists, resolved entries only. avahi-browse
// waits for every resolution before it ends, and one for a service that
// vanished meanwhile (other tests come and go) may never end: it gets a few
// seconds, line-buffered so that what it printed survives its interruption.
inline std::vector<BrowsedService> avahiBrowse(const std::string& type) {
    std::vector<BrowsedService> services;
    std::string command = "timeout -s INT 5 stdbuf -oL avahi-browse -rpt " + type + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return services;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, ';')) fields.push_back(field);
        if (fields.size() < 10 || fields[0] != "=") continue;
        BrowsedService s{fields[1], fields[2], unescapeBrowseField(fields[3]), fields[4], fields[5],
                         fields[6], fields[7], std::atoi(fields[8].c_str())};
        services.push_back(s);
    }
    pclose(pipe);
    return services;
}

inline std::optional<BrowsedService> browsedOnPort(const std::string& type, int port) {
    for (const auto& s : avahiBrowse(type))
        if (s.port == port) return s;
    return std::nullopt;
}

}  // namespace sorven::test
