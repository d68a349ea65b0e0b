// The build constants of the running deliverable. Each deliverable hands its
// record over once, first thing; everything else reads it through
// `Constants::conditionalConstants()`, and a read before that stops the
// process (a start-up order bug must not run on with empty values).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorven {

using URL = std::string;

// What every deliverable's record offers, in declaration order.
struct ConditionalConstants {
    std::string AppBundleIdentifier;
    std::string CrashReportingApiKey;
    std::string BonjourTCPServiceType;
    std::string cameraPluginName;
    std::string DALname;
    std::string DALprefix;
    std::string DALuniqueID;
    std::string HALname;
    std::string HALprefix;
    int HALchannelCount = 0;
    std::string HostedLogHostname;
    std::string HostedLogKey;
    URL SorvenAccountsEndpoint;
    URL SorvenAccountsLoginEndpoint;
    URL SorvenAccountsCalendarEndpoint;
    URL SorvenAccountsRegisterEndpoint;
    URL SorvenAccountsDirectLoginEndpoint;
    URL SorvenApiEndpoint;
    URL SorvenShareEndpoint;
    std::string SorvenApiVersion;
    std::string Manufacturer;
    std::optional<URL> UpdateFeedURL;
    std::string AnalyticsWriteKey;
    // Where the analytics client posts its batches; empty switches it off.
    URL AnalyticsEndpoint;
    std::string libraryFolderName;
    std::uint16_t localNetworkPort = 0;
    std::uint16_t USBPort = 0;
    std::string UnixSocketPath;
    std::string ScenesFilename;
    std::string ScenesVersion;
    std::string ProductName;
    // Where the hosted log service takes records; empty switches it off.
    URL HostedLogEndpoint;
    // The exported movies' signing key, kept scrambled: base64 of the
    // scrambled key text and of the repeating mask it is XORed with. Empty
    // (no key: signing fails) unless the installation supplies them.
    std::string SigningKeyScrambled;
    std::string SigningKeyMask;
};

class Constants {
public:
    enum class DALUniqueID { debug, staging, prod };
    static constexpr std::array<DALUniqueID, 3> allDALUniqueIDs{DALUniqueID::debug, DALUniqueID::staging,
                                                                DALUniqueID::prod};
    static std::string_view rawValue(DALUniqueID id);
    static std::optional<DALUniqueID> dalUniqueID(std::string_view rawValue);

    static constexpr std::string_view localhost = "127.0.0.1";

    struct UniformType {
        std::string identifier;
        std::string conformsTo;
    };
    // The project document: a folder presented as one document.
    static const UniformType& projectType();

    // Stores a copy of `record`; a later call replaces it.
    static void configureOnce(const ConditionalConstants& record);
    static bool hasConfigured();
    // The configured record; stops the process when nothing is configured.
    static const ConditionalConstants& conditionalConstants();
    // The configured record, or nullptr: for the rare reader that may run
    // before configuration (diagnostics) and must not stop the process.
    static const ConditionalConstants* configuredOrNull();
};

struct Router {
    static const std::string& videoPreviewURL();
};

}  // namespace sorven
