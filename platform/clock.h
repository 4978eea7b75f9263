#pragma once
// The local date, as the operating system's clock and time zone give it.
#include <ctime>

namespace pivora {

struct LocalDate {
    int year = 0;   // four digits, e.g. 2025
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

// Today's date in the local time zone, read at the moment of the call.
LocalDate localDate();

// The date of a broken-down time as the C library gives it: years counted
// from 1900, months from 0, days from 1.
LocalDate localDateOf(const std::tm& parts);

}  // namespace pivora
