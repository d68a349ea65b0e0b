// The camera-client page's rows: the virtual camera's clients in the order
// the page lists them, and the text of each cell by column identifier.
//
// Clients that both report a process name are ordered by name, any other
// pair by UUID text; both descending. The process name is another process's
// text, shown as it is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/link/camera/UnixSocketListener.h"

namespace sorven::debugwindow {

// What one row shows, taken from a client at one moment.
struct DALClientRow {
    UuidBytes uuid{};
    std::optional<std::string> processName;
    bool isRunning = false;
    std::optional<std::uint8_t> inputFPS;
    std::optional<std::uint8_t> outputFPS;

    static DALClientRow of(const UnixSocketConnection& client);
};

// The column identifiers, in the page's order.
inline constexpr std::string_view dalColumns[] = {"client", "process", "active", "UUID", "inputFPS", "outputFPS"};

// Sorted as the page lists them.
std::vector<DALClientRow> sortedDALClients(std::vector<DALClientRow> clients);
std::vector<DALClientRow> sortedDALClients(const UnixSocketListener::Connections& connections);

// The text of a cell; none for an unknown column.
std::optional<std::string> dalCellText(const DALClientRow& client, std::size_t row, std::string_view column);

}  // namespace sorven::debugwindow
