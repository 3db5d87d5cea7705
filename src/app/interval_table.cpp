/*
 * Defines the posting intervals on offer, each with its label, its seconds as text and its
 * milliseconds.
 */
#include "app/interval_table.h"

// FormCreate adds the labels in this order, so a row's position is also its place in the list.
const std::array<TIntervalRow, 10> kIntervalTable = {{
    {"5 секунд", "5", IntervalMilliseconds(5)},
    {"10 секунд", "10", IntervalMilliseconds(10)},
    {"20 секунд", "20", IntervalMilliseconds(20)},
    {"40 секунд", "40", IntervalMilliseconds(40)},
    {"60 секунд", "60", IntervalMilliseconds(60)},
    {"2 минуты", "120", IntervalMilliseconds(120)},
    {"2.5 минут", "150", IntervalMilliseconds(150)},
    {"3 минуты", "180", IntervalMilliseconds(180)},
    {"4 минуты", "240", IntervalMilliseconds(240)},
    {"5 минуты", "300", IntervalMilliseconds(300)},
}};
