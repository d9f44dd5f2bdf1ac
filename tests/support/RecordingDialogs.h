// Dialogs for tests: records every box and answers confirmations from a script.
#pragma once

#include "startup/Dialogs.h"

#include <deque>
#include <functional>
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
        record({Box::Information, {}, std::string(text)});
    }
    void error(std::string_view text, std::string_view title) override
    {
        record({Box::Error, std::string(title), std::string(text)});
    }
    bool confirm(std::string_view title, std::string_view text) override
    {
        record({Box::Confirm, std::string(title), std::string(text)});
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
    // Runs at every box while it is "on the screen": the place to check what must hold then,
    // such as this till holding no write transaction.
    std::function<void(const Box &)> onBox;

private:
    void record(Box box)
    {
        boxes.push_back(std::move(box));
        if (onBox)
            onBox(boxes.back());
    }
};

} // namespace kassa::test
