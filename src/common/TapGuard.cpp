#include "common/TapGuard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kassa {

namespace {

class TapGuard : public QObject
{
public:
    explicit TapGuard(QObject *parent)
        : QObject(parent)
    {
    }

    bool holding() const { return armed_ && (!counting_ || since_.elapsed() < TapGuardMs); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Hide:
            if (auto *w = qobject_cast<QWidget *>(watched);
                w && w->isWindow() && (w->isModal() || w->testAttribute(Qt::WA_ShowModal)))
                arm();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (holding()) {
                swallowed_ |= static_cast<QMouseEvent *>(event)->button();
                return true;
            }
            break;
        case QEvent::MouseButtonRelease: {
            // The release of a dropped press goes with it, however long the finger stayed.
            const Qt::MouseButton b = static_cast<QMouseEvent *>(event)->button();
            if (swallowed_ & b) {
                swallowed_ &= ~Qt::MouseButtons(b);
                return true;
            }
            break;
        }
        case QEvent::TouchBegin:
            if (holding()) {
                event->accept(); // taken: no mouse press is made from it either
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Taps queued while the closing's own work ran are dropped whatever their age; the guard
    // time starts once the event loop runs again.
    void arm()
    {
        armed_ = true;
        counting_ = false;
        QTimer::singleShot(0, this, [this] {
            counting_ = true;
            since_.start();
        });
    }

    bool armed_ = false;
    bool counting_ = false;
    QElapsedTimer since_;
    Qt::MouseButtons swallowed_;
};

// Owned by the application: it goes with it.
QPointer<TapGuard> installed;

} // namespace

void installTapGuard()
{
    if (!qApp || installed)
        return;
    installed = new TapGuard(qApp);
    qApp->installEventFilter(installed);
}

bool tapGuardHolding()
{
    return installed && installed->holding();
}

} // namespace kassa
