/*
 * Turns the system clock's local time into a LocalDate, falling back to 1 January 1970 when the
 * conversion fails.
 */
#include "platform/clock.h"

#include <time.h>

namespace pivora {

LocalDate localDate() {
    const time_t now = time(nullptr);
    struct tm parts {};
    if (localtime_r(&now, &parts) == nullptr) return {1970, 1, 1};
    return localDateOf(parts);
}

LocalDate localDateOf(const std::tm& parts) { return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday}; }

}  // namespace pivora
