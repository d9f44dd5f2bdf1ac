// Dialogs for tests: records every box and answers confirmations from a script.
#pragma once

#include "startup/Dialogs.h"

#include <deque>
#include <string>
#include <vector>

namespace kassa::test {

class RecordingDialogs : public Dialogs
{
public:
    struct Box
    {
        enum Kind
        {
            Information,
            Error,
            Confirm
        } kind;
        std::string title;
        std::string text;
    };

    void information(std::string_view text) override
    {
        boxes.push_back({Box::Information, {}, std::string(text)});
    }
    void error(std::string_view text, std::string_view title) override
    {
        boxes.push_back({Box::Error, std::string(title), std::string(text)});
    }
    bool confirm(std::string_view title, std::string_view text) override
    {
        boxes.push_back({Box::Confirm, std::string(title), std::string(text)});
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

    // Texts of all boxes in order, for compact assertions.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> r;
        for (const auto &b : boxes)
            r.push_back(b.text);
        return r;
    }

    std::vector<Box> boxes;
    std::deque<bool> answers; // for confirm(), in order; Cancel when exhausted
};

} // namespace kassa::test
