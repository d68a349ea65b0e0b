/*
 * Construction registers the one instance that current() hands out, then sets the look and the
 * popups; destruction clears it again.
 */
#include "app/uikit/WidgetServices.h"

#include "app/uikit/AccessiblePopups.h"
#include "app/uikit/ApplicationLook.h"

#include "kit/platform/Check.h"

namespace sorven {

namespace {
WidgetServices* alive = nullptr;
}

WidgetServices::WidgetServices() {
    SORVEN_CHECK(alive == nullptr);
    alive = this;
    // Before any window, as these services are.
    ApplicationLook::apply();
    AccessiblePopups::install();
}

WidgetServices::~WidgetServices() {
    // Hidden while current() still answers and the members still exist.
    tooltips_.hide();
    alive = nullptr;
}

WidgetServices& WidgetServices::current() {
    SORVEN_CHECK(alive != nullptr);
    return *alive;
}

}  // namespace sorven
