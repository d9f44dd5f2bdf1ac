// Message boxes on the screen: the program's own implementation of the Dialogs seam.
#pragma once

#include "common/Dialogs.h"

#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace kassa {

class QtDialogs : public Dialogs
{
public:
    void information(std::string_view text) override;
    void error(std::string_view text, std::string_view title = {}) override;
    bool confirm(std::string_view title, std::string_view text) override;
    bool ask(std::string_view title, std::string_view text) override;
};

// Sizes a box for a touch screen: its font and buttons grow with the program's screens, and no
// button is smaller than a fingertip.
void fitBoxToTouchScreen(QMessageBox &box);

// Loads the toolkit's own Russian texts (the standard buttons "OK", "Cancel" and the like) for
// the life of the application. False when the translation is not installed; the boxes then
// keep the toolkit's English captions.
bool loadToolkitTranslation();

// Asks for the station's operator PIN in a box whose field shows no characters; nullopt when
// the box is cancelled.
std::optional<std::string> askOperatorPin(QWidget *parent);

} // namespace kassa
