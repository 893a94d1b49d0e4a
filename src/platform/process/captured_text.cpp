/*
 * Keeps captured bytes in one malloc block that the destructor frees: append() gets room from
 * reserve_tail(), copies there, and commit() then counts the bytes into size_.
 */
#include "platform/process/captured_text.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace platform {

CapturedText::CapturedText(std::string_view text) {
    append(text);
}

CapturedText::CapturedText(const CapturedText& other) {
    append(other.view());
}

CapturedText::CapturedText(CapturedText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

// Taken by value, so one operator serves copies and moves; the swapped-out block is freed with the
// parameter.
CapturedText& CapturedText::operator=(CapturedText other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
}

CapturedText::~CapturedText() {
    std::free(data_);
}

char* CapturedText::reserve_tail(std::size_t wanted) {
    // size_ never exceeds capacity_ here, so the subtraction cannot wrap.
    if (capacity_ - size_ < wanted) {
        // A first request for 5000 bytes doubles 4096 once, to 8192.
        std::size_t new_capacity = capacity_ == 0 ? 4096 : capacity_;
        while (new_capacity - size_ < wanted) new_capacity *= 2;
        void* grown = std::realloc(data_, new_capacity);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = new_capacity;
    }
    return data_ + size_;
}

void CapturedText::append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(reserve_tail(text.size()), text.data(), text.size());
    commit(text.size());
}

}  // namespace platform
