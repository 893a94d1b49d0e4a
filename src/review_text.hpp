#pragma once

#include <string>
#include <string_view>

#include "platform/process.hpp"

// Terraform's output as shown for review before a question: colour (SGR sequences: ESC [
// digits and semicolons, then m), line breaks and tabs stay; every other control character,
// and bytes that are not UTF-8, show as their escapes ("\x1b", "\r"), as names do. Values from
// the configuration (an error message, an output) can then never move the cursor or erase the
// screen over the plan the operator is reading. Fed in pieces of any size: a sequence cut
// between two pieces is judged whole.
class ReviewText {
  public:
    // Appends the shown form of piece to out.
    void feed(std::string_view piece, std::string& out);
    // Appends what was held back waiting for the rest of a sequence.
    void finish(std::string& out);

  private:
    void _flush_pending(std::string& out);
    void _take(unsigned char byte, std::string& out);
    std::string pending_;  // an escape sequence or UTF-8 character begun and not yet ended
    std::size_t utf8_length_ = 0;
};

std::string review_text(std::string_view text);

// show_output() for a plan shown for review: the output goes through ReviewText.
void show_output_for_review(std::string_view heading, const platform::CommandResult& result);
