// The program started on a database of its own and logged in as the administrator, for the
// benchmarks that drive its screens: the shift, the full-screen row and the administrator are
// seeded beside each benchmark's own rows.
#pragma once

#include "app/Program.h"
#include "common/NetFile.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "login/Unit_Vhod.h"
#include "startup/DbPassword.h"
#include "support/RecordingDialogs.h"
#include "support/TestDatabase.h"
#include "tools/StaffSecrets.h"

#include <QComboBox>
#include <QLineEdit>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace kassa::bench {

struct BenchProgram
{
    test::TestDatabase db;
    std::filesystem::path folder;
    test::RecordingDialogs dialogs;
    std::unique_ptr<Program> program;

    // `name` tells the benchmarks' folders apart; `more` adds the benchmark's own rows in the
    // same transaction.
    BenchProgram(const std::string &name, const std::function<void(Transaction &)> &more)
        : folder(std::filesystem::temp_directory_path() /
                 ("kassa-" + name + "-" + std::to_string(getpid())))
    {
        seed(more);
        std::filesystem::create_directories(folder);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        writeNetFile(folder, {"Local", db.params().database});
        writePswFile(folder / PswFileName, db.params().password);
        program = std::make_unique<Program>(folder, dialogs);
        if (!program->startUp())
            throw std::runtime_error("start-up failed");
        TForm_Vhod &login = *program->Form_Vhod;
        login.ELogin->setEditText("admin");
        login.EPassword->setText("admin1");
        login.BitBtn1Click();
        if (program->login.CurrentUserKod != 1)
            throw std::runtime_error("login failed");
    }
    ~BenchProgram()
    {
        program.reset();
        std::filesystem::remove_all(folder);
    }

private:
    void seed(const std::function<void(Transaction &)> &more)
    {
        Transaction tr(db.db(), TransactionParams::write());
        Query(tr, "INSERT INTO SPISOK_MENU (KOD) VALUES (1)").execute();
        Query(tr, "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 1, 1)").execute();
        Query(tr, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('ff2')").execute();
        Query(tr, "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (1, 'admin', 0)")
            .execute();
        more(tr);
        tr.commit();
        fillStaffSecrets(db.db(), "t\tkod\tlogin\tpassword\tstatus\tcard\n"
                                  "PERSON\t1\tadmin\tadmin1\t0\t\n");
    }
};

// `count` active dishes of menu 1, codes and scan codes from 1.
inline void insertMenu(Transaction &tr, int count)
{
    Query dish(tr, "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, "
                   "STATUS, S_KOD, SECTION, MAX_PERCENT) VALUES (:K, 1, :K, :N, :C, '1', :S, "
                   "1, 10)");
    for (int k = 1; k <= count; ++k) {
        dish.setInt("K", k);
        dish.setText("N", "Блюдо домашнее номер " + std::to_string(k));
        dish.setDouble("C", 10 + k % 300 + (k % 100) / 100.0);
        dish.setText("S", std::to_string(4600000000000LL + k));
        dish.execute();
    }
}

} // namespace kassa::bench
