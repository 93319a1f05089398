#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

// What bytes from outside (an imported file, a download) really are, found by decoding them
// whole before anything is kept: a header with text behind it, or a cut-off file, is no image.
class ImageBytesCheck
{
public:
    enum class Outcome { Ok, NotAnAllowedFormat, TooManyPixels, Broken };
    struct Result
    {
        Outcome outcome = Outcome::Broken;
        QString suffix; // file suffix of the decoded format ("png", "jpg", ...) when Ok
        QSize size;     // from the header; invalid when it could not be read
        QString error;  // the decoder's words when Broken
    };

    // `formats` are Qt's lower-case format names ("png", "jpeg", ...); an image above maxPixels is
    // refused from its header, before the decode.
    static Result check(const QByteArray &bytes, const QList<QByteArray> &formats, qint64 maxPixels);
};
