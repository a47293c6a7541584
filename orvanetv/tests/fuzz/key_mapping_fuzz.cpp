// Key maps and input-event maps of a theme: any file text builds a mapper
// whose lookups stay inside its tables.
#include "orvanetv/action.h"
#include "orvanetv/action_mapper.h"
#include "orvanetv/key_mapper.h"
#include "orvanetv/properties.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Broken bounds end in abort(), which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    std::unique_ptr<Properties> properties(Properties::fromData(bytes));
    // Both mappers read the same Properties, which is declared first and so outlives them.
    KeyMapper keys(properties.get(), nullptr);
    ActionMapper events(properties.get(), false, nullptr, nullptr);
    // Samples zero, plain character keys and Qt's special keys, whose codes start at 0x01000000
    // and lie far beyond any small table.
    for (int key : {0, 0x20, 0x41, 0x5a, int(Qt::Key_Escape), int(Qt::Key_F25), int(Qt::Key_Calculator)}) {
        if (const Action *a = keys.actionForKey(key)) {
            if (a->type() < 0 || a->type() >= Action::TYPE_LIMIT)
                std::abort();
        }
    }
    // Valid codes are 1 to 40, so -1, 0 and 41 must find nothing.
    for (int code = -1; code <= 41; ++code) {
        if (const Action *a = events.actionForCode(code)) {
            if (code < 1 || code > 40)
                std::abort();
        }
    }
    return 0;
}
