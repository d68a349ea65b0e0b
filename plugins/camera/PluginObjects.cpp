// The property tables of the plug-in and device objects.
#include "kit/core/Constants.h"
#include "plugins/camera/Device.h"
#include "plugins/camera/Plugin.h"
#include "plugins/common/FourCC.h"

namespace sorven::camera {

using plugin::fourCC;
using plugin::Property;
using plugin::PropertyTable;
using plugin::PropertyValue;

Plugin::Plugin() : name_(Constants::conditionalConstants().cameraPluginName) {}

PropertyTable Plugin::buildProperties() const {
    PropertyTable table;
    table.add(fourCC("lnam"), Property::constant(PropertyValue::text(name_)));
    return table;
}

Device::Device()
    : name_(Constants::conditionalConstants().DALname),
      manufacturer_(Constants::conditionalConstants().Manufacturer),
      deviceUID_(Constants::conditionalConstants().DALuniqueID),
      modelUID_("SorvenPluginModel") {}

PropertyTable Device::buildProperties() const {
    PropertyTable table;
    // The array type admits exactly four characters plus the terminating zero, so a selector of
    // another length does not compile; this is why "uid " keeps its trailing space.
    const auto fixed = [&](const char(&selector)[5], PropertyValue value) {
        table.add(fourCC(selector), Property::constant(std::move(value)));
    };
    // The values up to the computed entry are captured once, when the table is built, and later
    // reads return them unchanged.
    fixed("lnam", PropertyValue::text(name_));
    fixed("lmak", PropertyValue::text(manufacturer_));
    fixed("uid ", PropertyValue::text(deviceUID_));
    fixed("muid", PropertyValue::text(modelUID_));
    fixed("tran", PropertyValue::uint32(fourCC("bltn")));
    fixed("livn", PropertyValue::uint32(1));
    fixed("goin", PropertyValue::uint32(1));
    fixed("gone", PropertyValue::uint32(1));
    fixed("dflt", PropertyValue::uint32(1));
    fixed("pmac", PropertyValue::uint32(0));
    fixed("r422", PropertyValue::uint32(0));
    fixed("oink", PropertyValue::int32(-1));
    // The device lives as long as the process (the registry never lets go),
    // so the getters may hold it by plain pointer.
    table.add(fourCC("stm#"),
              Property::computed(Property::PlainGetter([this] { return PropertyValue::uint32(streamID()); })));
    // Any nonzero value is stored as true and reads back as 1, so writing 5 returns 1. The field
    // is mutable because this method, and so the captured `this`, is const.
    table.add(fourCC("ixna"),
              Property::settable<std::uint32_t>(
                  Property::PlainGetter([this] { return PropertyValue::uint32(excludeNonDALAccess_ ? 1 : 0); }),
                  [this](std::uint32_t value) { excludeNonDALAccess_ = value != 0; }));
    // Stored exactly as written, without a range check; it reads -1 until a client sets it.
    table.add(fourCC("pmnh"), Property::settable<std::int32_t>(
                                  Property::PlainGetter([this] { return PropertyValue::int32(deviceMaster_.load()); }),
                                  [this](std::int32_t value) { deviceMaster_ = value; }));
    return table;
}

}  // namespace sorven::camera
