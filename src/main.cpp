// The till program.
#include "startup/Program.h"
#include "startup/ProgramFolder.h"
#include "startup/QtDialogs.h"
#include "startup/QuietWhenEnding.h"
#include "startup/StopSignals.h"

#include <QApplication>

namespace {

// Routes an error that no handler caught to the program's general error box; the program
// goes on with the next user action.
class KassaApplication : public QApplication
{
public:
    using QApplication::QApplication;
    kassa::Program *program = nullptr;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            if (program)
                program->showGeneralError(e);
            return false;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    KassaApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromUtf8(kassa::ApplicationTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    kassa::loadToolkitTranslation(); // the boxes' standard buttons in Russian
    kassa::QtDialogs screenDialogs;
    kassa::QuietWhenEnding dialogs(screenDialogs);
    kassa::Program program(kassa::programFolder(), dialogs);
    dialogs.ending = [&program] { return program.ending(); };
    app.program = &program;
    kassa::StopSignals stopSignals([&program] { program.endProgram(); });
    program.connected = [&stopSignals] { stopSignals.takeOver(); };
    return program.run();
}
