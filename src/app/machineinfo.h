#pragma once

#include <QObject>
#include <QString>

// What the QML knows about this booth PC: its machine identifier.
class MachineInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString hwid READ hwid NOTIFY hwidChanged)
public:
    explicit MachineInfo(QObject *parent = nullptr);

    QString hwid() const { return m_hwid; }
    void setHwid(const QString &hwid);

signals:
    void hwidChanged();

private:
    QString m_hwid;
};
