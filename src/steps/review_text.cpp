/*
 * Filters Terraform's output byte by byte for review: plain ASCII, newlines, tabs and complete
 * colour sequences pass as they are, and the rest goes through visible_text. Bytes that may still
 * become a colour or a UTF-8 character wait in pending_ from one feed() to the next, so the input
 * may be cut anywhere, and finish() must come last to release them.
 */
#include "steps/review_text.hpp"

#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "text/utf8.hpp"
#include "text/visible_text.hpp"

namespace {

constexpr unsigned char kEscape = 0x1b;
// Longer parameter lists are no colour Terraform writes.
constexpr std::size_t kLongestColour = 32;

bool sgr_parameter(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || byte == ';';
}

}  // namespace

void ReviewText::_flush_pending(std::string& out) {
    out += visible_text(pending_);
    pending_.clear();
    utf8_length_ = 0;
}

// The first byte of pending_ tells what is being collected. ESC [ 3 1 waits until 'm' lets all
// five bytes through; in ESC [ 2 J, the 'J' sends ESC [ 2 to visible_text and is then handled
// below as a plain character.
void ReviewText::_take(unsigned char byte, std::string& out) {
    if (!pending_.empty() && static_cast<unsigned char>(pending_[0]) == kEscape) {
        if (pending_.size() == 1) {
            if (byte == '[') return pending_.push_back('['), void();
        } else if (byte == 'm') {
            out += pending_;
            out += 'm';
            pending_.clear();
            // The limit counts ESC and '[', which leaves room for 30 parameter bytes.
            return;
        } else if (sgr_parameter(byte) && pending_.size() < kLongestColour) {
            return pending_.push_back(static_cast<char>(byte)), void();
        }
        _flush_pending(out);  // not a colour: the escape shows, the rest is plain text
    } else if (!pending_.empty()) {
        if (utf8_continuation(byte)) {
            pending_.push_back(static_cast<char>(byte));
            if (pending_.size() == utf8_length_) _flush_pending(out);
            return;
        }
        _flush_pending(out);  // cut short: its bytes show as escapes
    }
    // A byte that broke off a sequence also arrives here, so a second ESC can begin a new one.
    if (byte == kEscape) {
        pending_.push_back(static_cast<char>(byte));
    } else if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7f)) {
        out.push_back(static_cast<char>(byte));
    } else if (byte < 0x80) {
        out += visible_text(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    } else if (const std::size_t length = utf8_lead_length(byte); length != 0) {
        pending_.push_back(static_cast<char>(byte));
        utf8_length_ = length;
    } else {
        out += visible_text(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    }
}

void ReviewText::feed(std::string_view piece, std::string& out) {
    out.reserve(out.size() + piece.size());
    for (const char c : piece) _take(static_cast<unsigned char>(c), out);
}

void ReviewText::finish(std::string& out) {
    if (!pending_.empty()) _flush_pending(out);
}

std::string review_text(std::string_view text) {
    ReviewText filter;
    std::string out;
    filter.feed(text, out);
    filter.finish(out);
    return out;
}

// One filter serves all pieces, so a colour or character split between two spooled pieces still
// comes out whole.
void show_output_for_review(std::string_view heading, const platform::CommandResult& result) {
    platform::log_info(heading);
    ReviewText filter;
    std::string shown;
    const auto show = [&](std::string_view piece) {
        shown.clear();
        filter.feed(piece, shown);
        platform::write_out(shown);
    };
    if (result.stdout_spool) {
        result.stdout_spool->for_each_piece(show);
    } else {
        show(result.stdout_text.view());
    }
    shown.clear();
    filter.finish(shown);
    shown += '\n';
    platform::write_out(shown);
}
