/*
 * Builds the plug-in object's property table, through which the host finds the one device. Most
 * entries are constants fixed when the table is made; 'uidd' is computed per query, comparing the
 * identifier asked for with one derived from the configured name.
 */
#include "plugins/audio/Plugin.h"

#include <cstring>
#include <string>

#include "kit/core/Constants.h"
#include "plugins/audio/AudioConfiguration.h"

namespace sorven::audio {

using plugin::fourCC;
using plugin::Property;
using plugin::PropertyQuery;
using plugin::PropertyValue;

plugin::PropertyTable Plugin::makeProperties() {
    const auto& constants = Constants::conditionalConstants();
    constexpr std::uint32_t device = rawValue(AudioObjectIdentifier::device);
    plugin::PropertyTable table;
    table.add(fourCC("lnam"), Property::constant(PropertyValue::text(constants.HALname)));
    table.add(fourCC("bcls"), Property::constant(PropertyValue::uint32(fourCC("aobj"))));
    table.add(fourCC("clas"), Property::constant(PropertyValue::uint32(fourCC("aplg"))));
    table.add(fourCC("stdv"), Property::constant(PropertyValue::uint32(0)));
    table.add(fourCC("lmak"), Property::constant(PropertyValue::text(constants.Manufacturer)));
    table.add(fourCC("ownd"), Property::constant(PropertyValue::uint32(device)));
    table.add(fourCC("dev#"), Property::constant(PropertyValue::uint32(device)));
    // The qualifier holds a pointer to the text object of the identifier asked for.
    table.add(fourCC("uidd"), Property::computed([uid = deviceUID(constants.HALname)](const PropertyQuery& query) {
                  const SorvenText* asked = nullptr;
                  // Copied bytewise because the qualifier is raw bytes with no promised alignment
                  // for a pointer. One too short to hold a pointer leaves `asked` null.
                  if (query.qualifier.size() >= sizeof asked) std::memcpy(&asked, query.qualifier.data(), sizeof asked);
                  // 0 names no object, so it is the answer for a null or different identifier.
                  return PropertyValue::uint32(asked && plugin::textOf(asked) == uid ? device : 0);
              }));
    table.add(fourCC("rsrc"), Property::constant(PropertyValue::text("")));
    return table;
}

}  // namespace sorven::audio
