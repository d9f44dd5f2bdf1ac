// The till's way of waiting for the registrar: the work runs on a thread of its own while the
// screen shows "Печать чека…" above everything and keeps repainting. Only the stop buttons take
// a press meanwhile, and what they ask for waits until the receipt is out: a receipt cannot be
// stopped half printed, and the closing still holds the write transaction while it prints.
#pragma once

#include "fiscal/DeviceWork.h"

#include <QDialog>
#include <functional>
#include <vector>

class QLabel;

namespace kassa {

class PrintingNotice : public QDialog, public DeviceWork
{
    Q_OBJECT
public:
    explicit PrintingNotice(QWidget *parent = nullptr);

    // Runs the work on a thread while the notice shows; work started inside work runs in place.
    void run(const std::string &notice, const std::function<void()> &work) override;

    bool busy() const { return depth_ > 0; }
    // While work runs, keeps `action` for the moment it has ended (it then runs from the event
    // loop, once the caller of run() has finished with what it held) and returns true; else
    // returns false and the caller acts at once.
    bool deferWhileBusy(std::function<void()> action);

    QLabel *Label1;

protected:
    // Nothing on the notice closes it: Escape included.
    void reject() override {}

private:
    int depth_ = 0;
    std::vector<std::function<void()>> deferred_;
};

} // namespace kassa
