/*
 * Shows the booth's QML image picker in a modal window of its own and blocks in a local event loop
 * until the picker is accepted or closed, or the window itself is closed. The window is built from
 * embedded QML text. Its picker is given a title, the filter's patterns and an optional starting
 * place, and is then opened. The window's finished flag ends the wait, and its chosen property
 * carries the picked URL.
 */
#include "app/imagefilechooser.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace {
// Relative to qrc:/, where the booth's components are.
const char kWindow[] = R"(import QtQuick
import QtQuick.Controls
import "components"
Window {
    id: window
    property alias picker: picker
    property bool finished: false
    property string chosen: ""
    width: 1024; height: 700
    modality: Qt.ApplicationModal
    title: picker.title
    color: "#0D0D14"
    ImageFilePicker {
        id: picker
        mode: "open"
        multiple: false
        onAccepted: (urls) => { window.chosen = urls.length > 0 ? String(urls[0]) : ""; window.finished = true; }
        onClosed: window.finished = true
    }
    onClosing: window.finished = true
}
)";
}

QStringList ImageFileChooser::patterns(const QString &filter)
{
    // Only the first ";;"-separated entry counts. Without parentheses the entry itself is split on
    // spaces, so "*.jpg *.png" gives two patterns.
    const QString first = filter.section(QStringLiteral(";;"), 0, 0);
    static const QRegularExpression inParens(QStringLiteral("\\(([^)]*)\\)"));
    const QRegularExpressionMatch m = inParens.match(first);
    return (m.hasMatch() ? m.captured(1) : first).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString ImageFileChooser::choose(const QString &title, const QString &folder, const QString &filter) const
{
    if (!m_engine) {
        qWarning() << "[ImageFileChooser] no QML engine: nothing to show the picker in";
        return QString();
    }
    QQmlComponent component(m_engine);
    // The base URL places the component at qrc:/, so the relative import "components" finds
    // ImageFilePicker there.
    component.setData(kWindow, QUrl(QStringLiteral("qrc:/imagefilechooser.qml")));
    QVariantList places;
    if (!folder.isEmpty())
        places << QVariantMap{{QStringLiteral("name"), QFileInfo(folder).fileName()},
                              {QStringLiteral("path"), QDir::cleanPath(folder)}};
    // The unique_ptr owns the window and deletes it on every return path.
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        qWarning().noquote() << "[ImageFileChooser] the picker could not be built:" << component.errorString();
        return QString();
    }
    QObject *picker = window->property("picker").value<QObject *>();
    picker->setProperty("title", title);
    picker->setProperty("nameFilters", patterns(filter));
    picker->setProperty("extraPlaces", places);

    QEventLoop loop;
    // quit is connected before the window shows and the picker opens, and finished is tested after
    // that. A picker that finishes at once therefore does not leave loop.exec waiting.
    QQmlProperty(window.get(), QStringLiteral("finished")).connectNotifySignal(&loop, SLOT(quit()));
    window->setProperty("visible", true);
    QMetaObject::invokeMethod(picker, "openPicker");
    if (!window->property("finished").toBool())
        loop.exec();
    const QString chosen = window->property("chosen").toString();
    // An accept without a URL leaves chosen empty, so it answers empty too.
    return chosen.isEmpty() ? QString() : QUrl(chosen).toLocalFile();
}
