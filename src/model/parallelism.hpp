#pragma once

// The parallelism apply runs with unless the operator typed another.
inline constexpr const char* kDefaultParallelism = "10";
