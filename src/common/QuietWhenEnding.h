// Boxes stop once the program is ending.
#pragma once

#include "common/Dialogs.h"

#include <functional>
#include <iostream>

namespace kassa {

// Once a stop has begun (a stop signal, the exit of the order screen) nobody is there to answer
// a box, and a box then would keep the process alive for ever: messages go to the standard
// error stream (the system's journal keeps it) and questions are answered with Cancel or Нет.
class QuietWhenEnding : public Dialogs
{
public:
    explicit QuietWhenEnding(Dialogs &inner)
        : inner_(inner)
    {
    }
    std::function<bool()> ending;

    void information(std::string_view text) override
    {
        if (!isEnding())
            inner_.information(text);
        else
            std::cerr << "kassa: " << text << std::endl;
    }
    void error(std::string_view text, std::string_view title = {}) override
    {
        if (!isEnding())
            inner_.error(text, title);
        else
            std::cerr << "kassa: " << text << std::endl;
    }
    bool confirm(std::string_view title, std::string_view text) override
    {
        return !isEnding() && inner_.confirm(title, text);
    }
    bool ask(std::string_view title, std::string_view text) override
    {
        return !isEnding() && inner_.ask(title, text);
    }

private:
    bool isEnding() const { return ending && ending(); }
    Dialogs &inner_;
};

} // namespace kassa
