#include "app/debug/model/DALClientRows.h"

#include <algorithm>

namespace sorven::debugwindow {

DALClientRow DALClientRow::of(const UnixSocketConnection& client) {
    return {client.uuid(), client.processName(), client.isRunning(), client.inputFPS(), client.outputFPS()};
}

std::vector<DALClientRow> sortedDALClients(std::vector<DALClientRow> clients) {
    // A strict weak order over the whole list: named clients compare by
    // name among themselves; a pair with an unnamed client falls back to the
    // UUID texts. The pairwise rule alone is not transitive, so the named
    // clients go first, by name, and the others follow by UUID.
    std::stable_sort(clients.begin(), clients.end(), [](const DALClientRow& a, const DALClientRow& b) {
        if (a.processName && b.processName) return *a.processName > *b.processName;
        if (a.processName.has_value() != b.processName.has_value()) return a.processName.has_value();
        return uuidToString(a.uuid) > uuidToString(b.uuid);
    });
    return clients;
}

std::vector<DALClientRow> sortedDALClients(const UnixSocketListener::Connections& connections) {
    std::vector<DALClientRow> rows;
    rows.reserve(connections.size());
    for (const auto& [uuid, client] : connections)
        if (client) rows.push_back(DALClientRow::of(*client));
    return sortedDALClients(std::move(rows));
}

std::optional<std::string> dalCellText(const DALClientRow& client, std::size_t row, std::string_view column) {
    if (column == "client") return "# " + std::to_string(row);
    if (column == "process") return client.processName.value_or("unknown");
    if (column == "active") return client.isRunning ? "true" : "false";
    if (column == "UUID") return uuidToString(client.uuid);
    if (column == "inputFPS") return std::to_string(client.inputFPS.value_or(0)) + " FPS";
    if (column == "outputFPS") return std::to_string(client.outputFPS.value_or(0)) + " FPS";
    return std::nullopt;
}

}  // namespace sorven::debugwindow
