/*
 * Shows the program's message and question boxes with Qt. Every box is modal over the active
 * window, runs with exec(), and goes through fitBoxToTouchScreen first, so its font and buttons
 * follow the program's screen scale. information, error and confirm share one helper. ask builds
 * its own box so it can put Russian captions on Yes and No and make No both the default and the
 * escape. loadToolkitTranslation installs Qt's base translation once per process, and
 * askOperatorPin reads a PIN in a masked field.
 */
#include "common/QtDialogs.h"

#include "common/Screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace kassa {

namespace {

// A button of the design screen's bottom bar: the size a cashier's finger is sure to hit.
constexpr int TouchButtonWidth = 100;
// At factor 1.0 a button is at least 100 x 42; at 1.28 (a 1024-wide display) it is at least 128 x
// 54.
constexpr int TouchButtonHeight = 42;
constexpr int BoxFontPx = 16;

QString q(std::string_view s)
{
    // Converts by size, so the view need not end in a null.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
QString titleOr(std::string_view title)
{
    // An empty title falls back to the application's display name.
    return title.empty() ? QApplication::applicationDisplayName() : q(title);
}

QMessageBox::StandardButton run(QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton)
{
    // Parented to the active window so it stacks above it; with no active window the box is a
    // top-level window.
    QMessageBox box(icon, title, text, buttons, QApplication::activeWindow());
    box.setDefaultButton(defaultButton);
    // Fitting comes after the box is built with its buttons, since it resizes each button the box
    // already holds.
    fitBoxToTouchScreen(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

void fitBoxToTouchScreen(QMessageBox &box)
{
    // Uses the dialog factor, not the order-screen one, so boxes keep a single scale even in
    // full-screen mode.
    const double f = dialogFactors(programScreenScale()).font;
    QFont font = box.font();
    // Pixel size scaled, e.g. 16 px at factor 1.25 becomes 20 px.
    font.setPixelSize(qRound(BoxFontPx * f));
    box.setFont(font);
    for (QAbstractButton *button : box.buttons())
        button->setMinimumSize(qRound(TouchButtonWidth * f), qRound(TouchButtonHeight * f));
}

void QtDialogs::information(std::string_view text)
{
    run(QMessageBox::Information, titleOr({}), q(text), QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::error(std::string_view text, std::string_view title)
{
    run(QMessageBox::Critical, titleOr(title), q(text), QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::confirm(std::string_view title, std::string_view text)
{
    // Only OK gives true; Cancel, Escape or closing the box gives false.
    return run(QMessageBox::Question, q(title), q(text), QMessageBox::Ok | QMessageBox::Cancel,
               QMessageBox::Ok) == QMessageBox::Ok;
}

bool QtDialogs::ask(std::string_view title, std::string_view text)
{
    QMessageBox box(QMessageBox::Question, titleOr(title), q(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // Captions are set directly, so ask reads Да and Нет even when no toolkit translation is
    // loaded.
    box.button(QMessageBox::Yes)->setText(QString::fromUtf8("Да"));
    box.button(QMessageBox::No)->setText(QString::fromUtf8("Нет"));
    box.setDefaultButton(QMessageBox::No);
    // Escape and closing the window both answer No, so dismissing the box never counts as Yes.
    box.setEscapeButton(QMessageBox::No);
    fitBoxToTouchScreen(box);
    return box.exec() == QMessageBox::Yes;
}

bool loadToolkitTranslation()
{
    // Kept for the whole run: the application reads its texts whenever a box is built.
    static QTranslator translator;
    // A later call finds the translator already loaded and reports success without loading again.
    if (!translator.isEmpty())
        return true;
    // Looks for the Russian qtbase translation in Qt's own translations folder; a missing file
    // gives false and nothing is installed.
    if (!translator.load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // The result of installing is returned as the function's result.
    return QCoreApplication::installTranslator(&translator);
}

std::optional<std::string> askOperatorPin(QWidget *parent)
{
    QInputDialog box(parent);
    box.setWindowTitle(QString::fromUtf8("Настройки"));
    box.setLabelText(QString::fromUtf8("PIN-код оператора:"));
    box.setInputMode(QInputDialog::TextInput);
    box.setTextEchoMode(QLineEdit::Password);
    box.setOkButtonText(QString::fromUtf8("OK"));
    box.setCancelButtonText(QString::fromUtf8("Отмена"));
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    // toStdString gives the text as UTF-8.
    std::string pin = box.textValue().toStdString();
    // Empties the field once the copy is taken.
    box.setTextValue({});
    return pin;
}

} // namespace kassa
