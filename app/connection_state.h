#pragma once

// State of the VPN connection as the worker reports it to the window.
// Carried as a plain int by MainWindow::vpn_status_changed_sig(int).
enum ConnectionState {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
};
