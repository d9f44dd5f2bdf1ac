// The till program. Until its screens arrive it connects, writes the closing log entry through
// the one exit path and ends.
#include "db/Database.h"
#include "db/EventLog.h"
#include "db/Transaction.h"
#include "startup/DbPassword.h"
#include "startup/NetFile.h"
#include "startup/ProgramFolder.h"

#include <iostream>

using namespace kassa;

int main()
{
    const auto folder = programFolder();
    try {
        const auto net = readNetFile(folder);
        if (!net || net->database.empty()) {
            std::cerr << "Нет файла " << NetFileName << " с путём к базе данных в " << folder
                      << "\n";
            return 1;
        }
        Database MyDB;
        try {
            MyDB.open({net->database, "SYSDBA", readDbPassword(folder), "WIN1251"});
        } catch (const std::exception &e) {
            std::cerr << "Невозможно открыть базу данных ! Проверте настройки подключения к "
                         "серверу и перезапустите программу !!!\n"
                      << e.what() << "\n";
            return 1;
        }
        Transaction TransactionWrite(MyDB, TransactionParams::write());
        EventLog log(TransactionWrite);
        if (TransactionWrite.active())
            TransactionWrite.rollback();
        TransactionWrite.start();
        log.WriteLog(LogModuleKassa, "Завершение работы");
        return 0;
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
