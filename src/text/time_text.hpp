#pragma once

#include <string>

// Elapsed times as the operator reads them. Below a minute the seconds carry a fraction;
// from a minute on whole minutes and seconds; from an hour on whole hours and minutes.
// The thresholds are tested on the unformatted value, so 59.96 s reads "60.0s" as a ticker
// text. A negative time (it cannot come from a steady clock) reads as zero.

// The progress line's form: "0.0s", "2m 5s", "1h 2m".
std::string ticker_time_text(double elapsed_seconds);

// The completion line's form: "0.04 seconds", "2m 5s", "1h 2m".
std::string completion_time_text(double elapsed_seconds);
