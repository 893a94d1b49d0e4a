#include "text/time_text.hpp"

#include <fmt/format.h>

#include <cmath>

namespace {

constexpr double kMinute = 60.0;
constexpr double kHour = 3600.0;

// The minute and hour forms, shared by both texts; nothing when e is below a minute.
std::string whole_units_text(double e) {
    if (e >= kHour) {
        const auto hours = static_cast<long long>(e / kHour);
        const auto minutes = static_cast<long long>(std::fmod(e, kHour) / kMinute);
        return fmt::format("{}h {}m", hours, minutes);
    }
    const auto minutes = static_cast<long long>(e / kMinute);
    const auto seconds = static_cast<long long>(std::fmod(e, kMinute));
    return fmt::format("{}m {}s", minutes, seconds);
}

double not_negative(double e) {
    return e > 0.0 ? e : 0.0;  // also maps NaN to zero
}

}  // namespace

std::string ticker_time_text(double elapsed_seconds) {
    const double e = not_negative(elapsed_seconds);
    if (e < kMinute) return fmt::format("{:.1f}s", e);
    return whole_units_text(e);
}

std::string completion_time_text(double elapsed_seconds) {
    const double e = not_negative(elapsed_seconds);
    if (e < kMinute) return fmt::format("{:.2f} seconds", e);
    return whole_units_text(e);
}
