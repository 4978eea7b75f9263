// The date the clock gives, from the C library's broken-down time.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pivora {

// GoogleTest finds this by the argument's namespace, so it stands outside the unnamed one; failed
// comparisons then print a readable date.
void PrintTo(const LocalDate& d, std::ostream* os) { *os << d.year << '-' << d.month << '-' << d.day; }

namespace {

TEST(LocalDateOf, CountsMonthsFromOneAndYearsInFull) {
    struct Case {
        const char* name;
        // As std::tm counts them: years from 1900 and months from zero, so 126 and 11 mean
        // December 2026.
        int tmYear, tmMonth, tmDay;
        LocalDate date;
    };
    const Case cases[] = {
        {"first_day_of_a_year", 126, 0, 1, {2026, 1, 1}},
        {"last_day_of_a_year", 126, 11, 31, {2026, 12, 31}},
        {"leap_day", 124, 1, 29, {2024, 2, 29}},
        {"before_2000", 99, 6, 4, {1999, 7, 4}},
    };
    for (const Case& c : cases) {
        // Zeroed first, so no field is read uninitialised.
        std::tm parts{};
        parts.tm_year = c.tmYear;
        parts.tm_mon = c.tmMonth;
        parts.tm_mday = c.tmDay;
        EXPECT_EQ(localDateOf(parts), c.date) << c.name;
    }
}

}  // namespace
}  // namespace pivora
