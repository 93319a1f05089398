#pragma once

#include "app/providers/mailboximageprovider.h"

// "image://holepunch/...": the current hole-punch preview, written by the event manager on the
// GUI thread.
class HolePunchImageProvider : public MailboxImageProvider
{
public:
    HolePunchImageProvider() = default;
    ~HolePunchImageProvider() override = default;
};
