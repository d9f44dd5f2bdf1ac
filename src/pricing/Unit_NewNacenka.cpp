/*
 * Asks for a new markup's name and percent in a fixed-layout modal dialog that closes with OK only
 * once checkNewMarkup finds no problem. ask empties both fields and runs the dialog. BtnOkClick
 * either accepts, or shows the problem's message and puts focus on the field to correct, leaving
 * the dialog open.
 */
#include "pricing/Unit_NewNacenka.h"

#include "common/Dialogs.h"
#include "common/Screen.h"
#include "pricing/Markups.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kassa {

TForm_NewNacenka::TForm_NewNacenka(Dialogs &dialogs)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , dialogs_(dialogs)
{
    setObjectName("Form_NewNacenka");
    setWindowTitle(QString::fromUtf8("Создание новой записи таблицы наценок"));
    setGeometry(0, 0, 440, 230);
    QFont font("Arial");
    font.setPixelSize(16);
    setFont(font);

    auto *nameLabel = new QLabel(QString::fromUtf8("Наименование наценки"), this);
    nameLabel->setGeometry(16, 10, 408, 24);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(16, 36, 408, 36);
    Edit1->setMaxLength(250); // what MY_PARAM.STRING_PARAM holds
    auto *percentLabel = new QLabel(QString::fromUtf8("Процент"), this);
    percentLabel->setGeometry(16, 80, 200, 24);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(16, 106, 160, 36);
    // Nine digits always fit MY_PARAM.INTEGER_PARAM, a 32-bit integer, and the field's width.
    Edit2->setMaxLength(9);
    BtnOk = new QPushButton(QString::fromUtf8("OK"), this);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setGeometry(16, 166, 196, 50);
    BtnOk->setAutoDefault(false);
    BtnCancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    BtnCancel->setObjectName("BtnCancel");
    BtnCancel->setGeometry(228, 166, 196, 50);
    BtnCancel->setAutoDefault(false);

    // OK goes through the check instead of accepting, so an invalid entry keeps the dialog open.
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    scaleScreen(this);
    centreOnDisplay(this);
}

bool TForm_NewNacenka::ask()
{
    Edit1->clear();
    Edit2->clear();
    // Focus starts on the name for each new entry.
    Edit1->setFocus();
    return exec() == QDialog::Accepted;
}

void TForm_NewNacenka::BtnOkClick()
{
    const NewMarkupProblem problem =
        checkNewMarkup(Edit1->text().toStdString(), Edit2->text().toStdString());
    if (problem == NewMarkupProblem::None) {
        accept();
        return;
    }
    dialogs_.information(newMarkupMessage(problem));
    // A missing name keeps the typed percent and sends the cashier back to the name.
    if (problem == NewMarkupProblem::NoName) {
        Edit1->setFocus();
        return;
    }
    // Non-digit input is cleared; for any other problem the percent stays so it can be corrected.
    if (problem == NewMarkupProblem::NotDigits)
        Edit2->clear();
    Edit2->setFocus();
}

} // namespace kassa
