/*
 * Reads a host's command line into `HostOptions`, then applies the process-wide settings its
 * `HostStartup` asks for. Parsing comes first, and both `help` and `usage` end the process, so
 * constants, log and signal handling are set only after the whole line was accepted. A plug-in
 * path missing from the line is looked up relative to the running executable, not the working
 * directory.
 */
#include "plugins/common/host/HostStartup.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"

namespace sorven::pluginhost {
namespace {

std::string synopsis(const HostStartup& startup) {
    std::string line = startup.program + " [--plugin PATH]";
    for (const auto& option : startup.switches) line += " [" + option + "]";
    return line + " [--help]";
}

[[noreturn]] void usage(const HostStartup& startup, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nusage: %s\n", startup.program.c_str(), problem.c_str(), synopsis(startup).c_str());
    std::exit(2);
}

[[noreturn]] void help(const HostStartup& startup) {
    std::printf("usage: %s\n%s", synopsis(startup).c_str(), startup.help.c_str());
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

HostOptions startHost(const HostStartup& startup, int argc, char** argv) {
    HostOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            help(startup);
        } else if (option == "--plugin") {
            if (i + 1 >= argc) usage(startup, "--plugin needs a path");
            // Takes the next argument whatever it looks like, so `--plugin --help` makes "--help"
            // the path. Given twice, the last path wins.
            options.plugin = argv[++i];
        } else if (std::ranges::find(startup.switches, option) != startup.switches.end()) {
            options.switches.insert(option);
        } else {
            usage(startup, "unknown option " + option);
        }
    }
    if (options.plugin.empty()) options.plugin = defaultPluginPath(startup.pluginLibrary);

    Constants::configureOnce(EnvironmentConstants());
    if (startup.setUpLog) Log::setup(startup.program);
    // While SIGCHLD is ignored the kernel discards the status of ended children: no zombies stay,
    // but a later `waitpid` cannot learn an exit code.
    if (startup.ignoreChildren) std::signal(SIGCHLD, SIG_IGN);
    return options;
}

std::filesystem::path defaultPluginPath(const std::string& pluginLibrary) {
    std::error_code error;
    // With the error code this yields an empty path instead of throwing, and the candidates then
    // become relative to the working directory.
    const auto self = std::filesystem::canonical("/proc/self/exe", error).parent_path();
    const std::filesystem::path candidates[] = {"../lib/" + pluginLibrary,
                                                "../" SORVEN_INSTALL_LIBDIR "/sorven/" + pluginLibrary};
    for (const auto& relative : candidates) {
        auto candidate = self / relative;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    // Neither candidate exists: the build-tree path is returned anyway, so the caller must expect
    // that loading it can fail.
    return self / candidates[0];
}

void emitEvent(const nlohmann::json& event) { std::cout << event.dump() << std::endl; }

}  // namespace sorven::pluginhost
