// The network settings screen with real widgets: what its buttons write and whom they tell.
#include "common/LocalFile.h"
#include "common/NetFile.h"
#include "startup/NetPathRules.h"
#include "startup/OperatorPin.h"
#include "startup/Unit_Net.h"
#include "startup/Unit_Psw.h"
#include "support/RecordingDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kassa;
namespace fs = std::filesystem;

namespace {

// The message shown after a successful OK, just before the program is ended. A passing OK shows it
// as its only box.
const char *const RestartText =
    "Для того чтоб изменения вступили в силу, необходимо перезапустить программу !";
// The refusal shown when an address part has no digits or more than three, as with an empty second
// part.
const char *const IpPartText = "В поле должно быть не менее одной и не более трёх цифр";

class NetScreen : public ::testing::Test
{
protected:
    // One folder per process and test name, so tests and parallel runs never share station files.
    // The constructor creates it and the destructor removes it with its contents.
    fs::path folder = fs::temp_directory_path() /
                      ("kassa-net-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::RecordingDialogs dialogs;
    std::vector<size_t> endedAfterBoxes; // boxes shown when the program was ended, per call

    NetScreen() { fs::create_directories(folder); }
    ~NetScreen() override { fs::remove_all(folder); }

    std::string bytes(const char *name) { return readFileBytes(folder / name).value_or("<none>"); }

    // Member order builds the password screen before the network screen, which is handed a
    // reference to it. The network screen's end callback records how many boxes had been shown at
    // that moment. A test can then check that the program was ended exactly once, and only after
    // the restart message.
    struct Screens
    {
        TForm_Psw psw;
        TForm_Net net;
        Screens(NetScreen &t)
            : psw(t.folder, t.dialogs, [] {})
            , net(t.folder, t.dialogs, psw,
                  [&t] { t.endedAfterBoxes.push_back(t.dialogs.boxes.size()); })
        {
        }
    };
};

// Fills the four address fields in order, from the first part to the fourth.
void setAddress(TForm_Net &net, const char *a, const char *b, const char *c, const char *d)
{
    net.E_IP1->setText(a);
    net.E_IP2->setText(b);
    net.E_IP3->setText(c);
    net.E_IP4->setText(d);
}

} // namespace

// A refused address still saves the print routing to KassaPrt.txt. Net.txt is not written and the
// program is not ended. Cancel then keeps the saved routing, and a new screen over the same folder
// reads it back.
TEST_F(NetScreen, RoutingIsSavedEvenWhenTheAddressIsRefused)
{
    Screens s(*this);
    TForm_Net &net = s.net;
    // With no KassaPrt.txt, the program prints by itself.
    EXPECT_FALSE(net.printsThroughServer()) << "no KassaPrt.txt: the program prints itself";
    EXPECT_TRUE(net.RB_PrintSelf->isChecked());

    net.RB_PrintServer->click();
    net.RB_Net->click();
    // The empty second part is the one the check refuses, so focus goes to E_IP2.
    setAddress(net, "192", "", "0", "1");
    net.E_Path->setText("/var/lib/kassa/ferlbase.fdb");
    net.BtnOK->click();

    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{IpPartText});
    EXPECT_EQ(net.focusWidget(), net.E_IP2);
    // The routing "1" is written before the address is checked, which is why it survives the
    // refusal.
    EXPECT_EQ(bytes("KassaPrt.txt"), "1\r\n");
    EXPECT_TRUE(net.printsThroughServer());
    EXPECT_FALSE(fs::exists(folder / "Net.txt"));
    EXPECT_TRUE(endedAfterBoxes.empty());

    net.BtnCancel->click();
    EXPECT_EQ(net.result(), QDialog::Rejected);
    EXPECT_TRUE(net.printsThroughServer()) << "the saved routing holds for the run";
    EXPECT_TRUE(net.RB_PrintServer->isChecked());

    // New screens over the same folder take the routing from the file when they are created.
    Screens next(*this);
    EXPECT_TRUE(next.net.printsThroughServer()) << "read from KassaPrt.txt at creation";
    EXPECT_TRUE(next.net.RB_PrintServer->isChecked());
}

// Choosing the print server and then cancelling writes nothing. The radio buttons go back to the
// routing in force, so the next showing is accurate.
TEST_F(NetScreen, CancelKeepsTheRoutingInForce)
{
    Screens s(*this);
    s.net.RB_PrintServer->click();
    s.net.BtnCancel->click();
    EXPECT_FALSE(s.net.printsThroughServer());
    EXPECT_TRUE(s.net.RB_PrintSelf->isChecked()) << "the next showing shows what is in force";
    EXPECT_FALSE(fs::exists(folder / "KassaPrt.txt"));
}

// A local path must name an existing file. A missing file gives a box and puts focus back on the
// path. An existing one writes Net.txt with the localhost prefix and routing 0, accepts the dialog
// and ends the program.
TEST_F(NetScreen, LocalOkWritesNetFileAndEndsTheProgram)
{
    const fs::path base = folder / "base" / "ferlbase.fdb";
    fs::create_directories(base.parent_path());
    // An empty file is enough: only its existence is checked.
    writeFileBytes(base, "");
    Screens s(*this);
    TForm_Net &net = s.net;

    net.E_Path->setText("/srv/ferlbase.fdb");
    net.BtnOK->click();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"По указанному пути файл не найден !!!"});
    EXPECT_EQ(net.focusWidget(), net.E_Path);
    EXPECT_FALSE(fs::exists(folder / "Net.txt"));

    // Clears the first refusal so that only the boxes of the second OK are counted.
    dialogs.boxes.clear();
    net.E_Path->setText(QString::fromStdString(base.string()));
    net.BtnOK->click();
    EXPECT_EQ(bytes("Net.txt"), "Local\r\nlocalhost:" + base.string() + "\r\n");
    EXPECT_EQ(bytes("KassaPrt.txt"), "0\r\n");
    EXPECT_EQ(net.result(), QDialog::Accepted);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{RestartText});
    EXPECT_EQ(endedAfterBoxes, std::vector<size_t>{1}) << "ended once, after the restart message";
}

// In network mode no file check is made. The address is written as typed, joined with dots before
// the server path.
TEST_F(NetScreen, NetworkOkWritesAddressAndServerPath)
{
    Screens s(*this);
    TForm_Net &net = s.net;
    net.RB_Net->click();
    // A part of 300 passes, because the part check counts digits, one to three, rather than
    // checking values.
    setAddress(net, "10", "0", "300", "7");
    net.E_Path->setText("d:\\Base\\Ferlbase.fdb");
    net.BtnOK->click();
    EXPECT_EQ(bytes("Net.txt"), "Net-IP\r\n10.0.300.7:d:\\Base\\Ferlbase.fdb\r\n");
    EXPECT_EQ(endedAfterBoxes, std::vector<size_t>{1});
}

// prepareShow reloads the form from Net.txt on each showing. A network file fills the address and
// the path, and a local file only the path. An unknown mode word leaves the form as typed.
TEST_F(NetScreen, ShowingRefillsFromNetFile)
{
    Screens s(*this);
    TForm_Net &net = s.net;
    EXPECT_FALSE(net.E_IP1->isEnabled()) << "local mode at first";

    writeNetFile(folder, {"Net-IP", "192.168.1.20:/var/lib/kassa/ferlbase.fdb"});
    net.prepareShow();
    EXPECT_TRUE(net.networkMode());
    EXPECT_TRUE(net.E_IP1->isEnabled());
    EXPECT_EQ(net.E_IP1->text(), "192");
    EXPECT_EQ(net.E_IP2->text(), "168");
    EXPECT_EQ(net.E_IP3->text(), "1");
    EXPECT_EQ(net.E_IP4->text(), "20");
    EXPECT_EQ(net.E_Path->text(), "/var/lib/kassa/ferlbase.fdb");

    // The mode word is matched regardless of case: "LOCAL" is read as local. The Cyrillic path
    // comes through unchanged.
    writeNetFile(folder, {"LOCAL", "localhost:/opt/касса/ferlbase.fdb"});
    net.prepareShow();
    EXPECT_FALSE(net.networkMode());
    EXPECT_FALSE(net.E_IP4->isEnabled());
    EXPECT_EQ(net.E_Path->text(), "/opt/касса/ferlbase.fdb");
    EXPECT_EQ(net.E_IP4->text(), "20") << "the address is not touched in local mode";

    net.E_Path->setText("typed");
    // An unknown mode word neither refills the path nor switches to network mode.
    writeNetFile(folder, {"Modem", "whatever:/x"});
    net.prepareShow();
    EXPECT_EQ(net.E_Path->text(), "typed");
    EXPECT_FALSE(net.networkMode());
}

// Defaults resets the form to local mode, the default Linux server path and self printing. It
// writes no file and shows no box, so nothing changes until OK.
TEST_F(NetScreen, DefaultsButtonSavesNothing)
{
    Screens s(*this);
    TForm_Net &net = s.net;
    net.RB_Net->click();
    net.RB_PrintServer->click();
    net.E_Path->setText("/srv/ferlbase.fdb");
    net.Btn_Default->click();
    EXPECT_FALSE(net.networkMode());
    EXPECT_FALSE(net.E_IP1->isEnabled());
    EXPECT_EQ(net.E_Path->text(), "/var/lib/firebird/3.0/data/ferlbase.fdb");
    EXPECT_TRUE(net.RB_PrintSelf->isChecked());
    // The folder stays empty: not even KassaPrt.txt is written.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The window title and group texts stay in the station's Russian wording.
TEST_F(NetScreen, CaptionAndTexts)
{
    Screens s(*this);
    EXPECT_EQ(s.net.windowTitle(), "Настройка программы для работы в сети");
    EXPECT_EQ(s.net.RadioGroup1->title(), "Режим работы программы");
    EXPECT_EQ(s.net.RB_Net->text(), "Сетевой   (необходимо знать IP адрес сервера)");
    EXPECT_EQ(s.net.RG_Print->title(), "Программа печатает чеки");
    // The title bar offers no close button, and Enter presses OK as the default button.
    EXPECT_FALSE(s.net.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(s.net.BtnOK->isDefault());
}

// The advice and the default speak of a Linux server, and the default passes the checks a
// typed server path must.
TEST_F(NetScreen, PathAdviceIsLinux)
{
    Screens s(*this);
    const QString advice = s.net.Label2->text();
    EXPECT_TRUE(advice.contains("/var/lib/firebird/3.0/data/ferlbase.fdb")) << advice.toStdString();
    for (const char *windows : {"c:\\", "Program Files", "дисков"})
        EXPECT_FALSE(advice.contains(QString::fromUtf8(windows), Qt::CaseInsensitive)) << windows;

    const NetCheckResult net =
        checkNetForm({true, std::string(DefaultDatabasePath), {"10", "0", "0", "7"}});
    ASSERT_TRUE(net.ok()) << net.message;
    EXPECT_EQ(net.settings->database, "10.0.0.7:/var/lib/firebird/3.0/data/ferlbase.fdb");
    // The local check is handed a file test that always answers yes, so the default path need not
    // exist on this machine.
    const NetCheckResult local = checkNetForm({false, std::string(DefaultDatabasePath), {}},
                                              [](const fs::path &) { return true; });
    ASSERT_TRUE(local.ok()) << local.message;
    EXPECT_EQ(local.settings->database, "localhost:/var/lib/firebird/3.0/data/ferlbase.fdb");
}

// With an operator PIN set, the screen opens only for the right PIN: a wrong or cancelled one
// shows nothing and leaves the station's files as they were. Without one it opens as always,
// nothing asked. The password screen behind it takes the same PIN without asking again.
TEST_F(NetScreen, OpensOnlyPastTheOperatorPin)
{
    // Every case starts from this Net.txt, and a screen that stays shut must leave it byte for
    // byte.
    const std::string netBefore = "Net-IP\r\n10.1.1.1:/srv/ferlbase.fdb\r\n";
    const std::string chosenBase = (folder / "chosen.fdb").string();
    struct Case
    {
        const char *name;
        bool pinSet;
        std::optional<std::string> answer; // nullopt: the question cancelled
        bool opens;
        std::vector<std::string> boxesBeforeOk;
    };
    // A wrong or empty PIN gives exactly one box. A cancelled question gives none. Without a PIN,
    // the answer is never consulted.
    const Case cases[] = {
        {"no PIN", false, "never asked", true, {}},
        {"right PIN", true, "2468", true, {}},
        {"wrong PIN", true, "2469", false, {"Неверный PIN-код оператора !"}},
        {"empty PIN", true, "", false, {"Неверный PIN-код оператора !"}},
        {"cancelled", true, std::nullopt, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so no KassaPrt.txt or psw.txt from an earlier case remains.
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeFileBytes(folder / "Net.txt", netBefore);
        writeFileBytes(chosenBase, "");
        // The PIN file holds the hash of "2468", made with 1000 as the second argument, ended by
        // CR LF.
        if (c.pinSet)
            writeFileBytes(folder / std::string(OperatorPinFileName),
                           hashPin("2468", 1000) + "\r\n");
        dialogs.boxes.clear();
        endedAfterBoxes.clear();
        Screens s(*this);
        int asked = 0;
        // Counts the questions: exactly one when a PIN is set, none otherwise.
        s.net.askPin = [&] {
            ++asked;
            return c.answer;
        };
        // The password screen must reuse the PIN already given, so any question from it is a
        // failure.
        s.psw.askPin = [&] {
            ADD_FAILURE() << "asked again for the password screen";
            return c.answer;
        };
        bool shown = false;
        std::vector<std::string> boxesBeforeOk;
        // Tied to the screen: a screen that never opens drops it with the case.
        QTimer::singleShot(0, &s.net, [&] {
            // Fires once exec's loop runs. Visibility then tells whether the screen got past the
            // PIN.
            shown = s.net.isVisible();
            QTimer::singleShot(0, &s.psw, [&] {
                EXPECT_TRUE(s.psw.isVisible());
                s.psw.BitBtn2->click();
            });
            // The inner timer fires inside the password screen's own loop and closes it, so this
            // click returns.
            s.net.BitBtn2->click(); // the password screen, and back
            boxesBeforeOk = dialogs.texts();
            // Local mode with an existing file, so OK passes its checks, writes Net.txt and ends
            // the program.
            s.net.setNetworkMode(false);
            s.net.E_Path->setText(QString::fromStdString(chosenBase));
            s.net.BtnOK->click();
        });
        // When the PIN fails, exec returns Rejected without showing the screen, and shown stays
        // false.
        const int result = s.net.exec();
        EXPECT_EQ(asked, c.pinSet ? 1 : 0);
        EXPECT_EQ(shown, c.opens);
        EXPECT_EQ(result, c.opens ? QDialog::Accepted : QDialog::Rejected);
        if (c.opens) {
            EXPECT_EQ(boxesBeforeOk, c.boxesBeforeOk);
            EXPECT_EQ(bytes("Net.txt"), "Local\r\nlocalhost:" + chosenBase + "\r\n");
            EXPECT_EQ(endedAfterBoxes, std::vector<size_t>{1});
        } else {
            EXPECT_EQ(dialogs.texts(), c.boxesBeforeOk);
            EXPECT_EQ(bytes("Net.txt"), netBefore);
            EXPECT_FALSE(fs::exists(folder / "KassaPrt.txt"));
            EXPECT_FALSE(fs::exists(folder / "psw.txt"));
            EXPECT_TRUE(endedAfterBoxes.empty());
        }
    }
}

// The "..." chooser only picks a path: Qt's own dialog, read-only, so no file or folder of the
// till's can be renamed, deleted or made from it.
TEST_F(NetScreen, PathChooserIsReadOnly)
{
    const fs::path base = folder / "ferlbase.fdb";
    writeFileBytes(base, "");
    Screens s(*this);
    s.net.E_Path->setText(QString::fromStdString(base.string()));
    bool seen = false;
    // Fires once the chooser opened by the "..." button is the active modal widget.
    QTimer::singleShot(0, &s.net, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!chooser) {
            ADD_FAILURE() << "no file chooser in front";
            return;
        }
        seen = true;
        EXPECT_TRUE(chooser->testOption(QFileDialog::ReadOnly));
        // Qt's own dialog rather than the platform's, so its read-only option and the model
        // checked below apply.
        EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(chooser->acceptMode(), QFileDialog::AcceptOpen);
        auto *model = chooser->findChild<QFileSystemModel *>();
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(model->isReadOnly());
        const QModelIndex file = model->index(QString::fromStdString(base.string()));
        ASSERT_TRUE(file.isValid());
        // The model allows neither renaming the file nor dropping files into the folder.
        EXPECT_FALSE(model->flags(file) & Qt::ItemIsEditable) << "a name could be edited";
        const QModelIndex dir = model->index(QString::fromStdString(folder.string()));
        EXPECT_FALSE(model->flags(dir) & Qt::ItemIsDropEnabled) << "files could be moved in";
        // The new-folder button is checked only where this Qt version provides it under that name.
        if (auto *newFolder = chooser->findChild<QToolButton *>("newFolderButton")) {
            EXPECT_FALSE(newFolder->isEnabled());
        }
        // The folder's listing comes in the background; the file is selected once it is there.
        QElapsedTimer waited;
        waited.start();
        // Waits at most five seconds for the listing, handling events in 20 ms slices.
        while (model->rowCount(dir) == 0 && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        chooser->selectFile(QString::fromStdString(base.string()));
        auto *list = chooser->findChild<QListView *>("listView");
        ASSERT_NE(list, nullptr);
        // The file must be selected, or the delete below would act on nothing and prove nothing.
        ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1) << "the file is not selected";
        // Its delete, as the context menu or the Delete key run it: a dialog that is not
        // read-only would ask "are you sure?", and the answer would be yes.
        auto *remove = chooser->findChild<QAction *>("qt_delete_action");
        ASSERT_NE(remove, nullptr);
        // Answers yes to any confirmation box, checking every 10 ms, so a delete that asked would
        // go through.
        QTimer sayYes;
        QObject::connect(&sayYes, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(QMessageBox::Yes);
        });
        sayYes.start(10);
        remove->trigger();
        sayYes.stop();
        // The file must still be there after the triggered delete.
        EXPECT_TRUE(fs::exists(base)) << "deleted from the chooser";
        // Accepting picks the selected file, and the screen then puts that path into E_Path.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    // The click runs the chooser modally and returns once the timer's body has accepted it.
    s.net.SpeedButton1->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(s.net.E_Path->text().toStdString(), base.string()) << "the path picked";
    EXPECT_TRUE(fs::exists(base));
}

// The question the screen asks by default: the program's own box, its field showing no
// characters; the right PIN typed there opens the screen, a cancelled box keeps it shut.
TEST_F(NetScreen, PinAskedInABoxThatHidesIt)
{
    // The real PIN question is left in place; the timer finds it as the active modal widget.
    writeOperatorPin(folder, "4321");
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "typed");
        Screens s(*this);
        bool asked = false;
        bool shown = false;
        QTimer::singleShot(0, &s.net, [&] {
            auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no PIN box in front";
                return;
            }
            asked = true;
            // The box hides what is typed, so the PIN is never shown on screen.
            EXPECT_EQ(box->textEchoMode(), QLineEdit::Password);
            if (cancel) {
                box->reject();
                return;
            }
            box->setTextValue("4321");
            // Queued before accepting, so it runs once the screen itself is shown and then closes
            // it with Cancel.
            QTimer::singleShot(0, &s.net, [&] {
                shown = s.net.isVisible();
                s.net.BtnCancel->click();
            });
            box->accept();
        });
        s.net.exec();
        EXPECT_TRUE(asked);
        EXPECT_EQ(shown, !cancel);
        // Neither a right PIN nor a cancel shows any box through the recorded dialogs.
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}
