// A small panel of three clickable rows (add a calendar, the next calendar
// event, take a snapshot) that reports clicks to its delegate and tints a
// row's label and icon while the pointer is over its button. A new panel
// shows only the snapshot row; showing and filling the calendar rows is
// left to its owner. Nothing in the application places one yet.
//
// GUI thread only. Made with make<GlobalMenuView>() (MakeView.h).
#pragma once

#include <memory>
#include <optional>

#include "app/uikit/CustomView.h"
#include "kit/account/Event.h"

class QLabel;

namespace sorven {

class CustomButton;

class GlobalMenuDelegate {
public:
    virtual ~GlobalMenuDelegate() = default;
    virtual void didClickCalendarEvent() = 0;
    virtual void didClickAddCalendar() = 0;
    virtual void didClickSnapshot() = 0;
};

class GlobalMenuView : public CustomView {
    Q_OBJECT
public:
    explicit GlobalMenuView(QWidget* parent = nullptr);

    void buildContent();
    void setupView() override;

    void setDelegate(std::weak_ptr<GlobalMenuDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::optional<Event>& calendarEvent() const { return event_; }
    void setEvent(std::optional<Event> event) { event_ = std::move(event); }

    void buttonAddCalendarClicked();
    void buttonCalendarEventClicked();
    void buttonSnapshotClicked();
    void mouseEnteredButton(CustomButton* button);
    void mouseExitedButton(CustomButton* button);

    QWidget* viewAddCalendar() const { return viewAddCalendar_; }
    QLabel* labelAddCalendar() const { return labelAddCalendar_; }
    QLabel* imageAddCalendar() const { return imageAddCalendar_; }
    CustomButton* buttonAddCalendar() const { return buttonAddCalendar_; }
    QWidget* viewCalendarEvent() const { return viewCalendarEvent_; }
    QLabel* labelCalendarEvent() const { return labelCalendarEvent_; }
    QLabel* sublabelCalendarEvent() const { return sublabelCalendarEvent_; }
    QLabel* imageViewCalendarEvent() const { return imageViewCalendarEvent_; }
    QLabel* labelSnapshot() const { return labelSnapshot_; }
    QLabel* imageViewSnapshot() const { return imageViewSnapshot_; }
    CustomButton* buttonSnapshot() const { return buttonSnapshot_; }
    CustomButton* buttonCalendarEvent() const { return buttonCalendarEvent_; }

private:
    void tint(CustomButton* button, const Color& color);

    QWidget* viewAddCalendar_ = nullptr;
    QLabel* labelAddCalendar_ = nullptr;
    QLabel* imageAddCalendar_ = nullptr;
    CustomButton* buttonAddCalendar_ = nullptr;
    QWidget* viewCalendarEvent_ = nullptr;
    QLabel* labelCalendarEvent_ = nullptr;
    QLabel* sublabelCalendarEvent_ = nullptr;
    QLabel* imageViewCalendarEvent_ = nullptr;
    QLabel* labelSnapshot_ = nullptr;
    QLabel* imageViewSnapshot_ = nullptr;
    CustomButton* buttonSnapshot_ = nullptr;
    CustomButton* buttonCalendarEvent_ = nullptr;
    std::optional<Event> event_;
    std::weak_ptr<GlobalMenuDelegate> delegate_;
};

}  // namespace sorven
