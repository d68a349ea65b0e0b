// One notice over the canvas: an optional left icon, a title, an optional
// subtitle and an optional right icon on a rounded dark plate, which
// dismisses itself after a given time with a 0.3 s fade, then leaves its
// parent and runs the owner's onDismiss (which drops the view).
//
// The dismissal runs on `executor` (the main loop in the application, a
// virtual clock in tests); the fade runs through the shared Animator.
//
// GUI thread only. Made with make<ToastView>(executor) (MakeView.h).
#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <optional>

#include "app/uikit/CustomView.h"
#include "kit/platform/Timer.h"

class QLabel;

namespace sorven {

class Executor;
class Toast;

class ToastView : public CustomView {
    Q_OBJECT
public:
    explicit ToastView(Executor& executor, QWidget* parent = nullptr);

    void buildContent();

    using QWidget::show;
    // Shows the given parts and hides the absent ones. With a duration in
    // seconds, the toast fades out that long after this call (a later call
    // restarts the wait); without one it stays, and any pending dismissal
    // is called off. onDismiss runs once the toast has faded and left its
    // parent.
    void show(const std::optional<QString>& title, const std::optional<QString>& subtitle, const QIcon& leftImage,
              const QIcon& rightImage, std::optional<double> duration, std::function<void()> onDismiss = nullptr);
    // A catalogue notice: its title and left icon.
    void show(const Toast& toast, const QIcon& rightImage, std::optional<double> duration,
              std::function<void()> onDismiss = nullptr);

    QLabel* labelTitle() const { return labelTitle_; }
    QLabel* labelSubtitle() const { return labelSubtitle_; }
    QLabel* imageViewLeft() const { return imageViewLeft_; }
    QLabel* imageViewRight() const { return imageViewRight_; }
    bool hasPendingDismissal() const { return dismissiveToastTimer_.isActive(); }

    static constexpr double fadeSeconds = 0.3;

private:
    Executor& executor_;
    QLabel* imageViewLeft_ = nullptr;
    QLabel* labelTitle_ = nullptr;
    QLabel* labelSubtitle_ = nullptr;
    QLabel* imageViewRight_ = nullptr;
    Timer dismissiveToastTimer_;
};

}  // namespace sorven
