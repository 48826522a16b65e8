#pragma once

#include <QDir>

class MainWindow;

// Renders the dialogs into PNG files in `out`, printing each path: the server
// editor on both tabs with a stored profile, the removal question of the
// profile chooser and the log viewer with some lines. Uses a settings store,
// certificates and a SoftHSM2 token of its own in a scratch folder; `window`
// is given that store, which lives until the process ends. Must run once, before
// anything in the process uses PKCS #11.
// Returns false, with a message on stderr, when a picture cannot be made.
bool shoot_dialogs(MainWindow& window, const QDir& out);
