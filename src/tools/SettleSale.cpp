#include "tools/SettleSale.h"

#include "closing/PendingOrders.h"
#include "closing/PendingSales.h"
#include "closing/SaleSettling.h"
#include "common/Dialogs.h"
#include "common/LocalFile.h"
#include "common/NetFile.h"
#include "db/Database.h"
#include "db/Transaction.h"
#include "fiscal/FiscalDriver.h"
#include "fiscal/FiscalSalePrinting.h"
#include "startup/DbPassword.h"
#include "startup/DbUser.h"
#include "startup/SingleInstance.h"

#include <charconv>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace kassa {

namespace fs = std::filesystem;

namespace {

// A stop with nothing decided lost: the text for the administrator, the record left in place.
struct Refusal
{
    std::string text;
};

// PendingSales wants the program's boxes; on the command line its words go to the error stream
// and every question is answered no.
class StreamDialogs : public Dialogs
{
public:
    explicit StreamDialogs(std::ostream &err)
        : err_(err)
    {
    }
    void information(std::string_view text) override { err_ << text << "\n"; }
    void error(std::string_view text, std::string_view) override { err_ << text << "\n"; }
    bool confirm(std::string_view, std::string_view) override { return false; }
    bool ask(std::string_view, std::string_view) override { return false; }

private:
    std::ostream &err_;
};

std::string keyText(int64_t key)
{
    return std::to_string(key);
}

// Where the till itself connects, read as its start-up reads it.
ConnectParams stationConnection(const fs::path &station)
{
    const auto net = readNetFile(station);
    if (!net || net->database.empty())
        throw Refusal{"в папке кассы " + station.string() + " нет " + NetFileName +
                      " с путём к базе данных. Ничего не изменено"};
    ConnectParams params;
    params.database = net->database;
    params.password = readDbPassword(station);
    applyDbUser(params, readDbUser(station));
    return params;
}

// Files written here become the till's: a run as another user would leave the till records it
// cannot read or rename.
void requireStationOwner(const fs::path &station)
{
    std::error_code ec;
    if (!fs::is_directory(station, ec))
        throw Refusal{"нет папки кассы " + station.string()};
    struct stat st
    {
    };
    if (::stat(station.c_str(), &st) == 0 && st.st_uid != ::geteuid())
        throw Refusal{"папка кассы " + station.string() +
                      " принадлежит другому пользователю: запустите команду от имени "
                      "пользователя кассы. Ничего не изменено"};
}

struct Records
{
    fs::path file;
    // Another record whose sale may have opened a check after this one's: the newest such sale
    // owns whatever check is open, so an open check then says nothing about this sale.
    std::optional<SaleRecords::Entry> newer;
};

// The key in a record file's name, zakaz-<KEY>.pending, as listPending read it.
int64_t keyOfRecordFile(const fs::path &file)
{
    const std::string stem = file.stem().string();
    const size_t dash = stem.rfind('-');
    int64_t key = 0;
    if (dash != std::string::npos)
        std::from_chars(stem.data() + dash + 1, stem.data() + stem.size(), key);
    return key;
}

Records damagedRecord(const fs::path &station, int64_t key)
{
    Records r;
    r.file = pendingFile(station, key);
    FileSaleRecords records(station);
    std::optional<SaleRecords::Entry> mine;
    int64_t newest = key;
    for (SaleRecords::Entry &e : records.list()) {
        if (fs::path(e.name).filename() == r.file.filename()) {
            mine = std::move(e);
            continue;
        }
        // A damaged record's phase is unknown: it may have opened a check as well.
        const bool mayOwnCheck = !e.order || needsRegistrar(e.order->phase);
        const int64_t other = keyOfRecordFile(e.name);
        if (mayOwnCheck && other > newest) {
            newest = other;
            r.newer = std::move(e);
        }
    }
    if (!mine)
        throw Refusal{"нет записи " + r.file.string() + ": разбирать нечего"};
    if (mine->order)
        throw Refusal{"запись " + r.file.string() +
                      " читается: её разбирает сама касса при запуске, с регистратором и "
                      "сервером. Эта команда — только для повреждённых записей"};
    return r;
}

void disableQuietly(FiscalDriver &fiscal)
{
    try {
        fiscal.set("DeviceEnabled", false);
    } catch (const FiscalDriverError &) {
    }
}

// The registrar's word on the sale. An open check never printed, whatever the administrator
// remembers; the verdict is on disk before CancelCheck, so that a run cut short after it does
// not read the vanished check as the administrator's "printed".
bool registrarVerdict(const SettleSaleRequest &r, const Records &records, std::ostream &out)
{
    const fs::path note = voidNoteFile(r.station, r.key);
    std::error_code ec;
    const bool earlierVoid = fs::exists(note, ec);

    std::unique_ptr<FiscalDriver> fiscal;
    try {
        fiscal = createFiscalDriver(r.station);
    } catch (const std::exception &e) {
        throw Refusal{"драйвер регистратора не загружен: " + withoutStop(e.what()) +
                      ". Без ответа регистратора продажа не разбирается. Ничего не изменено"};
    }
    std::string why;
    const std::optional<bool> open = queryCheckOpen(*fiscal, why);
    if (!open) {
        disableQuietly(*fiscal);
        throw Refusal{"регистратор не ответил, открыт ли на нём чек: " + withoutStop(why) +
                      ". Ничего не изменено; проверьте регистратор и его связь с кассой"};
    }
    const bool said = r.decision == SaleDecision::Printed;
    const char *overruled = said ? ", хотя в команде сказано «printed»" : "";
    if (*open) {
        if (records.newer) {
            disableQuietly(*fiscal);
            throw Refusal{"на регистраторе открыт чек, но он может быть чеком более новой "
                          "продажи (" +
                          records.newer->name +
                          "), а не этой. Сначала разберите ту: запустите кассу или, если и "
                          "та запись повреждена, эту команду для её заказа. Ничего не изменено"};
        }
        try {
            replaceOwnFile(note,
                           "verdict=void\nKOD=" + keyText(r.key) +
                               "\nwhy=чек был открыт на регистраторе: не напечатан\n",
                           /*durable=*/true);
        } catch (const std::exception &e) {
            disableQuietly(*fiscal);
            throw Refusal{std::string("вердикт «чек не напечатан» не записан: ") +
                          withoutStop(e.what()) + ". Чек не отменён; ничего не изменено"};
        }
        std::string cancelFailure;
        try {
            if (fiscal->call("CancelCheck") != 0)
                cancelFailure = fiscal->getString("ECRErrorDescription");
        } catch (const FiscalDriverError &e) {
            cancelFailure = e.what();
        }
        out << "На регистраторе был открыт чек этой продажи: он не напечатан";
        if (cancelFailure.empty())
            out << " и отменён";
        else
            // NewDocument annuls a check left open: the next sale does it.
            out << ", но не отменён (" << withoutStop(cancelFailure)
                << "); его отменит следующая продажа";
        out << ". Продажа не состоялась" << overruled << ".\n";
        disableQuietly(*fiscal);
        return false;
    }
    disableQuietly(*fiscal);
    if (earlierVoid) {
        out << "Прежний запуск нашёл чек этой продажи открытым на регистраторе (" << note.string()
            << "): продажа не состоялась" << overruled << ".\n";
        return false;
    }
    return said;
}

// The order on the server, through the till's own seam: the act and its log entries in one
// transaction, with who decided.
void settleOnServer(const SettleSaleRequest &r, const ConnectParams &params, bool printed,
                    std::ostream &out, std::ostream &err)
{
    const std::string k = keyText(r.key);
    Database db;
    db.open(params);
    Transaction write(db, TransactionParams::write(DefaultWriteLockTimeoutSeconds));
    StreamDialogs dialogs(err);
    PendingSales sales(r.station, write, dialogs);
    SaleServer &server = sales.server();

    PendingOrder sale;
    sale.phase = printed ? PendingPhase::Printed : PendingPhase::Void;
    sale.zakaz.KOD = r.key;
    sale.userKod = 0;
    sale.userLogin = r.login;
    sale.answer = SupervisorAnswer{printed, 0, r.login};
    sale.LogText = "Заказ " + k + " закрыт администратором: чек напечатан";

    switch (server.state(r.key)) {
    case OrderOnServer::Reserved: {
        if (!server.twoStep())
            throw Refusal{"заказ " + k +
                          " ожидает чека на сервере, но в базе нет процедур кассы "
                          "(till-closing.sql). Ничего не изменено на сервере"};
        if (printed)
            server.finish(sale);
        else
            server.withdraw(sale);
        // The seam says the act happened; the server's own state is what the till would read
        // at its next settling, so that is what decides whether the record may go.
        const OrderOnServer after = server.state(r.key);
        const OrderOnServer expected = printed ? OrderOnServer::Closed : OrderOnServer::Absent;
        if (after != expected)
            throw Refusal{"сервер не подтвердил, что заказ " + k + (printed ? " учтён" : " снят") +
                          ". Запись оставлена"};
        if (printed)
            out << "Заказ " << k << " записан на сервер и учтён: чек напечатан (решил " << r.login
                << ").\n";
        else
            out << "Заказ " << k << " снят с сервера: чек не напечатан (решил " << r.login
                << "); его номер остаётся пропуском в нумерации смены.\n";
        return;
    }
    case OrderOnServer::Absent:
        if (printed)
            throw Refusal{"заказа " + k +
                          " нет на сервере: продажу по повреждённой записи записать нельзя, её "
                          "строки не прочитать. Запись оставлена"};
        out << "Заказа " << k << " нет на сервере: снимать нечего.\n";
        return;
    case OrderOnServer::Closed:
        if (!printed)
            throw Refusal{"заказ " + k +
                          " уже учтён на сервере как закрытый, а чек по нему не напечатан. "
                          "Ничего не изменено и запись оставлена: учтённый заказ исправляют в "
                          "учётной программе"};
        out << "Заказ " << k << " уже учтён на сервере: там ничего не изменено.\n";
        return;
    }
}

int settle(const SettleSaleRequest &r, std::ostream &out, std::ostream &err)
{
    requireStationOwner(r.station);
    // While this runs the till cannot start, and a running till is never cut across: its own
    // settling may be asking the same registrar.
    SingleInstance marker(SingleInstanceName, r.station);
    if (marker.otherCopyRunning())
        throw Refusal{"программа кассы работает в папке " + r.station.string() +
                      ": закройте её и повторите команду. Ничего не изменено"};
    const Records records = damagedRecord(r.station, r.key);
    const ConnectParams params = stationConnection(r.station);

    const bool printed = registrarVerdict(r, records, out);

    try {
        settleOnServer(r, params, printed, out, err);
    } catch (const Refusal &) {
        throw;
    } catch (const std::exception &e) {
        throw Refusal{"сервер: " + withoutStop(e.what()) +
                      ". Запись оставлена; повторите команду, когда сервер будет доступен"};
    }

    const fs::path settled = settledRecordFile(r.station, r.key);
    try {
        fs::rename(records.file, settled);
        syncFolder(records.file.parent_path());
    } catch (const std::exception &e) {
        throw Refusal{"продажа разобрана, но запись " + records.file.string() +
                      " не переложена: " + withoutStop(e.what()) +
                      ". Повторите команду: сервер уже в порядке, и она только переложит запись"};
    }
    out << "Запись " << records.file.string() << " переложена в " << settled.string()
        << ": касса о ней больше не напоминает.\n";
    return 0;
}

} // namespace

std::optional<int64_t> orderKeyArg(std::string_view text)
{
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    int64_t key = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), key);
    if (ec != std::errc() || end != text.data() + text.size() || key < 1 ||
        key > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return key;
}

std::optional<SaleDecision> saleDecisionArg(std::string_view text)
{
    if (text == "printed")
        return SaleDecision::Printed;
    if (text == "void")
        return SaleDecision::Void;
    return std::nullopt;
}

fs::path voidNoteFile(const fs::path &station, int64_t key)
{
    fs::path file = pendingFile(station, key);
    file += ".void";
    return file;
}

fs::path settledRecordFile(const fs::path &station, int64_t key)
{
    fs::path file = pendingFile(station, key);
    file += ".settled";
    return file;
}

int settleDamagedSale(const SettleSaleRequest &request, std::ostream &out, std::ostream &err)
{
    try {
        return settle(request, out, err);
    } catch (const Refusal &r) {
        err << "kassa-util: " << r.text << "\n";
        return 1;
    }
}

} // namespace kassa
