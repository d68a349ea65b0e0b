// Offers, once a start, the changes to a project that the last quit could
// not save and kept instead (KeptChanges.h): one dialog for each, newest
// first, which tells the user why they were not saved and where they are,
// and puts them back into the project (and opens it) or discards them.
// Changes whose project already holds them are let go without a word; a
// project whose folder is still not there keeps its changes for a later
// start.
//
// Main loop only; what touches the disk is the environment's, which finds
// the changes off the main loop and answers here.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "app/model/shell/Dialogs.h"
#include "kit/timeline/KeptChanges.h"

namespace sorven::shell {

class KeptChangesOffer {
public:
    struct Environment {
        Dialogs* dialogs = nullptr;
        // Finds the kept changes and answers on the main loop with those
        // their project does not hold already, newest first.
        std::function<void(std::function<void(std::vector<KeptChanges>)>)> find;
        // Whether the project's folder is there now.
        std::function<bool(const std::filesystem::path&)> packageThere;
        // Writes the changes into their project and opens it as the current
        // project (after the open one is saved); answers on the main loop
        // with why not, the kept file staying then.
        std::function<void(const KeptChanges&, std::function<void(std::error_code)>)> putBack;
        // Removes the kept file.
        std::function<std::error_code(const KeptChanges&)> discard;
    };

    static constexpr const char* title = "Unsaved Changes Kept";
    static constexpr const char* putBackTitle = "Put Back";
    static constexpr const char* discardTitle = "Discard";
    static constexpr const char* laterTitle = "Later";

    explicit KeptChangesOffer(Environment environment);

    void start();

    // What the user is told about `changes`; `there`: its project's folder is.
    static std::string message(const KeptChanges& changes, bool there);

private:
    void offerNext();

    Environment environment_;
    std::deque<KeptChanges> waiting_;
    // Answers that come after the offer is gone find nothing to do.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace sorven::shell
