// The network settings screen with real widgets: what its buttons write and whom they tell.
#include "startup/LocalFile.h"
#include "startup/NetFile.h"
#include "startup/Unit_Net.h"
#include "startup/Unit_Psw.h"
#include "support/RecordingDialogs.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kassa;
namespace fs = std::filesystem;

namespace {

const char *const RestartText =
    "Для того чтоб изменения вступили в силу, необходимо перезапустить программу !";
const char *const IpPartText = "В поле должно быть не менее одной и не более трёх цифр";

class NetScreen : public ::testing::Test
{
protected:
    fs::path folder = fs::temp_directory_path() /
                      ("kassa-net-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::RecordingDialogs dialogs;
    std::vector<size_t> endedAfterBoxes; // boxes shown when the program was ended, per call

    NetScreen() { fs::create_directories(folder); }
    ~NetScreen() override { fs::remove_all(folder); }

    std::string bytes(const char *name) { return readFileBytes(folder / name).value_or("<none>"); }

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

void setAddress(TForm_Net &net, const char *a, const char *b, const char *c, const char *d)
{
    net.E_IP1->setText(a);
    net.E_IP2->setText(b);
    net.E_IP3->setText(c);
    net.E_IP4->setText(d);
}

} // namespace

TEST_F(NetScreen, RoutingIsSavedEvenWhenTheAddressIsRefused)
{
    Screens s(*this);
    TForm_Net &net = s.net;
    EXPECT_FALSE(net.printsThroughServer()) << "no KassaPrt.txt: the program prints itself";
    EXPECT_TRUE(net.RB_PrintSelf->isChecked());

    net.RB_PrintServer->click();
    net.RB_Net->click();
    setAddress(net, "192", "", "0", "1");
    net.E_Path->setText("/var/lib/kassa/ferlbase.fdb");
    net.BtnOK->click();

    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{IpPartText});
    EXPECT_EQ(net.focusWidget(), net.E_IP2);
    EXPECT_EQ(bytes("KassaPrt.txt"), "1\r\n");
    EXPECT_TRUE(net.printsThroughServer());
    EXPECT_FALSE(fs::exists(folder / "Net.txt"));
    EXPECT_TRUE(endedAfterBoxes.empty());

    net.BtnCancel->click();
    EXPECT_EQ(net.result(), QDialog::Rejected);
    EXPECT_TRUE(net.printsThroughServer()) << "the saved routing holds for the run";
    EXPECT_TRUE(net.RB_PrintServer->isChecked());

    Screens next(*this);
    EXPECT_TRUE(next.net.printsThroughServer()) << "read from KassaPrt.txt at creation";
    EXPECT_TRUE(next.net.RB_PrintServer->isChecked());
}

TEST_F(NetScreen, CancelKeepsTheRoutingInForce)
{
    Screens s(*this);
    s.net.RB_PrintServer->click();
    s.net.BtnCancel->click();
    EXPECT_FALSE(s.net.printsThroughServer());
    EXPECT_TRUE(s.net.RB_PrintSelf->isChecked()) << "the next showing shows what is in force";
    EXPECT_FALSE(fs::exists(folder / "KassaPrt.txt"));
}

TEST_F(NetScreen, LocalOkWritesNetFileAndEndsTheProgram)
{
    const fs::path base = folder / "base" / "ferlbase.fdb";
    fs::create_directories(base.parent_path());
    writeFileBytes(base, "");
    Screens s(*this);
    TForm_Net &net = s.net;

    net.E_Path->setText("/srv/ferlbase.fdb");
    net.BtnOK->click();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"По указанному пути файл не найден !!!"});
    EXPECT_EQ(net.focusWidget(), net.E_Path);
    EXPECT_FALSE(fs::exists(folder / "Net.txt"));

    dialogs.boxes.clear();
    net.E_Path->setText(QString::fromStdString(base.string()));
    net.BtnOK->click();
    EXPECT_EQ(bytes("Net.txt"), "Local\r\nlocalhost:" + base.string() + "\r\n");
    EXPECT_EQ(bytes("KassaPrt.txt"), "0\r\n");
    EXPECT_EQ(net.result(), QDialog::Accepted);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{RestartText});
    EXPECT_EQ(endedAfterBoxes, std::vector<size_t>{1}) << "ended once, after the restart message";
}

TEST_F(NetScreen, NetworkOkWritesAddressAndServerPath)
{
    Screens s(*this);
    TForm_Net &net = s.net;
    net.RB_Net->click();
    setAddress(net, "10", "0", "300", "7");
    net.E_Path->setText("d:\\Base\\Ferlbase.fdb");
    net.BtnOK->click();
    EXPECT_EQ(bytes("Net.txt"), "Net-IP\r\n10.0.300.7:d:\\Base\\Ferlbase.fdb\r\n");
    EXPECT_EQ(endedAfterBoxes, std::vector<size_t>{1});
}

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

    writeNetFile(folder, {"LOCAL", "localhost:/opt/касса/ferlbase.fdb"});
    net.prepareShow();
    EXPECT_FALSE(net.networkMode());
    EXPECT_FALSE(net.E_IP4->isEnabled());
    EXPECT_EQ(net.E_Path->text(), "/opt/касса/ferlbase.fdb");
    EXPECT_EQ(net.E_IP4->text(), "20") << "the address is not touched in local mode";

    net.E_Path->setText("typed");
    writeNetFile(folder, {"Modem", "whatever:/x"});
    net.prepareShow();
    EXPECT_EQ(net.E_Path->text(), "typed");
    EXPECT_FALSE(net.networkMode());
}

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
    EXPECT_EQ(net.E_Path->text(), "c:\\Program Files\\Ferlinda\\ferlbase.fdb");
    EXPECT_TRUE(net.RB_PrintSelf->isChecked());
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(NetScreen, CaptionAndTexts)
{
    Screens s(*this);
    EXPECT_EQ(s.net.windowTitle(), "Настройка программы для работы в сети");
    EXPECT_EQ(s.net.RadioGroup1->title(), "Режим работы программы");
    EXPECT_EQ(s.net.RB_Net->text(), "Сетевой   (необходимо знать IP адрес сервера)");
    EXPECT_EQ(s.net.RG_Print->title(), "Программа печатает чеки");
    EXPECT_FALSE(s.net.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(s.net.BtnOK->isDefault());
}
