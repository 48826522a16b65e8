#pragma once

// Helpers for tests that drive the real dialogs.

#include <QDialogButtonBox>
#include <QMap>
#include <QPushButton>
#include <QSettings>
#include <QVariant>
#include <QWidget>

// The child called `name`; aborts the test program when there is none, since
// every later step would only fail less clearly.
template <class T>
T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s of the expected kind", name);
    return found;
}

inline void click_standard_button(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    child<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

// Every key of the store with its value, to see whether a dialog wrote anything.
inline QMap<QString, QVariant> snapshot(QSettings& settings)
{
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}
