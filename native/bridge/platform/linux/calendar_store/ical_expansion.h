#pragma once

#include <cstddef>

// How far expanding the recurrence rules of a listing may go.
namespace olvex::platform::ical {

// Bounds on expanding recurrence rules, so that no rule runs long or fills memory, counted in
// steps so that every machine gives the same answer. A step is a period or an instant of a rule
// looked at (a monthly period one, a yearly one twelve; a call of libical's iterator, for a rule
// of another calendar scale, five). A series may take kSeriesSteps of
// them and keeps its kMaxOccurrences earliest occurrences (twice the longest listing, so no
// listing loses one); a query may take kQuerySteps in all and keeps its kQueryOccurrences
// earliest events. A series that reaches a bound lists what it found until then.
inline constexpr long kSeriesSteps = 200000;
inline constexpr long kQuerySteps = 2000000;
inline constexpr size_t kMaxOccurrences = 1000;
inline constexpr size_t kQueryOccurrences = 50000;

// The steps a query has left.
struct ExpansionBudget {
    long steps = kQuerySteps;
};

}  // namespace olvex::platform::ical
