// The running application's widgets as a screen reader finds them: a
// session bus of the test's own carries an accessibility bus, the
// application started with this object's environment joins it, and the test
// asks where a widget of a given accessible name shows, waits until one
// does, clicks it, or sets a field's text, instead of searching a
// screenshot for a colour. A screenshot stays the way to check what a
// widget shows.
//
// A target using this defines SORVEN_ACCESSIBLE_HELPER, the path of
// accessible.py beside this file.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <QPoint>
#include <QRect>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/support/HangDeadline.h"
#include "support/PrivateKeyring.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

#ifndef SORVEN_ACCESSIBLE_HELPER
#error "SORVEN_ACCESSIBLE_HELPER names accessible.py for the test target"
#endif

namespace sorven::test {

// One showing widget as the accessibility bus reports it.
struct AccessibleWidget {
    QRect box;  // on the screen
    std::string role;
    std::vector<std::string> states;
    std::string text;         // a text field's or label's content
    std::string description;  // what the widget shows that its name does not (a state)
    int count = 0;            // showing widgets of that name
    // A slider's value and range, when it has them.
    std::optional<double> value, minimum, maximum;

    QPoint centre() const { return box.center(); }
    // Where a horizontal slider's handle sits: the handle, as wide as the
    // groove is high, travels between the groove's ends.
    std::optional<QPoint> handle() const {
        if (!value || !minimum || !maximum || *maximum <= *minimum) return std::nullopt;
        const double travel = box.width() - box.height();
        const double at = (*value - *minimum) / (*maximum - *minimum);
        return QPoint(box.left() + box.height() / 2 + int(travel * at + 0.5), box.center().y());
    }
    bool has(const std::string& state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
};

// Which widget: its accessible name, and its role ("push button", "page
// tab", "text", ...) and place among same-named ones where that is not enough.
struct Accessible {
    std::string name;
    std::string role = {};
    int index = 0;
    bool prefix = false;    // every name that starts with `name`: a window's title
    std::string part = {};  // the role of the named widget's inner part to answer for
};

class AccessibleApplication {
public:
    // What the test's session bus starts when a program asks for a service
    // that is not there: the desktop's services, or nothing (no keyring
    // appears unless the test starts one).
    enum class BusActivation { standard, none };

    // `application`: the name the application gives itself on the bus.
    explicit AccessibleApplication(std::string application = "Sorven",
                                   BusActivation activation = BusActivation::standard)
        : application_(std::move(application)) {
        if (activation == BusActivation::none) {
            quietBusFolder_ = std::make_unique<TempDir>();
            quietBus_ = std::make_unique<QuietSessionBus>(quietBusFolder_->path());
            busAddress_ = quietBus_->address();
        } else {
            std::istringstream bus(
                shellOutput("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null"));
            bus >> busAddress_ >> busPid_;
            if (busPid_ <= 0) busAddress_.clear();
        }
        if (busAddress_.empty()) return;
        // In a process group of its own: the launcher starts the
        // accessibility bus as its child, and both go together.
        launcherGroup_ = std::atoi(shellOutput("DBUS_SESSION_BUS_ADDRESS='" + busAddress_ +
                                               "' setsid /usr/libexec/at-spi-bus-launcher --launch-immediately "
                                               ">/dev/null 2>&1 & echo $!")
                                       .c_str());
    }
    ~AccessibleApplication() {
        helper_.reset();
        keyring_.reset();
        if (launcherGroup_ > 0) ::kill(-launcherGroup_, SIGTERM);
        if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    }
    AccessibleApplication(const AccessibleApplication&) = delete;
    AccessibleApplication& operator=(const AccessibleApplication&) = delete;

    bool available() const { return !busAddress_.empty() && launcherGroup_ > 0; }

    // What the application's process needs to show its widgets on this bus.
    ToolProcess::Environment environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    }
    // `base` with this bus's variables added.
    ToolProcess::Environment environment(ToolProcess::Environment base) const {
        for (auto& entry : environment()) base.push_back(std::move(entry));
        return base;
    }
    // A Secret Service on this session bus (gnome-keyring, its login
    // collection unlocked, its state in a folder of its own), for an
    // application that keeps secrets: it asks the session bus for them.
    // Started again after `stopKeyring()`, it has the keyring it had.
    // False when none came up.
    bool startKeyring() {
        if (!available()) return false;
        if (!keyring_) keyring_ = std::make_unique<KeyringDaemon>(busAddress_);
        return keyring_->start(kHangDeadline);
    }
    // Ends the keyring; it is gone from the bus on return.
    void stopKeyring() {
        if (keyring_) keyring_->stop();
    }
    // `command` run against this bus's keyring.
    std::string onThisBus(const std::string& command) const {
        return shellOutput("DBUS_SESSION_BUS_ADDRESS='" + busAddress_ + "' " + command);
    }

    // The showing widget, if one shows now.
    std::optional<AccessibleWidget> find(const Accessible& which) const {
        const auto reply = ask(findRequest(which));
        if (!reply || !reply->value("found", false)) return std::nullopt;
        return widgetOf(*reply);
    }

    // The widget once it shows and `ready` accepts it; nothing when
    // `timeout` passed first.
    std::optional<AccessibleWidget> waitUntilShowing(
        const Accessible& which, Duration timeout = kHangDeadline,
        const std::function<bool(const AccessibleWidget&)>& ready = [](const AccessibleWidget&) {
            return true;
        }) const {
        std::optional<AccessibleWidget> found;
        eventually(
            [&] {
                found = find(which);
                return found && ready(*found);
            },
            timeout);
        if (found && !ready(*found)) return std::nullopt;
        return found;
    }

    // True once no widget of that name shows; false when one still does
    // after `timeout`.
    bool waitUntilGone(const Accessible& which, Duration timeout = kHangDeadline) const {
        // Gone only by the bus's own answer: a helper that did not answer
        // says nothing about the widget.
        return eventually(
            [&] {
                const auto reply = ask(findRequest(which));
                return reply && !reply->contains("error") && !reply->value("found", false);
            },
            timeout);
    }

    // Clicks the middle of the widget once it shows; false when it never does.
    bool click(const Accessible& which, Duration timeout = kHangDeadline) const {
        const auto widget = waitUntilShowing(which, timeout);
        if (!widget) return false;
        clickAt(widget->centre());
        return true;
    }

    // The widget that shows while the pointer rests at `at` (a toolbar
    // over the canvas), once it shows. The pointer is moved in again on
    // every look: an entry the application missed while it was busy or not
    // yet active is not waited for in vain.
    std::optional<AccessibleWidget> hoverUntilShowing(QPoint at, const Accessible& which,
                                                      Duration timeout = kHangDeadline) const {
        std::optional<AccessibleWidget> found;
        eventually(
            [&] {
                hover(at);
                return (found = find(which)).has_value();
            },
            timeout);
        return found;
    }

    static void hover(QPoint at) {
        // From elsewhere first, so the widget under `at` sees the pointer come in.
        shellOutput("xdotool mousemove 1 1 mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                    " 2>/dev/null");
    }

    static void clickAt(QPoint at) {
        shellOutput("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                    " click 1 2>/dev/null");
    }

    // Clicks the middle of the widget once it shows, after giving its
    // window the keyboard: the test X server has no window manager, so a
    // click alone leaves the keys going to the window that had them.
    bool focusAndClick(const Accessible& which, Duration timeout = kHangDeadline) const {
        const auto widget = waitUntilShowing(which, timeout);
        if (!widget) return false;
        const QPoint at = widget->centre();
        const auto pointer = shellOutput("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                                         " getmouselocation --shell 2>/dev/null");
        const auto window = pointer.find("WINDOW=");
        if (window == std::string::npos) return false;
        const auto id = pointer.substr(window + 7, pointer.find('\n', window) - window - 7);
        shellOutput("xdotool windowfocus --sync " + id + " click 1 2>/dev/null");
        return true;
    }

    // Opens a menu of `window` from the keyboard (`openKey`, "alt+v") and
    // chooses `item`, its first entry, sending each key only once the menu
    // shows what the one before did: on a busy machine a key sent before
    // the menu has opened goes to the window instead. What went wrong, or
    // nothing when the item was chosen.
    std::optional<std::string> chooseFirstMenuItem(const std::string& window, const std::string& openKey,
                                                   const std::string& item) const {
        const Accessible entry{item, "menu item"};
        shellOutput("xdotool windowfocus --sync " + window + " key " + openKey + " 2>/dev/null");
        if (!waitUntilShowing(entry)) return openKey + " showed no \"" + item + "\"; showing:\n" + showingNames();
        shellOutput("xdotool key Down 2>/dev/null");
        if (!waitUntilShowing(entry, kHangDeadline, [](const AccessibleWidget& w) { return w.has("focused"); }))
            return "Down did not move to \"" + item + "\"; showing:\n" + showingNames();
        shellOutput("xdotool key Return 2>/dev/null");
        return std::nullopt;
    }

    // Types `text` into the field in place of what it held, as a user
    // does, until `typed` accepts what the field then holds (by default:
    // exactly `text`). The keys go once the field says it has the focus.
    // Keys typed into a busy X server can arrive mangled; a wrong result is
    // selected and typed again.
    bool typeInto(const Accessible& which, const std::string& text, Duration timeout = kHangDeadline,
                  const std::function<bool(const AccessibleWidget&)>& typed = nullptr) const {
        return eventually(
            [&] {
                if (!focusAndClick(which, timeout)) return false;
                if (!waitUntilShowing(which, std::chrono::seconds(30),
                                      [](const AccessibleWidget& field) { return field.has("focused"); }))
                    return false;
                shellOutput("xdotool key ctrl+a BackSpace 2>/dev/null");
                shellOutput("xdotool type --delay 20 '" + text + "' 2>/dev/null");
                // What was typed is in once the field shows it: read back
                // until it stops changing.
                std::optional<AccessibleWidget> field, before;
                eventually(
                    [&] {
                        before = field;
                        field = find(which);
                        return field && before && field->text == before->text;
                    },
                    std::chrono::seconds(30));
                return field && (typed ? typed(*field) : field->text == text);
            },
            timeout);
    }

    // Every showing widget with a name, "role: name" a line: for failure
    // messages, so they say what was there instead.
    std::string showingNames() const {
        const auto reply = ask({{"op", "names"}});
        if (!reply) return "(the accessibility helper did not answer)";
        if (!reply->contains("names"))
            return "(the accessibility bus did not answer: " + reply->value("error", std::string("no names")) + ")";
        std::string out;
        for (const auto& name : (*reply)["names"]) {
            if (out.size() > 4000) return out + "...";
            out += name.get<std::string>() + "\n";
        }
        return out;
    }

    const std::string& busAddress() const { return busAddress_; }

private:
    static nlohmann::json findRequest(const Accessible& which) {
        return {{"op", "find"},         {"name", which.name},     {"role", which.role},
                {"index", which.index}, {"prefix", which.prefix}, {"part", which.part}};
    }

    std::optional<nlohmann::json> ask(nlohmann::json request) const {
        if (!available()) return std::nullopt;
        if (!helper_) {
            helper_ = std::make_unique<ToolProcess>(
                "/usr/bin/python3", std::vector<std::string>{SORVEN_ACCESSIBLE_HELPER, application_},
                ToolProcess::Environment{{"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
            if (!helper_->waitForEvent("ready", kHangDeadline)) return std::nullopt;
        }
        const int seq = ++seq_;
        request["seq"] = seq;
        const std::size_t from = helper_->lineCount();
        helper_->tell(request.dump());
        return helper_->waitFor(
            [&](const nlohmann::json& line) {
                return line.value("event", "") == "answer" && line.value("seq", -1) == seq;
            },
            kHangDeadline, from);
    }

    static AccessibleWidget widgetOf(const nlohmann::json& reply) {
        AccessibleWidget widget;
        const auto& box = reply["box"];
        widget.box = QRect(box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>());
        widget.role = reply.value("role", "");
        for (const auto& state : reply.value("states", nlohmann::json::array())) widget.states.push_back(state);
        if (reply.contains("text") && reply["text"].is_string()) widget.text = reply["text"];
        if (reply.contains("description") && reply["description"].is_string())
            widget.description = reply["description"];
        widget.count = reply.value("count", 0);
        if (reply.contains("value") && reply["value"].is_array() && reply["value"].size() == 3) {
            widget.value = reply["value"][0].get<double>();
            widget.minimum = reply["value"][1].get<double>();
            widget.maximum = reply["value"][2].get<double>();
        }
        return widget;
    }

    std::string application_;
    std::string busAddress_;
    pid_t busPid_ = -1;
    pid_t launcherGroup_ = -1;
    std::unique_ptr<TempDir> quietBusFolder_;
    std::unique_ptr<QuietSessionBus> quietBus_;
    std::unique_ptr<KeyringDaemon> keyring_;
    mutable std::unique_ptr<ToolProcess> helper_;
    mutable int seq_ = 0;
};

}  // namespace sorven::test
