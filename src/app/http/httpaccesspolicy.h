#pragma once

#include <QString>

// The booth answers only requests addressed to itself on loopback: a web page that rebinds its
// own name to 127.0.0.1 still sends that name as Host, and a foreign page sends its Origin.
class HttpAccessPolicy
{
public:
    // "127.0.0.1" or "localhost", either with a port; letter case ignored.
    static bool isLoopbackHost(const QString &host);
    // http(s)://127.0.0.1, localhost or [::1] with an optional port and nothing else.
    static bool isLoopbackOrigin(const QString &origin);
};
