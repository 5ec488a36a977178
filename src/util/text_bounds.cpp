#include "util/text_bounds.h"

namespace psu {

namespace {

// The longest prefix of at most limit bytes that does not end inside a UTF-8
// sequence. Single-byte texts lose at most three bytes more than they must.
std::size_t cutPoint(std::string_view text, std::size_t limit) {
    std::size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0 && cut < text.size(); ++back) {
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) break;
        --cut;
    }
    return cut;
}

}  // namespace

std::string boundedLogText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::string out(text.substr(0, cutPoint(text, limit)));
    out += "... [" + std::to_string(text.size()) + " bytes in all]";
    return out;
}

std::string boundedLabelText(std::string_view text, std::size_t limit) {
    const auto end = text.find_first_of("\r\n");
    const bool moreLines = end != std::string_view::npos;
    std::string_view line = moreLines ? text.substr(0, end) : text;
    if (line.size() <= limit && !moreLines) return std::string(line);
    const bool cut = line.size() > limit;
    std::string out(line.substr(0, cut ? cutPoint(line, limit) : line.size()));
    return out + "...";
}

}  // namespace psu
