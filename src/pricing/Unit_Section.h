// Form_Section: the sections 1 to 5 in which per-line markup is switched off. Every tick is
// stored at once; Cancel takes the boxes, and so the stored rows, back to where they were.
#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace kassa {

class TForm_Base;
class TillContext;

class TForm_Section : public QDialog
{
    Q_OBJECT
public:
    TForm_Section(TillContext &till, TForm_Base &base);

    void CheckBoxClick(int section); // 1 to 5
    void BtnCancelClick();

    QGroupBox *GroupBox1;
    std::array<QCheckBox *, 5> CheckBox{}; // CheckBox1 to CheckBox5
    QPushButton *BtnOk;
    QPushButton *BtnCancel;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The boxes show the settings in force.
    void showSettings();

    TillContext &till_;
    TForm_Base &base_;
    std::array<bool, 5> remembered_{};
};

} // namespace kassa
