/*
 * Cuts bytes into lines, carrying an unfinished line and a preceding CR over to the next call.
 */
#include "line_splitter.h"

namespace psusim {

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (char c : bytes) {
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(partial_));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            partial_.clear();
        } else {
            partial_ += c;
        }
    }
    return lines;
}

}  // namespace psusim
