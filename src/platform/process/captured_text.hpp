#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A child's captured output. Grows with realloc, which glibc serves with mremap for large
// blocks, so capturing hundreds of megabytes never holds a second copy while it grows.
class CapturedText {
  public:
    CapturedText() = default;
    CapturedText(
        std::string_view text);  // NOLINT(google-explicit-constructor): tests compare texts
    CapturedText(const CapturedText& other);
    CapturedText(CapturedText&& other) noexcept;
    CapturedText& operator=(CapturedText other) noexcept;
    ~CapturedText();

    std::string_view view() const { return {data_ == nullptr ? "" : data_, size_}; }
    operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    friend bool operator==(const CapturedText& a, std::string_view b) { return a.view() == b; }

    // Room for at least `wanted` more bytes at tail(); commit() what was written there.
    char* reserve_tail(std::size_t wanted);
    void commit(std::size_t written) { size_ += written; }
    void append(std::string_view text);

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace platform
