#pragma once
// The one dark look of the program: Fusion with a fixed dark palette and the interface font.
// main() applies it once, before any window exists.
class QApplication;

void applyDarkLook(QApplication& app);
