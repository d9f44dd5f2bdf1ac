// Receipt lines whose digits vary (an order's number, date and time) compared with a form.
#pragma once

#include <cctype>
#include <string_view>

namespace kassa::test {

// True when `text` is `form` with a digit wherever the form has "9".
inline bool matchesForm(std::string_view text, std::string_view form)
{
    if (text.size() != form.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (form[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                           : text[i] != form[i])
            return false;
    return true;
}

} // namespace kassa::test
