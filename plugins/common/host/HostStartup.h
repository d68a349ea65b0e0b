// How a plug-in host process starts: its command line (`--plugin PATH`, the
// host's own switches and `--help`, which prints the usage on standard output
// and exits 0; anything else is a usage error, exit status 2),
// where its plug-in is found when no path is given, the constants, the log
// and child handling it sets up, and the JSON event lines it prints on
// standard output. Used from the host's main thread before anything else runs.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace sorven::pluginhost {

struct HostStartup {
    // The program's name, in usage lines and the log.
    std::string program;
    // The plug-in's file name, looked for beside the build tree's programs
    // and where the installation puts plug-ins.
    std::string pluginLibrary;
    // Switches the host takes besides `--plugin PATH`, such as "--selftest".
    std::vector<std::string> switches;
    // Log lines go to standard output, named after the program.
    bool setUpLog = false;
    // Child processes (an application the plug-in starts) are not reaped by
    // the host.
    bool ignoreChildren = false;
    // What `--help` prints under the usage line: what the host does and what
    // its switches mean.
    std::string help;
};

struct HostOptions {
    std::filesystem::path plugin;
    std::set<std::string> switches;

    bool has(const std::string& option) const { return switches.contains(option); }
};

// Parses the command line (printing usage and exiting 2 on an error, or 0
// after `--help`), then
// configures the process as `startup` says.
HostOptions startHost(const HostStartup& startup, int argc, char** argv);

// Where the plug-in is: beside this program in the build tree, or where the
// installation puts it.
std::filesystem::path defaultPluginPath(const std::string& pluginLibrary);

// One event as a line of JSON on standard output, flushed at once.
void emitEvent(const nlohmann::json& event);

}  // namespace sorven::pluginhost
