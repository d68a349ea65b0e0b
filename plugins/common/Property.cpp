/*
 * Wraps fixed values and getters that take no arguments in closures that ignore the query, so a
 * property table can call each entry through the same getter signature.
 */
#include "plugins/common/Property.h"

namespace sorven::plugin {

Property Property::constant(PropertyValue value) {
    return Property(Getter([value = std::move(value)](const PropertyQuery&) { return value; }));
}

Property Property::computed(Getter getter) { return Property(std::move(getter)); }

Property Property::computed(PlainGetter getter) { return Property(plain(std::move(getter))); }

Property::Getter Property::plain(PlainGetter getter) {
    return [getter = std::move(getter)](const PropertyQuery&) { return getter(); };
}

}  // namespace sorven::plugin
