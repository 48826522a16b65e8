#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

// The gateway certificate's details: the text in a read-only, scrollable,
// selectable view and an Ok button, the window sized to its text but never
// larger than the screen it opens on, so that Ok stays reachable.
class CertificateDetailsDialog : public QDialog {
    Q_OBJECT

public:
    CertificateDetailsDialog(QWidget* parent, const QString& details);

    QString details() const;

private:
    QPlainTextEdit* view_;
};
