// Form_White: the print notice "Печать документа", shown modally while a receipt printer is
// given time to empty its buffer; it closes itself when its delay has passed.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;

namespace kassa {

class TForm_White : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_White(QWidget *parent = nullptr);

    // Set by the caller before each showing, in milliseconds.
    int Delay = 2500;

    QLabel *Label1;
    QTimer Timer1;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // The notice has nothing the cashier can use: Escape does not close it.
    void reject() override {}
};

} // namespace kassa
