// The host side of the camera plug-in for tests: libsorven-camera.so loaded
// with dlopen, its factory and table, and host services that number objects
// from 100 up, record every publication and can be told to fail a call.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/camera/interface/SorvenCameraPlugin.h"
#include "support/TestSupport.h"

namespace sorven::camera::test {

class CameraHostServices {
public:
    struct Publication {
        std::uint32_t owner;
        std::vector<std::uint32_t> published;
    };

    CameraHostServices()
        : services_{{SORVEN_CAMERA_HOST_SERVICES_VERSION, &objectCreate, &objectsPublishedAndDied, &clientName}, this} {
    }
    SorvenCameraHostRef ref() const { return &services_.services; }

    // The n-th call (from 1) of ObjectCreate or of ObjectsPublishedAndDied
    // returns `status`; 0 fails none.
    int failCreateAt = 0, failPublishAt = 0;
    std::int32_t status = static_cast<std::int32_t>(SORVEN_FOURCC('f', 'a', 'i', 'l'));
    std::string clientProcessName;

    std::vector<std::uint32_t> created() const {
        std::lock_guard lock(mutex_);
        return created_;
    }
    std::vector<Publication> publications() const {
        std::lock_guard lock(mutex_);
        return publications_;
    }

private:
    struct Services {
        SorvenCameraHostServices services;
        CameraHostServices* owner;
    };
    static CameraHostServices& self(SorvenCameraHostRef host) {
        return *reinterpret_cast<const Services*>(host)->owner;
    }
    static std::int32_t objectCreate(SorvenCameraHostRef host, SorvenCameraPluginRef, std::uint32_t, std::uint32_t,
                                     std::uint32_t* outID) {
        auto& me = self(host);
        std::lock_guard lock(me.mutex_);
        if (++me.createCalls_ == me.failCreateAt) return me.status;
        *outID = 100 + static_cast<std::uint32_t>(me.created_.size());
        me.created_.push_back(*outID);
        return 0;
    }
    static std::int32_t objectsPublishedAndDied(SorvenCameraHostRef host, SorvenCameraPluginRef, std::uint32_t owner,
                                                std::uint32_t count, const std::uint32_t* published, std::uint32_t,
                                                const std::uint32_t*) {
        auto& me = self(host);
        std::lock_guard lock(me.mutex_);
        if (++me.publishCalls_ == me.failPublishAt) return me.status;
        me.publications_.push_back({owner, std::vector(published, published + count)});
        return 0;
    }
    static SorvenText* clientName(SorvenCameraHostRef) { return nullptr; }

    Services services_;
    mutable std::mutex mutex_;
    int createCalls_ = 0, publishCalls_ = 0;
    std::vector<std::uint32_t> created_;
    std::vector<Publication> publications_;
};

// The plug-in as loaded from the build tree; it stays loaded (its objects
// live as long as the process).
inline SorvenCameraPluginRef loadCameraPlugin(std::filesystem::path* outPath = nullptr) {
    const auto path = sorven::test::binaryDirectory().parent_path() / "lib" / "libsorven-camera.so";
    if (outPath) *outPath = path;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << ::dlerror();
    if (!library) return nullptr;
    auto factory = reinterpret_cast<SorvenCameraPluginMainFunction>(::dlsym(library, "sorvenPluginMain"));
    EXPECT_NE(factory, nullptr);
    return factory ? factory(nullptr, nullptr) : nullptr;
}

}  // namespace sorven::camera::test
