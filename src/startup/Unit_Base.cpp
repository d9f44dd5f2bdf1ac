#include "startup/Unit_Base.h"

#include "common/Dialogs.h"
#include "common/NetFile.h"
#include "startup/DbPassword.h"
#include "startup/DbUser.h"
#include "startup/LoginResults.h"
#include "startup/TillContext.h"

#include <stdexcept>

namespace kassa {

namespace {

constexpr int KeepAliveMs = 120000;

const char *const DbOpenFailed =
    "Невозможно открыть базу данных ! Проверте настройки подключения к "
    "серверу и перезапустите программу !!!";

std::string versionMessage(const std::string &nameVer)
{
    return "Двнная программа устарела и не может работать с базой данных программы \"Ferlinda\" "
           "версии \"" +
           nameVer +
           "\" или выше. Обновите программу. Новую версию программы можно получить у "
           "поставщика, у которого вы её приобрели.";
}

} // namespace

TForm_Base::TForm_Base(TillContext &till)
    : TransactionRead(MyDB, TransactionParams::read())
    , TransactionWrite(MyDB, TransactionParams::write(DefaultWriteLockTimeoutSeconds))
    , QSmena(TransactionRead, OpenShiftStatement)
    , QPerson(TransactionRead, "SELECT * FROM PERSON")
    , QStuk(TransactionRead, "SELECT * FROM PERSON WHERE KOD = 2")
    , QSkidka(TransactionRead, "select * from SKIDKA_NAKOPL\norder by SUMMA")
    , QRead1(TransactionRead)
    , QRead2(TransactionRead)
    , QWrite1(TransactionWrite)
    , MyStoredProc(TransactionWrite)
    , Log(TransactionWrite)
    , till_(till)
{
    Timer1.setInterval(KeepAliveMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { till_.guard([this] { keepAlive(); }); });
}

TForm_Base::~TForm_Base() = default;

bool TForm_Base::startUp()
{
    if (screens.showWait)
        screens.showWait(true);

    const std::optional<std::string> failure = connectAndLoad();
    if (till_.ending())
        return false;
    if (failure) {
        if (screens.showWait)
            screens.showWait(false);
        // The message for the cashier first, the server's own words after it for the operator.
        // A connection that did open stays open, so the ending is logged; everything on it is
        // released in order when the program ends.
        TransactionWrite.rollbackQuietly();
        till_.dialogs.information(std::string(DbOpenFailed) + "\n\n" + *failure);
        // A stop that came while the box showed ends the program without the settings screen.
        if (!till_.ending() && screens.networkSettings)
            screens.networkSettings();
        till_.endProgram();
        return false;
    }
    return !till_.ending();
}

// The steps that share one error guard: any failure in them is the database failure, whose
// cause is returned.
std::optional<std::string> TForm_Base::connectAndLoad()
{
    try {
        const auto net = readNetFile(till_.folder);
        // Said as it is: the server's words for an empty path would send the operator looking
        // for a fault elsewhere.
        if (!net)
            throw std::runtime_error("В папке кассы " + till_.folder.string() + " нет файла " +
                                     NetFileName +
                                     ": сервер и путь к базе данных задаются на экране "
                                     "настроек сети.");
        ConnectParams params;
        params.database = net->database;
        params.password = readDbPassword(till_.folder);
        applyDbUser(params, readDbUser(till_.folder));
        MyDB.open(params);
        if (till_.connected)
            till_.connected();

        if (!versionAccepted())
            return std::nullopt; // the program is ending; not a connection failure

        staffSource = databaseStaffSource(TransactionRead);
        const std::string staff(staffRowsTable(staffSource));
        QPerson.setSql("SELECT * FROM " + staff);
        QStuk.setSql("SELECT * FROM " + staff + " WHERE KOD = 2");
        QStuk.open();
        if (screens.loadMenu)
            screens.loadMenu(TransactionRead);
        till_.settings = loadWorkstationSettings(TransactionRead);
        // Every write of the run waits this long for another till's lock, then fails as a
        // conflict: a frozen or dead peer never freezes this till.
        TransactionWrite.setParams(TransactionParams::write(till_.settings.LockTimeout));
        till_.flags.UseP2Layout = !till_.settings.windowLayout;
        till_.flags.FiscalOn = till_.settings.fiskal;
        loadLoginList();
        if (screens.buildLayout)
            screens.buildLayout(TransactionRead);
        QSkidka.open();
        if (screens.loadDiscounts)
            screens.loadDiscounts(TransactionRead);
        return std::nullopt;
    } catch (const std::exception &e) {
        return std::string(e.what());
    }
}

bool TForm_Base::versionAccepted()
{
    Query q(TransactionRead, "SELECT MAX(NUMBER_VER) FROM MY_VERSION");
    q.open();
    const int64_t newest = q.field(0).asInt64();
    q.close();
    if (newest <= SupportedDbVersion)
        return true;
    q.setSql("SELECT NAME_VER FROM MY_VERSION WHERE NUMBER_VER = :N");
    q.setInt("N", newest);
    q.open();
    const std::string name = q.eof() ? std::string() : q["NAME_VER"].asText();
    q.close();
    if (screens.showWait)
        screens.showWait(false);
    till_.dialogs.information(versionMessage(name));
    till_.endProgram();
    return false;
}

void TForm_Base::loadLoginList()
{
    std::vector<std::string> logins;
    for (QPerson.open(); !QPerson.eof(); QPerson.next())
        if (QPerson["STATUS_PERSON"].asInt() < 4)
            logins.push_back(QPerson["LOGIN"].asText());
    QPerson.open(); // left on its first row for the login
    if (screens.setLogins)
        screens.setLogins(logins);
}

void TForm_Base::keepAlive()
{
    if (!MyDB.isOpen())
        return;
    QStuk.close();
    QStuk.open();
}

} // namespace kassa
