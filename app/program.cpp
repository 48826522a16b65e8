#include "app/program.h"

#include <gnutls/gnutls.h>

#include <QApplication>
#include <QSettings>

#include "app/mainwindow.h"
#include "app/window_geometry.h"
#include "dialogs/password_dialog.h"
#include "profiles/temp_pem_file.h"
#include "session/openconnect_api.h"

Program::Program()
{
    window_.reset(new MainWindow);
    QCoreApplication::setOrganizationDomain(QStringLiteral("pellmoor.example"));
    settings_.reset(new QSettings(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel")));

    // Credential files of a run that was killed (where they live on disk).
    remove_stale_temp_pem_files();
    // Encrypted key files and bundles ask for their password in a modal box.
    install_password_dialog();
    gnutls_global_init();
    openconnect_init_ssl();

    restore_window_geometry(window_.get(), settings_.get());
    window_->set_settings(settings_.get());
}

Program::~Program()
{
    window_.reset();
    settings_.reset();
}

int Program::run()
{
    window_->show();
    const int result = QApplication::exec();
    save_window_geometry(window_.get(), settings_.get());
    settings_->sync();
    return result;
}
