#pragma once
// Cuts a received byte stream into lines. CR, LF and the pair CR LF each end a
// line, also when the pair is split between two reads, so every client's line
// ends work and an empty line still counts as one.

#include <string>
#include <string_view>
#include <vector>

namespace psusim {

class LineSplitter {
public:
    // Appends bytes and returns the lines they complete, without their ends.
    std::vector<std::string> feed(std::string_view bytes);
    // Bytes of a line that has not ended yet.
    std::size_t pendingSize() const { return partial_.size(); }

private:
    std::string partial_;
    bool afterCr_ = false;  // the last byte was a CR; an LF now belongs to it
};

}  // namespace psusim
