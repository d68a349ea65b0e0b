// sorven-live --project: the application's live side without a user
// interface, made by the application's engine with the project file's
// scenes in place of a project: the link server listens for phones (and
// camera plug-ins) where asked, the capture-session manager runs the local
// sources, and the video router composes every scene of the project file and
// feeds the program picture to the camera plug-ins. It prints whether the vision
// analysis runs ("vision", once the capability gate has decided), once a
// second what came out ("pictures": per scene, the program, per phone, and
// the crop of each automatically framed scene, as of the second before), at
// the end a "summary". With an export asked for, it exports that clip once
// a whole second has had program pictures, while the scenes go on being
// composed, and prints an "export" line when the movie is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/sorven-live/LiveExport.h"

namespace sorven::live_tool {

struct LiveRouterOptions {
    // A JSON array of scenes (the scene encoding); the first is current.
    std::string projectPath;
    double seconds = 0;
    // As sorven-link takes them.
    std::string bind = "127.0.0.1";
    std::uint16_t port = 0;
    std::string socketPath;
    std::string usbmuxdPath;
    bool usb = true;
    std::optional<LiveExportOptions> exportClip;
};

// 0 when the program picture was composed, 1 otherwise (an "error" line
// says why when the project or the listeners failed). `verbose`: FFmpeg's
// debug messages go to the debug log.
int runLiveRouter(const LiveRouterOptions& options, bool verbose);

}  // namespace sorven::live_tool
