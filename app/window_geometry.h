#pragma once

class QSettings;
class QWidget;

// The main window's size, position and full-screen flag in the settings
// group "mainwindow". Values that are missing leave the window as it is.
void restore_window_geometry(QWidget* window, QSettings* settings);
void save_window_geometry(const QWidget* window, QSettings* settings);
