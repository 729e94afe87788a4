#pragma once
// The tray picture for the deck look: the three fanned cards with white
// borders, drawn at 128 x 128 and reduced to 32 x 32.

#include "platform/tray.hpp"

namespace corvalind {

platform::TrayPicture draw_deck_picture();

}  // namespace corvalind
