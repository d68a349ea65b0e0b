// The body of a single-instance message, as any process of the user may send
// it to the running application. It either reads as a list of at most the
// allowed number of texts or not at all; a list that reads writes again as a
// message whose length field is its body's size, and that body reads back to
// the very same list.
#include <QByteArray>
#include <QtEndian>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "app/shell/SingleInstance.h"

using sorven::shell::SingleInstance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy the size of the input, so a read past its end is caught.
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto arguments = SingleInstance::decode(body);
    if (!arguments) return 0;
    FUZZ_CHECK(arguments->size() <= SingleInstance::maximumArguments);

    const QByteArray message = SingleInstance::encode(*arguments);
    FUZZ_CHECK(message.size() >= 4);
    FUZZ_CHECK(qFromBigEndian<qint32>(message.constData()) == message.size() - 4);
    const auto reread = SingleInstance::decode(message.mid(4));
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *arguments);
    return 0;
}
