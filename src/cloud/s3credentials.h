#pragma once

#include <QString>

// Storage credentials from key.json. An empty endpoint means Amazon S3 itself.
struct S3Credentials
{
    QString accessKeyId;
    QString secretAccessKey;
    QString endpoint;

    bool isComplete() const { return !accessKeyId.isEmpty() && !secretAccessKey.isEmpty(); }
};
