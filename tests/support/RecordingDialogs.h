// Dialogs for tests: records every box and answers confirmations from a script.
#pragma once

#include "common/Dialogs.h"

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
            Confirm,
            Question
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
        return nextAnswer();
    }
    bool ask(std::string_view title, std::string_view text) override
    {
        record({Box::Question, std::string(title), std::string(text)});
        return nextAnswer();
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
    std::deque<bool> answers; // for confirm() and ask(), in order; Cancel or Нет when exhausted
    // Runs at every box while it is "on the screen": the place to check what must hold then,
    // such as this till holding no write transaction.
    std::function<void(const Box &)> onBox;

private:
    bool nextAnswer()
    {
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void record(Box box)
    {
        boxes.push_back(std::move(box));
        if (onBox)
            onBox(boxes.back());
    }
};

} // namespace kassa::test
