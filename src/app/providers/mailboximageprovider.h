#pragma once

#include "imaging/imagemailbox.h"

#include <QQuickImageProvider>

// Serves an ImageMailbox to the QML. The provider is the mailbox, so producers hold it as an
// ImageMailbox* and never see Qt Quick.
class MailboxImageProvider : public QQuickImageProvider, public ImageMailbox
{
public:
    MailboxImageProvider();
    ~MailboxImageProvider() override;

    // The current image, or a 1 x 1 placeholder before the first write; id and size are ignored.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
