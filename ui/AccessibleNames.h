#pragma once

class TForm3;

namespace korvan {

// Names every control of the main window for screen readers (the names the window's captions do
// not already give, and descriptions of what each does). Nothing visible changes.
void nameForScreenReaders(TForm3 &form);

} // namespace korvan
