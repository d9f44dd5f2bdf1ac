// Splits a byte stream into reads: CR or LF ends one; surrounding blanks are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class LineReads
{
public:
    // The reads that `bytes` completes, in order; an unfinished one waits for its end.
    std::vector<std::string> feed(std::string_view bytes);
    void clear() { pending_.clear(); }

private:
    std::string pending_;
};

} // namespace kassa
