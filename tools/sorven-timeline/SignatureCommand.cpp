/*
 * Signs a file if asked to, then prints its digest key and the signature stored for it as one JSON
 * line. Signing comes first, so the digest and the stored signature are both read from the file as
 * signing left it.
 */
#include "tools/sorven-timeline/SignatureCommand.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "kit/timeline/signing/FileSigner.h"
#include "tools/console/JsonOutput.h"

namespace sorven::tools {

namespace {

int signatureUsage() {
    std::fprintf(stderr, "usage: sorven-timeline signature FILE [--sign]\n");
    return 2;
}

}  // namespace

int signature(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--sign")) return signatureUsage();
    const std::filesystem::path file = args[0];
    auto& signer = FileSigner::shared();
    nlohmann::json line{{"file", file.string()}};
    try {
        if (args.size() == 2) signer.signFile(file);
        line["digest"] = FileSigner::storeKey(signer.makeFileSHA256Digest(file));
    } catch (const VideoSigningError& error) {
        line["ok"] = false;
        line["error"] = error.errorDescription();
        printJsonLine(line);
        return 1;
    }
    // A missing signature is not an exception: the line keeps its digest, with ok false, signature
    // null and exit status 1.
    auto stored = signer.getFileSignature(file);
    line["ok"] = stored.has_value();
    line["signature"] = stored ? nlohmann::json(*stored) : nlohmann::json(nullptr);
    printJsonLine(line);
    return stored ? 0 : 1;
}

}  // namespace sorven::tools
