/*
 * Wraps each control access so that a negative ResultCode afterwards becomes an EScanerX carrying
 * the control's description.
 */
#include "scanner/ScanerX.h"

namespace kassa {

TScanerX::TScanerX(std::unique_ptr<ScannerControl> control)
    : control_(std::move(control))
{
}

void TScanerX::setOnDataEvent(std::function<void(int)> handler)
{
    control_->OnDataEvent = std::move(handler);
}

void TScanerX::check()
{
    if (control_->ResultCode() < 0)
        throw EScanerX(control_->ResultDescription());
}

void TScanerX::setEventNumber(int n)
{
    // The number is stored before the check, so it stays set even when check() throws.
    control_->setEventNumber(n);
    check();
}

void TScanerX::setPortData(std::string_view data)
{
    control_->setPortData(data);
    check();
}

int TScanerX::PostEventOperation2()
{
    const int r = checked(control_->PostEventOperation2());
    if (r < 0)
        throw EScanerX(control_->ResultDescription());
    return r;
}

} // namespace kassa
