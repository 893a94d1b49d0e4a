#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace platform {

// What an output file gains from a point on, handed over as whole lines as it comes, up to a
// bound: the lines an interrupted Terraform writes while it shuts down, shown while it is
// waited for. The bytes handed over are [from(), to()) of the file. Not thread-safe; owned by
// the one that polls the child.
class OutputFollower {
  public:
    static constexpr std::size_t kMostLines = 200;
    static constexpr std::size_t kMostBytes = std::size_t{32} << 10;

    // lines: whole lines, each with its line end, in order; at_limit: once, when the bound
    // (or a part of the file that is no longer there) ends the following.
    OutputFollower(std::size_t from, std::function<void(std::string_view)> lines,
                   std::function<void()> at_limit);

    // Where following from `size` starts: the start of the line being written there, so that
    // it is shown whole (looked for no further back than a line's worth).
    static std::size_t line_start(int fd, std::size_t size);

    // Hands over the whole lines the file, `size` bytes long now, holds past to(). Throws
    // std::system_error when it cannot read the file.
    void look(int fd, std::size_t size);
    // Ends the following (at_limit is called) unless it has ended.
    void stop();

    bool stopped() const { return stopped_; }
    std::size_t from() const { return from_; }
    std::size_t to() const { return to_; }
    std::size_t lines() const { return lines_; }

  private:
    std::size_t from_;
    std::size_t to_;
    std::size_t lines_ = 0;
    bool stopped_ = false;
    std::function<void(std::string_view)> hand_over_;
    std::function<void()> at_limit_;
};

}  // namespace platform
