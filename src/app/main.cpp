// The till program.
#include "app/Program.h"
#include "app/StopSignals.h"
#include "common/ProgramFolder.h"
#include "common/QtDialogs.h"
#include "common/QuietWhenEnding.h"
#include "common/TouchStyle.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>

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

// Qt looks for its plugins (platforms, styles, image formats, ...) in the system's plugin folder
// and in the program's own folder, which the till writes and an operator may share: code put
// there would run inside the till. Only the system's folder is kept. Qt adds the program's folder
// while it builds the application object and then replays on top what was changed before, as a
// difference from the paths it had then: so that folder is made one of those paths (through
// QT_PLUGIN_PATH, for that one reading only) and left out of the list set, and Qt takes it out
// again. Set once more once the object exists, for every plugin loaded later. A qt.conf in the
// program's folder could name any folder as the system's: the one built into the program
// (src/qt.conf) comes first, so Qt never reads that one.
QStringList keepPluginsToSystem()
{
    const QStringList system = {QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    const QByteArray own =
        QFile::encodeName(QString::fromStdString(kassa::programFolder().string()));
    const bool hadEnv = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
    const QByteArray env = qgetenv("QT_PLUGIN_PATH");
    // Folders named in QT_PLUGIN_PATH go the same way.
    qputenv("QT_PLUGIN_PATH", hadEnv ? own + ':' + env : own);
    (void)QCoreApplication::libraryPaths();
    if (hadEnv)
        qputenv("QT_PLUGIN_PATH", env);
    else
        qunsetenv("QT_PLUGIN_PATH");
    QCoreApplication::setLibraryPaths(system);
    return system;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList pluginPaths = keepPluginsToSystem();
    // Chosen before Qt sees the arguments: `--station DIR` is the till's own.
    const std::filesystem::path station = kassa::stationFolder(argc, argv);
    KassaApplication app(argc, argv);
    QCoreApplication::setLibraryPaths(pluginPaths);
    kassa::applyTouchStyle(app); // targets a finger hits, before any screen is built
    QApplication::setApplicationDisplayName(QString::fromUtf8(kassa::ApplicationTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    kassa::loadToolkitTranslation(); // the boxes' standard buttons in Russian
    kassa::QtDialogs screenDialogs;
    kassa::QuietWhenEnding dialogs(screenDialogs);
    kassa::Program program(station, dialogs);
    dialogs.ending = [&program] { return program.ending(); };
    app.program = &program;
    kassa::StopSignals stopSignals([&program] { program.endProgram(); });
    program.connected = [&stopSignals] { stopSignals.takeOver(); };
    return program.run();
}
