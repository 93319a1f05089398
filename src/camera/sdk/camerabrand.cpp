/*
 * Converts between CameraBrand values and their name texts. Lookup by name is exact and
 * case-sensitive.
 */
#include "camera/sdk/camerabrand.h"

std::string cameraBrandName(CameraBrand brand)
{
    switch (brand) {
    case CameraBrand::Canon: return "Canon";
    case CameraBrand::Sony: return "Sony";
    case CameraBrand::Nikon: return "Nikon";
    case CameraBrand::Fuji: return "Fuji";
    }
    // Reached only for a value outside the four enumerators, which is then named Canon.
    return "Canon";
}

std::optional<CameraBrand> cameraBrandFromName(const std::string &name)
{
    for (CameraBrand b : {CameraBrand::Canon, CameraBrand::Sony, CameraBrand::Nikon, CameraBrand::Fuji}) {
        if (cameraBrandName(b) == name)
            return b;
    }
    return std::nullopt;
}
