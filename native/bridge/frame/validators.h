#pragma once

#include <string>

#include "frame/arguments.h"

namespace olvex {

// Recurrence frequencies as the platform numbers them.
enum class RepeatFrequency : int { daily = 0, weekly = 1, monthly = 2, yearly = 3 };

// A recurrence rule as new events and reminders receive it.
struct RepeatRule {
    RepeatFrequency frequency;
    int interval = 1;  // every occurrence
    // No end: the rule repeats for ever.
};

// Span numbers: this occurrence only, or this and all later ones.
enum class Span : int { thisEvent = 0, futureEvents = 1 };

std::string fullLink(const std::string& text);
double alertMinutes(const std::string& text);
int priority(const std::string& word);
RepeatRule repeatRule(const std::string& word);
Span span(const Arguments& args);
std::string notesFormat(const Arguments& args);

// The priority words with their iCalendar numbers, in table order.
struct PriorityWord {
    const char* word;
    int number;
};
inline constexpr PriorityWord PRIORITIES[] = {{"none", 0}, {"high", 1}, {"medium", 5}, {"low", 9}};

}  // namespace olvex
