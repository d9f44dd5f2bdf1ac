// Drives an installed till from inside its own process, the way a cashier would: loaded with
// LD_PRELOAD into the packaged `kassa` (built without sanitizers, as the package is), it logs in,
// presses a dish cell, presses "Чек", closes the payment and then ends the till with SIGTERM.
// Every step says on standard error what it did; a box, or a step not reached within its
// deadline, ends the till at once with status 3 and says what it waited for.
//   KASSA_DRIVE_LOGIN: whom to log in as; KASSA_DRIVE_PASSWORD_FILE: a file holding the password
//   on its first line (never the environment or the command line, which others may read);
//   KASSA_DRIVE_CELL: the cell to press (1).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QWidget *visible(const char *name)
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

template<typename T> T *child(QWidget *parent, const QString &name)
{
    return parent ? parent->findChild<T *>(name) : nullptr;
}

void say(const QString &text)
{
    std::fprintf(stderr, "till-driver: %s\n", text.toUtf8().constData());
}

[[noreturn]] void fail(const QString &text)
{
    say("FAILED: " + text);
    std::fflush(stderr);
    ::_exit(3);
}

QWidget *orderScreen()
{
    if (QWidget *w = visible("Form_P2"))
        return w;
    return visible("Form_Main");
}

// Pressing a button may open a screen of its own that runs until it closes: every action is
// queued, so that the driver's own timer goes on ticking meanwhile.
void press(QAbstractButton *button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

void tapNow(QWidget *w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, {}, {});
    QApplication::sendEvent(w, &up);
}

void tap(QWidget *w)
{
    QMetaObject::invokeMethod(
        w, [w] { tapNow(w); }, Qt::QueuedConnection);
}

class Driver : public QObject
{
public:
    Driver()
        : QObject(qApp)
    {
        login_ = qEnvironmentVariable("KASSA_DRIVE_LOGIN");
        QFile file(qEnvironmentVariable("KASSA_DRIVE_PASSWORD_FILE"));
        if (!file.open(QIODevice::ReadOnly))
            fail("no password file in KASSA_DRIVE_PASSWORD_FILE");
        password_ = QString::fromUtf8(file.readLine()).trimmed();
        cell_ = qEnvironmentVariable("KASSA_DRIVE_CELL", "1");
        timer_.setInterval(200);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
        sinceStep_.start();
    }

private:
    enum Step
    {
        Login,
        Dish,
        Check,
        Pay,
        Back,
        Done
    };

    void next(Step step)
    {
        step_ = step;
        sinceStep_.restart();
    }

    void tick()
    {
        if (step_ != Done) {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                fail("a box: " + box->text());
            // The start (a server to reach) gets longer than a screen change.
            if (sinceStep_.elapsed() > (step_ == Login ? 60000 : 20000))
                fail(QStringLiteral("waited in vain for ") + waitingFor());
        }
        // Taps within a moment of a screen change are dropped, as a cashier's would be.
        if (sinceStep_.elapsed() < 600)
            return;
        switch (step_) {
        case Login:
            if (QWidget *form = visible("Form_Vhod")) {
                auto *name = child<QComboBox>(form, "ELogin");
                auto *password = child<QLineEdit>(form, "EPassword");
                auto *ok = child<QAbstractButton>(form, "BitBtn1");
                if (!name || !password || !ok)
                    fail("the login screen has no login, password or OK");
                name->setEditText(login_);
                password->setText(password_);
                press(ok);
                say("logged in as " + login_);
                next(Dish);
            }
            break;
        case Dish:
            if (QWidget *screen = orderScreen()) {
                QWidget *cell = child<QWidget>(screen, "Panel" + cell_);
                if (!cell || !cell->isVisible())
                    fail("no cell " + cell_ + " on " + screen->objectName());
                tap(cell);
                say("pressed cell " + cell_ + " on " + screen->objectName());
                next(Check);
            }
            break;
        case Check:
            if (QWidget *screen = orderScreen()) {
                auto *check = child<QAbstractButton>(screen, "BtnKassa");
                if (!check)
                    fail("no \"Чек\" on " + screen->objectName());
                press(check);
                say("pressed \"Чек\"");
                next(Pay);
            }
            break;
        case Pay:
            if (QWidget *payment = visible("Form_Sdacha")) {
                auto *close = child<QAbstractButton>(payment, "Btn_Close");
                if (!close)
                    fail("the payment screen has no close button");
                press(close);
                say("closed the payment");
                next(Back);
            }
            break;
        case Back:
            if (!visible("Form_Sdacha") && orderScreen()) {
                say("back on the order screen; ending the till");
                next(Done);
                ::raise(SIGTERM);
            }
            break;
        case Done:
            break;
        }
    }

    const char *waitingFor() const
    {
        switch (step_) {
        case Login:
            return "the login screen";
        case Dish:
        case Check:
            return "the order screen";
        case Pay:
            return "the payment screen";
        case Back:
            return "the order screen after the payment";
        case Done:
            break;
        }
        return "nothing";
    }

    QString login_, password_, cell_;
    QTimer timer_;
    QElapsedTimer sinceStep_;
    Step step_ = Login;
};

void startDriver()
{
    // Made once the application object exists, and owned by it.
    QTimer::singleShot(0, qApp, [] { new Driver; });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
