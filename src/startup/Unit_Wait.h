// The wait window shown while the program connects and loads the menu.
#pragma once

#include <QWidget>

class QLabel;

namespace kassa {

class TForm_Wait : public QWidget
{
    Q_OBJECT
public:
    explicit TForm_Wait(QWidget *parent = nullptr);
    // Shows the window and paints it at once: the connection blocks the event loop.
    void showNow();

    QLabel *Label1;
};

} // namespace kassa
