#include "support/TestDatabase.h"

#include "db/ScriptRunner.h"
#include "startup/DbPassword.h"
#include "startup/LocalFile.h"

#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kassa::test {

namespace {
std::string serverPassword()
{
    const char *env = std::getenv("KASSA_TEST_PSW_FILE");
    const std::string file = env && *env ? env : KASSA_TEST_PSW_FILE;
    const auto bytes = readFileBytes(file);
    if (!bytes)
        throw std::runtime_error("Нет файла пароля сервера для тестов: " + file +
                                 " (его пишет команда тестов)");
    return decodePswFile(*bytes);
}
} // namespace

ConnectParams testConnectParams(const std::string &stem)
{
    static const std::string password = serverPassword();
    static std::atomic<int> counter{0};
    const char *env = std::getenv("KASSA_TEST_DB_DIR");
    const std::string dir = env && *env ? env : KASSA_TEST_DB_DIR;
    std::string safeStem = stem;
    for (char &c : safeStem)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    const std::string file = dir + "/" + safeStem + "-" + std::to_string(getpid()) + "-" +
                             std::to_string(counter++) + ".fdb";
    return {"localhost:" + file, "SYSDBA", password, "WIN1251"};
}

std::string readSqlFile(const std::string &name)
{
    const auto text = readFileBytes(std::string(KASSA_SQL_DIR) + "/" + name);
    if (!text)
        throw std::runtime_error("Нет файла " + name);
    return *text;
}

TestDatabase::TestDatabase(bool withSchema)
    : params_(
          testConnectParams(::testing::UnitTest::GetInstance()->current_test_info()
                                ? ::testing::UnitTest::GetInstance()->current_test_info()->name()
                                : "kassa"))
{
    db_.create(params_, /*forcedWrites=*/false);
    if (withSchema)
        runScript(db_, readSqlFile("schema.sql"));
}

TestDatabase::~TestDatabase()
{
    try {
        if (!db_.isOpen())
            db_.open(params_);
        db_.drop();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "test database not dropped: " << e.what();
    }
}

} // namespace kassa::test
