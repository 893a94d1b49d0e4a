/*
 * Keeps text in one growable malloc block that each object owns alone. Appending reserves room at
 * the tail, copies the bytes there and then commits their count; copies go through the same path,
 * while moves hand over the block.
 */
#include "platform/captured_text.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace platform {
namespace {
constexpr std::uintptr_t kHugePage = 2u << 20;
constexpr std::size_t kHugeThreshold = 8u << 20;
}  // namespace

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

// The by-value parameter is already a copy or a moved-from source, so swapping cannot fail, and
// the old block is freed with the parameter.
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
    if (capacity_ - size_ < wanted) {
        // Doubling keeps repeated appends cheap: with 4000 bytes held in 4096, wanting 5000 more
        // passes 8192 and settles on 16384.
        std::size_t new_capacity = capacity_ == 0 ? 4096 : capacity_;
        while (new_capacity - size_ < wanted) new_capacity *= 2;
        void* grown = std::realloc(data_, new_capacity);
        // A failed realloc leaves the old block in place, so the object still holds its text when
        // this throws.
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = new_capacity;
        // Large outputs fault in far fewer pages with transparent huge pages.
        if (capacity_ >= kHugeThreshold) {
            // madvise needs a page-aligned start, so the address is rounded down to 2 MiB and the
            // length grows by the same distance.
            const auto page = reinterpret_cast<std::uintptr_t>(data_) & ~(kHugePage - 1);
            madvise(reinterpret_cast<void*>(page),
                    capacity_ + (reinterpret_cast<std::uintptr_t>(data_) - page), MADV_HUGEPAGE);
        }
    }
    return data_ + size_;
}

void CapturedText::append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(reserve_tail(text.size()), text.data(), text.size());
    commit(text.size());
}

}  // namespace platform
