#pragma once

#include <functional>

#include <QDialog>
#include <QList>
#include <QString>

class QSettings;
class ServerProfile;

namespace Ui {
class EditDialog;
}

// The modal editor of one server profile. It edits a private copy of the
// profile, loaded by name when the dialog opens, and writes it to the settings
// store only on Save, once every check has passed; Cancel and closing discard
// every change, certificates imported and items cleared meanwhile included.
class EditDialog : public QDialog {
    Q_OBJECT

public:
    // `name` may be empty or a name that is not stored yet.
    EditDialog(const QString& name, QSettings* settings, QWidget* parent = nullptr);
    ~EditDialog() override;

    // Names the dialog must not save under while `in_use` says so (the
    // profile of a running session, which saves into it itself); `why` is
    // shown instead.
    void refuse_names(std::function<bool(const QString&)> in_use, const QString& why);

private slots:
    void load_win_certs();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_userCertButton_clicked();
    void on_userKeyButton_clicked();
    void on_caCertButton_clicked();
    void on_userCertClear_clicked();
    void on_userKeyClear_clicked();
    void on_caCertClear_clicked();
    void on_serverCertClear_clicked();
    void on_tokenClear_clicked();
    void on_toolButton_clicked();
    void on_loadWinCert_clicked();

private:
    // One row of the System Store tab.
    struct StoreEntry {
        QString display_text;
        QString key_url;
        QString cert_url;
    };

    void show_information(const QString& text);
    void show_import_error(const QString& message);

    Ui::EditDialog* ui_;
    QList<StoreEntry> store_entries_;
    ServerProfile* profile_;
    QSettings* settings_;
    QString opened_name_;  // saving under it replaces no other profile
    // Where the held client key and certificate came from when a Save imported
    // them, even one that failed later; empty while they are the stored ones.
    QString imported_key_file_;
    QString imported_cert_file_;
    std::function<bool(const QString&)> name_in_use_;
    QString name_in_use_text_;
};
