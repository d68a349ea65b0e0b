// A movie file handed to libavformat only when it is a regular file: a
// named pipe, a socket or a device put where a recording belongs would keep
// the opening thread in open() for ever (and whoever waits for it, down to
// quitting). The file is opened here without blocking and checked on the
// open descriptor; libavformat then opens that same file through the
// descriptor, so a swap of the path in between changes nothing.
//
// A plain value; any thread. Every movie opened for reading goes through it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "kit/platform/FileDescriptor.h"
#include "kit/platform/Result.h"

namespace sorven {

class RegularMovieFile {
public:
    // The file at `path`; an error of the "ffmpeg" category when it cannot
    // be opened (as libavformat would report it), or an IrregularFile
    // (RegularFile.h) whose text says what it is instead.
    static Result<RegularMovieFile> open(const std::filesystem::path& path);

    // What avformat_open_input opens ("file:" protocol), while this lives.
    const std::string& url() const { return url_; }

private:
    RegularMovieFile(std::unique_ptr<FileDescriptor> file, std::string url)
        : file_(std::move(file)), url_(std::move(url)) {}

    std::unique_ptr<FileDescriptor> file_;
    std::string url_;
};

}  // namespace sorven
