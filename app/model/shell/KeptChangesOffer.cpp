/*
 * Works through a queue of kept changes one dialog at a time. start() fills the queue from the
 * environment's answer, and offerNext() takes the front entry, shows its dialog and hands each
 * button a continuation that calls offerNext() again. The chain ends when the queue is empty.
 * Callbacks hold a weak pointer to alive_ and test it before they touch the object, since an
 * answer may arrive after the offer is destroyed.
 */
#include "app/model/shell/KeptChangesOffer.h"

#include <ctime>

#include "kit/core/Log.h"
#include "kit/platform/Check.h"

namespace sorven::shell {

namespace {

std::string whenText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[64];
    // A time that cannot be converted gives an empty text, and message() then leaves out the " on
    // ..." part.
    if (!::localtime_r(&time, &local) || !std::strftime(text, sizeof text, "%Y-%m-%d at %H:%M", &local)) return "";
    return text;
}

}  // namespace

KeptChangesOffer::KeptChangesOffer(Environment environment) : environment_(std::move(environment)) {
    SORVEN_CHECK(environment_.dialogs && environment_.find && environment_.packageThere && environment_.putBack &&
                 environment_.discard);
}

std::string KeptChangesOffer::message(const KeptChanges& changes, bool there) {
    const std::string name = changes.project.stem().string();
    const std::string when = whenText(changes.keptAt);
    std::string text = "When Sorven quit" + (when.empty() ? std::string() : " on " + when) +
                       ", the latest changes to the project \u201c" + name + "\u201d could not be saved";
    text += changes.reason.empty() ? "." : ": " + changes.reason;
    // The reason may bring its own full stop: "Disk full" and "Disk full." both end in exactly
    // one.
    if (!text.ends_with(".")) text += ".";
    text += "\nThey were kept in " + changes.file.string() + ".";
    if (there)
        return text + "\n\nPut Back writes them into " + changes.project.string() +
               " in place of what it holds now, and opens the project.";
    return text + "\n\nThe project's folder is still not there: " + changes.project.string() +
           ". The changes stay kept, and are offered again at the next start.";
}

void KeptChangesOffer::start() {
    environment_.find([this, weak = std::weak_ptr<int>(alive_)](std::vector<KeptChanges> found) {
        if (weak.expired()) return;
        for (auto& changes : found) waiting_.push_back(std::move(changes));
        offerNext();
    });
}

void KeptChangesOffer::offerNext() {
    if (waiting_.empty()) return;
    // Shared, because the entry leaves the queue here while several button actions, and the later
    // answer to putBack, still read it.
    auto changes = std::make_shared<const KeptChanges>(std::move(waiting_.front()));
    waiting_.pop_front();
    // Asked when this entry's turn comes, not when the queue was filled, so a folder that appeared
    // while earlier dialogs were open counts as there.
    const bool there = environment_.packageThere(changes->project);
    Log::warning("Changes to " + changes->project.string() + " that a quit could not save are kept in " +
                 changes->file.string() + (there ? "; offered back" : "; the project's folder is still not there"));
    const std::weak_ptr<int> weak = alive_;
    const auto next = [this, weak] {
        if (!weak.expired()) offerNext();
    };
    DialogMessage offer;
    offer.title = title;
    offer.message = message(*changes, there);
    const auto discard = DialogChoice{
        discardTitle, DialogChoice::Role::normal, [this, weak, changes, next] {
            if (weak.expired()) return;
            // A set error code means the file could not be removed; that is only logged, and the
            // queue moves on either way.
            if (const auto error = environment_.discard(*changes))
                Log::error("The kept changes " + changes->file.string() + " could not be removed: " + error.message());
            else
                Log::warning("Discarded the kept changes " + changes->file.string());
            next();
        }};
    if (!there) {
        // With no folder to write into, Put Back is not offered. Later only advances the queue, so
        // Escape leaves the kept file untouched.
        offer.choices = {DialogChoice{laterTitle, DialogChoice::Role::cancel, next}, discard};
        environment_.dialogs->show(std::move(offer));
        return;
    }
    const auto putBack = [this, weak, changes, next] {
        if (weak.expired()) return;
        // The next offer waits for this answer, so no further dialog from the queue opens while a
        // project is being written and opened.
        environment_.putBack(*changes, [this, weak, changes, next](std::error_code error) {
            if (weak.expired()) return;
            if (!error) {
                Log::warning("Put the kept changes " + changes->file.string() + " back into " +
                             changes->project.string());
                next();
                return;
            }
            Log::error("The kept changes " + changes->file.string() + " could not be put back: " + error.message());
            // The continuation hangs on the Ok button, so the next offer does not cover the
            // failure before the user has read it.
            environment_.dialogs->show(DialogMessage{
                "Changes Not Put Back",
                "The changes could not be written into " + changes->project.string() + ": " + error.message() +
                    "\nThey stay kept in " + changes->file.string() + ", and are offered again at the next start.",
                {DialogChoice{"Ok", DialogChoice::Role::primary, next}}});
        });
    };
    offer.choices = {DialogChoice{putBackTitle, DialogChoice::Role::primary, putBack}, discard,
                     DialogChoice{laterTitle, DialogChoice::Role::cancel, next}};
    environment_.dialogs->show(std::move(offer));
}

}  // namespace sorven::shell
