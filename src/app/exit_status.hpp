#pragma once

// The exit statuses, decided in one place: the front end.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;
