// The host's date and time values: what a date or time field value points to (6 bytes each).
#pragma once

#include <cstddef>
#include <cstdint>

struct DateValueDef {
    std::int16_t nYear;
    std::int16_t nMonth; // 1-12
    std::int16_t nDay;   // 1-31
};

struct TimeValueDef {
    std::int16_t nHour;   // 0-23
    std::int16_t nMinute; // 0-59
    std::int16_t nSecond; // 0-59
};

// A duration field value is one signed 32-bit minute count.
typedef std::int32_t DurationValueDef;

constexpr std::int32_t DATE_VALUE_LENGTH = 6;
constexpr std::int32_t TIME_VALUE_LENGTH = 6;
constexpr std::int32_t DURATION_VALUE_LENGTH = 4;

static_assert(sizeof(DateValueDef) == DATE_VALUE_LENGTH);
static_assert(offsetof(DateValueDef, nYear) == 0);
static_assert(offsetof(DateValueDef, nMonth) == 2);
static_assert(offsetof(DateValueDef, nDay) == 4);
static_assert(sizeof(TimeValueDef) == TIME_VALUE_LENGTH);
static_assert(offsetof(TimeValueDef, nHour) == 0);
static_assert(offsetof(TimeValueDef, nMinute) == 2);
static_assert(offsetof(TimeValueDef, nSecond) == 4);
static_assert(sizeof(DurationValueDef) == DURATION_VALUE_LENGTH);
