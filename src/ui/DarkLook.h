#pragma once
// The one dark look of the program: Fusion with a fixed dark palette, the interface font and
// the kit's focus ring.
// main() applies it once, before any window exists.
class QApplication;

void applyDarkLook(QApplication& app);
