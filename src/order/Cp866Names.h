// Dish names as the local tables can hold them.
#pragma once

#include <string>
#include <string_view>

namespace kassa {

// The nearest form of `utf8` that code page 866 can hold: typographic marks that back offices
// write into menu names ("«Цезарь»", "Суп – дня") become their plain keyboard
// neighbours; every other character stays as it is (code page 866 may still refuse it).
std::string nearestCp866Form(std::string_view utf8);

} // namespace kassa
