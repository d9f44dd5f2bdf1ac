// What every screen of the till shares, and nothing else: the station's folder and box seam, the
// values read at start and at the login, and the program's error box and ending. The program
// (the composition root) is the one that provides it; screens take it instead of the program.
#pragma once

#include "common/Dialogs.h"
#include "common/LocalSettings.h"
#include "common/ProcessFlags.h"
#include "db/WorkstationSettings.h"
#include "startup/LoginResults.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <vector>

namespace kassa {

inline constexpr const char *ApplicationTitle = "Касса";

class TillContext
{
public:
    TillContext(std::filesystem::path folder_, Dialogs &dialogs_)
        : folder(std::move(folder_))
        , dialogs(dialogs_)
    {
    }
    virtual ~TillContext() = default;
    TillContext(const TillContext &) = delete;
    TillContext &operator=(const TillContext &) = delete;

    // The one exit path: the closing log entry when the database is open, then every open
    // screen closes and the program's run returns.
    virtual void endProgram() = 0;
    virtual bool ending() const = 0;
    // The general error box: an error no screen handles is shown with its own text and the
    // program goes on.
    virtual void showGeneralError(const std::exception &e) = 0;
    template<typename Fn> void guard(Fn &&fn)
    {
        try {
            fn();
        } catch (const std::exception &e) {
            showGeneralError(e);
        }
    }

    // Every local file lives here; every box goes through `dialogs`.
    const std::filesystem::path folder;
    Dialogs &dialogs;
    // Runs once the connection is open (the program's stop signals take over from the
    // database client's there).
    std::function<void()> connected;

    ProcessFlags flags;
    LoginResults login;
    WorkstationSettings settings;
    PrintPageParams printPage;
};

} // namespace kassa
