// Fiscal registrar emulator: a stand-in for the registrar and its driver, built as the plugin
// AddIn.FprnM45.so that the till loads from its folder. It prints to a text journal instead of
// paper and keeps its fiscal memory in a text file, so sales and reports can be run and
// checked without a device.
//
// Access codes (Password), fixed in the till as well (FiscalAccessCodes.h):
//   "1"  sale mode (Mode 1), checked by NewDocument and SetMode
//   "22" X report mode (Mode 2), checked by SetMode
//   "33" Z report mode (Mode 3), checked by SetMode
//   Mode 0 (choice) needs none.
//
// Results: 0 success; a negative code otherwise, with ECRErrorDescription telling why.
// ResultCode holds the last method's result; writing DeviceEnabled resets it. Every method
// fails while DeviceEnabled is false. Member names are matched without regard to case, as
// late-bound callers have always been allowed to.
//
// Documents:
//   NewDocument   opens a sale check (Mode 1 with the sale code); opens the fiscal shift first
//                 when none is open; a check still open from a failed sale is annulled first,
//                 so the till can simply try the sale again
//   Registration  a sale line: Name, Price (0..10 000 000), Quantity (0.001..100 000),
//                 Department (0..99); the line sum is rounded to the kopeck, halves up
//   AddField      queues Caption with FontBold / FontUnderline; PrintField prints the queue
//                 (bold as **text**, underline as __text__)
//   SummDiscount  a discount of Summ on the whole check (Destination 0), at most its sum
//   CloseCheck    prints the total and closes the check (TypeClose 0 cash, 1..3 other kinds);
//                 Summ is not read, so a discount's amount is never taken for money given
//   CancelCheck   annuls the open check
//   SetMode       enters Mode with Password; refused while a check is open, except Mode 1
//   Report        ReportType 2 = X (in Mode 2), 1 = Z (in Mode 3, needs an open shift); Z
//                 prints the shift's counters and closes the shift
//   GetStatus     succeeds when enabled
// ApplicationHandle, TextWrap and TestMode are taken and kept; they change nothing here.
//
// Files in the program folder:
//   fprn-emulator-state.txt  the fiscal memory (shift, counters, open check), key=value lines,
//                            rewritten through a temporary file and a rename
//   fprn-journal.txt         every printed document appended as UTF-8 text
//   fprn-emulator.ini        optional, read at every member use; lines
//                              fail=Registration:Нет бумаги
//                            make that member fail (result -100) with that text; any method,
//                            "ResultCode" (its reading fails) and "DeviceEnabled" (enabling
//                            fails) can be named; '#' or ';' start a comment line
#include "emulator/FprnDevice.h"
#include "fiscal/FiscalPluginApi.h"

#include <algorithm>
#include <cstring>
#include <new>

using kassa::fprn::Access;
using kassa::fprn::FprnDevice;
using kassa::fprn::Value;

struct KassaFprnInstance
{
    explicit KassaFprnInstance(const char *folder)
        : device(std::filesystem::path(folder))
    {
    }
    FprnDevice device;
};

namespace {

int status(Access access)
{
    switch (access) {
    case Access::Ok:
        return KASSA_FPRN_OK;
    case Access::NoMember:
        return KASSA_FPRN_NO_MEMBER;
    case Access::ReadOnly:
        return KASSA_FPRN_READ_ONLY;
    case Access::BadValue:
        return KASSA_FPRN_BAD_VALUE;
    }
    return KASSA_FPRN_INTERNAL_ERROR;
}

void copyText(const char *text, char *buf, size_t size)
{
    if (!buf || size == 0)
        return;
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(buf, text, n);
    buf[n] = '\0';
}

} // namespace

extern "C" {

KASSA_FPRN_EXPORT uint32_t kassa_fprn_api_version(void)
{
    return KASSA_FPRN_API_VERSION;
}

KASSA_FPRN_EXPORT KassaFprnInstance *kassa_fprn_create(const char *program_folder, char *error_buf,
                                                       size_t error_buf_size)
{
    if (!program_folder || !*program_folder) {
        copyText("не задана папка программы", error_buf, error_buf_size);
        return nullptr;
    }
    try {
        return new KassaFprnInstance(program_folder);
    } catch (const std::exception &e) {
        copyText(e.what(), error_buf, error_buf_size);
    } catch (...) {
        copyText("неизвестная ошибка", error_buf, error_buf_size);
    }
    return nullptr;
}

KASSA_FPRN_EXPORT void kassa_fprn_destroy(KassaFprnInstance *instance)
{
    delete instance;
}

KASSA_FPRN_EXPORT int kassa_fprn_set(KassaFprnInstance *instance, const char *member,
                                     const KassaFprnValue *value)
{
    if (!instance || !member || !value)
        return KASSA_FPRN_INVALID_ARGUMENT;
    try {
        Value v;
        switch (value->type) {
        case KASSA_FPRN_INTEGER:
            v = value->integer;
            break;
        case KASSA_FPRN_NUMBER:
            v = value->number;
            break;
        case KASSA_FPRN_BOOLEAN:
            v = value->boolean != 0;
            break;
        case KASSA_FPRN_STRING:
            if (!value->text && value->text_len != 0)
                return KASSA_FPRN_INVALID_ARGUMENT;
            v = std::string(value->text ? value->text : "", value->text_len);
            break;
        default:
            return KASSA_FPRN_BAD_VALUE;
        }
        return status(instance->device.set(member, v));
    } catch (...) {
        return KASSA_FPRN_INTERNAL_ERROR;
    }
}

KASSA_FPRN_EXPORT int kassa_fprn_get(KassaFprnInstance *instance, const char *member,
                                     KassaFprnValue *value, char *text_buf, size_t text_buf_size)
{
    if (!instance || !member || !value || (!text_buf && text_buf_size != 0))
        return KASSA_FPRN_INVALID_ARGUMENT;
    try {
        Value v;
        if (const Access access = instance->device.get(member, v); access != Access::Ok)
            return status(access);
        *value = KassaFprnValue{};
        if (const auto *i = std::get_if<int64_t>(&v)) {
            value->type = KASSA_FPRN_INTEGER;
            value->integer = *i;
        } else if (const auto *d = std::get_if<double>(&v)) {
            value->type = KASSA_FPRN_NUMBER;
            value->number = *d;
        } else if (const auto *b = std::get_if<bool>(&v)) {
            value->type = KASSA_FPRN_BOOLEAN;
            value->boolean = *b ? 1 : 0;
        } else {
            const std::string &s = std::get<std::string>(v);
            value->type = KASSA_FPRN_STRING;
            value->text = text_buf;
            value->text_len = s.size();
            if (text_buf_size == 0)
                return KASSA_FPRN_TEXT_TRUNCATED;
            const size_t n = std::min(s.size(), text_buf_size - 1);
            std::memcpy(text_buf, s.data(), n);
            text_buf[n] = '\0';
            if (s.size() + 1 > text_buf_size)
                return KASSA_FPRN_TEXT_TRUNCATED;
        }
        return KASSA_FPRN_OK;
    } catch (...) {
        return KASSA_FPRN_INTERNAL_ERROR;
    }
}

KASSA_FPRN_EXPORT int kassa_fprn_call(KassaFprnInstance *instance, const char *member,
                                      int32_t *result)
{
    if (!instance || !member || !result)
        return KASSA_FPRN_INVALID_ARGUMENT;
    try {
        int32_t r = 0;
        const Access access = instance->device.call(member, r);
        if (access == Access::Ok)
            *result = r;
        return status(access);
    } catch (...) {
        return KASSA_FPRN_INTERNAL_ERROR;
    }
}

} // extern "C"
