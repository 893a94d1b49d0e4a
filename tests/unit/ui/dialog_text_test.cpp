#include "ui/dialog_text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using namespace ui::dialog_detail;

TEST(DialogText, WrapsAndFitsByColumns) {
    EXPECT_EQ(wrap(L"Select which Terraform folder to run:", 20),
              (std::vector<std::wstring>{L"Select which", L"Terraform folder to", L"run:"}));
    EXPECT_EQ(wrap(L"one\n\ntwo", 10), (std::vector<std::wstring>{L"one", L"", L"two"}));
    EXPECT_EQ(wrap(L"abcdefghij kl", 4),
              (std::vector<std::wstring>{L"abcd", L"efgh", L"ij", L"kl"}));
    EXPECT_EQ(fit(L"net (a.tf, b.tfvars)", 8, L'~'), L"net (a.~");
    EXPECT_EQ(fit(L"net", 3, L'~'), L"net");
}

TEST(DialogText, DecodesUtf8AndNeutralisesControlCharacters) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned; the locale is
    // process-wide and has to be put back for the other tests.
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_EQ(to_wide("caf\xc3\xa9/\xe6\x97\xa5"), L"caf\u00e9/\u65e5");
    EXPECT_EQ(display_width(L"caf\u00e9/\u65e5"), 7);  // the CJK character takes two columns
    EXPECT_EQ(to_wide("a\x1b[2Jb\xff"), L"a?[2Jb?");
    // The mark takes one of the four columns. Of the three left, one wide character fills two and
    // a second does not fit.
    EXPECT_EQ(fit(L"\u65e5\u65e5\u65e5", 4, L'~'), L"\u65e5~");
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
