/*
 * Keeps the secret and sets the started flag, nothing more.
 */
#include "app/model/shell/CrashReporting.h"

namespace sorven::shell {

void CrashReporting::start(const std::string& appSecret) {
    appSecret_ = appSecret;
    started_ = true;
}

}  // namespace sorven::shell
