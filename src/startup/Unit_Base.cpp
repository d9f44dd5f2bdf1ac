#include "startup/Unit_Base.h"

#include "app/Program.h"
#include "common/Dialogs.h"
#include "common/NetFile.h"
#include "login/StaffCards.h"
#include "login/Unit_Vhod.h"
#include "order/Unit_Clear.h"
#include "order/Unit_Main.h"
#include "order/Unit_P2.h"
#include "payment/Closing.h"
#include "payment/PendingSales.h"
#include "payment/fiscal/FiscalDriver.h"
#include "payment/fiscal/PluginFiscalDriver.h"
#include "startup/DbPassword.h"
#include "startup/DbUser.h"
#include "startup/Unit_Net.h"
#include "startup/Unit_Wait.h"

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

std::string driverMessage(const std::filesystem::path &folder)
{
    return "Программа не обнаружила в системе «АТОЛ: Драйверы торгового оборудования», в связи с "
           "этим чеки печататься не будут! Библиотека драйвера фискального регистратора "
           "(AddIn.FprnM45.so) должна лежать в папке программы: " +
           folder.string() + ". Подробности в инструкции";
}

} // namespace

TForm_Base::TForm_Base(Program &program)
    : TransactionRead(MyDB, TransactionParams::read())
    , TransactionWrite(MyDB, TransactionParams::write(DefaultWriteLockTimeoutSeconds))
    , QSmena(TransactionRead, "SELECT KOD, KOD_MENU FROM SMENA WHERE STATUS < 10")
    , QPerson(TransactionRead, "SELECT * FROM PERSON")
    , QStuk(TransactionRead, "SELECT * FROM PERSON WHERE KOD = 2")
    , QSkidka(TransactionRead, "select * from SKIDKA_NAKOPL\norder by SUMMA")
    , QRead1(TransactionRead)
    , QRead2(TransactionRead)
    , QWrite1(TransactionWrite)
    , MyStoredProc(TransactionWrite)
    , Log(TransactionWrite)
    , Pending(std::make_unique<PendingSales>(program.folder, TransactionWrite, program.dialogs))
    , program_(program)
{
    Pending->setAskPrinted([this](const PendingOrder &sale) { return askPrinted(sale); });
    Timer1.setInterval(KeepAliveMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { program_.guard([this] { keepAlive(); }); });
}

TForm_Base::~TForm_Base() = default;

bool TForm_Base::startUp()
{
    program_.Form_Wait->showNow();
    program_.Form_Main->hide();

    const std::optional<std::string> failure = connectAndLoad();
    if (program_.ending())
        return false;
    if (failure) {
        program_.Form_Wait->hide();
        // The message for the cashier first, the server's own words after it for the operator.
        // A connection that did open stays open, so the ending is logged; everything on it is
        // released in order when the program ends.
        TransactionWrite.rollbackQuietly();
        program_.dialogs.information(std::string(DbOpenFailed) + "\n\n" + *failure);
        // A stop that came while the box showed ends the program without the settings screen.
        if (!program_.ending())
            program_.Form_Net->exec();
        program_.endProgram();
        return false;
    }
    createDriver();
    program_.Form_Wait->hide();
    // Sales an earlier run printed but could not store go to the server before anything new,
    // and a check an earlier run left open is settled before the registrar is used again.
    // Not inside any event's dispatch here: an error reaches its box through the guard.
    Pending->setFiscal(FiscalDriver.get());
    program_.guard([this] { Pending->settle(); });
    return !program_.ending();
}

// The steps that share one error guard: any failure in them is the database failure, whose
// cause is returned.
std::optional<std::string> TForm_Base::connectAndLoad()
{
    try {
        const auto net = readNetFile(program_.folder);
        ConnectParams params;
        params.database = net ? net->database : std::string();
        params.password = readDbPassword(program_.folder);
        applyDbUser(params, readDbUser(program_.folder));
        MyDB.open(params);
        if (program_.connected)
            program_.connected();

        if (!versionAccepted())
            return std::nullopt; // the program is ending; not a connection failure

        QStuk.open();
        program_.Form_Main->loadMenuTables(TransactionRead);
        program_.settings = loadWorkstationSettings(TransactionRead);
        // Every write of the run waits this long for another till's lock, then fails as a
        // conflict: a frozen or dead peer never freezes this till.
        TransactionWrite.setParams(TransactionParams::write(program_.settings.LockTimeout));
        program_.flags.UseP2Layout = !program_.settings.windowLayout;
        program_.flags.FiscalOn = program_.settings.fiskal;
        loadLoginList();
        if (program_.flags.UseP2Layout)
            program_.Form_P2->BuildP2Layout(TransactionRead);
        else
            program_.Form_Main->BuildMainLayout(TransactionRead);
        QSkidka.open();
        program_.SkidkaNakopl = loadThresholds(TransactionRead);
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
    program_.Form_Wait->hide();
    program_.dialogs.information(versionMessage(name));
    program_.endProgram();
    return false;
}

void TForm_Base::loadLoginList()
{
    std::vector<std::string> logins;
    for (QPerson.open(); !QPerson.eof(); QPerson.next())
        if (QPerson["STATUS_PERSON"].asInt() < 4)
            logins.push_back(QPerson["LOGIN"].asText());
    QPerson.open(); // left on its first row for the login
    program_.Form_Vhod->setLogins(logins);
}

void TForm_Base::createDriver()
{
    try {
        FiscalDriver = kassa::createFiscalDriver(
            program_.folder, kFiscalProgId, std::chrono::seconds(program_.settings.FiscalTimeout));
        FiscalDriver->set("ApplicationHandle", static_cast<int64_t>(program_.Form_Main->winId()));
    } catch (const std::exception &) {
        FiscalDriver.reset();
        program_.flags.FiscalOn = false;
        program_.dialogs.error(
            driverMessage(kassa::fiscalPluginPath(program_.folder, kFiscalProgId).parent_path()),
            ApplicationTitle);
    }
}

std::optional<SupervisorAnswer> TForm_Base::askPrinted(const PendingOrder &sale)
{
    const bool printed = program_.dialogs.confirm(
        "Неоконченная продажа",
        pendingSaleDescription(sale) +
            "\n\nЧек этой продажи не закрыт этой кассой, но и не открыт на регистраторе: "
            "напечатан ли он, регистратор сказать не может. Если покупатель получил чек, нажмите "
            "OK: заказ будет записан. Если чека нет, нажмите «Отмена»: продажа не состоялась.\n\n"
            "Ответ подтверждает администратор или начальник смены.");
    TForm_Clear &clear = *program_.Form_Clear;
    if (clear.Staff.empty()) {
        Query persons(TransactionRead, "SELECT * FROM PERSON");
        persons.open();
        clear.Staff = readPersonRows(persons);
    }
    const std::optional<PersonRow> who = clear.confirmSupervisor(
        std::string("Ответ о чеке заказа ") + std::to_string(sale.zakaz.KOD) + ": " +
        (printed ? "«чек напечатан»" : "«чек не напечатан»") +
        ".\n\nПодтвердить его может сотрудник\nсо статусом не ниже начальника смены:\n"
        "логин и пароль или карта.\n\n«Cancel» — решить при следующем запуске.");
    if (!who)
        return std::nullopt;
    return SupervisorAnswer{printed, who->kod, who->login};
}

void TForm_Base::keepAlive()
{
    if (!MyDB.isOpen())
        return;
    QStuk.close();
    QStuk.open();
}

} // namespace kassa
