/*
 * Edits which of the five sections have per-line markup switched off, storing each tick as soon as
 * it is clicked. showEvent fills the boxes from the settings in force and remembers them. A click
 * builds the wanted settings with that one section changed and stores them. Cancel puts back every
 * box that differs from what was remembered and stores each one again before closing. OK only
 * closes, since every change is already stored.
 */
#include "pricing/Unit_Section.h"

#include "common/Dialogs.h"
#include "common/Screen.h"
#include "pricing/Markups.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace kassa {

TForm_Section::TForm_Section(TillContext &till, TForm_Base &base)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , till_(till)
    , base_(base)
{
    setObjectName("Form_Section");
    setWindowTitle(QString::fromUtf8("Настройка секций"));
    setGeometry(0, 0, 440, 230);
    QFont font("Arial");
    font.setPixelSize(16);
    setFont(font);

    GroupBox1 = new QGroupBox(
        QString::fromUtf8("Отметить номера секций в которых нет наценки по строкам"), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 8, 424, 100);
    for (int i = 0; i < 5; ++i) {
        QCheckBox *box = new QCheckBox(QString::fromUtf8("№") + QString::number(i + 1), GroupBox1);
        box->setObjectName(QString("CheckBox%1").arg(i + 1));
        box->setGeometry(16 + i * 80, 40, 76, 44);
        CheckBox[static_cast<size_t>(i)] = box;
        // Box i reports section i + 1, the numbering CheckBoxClick expects.
        connect(box, &QCheckBox::clicked, this,
                [this, i] { till_.guard([&] { CheckBoxClick(i + 1); }); });
    }
    BtnOk = new QPushButton(QString::fromUtf8("OK"), this);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setGeometry(8, 120, 208, 56);
    BtnOk->setAutoDefault(false);
    BtnCancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    BtnCancel->setObjectName("BtnCancel");
    BtnCancel->setGeometry(224, 120, 208, 56);
    BtnCancel->setAutoDefault(false);
    connect(BtnOk, &QPushButton::clicked, this, [this] { accept(); });
    connect(BtnCancel, &QPushButton::clicked, this,
            [this] { till_.guard([this] { BtnCancelClick(); }); });
    scaleScreen(this);
    centreOnDisplay(this);
}

void TForm_Section::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    showSettings();
    // Remembered on every showing, so Cancel returns to the state at this opening, not an earlier
    // one.
    remembered_ = till_.settings.pricing.NoLineMarkup;
}

void TForm_Section::showSettings()
{
    const auto &off = till_.settings.pricing.NoLineMarkup;
    for (size_t i = 0; i < CheckBox.size(); ++i) {
        const QSignalBlocker quiet(CheckBox[i]);
        CheckBox[i]->setChecked(off[i]);
    }
}

void TForm_Section::CheckBoxClick(int section)
{
    // Without the screen shown or administrator controls the tick is not stored.
    if (!till_.flags.ScreenShown || !till_.login.AdminControlsEnabled)
        return;
    PricingSettings &current = till_.settings.pricing;
    PricingSettings wanted = current;
    // Sections 1 to 5 map to index 0 to 4 in both the boxes and NoLineMarkup.
    const size_t i = static_cast<size_t>(section - 1);
    wanted.NoLineMarkup[i] = CheckBox[i]->isChecked();
    TForm_Base &base = base_;
    try {
        storePricingSettings(base.TransactionWrite, base.TransactionRead, base.Log, current,
                             wanted);
    } catch (...) {
        showSettings(); // what the server holds
        throw;
    }
}

void TForm_Section::BtnCancelClick()
{
    till_.dialogs.information("Параметры будут восстановлены !");
    for (size_t i = 0; i < CheckBox.size(); ++i) {
        // Only boxes that differ are restored, each by its own store: ticking boxes 2 and 4 and
        // cancelling makes two writes.
        if (CheckBox[i]->isChecked() == remembered_[i])
            continue;
        {
            const QSignalBlocker quiet(CheckBox[i]);
            CheckBox[i]->setChecked(remembered_[i]);
        }
        CheckBoxClick(static_cast<int>(i) + 1);
    }
    reject();
}

} // namespace kassa
