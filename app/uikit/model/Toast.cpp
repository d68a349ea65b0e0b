/*
 * Turns the event held in a toast's value_ into what the user reads and sees. title() and
 * imageName() each visit the same variant with one lambda per alternative, so text and picture
 * come from the same event and neither call changes the toast. There is no catch-all lambda: an
 * alternative added to the variant stops both visits from compiling until each handles it.
 */
#include "app/uikit/model/Toast.h"

namespace sorven {
namespace {

// Inherits from the lambdas passed in and merges their call operators into one overload set, so
// std::visit picks the lambda by the alternative's type. Without the using declaration the call
// would be ambiguous between the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas, whose types cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string onOff(bool on) { return on ? "on" : "off"; }
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string Toast::title() const {
    // std::visit needs the same return type from every lambda. Concatenations already yield
    // std::string; lambdas returning a bare literal must declare it, or they would yield const
    // char*.
    return std::visit(Overloaded{
                          [](const SorvenCamera& c) { return c.name + " / " + c.lens; },
                          [](const Guides& c) { return "Guides " + onOff(c.on); },
                          [](const ExternalCamera& c) { return c.name; },
                          [](const UserLoggedIn& c) { return "Logged in as " + quoted(c.name); },
                          [](const Blur& c) { return "Blur " + onOff(c.on); },
                          [](const Watermark& c) { return "Watermark " + onOff(c.on); },
                          [](const FloatingMode& c) { return "Floating mode " + onOff(c.on); },
                          [](const SceneDeleted& c) { return quoted(c.title) + " deleted"; },
                          [](const SceneChanged& c) { return "Switched to " + quoted(c.title); },
                          [](const ScreenOverlaySourceNotAvailable& c) -> std::string {
                              // A display is named by its number, so id 2 gives "Display 2 is not
                              // available"; a window by its name, without quotes.
                              if (const auto* display = c.source.asDisplay())
                                  return "Display " + std::to_string(display->id) + " is not available";
                              if (const auto* window = c.source.asWindow())
                                  return "Window " + window->name + " is not available";
                              // A source that is neither display nor window gives an empty title.
                              return {};
                          },
                          [](const UserLoggedOut&) -> std::string { return "User logged out"; },
                          [](const RecordingStarted&) -> std::string { return "Recording started"; },
                          [](const RecordingStopped&) -> std::string { return "Recording ended"; },
                          [](const RecordingFailed&) -> std::string { return "Recording failed"; },
                      },
                      value_);
}

std::optional<std::string> Toast::imageName() const {
    using Name = std::optional<std::string>;
    // Name is spelled out on each lambda so that literals and nullopt share one type. Blur alone
    // picks its picture by its state; the recording toasts have none.
    return std::visit(Overloaded{
                          [](const SorvenCamera&) -> Name { return "Icon-Toast-Camera"; },
                          [](const Guides&) -> Name { return "Icon-Toast-Grid"; },
                          [](const ExternalCamera&) -> Name { return "Icon-Toast-Camera"; },
                          [](const UserLoggedIn&) -> Name { return "Icon-Toast-User"; },
                          [](const Blur& c) -> Name { return c.on ? "Icon-Canvas-Blur" : "Icon-Canvas-No-Blur"; },
                          [](const Watermark&) -> Name { return "Icon-Toast-Image"; },
                          [](const FloatingMode&) -> Name { return "Icon-Toast-Floating"; },
                          [](const SceneDeleted&) -> Name { return "Icon-Toast-Delete"; },
                          [](const SceneChanged&) -> Name { return "Icon-Toast-View"; },
                          [](const ScreenOverlaySourceNotAvailable&) -> Name { return "Icon-Canvas-No-Screen"; },
                          [](const UserLoggedOut&) -> Name { return "Icon-Toast-User"; },
                          [](const RecordingStarted&) -> Name { return std::nullopt; },
                          [](const RecordingStopped&) -> Name { return std::nullopt; },
                          [](const RecordingFailed&) -> Name { return std::nullopt; },
                      },
                      value_);
}

}  // namespace sorven
