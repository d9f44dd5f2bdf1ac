#include "scanner/LineReads.h"

namespace kassa {

namespace {
// A read longer than this is line noise, not a code or card.
constexpr size_t MaxReadLength = 4096;

std::string trimmed(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}
} // namespace

std::vector<std::string> LineReads::feed(std::string_view bytes)
{
    std::vector<std::string> reads;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            std::string read = trimmed(pending_);
            pending_.clear();
            if (!read.empty())
                reads.push_back(std::move(read));
        } else if (pending_.size() < MaxReadLength) {
            pending_ += c;
        }
    }
    return reads;
}

} // namespace kassa
