// The server address as the "stream_ended" event may carry it: analytics
// leave the machine, so the address loses what can hold a secret — the
// user name and password, the query and the fragment — and a path segment
// that is the stream key itself is masked.
#pragma once

#include <string>
#include <string_view>

namespace sorven::streamui {

std::string streamEndedURL(std::string_view url, std::string_view streamKey);

}  // namespace sorven::streamui
