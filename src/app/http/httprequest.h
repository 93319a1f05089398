#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QString>

// One request being read on one connection of the local HTTP interface.
struct HttpRequest {
    QByteArray buffer;              // received and not yet consumed
    QString method;                 // upper-cased
    QString path;                   // target cut before the first "?"
    QMap<QString, QString> headers; // lower-case name -> value
    QByteArray body;
    int phase = 0;                  // 0 head, 1 body, 2 complete
    int rejectStatus = 0;           // non-zero: refuse with this status and close
    bool answered = false;          // the reply went out; later bytes are dropped
    bool inProgress = false;        // complete, its answer being made off the GUI thread
    int timeoutMs = 0;              // answered 408 after this long; 0: the bridge's request time-out
    QElapsedTimer age;              // since the connection was accepted
    QElapsedTimer answeredAge;      // since the reply went out
};
