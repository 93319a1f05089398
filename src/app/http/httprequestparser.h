#pragma once

#include "app/http/httprequest.h"

// Reads one request head and body out of the bytes received so far.
class HttpRequestParser
{
public:
    static constexpr int MaxHeadBytes = 16 * 1024;
    static constexpr int MaxBodyBytes = 1024 * 1024;

    // Consumes bytes of request.buffer. True once the request is complete, or refused:
    // rejectStatus 400 for a request line of fewer than two words, 413 for a head above
    // MaxHeadBytes or an announced body above MaxBodyBytes, 400 for a second, signed, non-decimal or
    // overflowing Content-Length or a second Host or Origin, 501 for any Transfer-Encoding.
    static bool parse(HttpRequest &request);
};
