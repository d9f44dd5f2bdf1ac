// The one seam for message and confirmation boxes. Screens and flows never open a box
// themselves: they call the program's Dialogs, which tests replace with a recorder that
// answers as scripted.
#pragma once

#include <string_view>

namespace kassa {

class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A message box with an OK button and the application title.
    virtual void information(std::string_view text) = 0;
    // A message box with the error icon; an empty title means the application title.
    virtual void error(std::string_view text, std::string_view title = {}) = 0;
    // OK / Cancel; true for OK.
    virtual bool confirm(std::string_view title, std::string_view text) = 0;
    // A question with Да / Нет for a step that cannot be undone: "Нет" is the default, so a
    // stray Enter or a second tap says no. True for Да.
    virtual bool ask(std::string_view title, std::string_view text) = 0;
};

} // namespace kassa
