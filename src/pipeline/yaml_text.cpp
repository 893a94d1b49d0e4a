#include "pipeline/yaml_text.hpp"

#include "text/utf8.hpp"
#include "text/visible_text.hpp"

namespace {

// What YAML cannot hold as itself in a double-quoted scalar, above ASCII: the C1 controls
// (NEL among them) as \x of their code point, the line and paragraph separators, the byte
// order mark and the two non-characters. Below ASCII the shared escaper's rules are YAML's.
constexpr CharacterEscape kYamlCharacters[] = {
    {"\xc2\x80", "\\x80"},       {"\xc2\x81", "\\x81"},       {"\xc2\x82", "\\x82"},
    {"\xc2\x83", "\\x83"},       {"\xc2\x84", "\\x84"},       {"\xc2\x85", "\\x85"},
    {"\xc2\x86", "\\x86"},       {"\xc2\x87", "\\x87"},       {"\xc2\x88", "\\x88"},
    {"\xc2\x89", "\\x89"},       {"\xc2\x8a", "\\x8a"},       {"\xc2\x8b", "\\x8b"},
    {"\xc2\x8c", "\\x8c"},       {"\xc2\x8d", "\\x8d"},       {"\xc2\x8e", "\\x8e"},
    {"\xc2\x8f", "\\x8f"},       {"\xc2\x90", "\\x90"},       {"\xc2\x91", "\\x91"},
    {"\xc2\x92", "\\x92"},       {"\xc2\x93", "\\x93"},       {"\xc2\x94", "\\x94"},
    {"\xc2\x95", "\\x95"},       {"\xc2\x96", "\\x96"},       {"\xc2\x97", "\\x97"},
    {"\xc2\x98", "\\x98"},       {"\xc2\x99", "\\x99"},       {"\xc2\x9a", "\\x9a"},
    {"\xc2\x9b", "\\x9b"},       {"\xc2\x9c", "\\x9c"},       {"\xc2\x9d", "\\x9d"},
    {"\xc2\x9e", "\\x9e"},       {"\xc2\x9f", "\\x9f"},       {"\xe2\x80\xa8", "\\L"},
    {"\xe2\x80\xa9", "\\P"},     {"\xef\xbb\xbf", "\\ufeff"}, {"\xef\xbf\xbe", "\\ufffe"},
    {"\xef\xbf\xbf", "\\uffff"},
};

// Bytes above ASCII pass as they came: only what YAML would read back otherwise is escaped.
constexpr Escaping kYamlEscaping{
    .quote = '"', .check_above_ascii = false, .characters = kYamlCharacters};

}  // namespace

std::string yaml_quoted(std::string_view text) {
    return "\"" + escaped_text(text, kYamlEscaping) + "\"";
}

bool yaml_block_safe(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') continue;
        if (byte < 0x20 || byte == 0x7f) return false;
        if (byte >= 0x80 && character_escape_at(text, i, kYamlCharacters) != nullptr) return false;
    }
    return true;
}

bool utf8_valid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}
