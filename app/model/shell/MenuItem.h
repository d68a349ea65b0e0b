// One item of the application's menus as the shell's commands see it: its
// enabled state, its check mark and whether it is shown. The Qt menu bar
// backs it with a QAction; tests with plain fields.
//
// Main loop only.
#pragma once

namespace sorven::shell {

class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setChecked(bool checked) = 0;
    virtual bool isChecked() const = 0;
    virtual void setVisible(bool visible) = 0;
};

}  // namespace sorven::shell
