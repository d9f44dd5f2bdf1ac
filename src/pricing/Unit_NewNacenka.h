// Form_NewNacenka: the name and percent of a new markup, checked before the dialog closes.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kassa {

class Dialogs;

class TForm_NewNacenka : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_NewNacenka(Dialogs &dialogs);

    // Both fields emptied, shown modally; true when closed with OK.
    bool ask();
    void BtnOkClick();

    QLineEdit *Edit1; // name
    QLineEdit *Edit2; // percent
    QPushButton *BtnOk;
    QPushButton *BtnCancel;

private:
    Dialogs &dialogs_;
};

} // namespace kassa
