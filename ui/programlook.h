#pragma once

class QApplication;

// Qt's own texts in Polish and the program's window icon, for the program and for anything that
// must show its window exactly as the program does.
void applyProgramLook(QApplication& app);
