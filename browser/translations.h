#pragma once
// The client speaks simplified Chinese whatever the desktop's language. The engine's
// own texts follow its --lang switch (engine_flags.h); the texts that Qt draws (the
// pages' context menu, their alert, prompt and file dialogs, the standard buttons)
// come from Qt's catalogues, which this installs.

class QCoreApplication;

namespace marovia {

// Loads Qt's simplified Chinese catalogues for its widgets (qtbase) and for the browser
// engine (qtwebengine) from Qt's translations directory and installs them in
// application. Call once, right after the application object exists and before any
// window is made. A missing catalogue is reported with a warning and leaves those texts
// in English; returns whether both were installed.
bool installChineseTranslations(QCoreApplication& application);

}  // namespace marovia
