/*
 * Loads a package through the environment and either makes its timeline current or reports the
 * failure in the log and in a dialog. saveAndOpen() puts a save in front of open() and runs the
 * caller's callback only when open() returned true. The two failure texts are built apart, because
 * the user's reason and the logged reason are separate fields of the load error.
 */
#include "app/model/shell/ProjectOpener.h"

#include "kit/core/Log.h"
#include "kit/platform/Check.h"

namespace sorven::shell {

namespace {

constexpr const char* kLoadFailure = "The project could not be read.";

// What the user and the log are told: the reason the load found, when it
// found one.
std::string loadFailureText(const Timeline::LoadError& error) {
    if (error.reason.empty()) return kLoadFailure;
    return std::string("The project could not be read: ") + error.reason + ".";
}

}  // namespace

ProjectOpener::ProjectOpener(Environment environment) : environment_(std::move(environment)) {
    SORVEN_CHECK(environment_.dialogs && environment_.load && environment_.makeCurrent && environment_.saveCurrent);
}

void ProjectOpener::saveCurrent(std::function<void(std::error_code)> completion) {
    environment_.saveCurrent(std::move(completion));
}

void ProjectOpener::saveAndOpen(const std::filesystem::path& package, std::function<void()> opened) {
    // The save's error is left unnamed because the switch goes on regardless. The completion holds
    // a plain this, so the opener must outlive a pending save.
    environment_.saveCurrent([this, package, opened = std::move(opened)](std::error_code) {
        if (open(package) && opened) opened();
    });
}

bool ProjectOpener::open(const std::filesystem::path& package) {
    auto result = environment_.load(package);
    if (auto* timeline = std::get_if<std::shared_ptr<Timeline>>(&result)) {
        // Reached only after a successful load, which is why a failed one leaves the current
        // project in place.
        environment_.makeCurrent(std::move(*timeline));
        Log::debug("Loaded timeline from: " + package.string());
        return true;
    }
    const auto& error = std::get<Timeline::LoadError>(result);
    Log::error(loadErrorText(package, error));
    environment_.dialogs->show(DialogMessage{"Unable to open project", loadFailureText(error), {DialogChoice::ok()}});
    return false;
}

std::string ProjectOpener::loadErrorText(const std::filesystem::path& package, const Timeline::LoadError& error) {
    const std::string reason =
        error.loggedReason.empty() ? kLoadFailure : "The project could not be read: " + error.loggedReason + ".";
    // Normalising works on the text alone, without touching the disk: "/a/./b/../c" is logged as
    // "/a/c".
    return "Error loading project at " + package.lexically_normal().string() + "\nError: " + reason +
           "\nproj.data:" + error.dataString();
}

}  // namespace sorven::shell
