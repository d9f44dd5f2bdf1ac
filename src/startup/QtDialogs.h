// Message boxes on the screen: the program's own implementation of the Dialogs seam.
#pragma once

#include "startup/Dialogs.h"

namespace kassa {

class QtDialogs : public Dialogs
{
public:
    void information(std::string_view text) override;
    void error(std::string_view text, std::string_view title = {}) override;
    bool confirm(std::string_view title, std::string_view text) override;
};

} // namespace kassa
