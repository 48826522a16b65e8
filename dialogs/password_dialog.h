#pragma once

class QString;
class QWidget;

// The modal box behind the profiles' password prompt (PasswordPrompt): title
// "This file requires a password", label "Please enter your password", hidden
// echo. False when the user cancels; `password` holds what was typed.
bool ask_password_dialog(QWidget* window, QString& password);

// Makes the box the prompt's answer; the program does this at start.
void install_password_dialog();
