#include "app/uikit/WidgetServices.h"

#include "kit/platform/Check.h"

namespace sorven {

namespace {
WidgetServices* alive = nullptr;
}

WidgetServices::WidgetServices() {
    SORVEN_CHECK(alive == nullptr);
    alive = this;
}

WidgetServices::~WidgetServices() {
    tooltips_.hide();
    alive = nullptr;
}

WidgetServices& WidgetServices::current() {
    SORVEN_CHECK(alive != nullptr);
    return *alive;
}

}  // namespace sorven
