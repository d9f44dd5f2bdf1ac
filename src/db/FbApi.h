// Internal: the client library's entry points and the translation of its errors. Only the
// database layer includes this header.
#pragma once

#include "db/DbError.h"

#include <firebird/Interface.h>
#include <memory>

namespace kassa::fb {

Firebird::IMaster *master();
Firebird::IUtil *util();
Firebird::IProvider *provider();

// Status wrapper that throws Firebird::FbException; every layer entry point converts those to
// DbError through rethrowAsDbError().
class Status
{
public:
    Status();
    ~Status();
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
    Firebird::ThrowStatusWrapper *operator&() { return &wrapper_; }

private:
    Firebird::IStatus *status_;
    Firebird::ThrowStatusWrapper wrapper_;
};

[[noreturn]] void throwDbError(const Firebird::FbException &e);

// Runs `fn`, turning client-library exceptions into DbError with the server's message.
template<typename Fn> decltype(auto) guarded(Fn &&fn)
{
    try {
        return fn();
    } catch (const Firebird::FbException &e) {
        throwDbError(e);
    }
}

// Releases an interface without throwing; used by deleters and destructors.
template<typename T> struct Releaser
{
    void operator()(T *p) const
    {
        if (p)
            p->release();
    }
};
template<typename T> using Ref = std::unique_ptr<T, Releaser<T>>;

// Ends an interface with its closing call (detach, rollback, close, free), which releases it
// on success; when that call fails the interface is released directly. Never throws: for
// destructors and clean-up paths.
template<typename T, typename Call> void endQuietly(T *iface, Call closingCall) noexcept
{
    if (!iface)
        return;
    try {
        Status st;
        closingCall(iface, &st);
    } catch (...) {
        iface->release();
    }
}

// Firebird's numeric id of the WIN1251 character set, and of NONE (bytes taken as they are).
inline constexpr unsigned CharsetWin1251 = 52;
inline constexpr unsigned CharsetNone = 0;

} // namespace kassa::fb
