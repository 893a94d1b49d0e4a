#pragma once

// The exit statuses, decided in one place: the front end.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;
// --detailed-exitcode: the run succeeded and a folder's plan has changes.
inline constexpr int kDrift = 2;
