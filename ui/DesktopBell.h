#pragma once

namespace korvan {

// The bell of the desktop's sound theme ("bell-window-system", which themes without it answer
// with their "bell"), played through libcanberra and the desktop's sound server. The context is
// opened at the first ring and kept. False when no bell can be played (no sound server, no sound
// theme, sounds switched off); the caller then falls back to the toolkit's beep.
bool ringDesktopBell();

} // namespace korvan
