#include "payment/PrintingNotice.h"

#include "common/Screen.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <exception>
#include <thread>

namespace kassa {

PrintingNotice::PrintingNotice(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("Form_Printing");
    setWindowTitle(QString());
    setWindowModality(Qt::ApplicationModal);
    setGeometry(0, 0, 360, 90);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(0, 0, 360, 90);
    Label1->setAlignment(Qt::AlignCenter);
    QFont font("Arial");
    font.setPixelSize(29);
    font.setBold(true);
    Label1->setFont(font);
    scaleScreen(this);
}

void PrintingNotice::run(const std::string &notice, const std::function<void()> &work)
{
    if (busy()) {
        work();
        return;
    }
    ++depth_;
    Label1->setText(QString::fromStdString(notice));
    centreOnDisplay(this);
    show();
    raise();

    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: delivered by the loop below, however early the work ended.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Input reaches only the notice and the stop buttons above it; the work bounds the wait.
    loop.exec();
    worker.join();

    hide();
    --depth_;
    // What waited for the work runs from the event loop, after whoever called run() is done
    // with the transaction it held.
    for (auto &action : std::exchange(deferred_, {}))
        QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

bool PrintingNotice::deferWhileBusy(std::function<void()> action)
{
    if (!busy())
        return false;
    deferred_.push_back(std::move(action));
    return true;
}

} // namespace kassa
