/*
 * Implements the Dialogs boxes with Qt message boxes. Each box is modal, parented to the active
 * window, and takes its text as UTF-8.
 */
#include "startup/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace kassa {

namespace {
QString q(std::string_view s)
{
    // The explicit length means the view needs no terminating zero.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
QString titleOr(std::string_view title)
{
    // An empty title falls back to the application's display name.
    return title.empty() ? QApplication::applicationDisplayName() : q(title);
}
} // namespace

void QtDialogs::information(std::string_view text)
{
    // Information boxes always use the default title.
    QMessageBox::information(QApplication::activeWindow(), titleOr({}), q(text));
}

void QtDialogs::error(std::string_view text, std::string_view title)
{
    QMessageBox::critical(QApplication::activeWindow(), titleOr(title), q(text));
}

bool QtDialogs::confirm(std::string_view title, std::string_view text)
{
    // True only for OK, which is also the default button; Cancel or closing the box gives false.
    return QMessageBox::question(QApplication::activeWindow(), q(title), q(text),
                                 QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

} // namespace kassa
