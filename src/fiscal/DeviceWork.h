// Device work that takes seconds (a receipt or a report on the registrar). The work bounds
// itself: every driver request has its deadline. How the wait looks is the screen's business:
// the till shows a notice and keeps repainting; tools and tests run the work in place.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace kassa {

inline constexpr const char *PrintingReceiptNotice = "Печать чека…";
inline constexpr const char *PrintingReportNotice = "Печать отчёта…";

class DeviceWork
{
public:
    virtual ~DeviceWork() = default;
    // Runs `work` to its end; what it throws is thrown here. `work` touches no widget: it may
    // run on another thread.
    virtual void run(const std::string &notice, const std::function<void()> &work) = 0;
};

// The work's result, through `through` when there is one, else in place.
template<class Work> auto runDeviceWork(DeviceWork *through, const std::string &notice, Work &&work)
{
    using Result = decltype(work());
    if (!through)
        return work();
    if constexpr (std::is_void_v<Result>) {
        through->run(notice, work);
    } else {
        Result result{};
        through->run(notice, [&] { result = work(); });
        return result;
    }
}

} // namespace kassa
