#include "kit/timeline/export/ExportSigning.h"

#include "kit/timeline/signing/FileSigner.h"

namespace sorven {

SignExportedFile fileSignerSigning() {
    return [](const std::filesystem::path& url) { FileSigner::shared().signFile(url); };
}

}  // namespace sorven
