#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>

#include <memory>

// The on-screen keyboard's settings as the keyboard in `engine` sees them (its settings object is
// one per engine): "locale" and "activeLocales", read live.
inline std::unique_ptr<QObject> keyboardSettingsReader(QQmlEngine *engine, QString *error)
{
    QQmlComponent reader(engine);
    reader.setData("import QtQuick\nimport QtQuick.VirtualKeyboard.Settings\nQtObject {"
                   " readonly property string locale: VirtualKeyboardSettings.locale;"
                   " readonly property var activeLocales: VirtualKeyboardSettings.activeLocales }",
                   QUrl(QStringLiteral("qrc:/test/keyboardsettings.qml")));
    std::unique_ptr<QObject> settings(reader.create());
    if (!settings && error)
        *error = reader.errorString();
    return settings;
}

// "locale|active,locales" of a reader made above.
inline QString keyboardSettingsText(const QObject *reader)
{
    return reader->property("locale").toString() + QLatin1Char('|')
           + reader->property("activeLocales").toStringList().join(QLatin1Char(','));
}
